// A command-line copy of the program's message cycles, for the tests that must run the core
// in another process: as another user, under injected system-call failures, killed half-way.
//
//   varno_post DIR post TEXT        post TEXT; print the report and exit 2 if it failed
//   varno_post DIR posts COUNT TAG  post "TAG 1" to "TAG COUNT", each until it goes through;
//                                   print how many reports that took
//   varno_post DIR polls COUNT      start up, poll COUNT times; print the panel, exit 3 if
//                                   any poll showed something else than the start-up did
//
// Failures the user would see are checked here too: a failed post must keep the typed text.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "file/message_board.h"

namespace {

constexpr int kTries = 200;

int Fail(const std::string& what, int status) {
    std::fputs(what.c_str(), stdout);
    std::fputc('\n', stdout);
    return status;
}

// Straight to the kernel, past any failure injected into write().
void PrintPastInjectedFailures(const std::string& text) {
    syscall(SYS_write, 1, text.data(), text.size());
}

// Posts like a user who clicks the send hotspot again after each report.
bool PostUntilThrough(varno::MessageBoard& board, const std::string& text, int& reports) {
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const varno::PostOutcome outcome = board.PostMessageText(text);
        if (outcome.state == varno::Appended::InFile) {
            return true;  // a failed reload after it is no reason to post again
        }
        if (!outcome.report) {
            return false;  // refused without a word: the text was not posted
        }
        ++reports;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return Fail("usage: varno_post DIR post TEXT|posts COUNT TAG|polls COUNT", 64);
    }
    varno::MessageBoard board(argv[1]);
    const std::string command = argv[2];
    if (command == "post" && argc == 4) {
        const varno::PostOutcome outcome = board.PostMessageText(argv[3]);
        if (outcome.report) {
            // A failed append keeps the text; only a failed reload after it may clear it.
            const bool kept = outcome.state != varno::Appended::InFile ||
                              outcome.report->starts_with("Сообщение отправлено");
            return Fail(*outcome.report, kept ? 2 : 4);
        }
        return outcome.state == varno::Appended::InFile ? 0 : 4;
    }
    if (command == "posts" && argc == 5) {
        const int count = std::atoi(argv[3]);
        int reports = 0;
        for (int n = 1; n <= count; ++n) {
            if (!PostUntilThrough(board, std::string(argv[4]) + " " + std::to_string(n), reports)) {
                PrintPastInjectedFailures("post " + std::to_string(n) + " never went through\n");
                return 5;
            }
        }
        PrintPastInjectedFailures("posted " + std::to_string(count) + " after " +
                                  std::to_string(reports) + " reports\n");
        return 0;
    }
    if (command == "polls" && argc == 4) {
        int startUps = 1;
        while (board.StartUp()) {
            if (++startUps > kTries) {
                return Fail("start-up never read the file", 1);
            }
        }
        const std::string shown = board.View();
        const int count = std::atoi(argv[3]);
        int differed = 0;
        for (int n = 0; n < count; ++n) {
            board.PollFile();
            differed += board.View() != shown;
        }
        std::fputs(shown.c_str(), stdout);
        return differed == 0 ? 0 : 3;
    }
    return Fail("unknown command: " + command, 64);
}
