// The program's message state and the cycles that drive it: start-up, poll, post, scroll. A
// window asks it what to draw and shows the reports it gives; it holds no state of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "append_sequence.h"
#include "incremental_reader.h"
#include "line_list.h"
#include "recent_posts.h"

namespace varno {

// What became of a post.
struct PostOutcome {
    // InFile: the message is in the file, and the window clears txtMessage, so that the same
    // text is not posted twice. NotInFile: the typed text stays. Unknown: the share stopped
    // answering before the block could be confirmed; the typed text stays, and the window asks
    // CheckPendingPost at its ticks until the outcome is one of the other two.
    Appended state = Appended::NotInFile;
    // In Russian, for the user, where anything failed; the append or the reload after it.
    std::optional<std::string> report;
};

class MessageBoard {
public:
    // `clock` times the poll's whole read on its beat and its second look a tick after a
    // change (incremental_reader.h); tests and benchmarks move time through it.
    explicit MessageBoard(std::string programDirectory,
                          IncrementalReader::Clock clock = std::chrono::steady_clock::now);

    // A report in Russian when it failed; a failed start-up ends the program.
    std::optional<std::string> StartUp();
    // Whether the panel's text changed. Fails quietly: the panel and the offset stay as they
    // were. Reads only what changed; and for a few minutes after this copy's posts, looks
    // every few seconds that each is still in the file (recent_posts.h).
    bool PollFile();
    // Posts the text typed into txtMessage. The empty text is refused: nothing is touched.
    // While an earlier post's outcome is unknown, that is asked first: a text posted again
    // while it is still unknown, or found in the file, is not posted a second time.
    PostOutcome PostMessageText(std::string_view txtMessage);
    // Whether a post's outcome is still unknown.
    bool PostPending() const { return pending_.has_value(); }
    // Asks the file whether the post whose outcome was unknown is there: InFile (the panel
    // then shows the bottom) or NotInFile with its report once the file answers; Unknown,
    // without a report, while it does not. NotInFile without a report where nothing is pending.
    PostOutcome CheckPendingPost();
    void ScrollUp();
    void ScrollDown();

    // The message file as last read.
    const LineList& Lines() const { return colLines; }
    // The number of lines above the panel's first slot.
    std::int64_t Top() const { return intTop; }
    // The panel's text, UTF-8 with CR LF after each slot's line.
    const std::string& View() const { return strView; }

    // Worked out afresh at each use, like every path to the file.
    std::string MessageFilePath() const;

private:
    // A post whose outcome is not known yet.
    struct PendingPost {
        WrittenBlock block;
        Failure failure;  // what left it unknown, and what is told if it is not there
        std::string text;
    };

    // The outcome of a post whose block is in the file: the panel reloaded, at the bottom,
    // and the block watched for a while (recent_posts.h).
    PostOutcome ShowPosted(const std::string& path, WrittenBlock block);

    LineList colLines;
    std::int64_t intTop = 0;
    std::string strView;

    std::string programDirectory_;
    IncrementalReader::Clock clock_;
    IncrementalReader reader_;
    std::optional<PendingPost> pending_;
    RecentPosts recent_;
};

}  // namespace varno
