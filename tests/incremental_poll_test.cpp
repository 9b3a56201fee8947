// The poll reads only what changed, yet shows exactly what a whole read of the same bytes
// shows: random changes of every kind between polls, each poll compared with a fresh read, and
// the bytes a poll reads counted where the core calls the system.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "line_list_fixture.h"
#include "message_board.h"
#include "message_file.h"
#include "system_call_hooks.h"
#include "temp_dir.h"

#if defined(_WIN32)
#include "utf16_windows.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace varno {
namespace {

namespace fs = std::filesystem;
using testing::PathOf;

// The bytes that the core's reads got from the system, while one of these lives.
class ReadCounter {
public:
    ReadCounter() {
        counted = 0;
#if defined(_WIN32)
        Windows().ReadFile = [](HANDLE file, LPVOID into, DWORD room, LPDWORD got,
                                LPOVERLAPPED overlapped) -> BOOL {
            const BOOL read = ::ReadFile(file, into, room, got, overlapped);
            if (read != FALSE && got != nullptr) {
                counted += *got;
            }
            return read;
        };
#else
        Posix().read = [](int fd, void* into, size_t room) -> ssize_t {
            const ssize_t got = ::read(fd, into, room);
            if (got > 0) {
                counted += static_cast<std::size_t>(got);
            }
            return got;
        };
#endif
    }
    ReadCounter(const ReadCounter&) = delete;
    ReadCounter& operator=(const ReadCounter&) = delete;

    // The bytes read since the last call.
    static std::size_t Take() {
        return std::exchange(counted, 0);
    }

private:
    static inline std::size_t counted = 0;
    // Made before the count is hooked in, so that it takes the real calls back.
    const testing::SystemCallsGuard calls_;
};

class IncrementalPollTest : public testing::TempDirTest {
protected:
    // The clock of the whole read every few minutes, moved only by the test.
    MessageBoard NewBoard() {
        return MessageBoard(Dir(), [this] { return now_; });
    }
    void LetTheWholeReadFallDue() { now_ += LineReader::kWholeReadEvery; }

    void Append(std::string_view bytes) const {
        std::ofstream out(PathOf(File()), std::ios::binary | std::ios::app);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // Waits until the file system's clock has moved on, so that the next change gets times of
    // its own: within one tick of that clock, a change that keeps the size is invisible to the
    // gate by its nature, and only the whole read every few minutes would show it.
    void LetTheFileClockTick() const {
        const std::string probe = Dir() + "/clock";
        WriteFile(probe, "x");
        const std::int64_t first = WriteTimeOf(probe);
        for (;;) {
            WriteFile(probe, "x");
            if (WriteTimeOf(probe) > first) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    // In the system's finest unit: the standard library's own time of a file has whole
    // seconds only, on Windows.
    static std::int64_t WriteTimeOf(const std::string& path) {
#if defined(_WIN32)
        WIN32_FILE_ATTRIBUTE_DATA data{};
        GetFileAttributesExW(WidenUtf8(path).c_str(), GetFileExInfoStandard, &data);
        return static_cast<std::int64_t>(std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32 |
                                         data.ftLastWriteTime.dwLowDateTime);
#else
        struct stat info {};
        stat(path.c_str(), &info);
        return std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
#endif
    }

    std::chrono::steady_clock::time_point now_{};
};

// Random choices, the same from one seed on every system and standard library.
class Dice {
public:
    explicit Dice(unsigned seed) : engine_(seed) {}
    std::size_t Below(std::size_t bound) { return static_cast<std::size_t>(engine_() % bound); }

private:
    std::mt19937 engine_;
};

// Some other byte in place of `c`.
char Flipped(char c, Dice& random) {
    return static_cast<char>(static_cast<unsigned char>(c) ^ (random.Below(255) + 1));
}

void ExpectSameLines(const LineList& shown, const LineList& expected, const std::string& after) {
    ASSERT_EQ(shown.Count(), expected.Count()) << after;
    for (std::size_t k = 1; k <= expected.Count(); ++k) {
        ASSERT_EQ(shown.Line(k), expected.Line(k)) << after << ", line " << k;
    }
}

// Lines of any bytes, ended mostly by CR LF, sometimes by a lone CR or LF, sometimes not at all.
std::string RandomLines(Dice& random, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) {
        const std::size_t length = random.Below(90);
        for (std::size_t i = 0; i < length; ++i) {
            const std::size_t pick = random.Below(16);
            text.push_back(pick == 0   ? '\0'
                           : pick < 4  ? static_cast<char>(0xC0 + random.Below(64))
                           : pick == 4 ? '\r'
                           : pick == 5 ? '\n'
                                       : static_cast<char>('a' + random.Below(26)));
        }
        const std::size_t end = random.Below(10);
        text += end < 7 ? "\r\n" : end == 7 ? "\n" : end == 8 ? "\r" : "";
    }
    return text;
}

// Random sequences of changes, a poll after each. After every poll the lines must be those of a
// fresh whole read of the file, but for the one change that only the whole read every few
// minutes can see: a rewrite of bytes before the re-read end that also makes the file longer.
// Until that read falls due, the lines must be the old bytes with the appended ones; after it,
// the file's.
TEST_F(IncrementalPollTest, EveryPollShowsWhatAWholeReadShows) {
    constexpr std::size_t kOverlap = LineReader::kOverlap;
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        Dice random(seed);
        Write(RandomLines(random, 3 * kOverlap));
        MessageBoard board = NewBoard();
        ASSERT_FALSE(board.StartUp());
        // What the poll is to hold while a rewrite is unseen; empty when the file is.
        std::string unseen;
        bool rewriteUnseen = false;
        for (int step = 0; step < 120; ++step) {
            const std::string before = Read();
            const auto appended = [&](const std::string& bytes) {
                if (rewriteUnseen) {
                    unseen += bytes;
                }
            };
            std::string what;
            // While a rewrite is unseen, only appends and the whole read come; anything else
            // would make the poll read the whole file anyway.
            const std::size_t op = rewriteUnseen ? random.Below(4) : random.Below(12);
            switch (op) {
                case 0: {
                    what = "our own post";
                    const std::string box = RandomLines(random, random.Below(200) + 1);
                    const std::string block = MessageBlock(box);
                    const PostOutcome posted = board.PostMessageText(box);
                    ASSERT_TRUE(posted.inFile && !posted.report) << posted.report.value_or("");
                    appended(block);
                    break;
                }
                case 1: {
                    what = "a foreign append";
                    const std::string bytes = RandomLines(random, random.Below(3000) + 1);
                    Append(bytes);
                    appended(bytes);
                    break;
                }
                case 2: {
                    what = "an append in two pieces, CR LF split across them";
                    const std::string first = RandomLines(random, random.Below(500)) + "\r";
                    const std::string second = "\n" + RandomLines(random, random.Below(500));
                    Append(first);
                    appended(first);
                    board.PollFile();
                    ExpectSameLines(board.Lines(), testing::ListOf(rewriteUnseen ? unseen : Read()),
                                    what);
                    Append(second);
                    appended(second);
                    break;
                }
                case 3:
                    what = "the whole read falling due";
                    LetTheWholeReadFallDue();
                    rewriteUnseen = false;
                    break;
                case 4:
                    what = "a truncation to zero";
                    LetTheFileClockTick();
                    fs::resize_file(PathOf(File()), 0);
                    break;
                case 5:
                    what = "a shrink";
                    LetTheFileClockTick();
                    fs::resize_file(PathOf(File()), before.size() / (random.Below(4) + 2));
                    break;
                case 6: {
                    what = "a replacement through rename";
                    const std::string other = Dir() + "/other.txt";
                    WriteFile(other, RandomLines(random, random.Below(4 * kOverlap)));
                    fs::rename(PathOf(other), PathOf(File()));
                    break;
                }
                case 7:
                case 8: {
                    what = op == 7 ? "a same-size rewrite in place"
                                   : "a same-size rewrite with the write time set back";
                    if (before.empty()) {
                        continue;
                    }
                    LetTheFileClockTick();
                    const auto written = fs::last_write_time(PathOf(File()));
                    std::string bytes = before;
                    const std::size_t at = random.Below(bytes.size());
                    const std::size_t length =
                        std::min<std::size_t>(random.Below(300) + 1, bytes.size() - at);
                    for (std::size_t i = at; i < at + length; ++i) {
                        bytes[i] = Flipped(bytes[i], random);
                    }
                    std::fstream out(PathOf(File()),
                                     std::ios::binary | std::ios::in | std::ios::out);
                    out.seekp(static_cast<std::streamoff>(at));
                    out.write(bytes.data() + at, static_cast<std::streamsize>(length));
                    out.close();
                    if (op == 8) {
                        fs::last_write_time(PathOf(File()), written);
                    }
                    break;
                }
                case 9:
                case 10: {
                    what = "a rewrite of the start that makes the file longer";
                    if (before.size() <= kOverlap + 1) {
                        continue;
                    }
                    // Beyond the end that an append re-reads, so only the whole read shows it.
                    const std::size_t at = random.Below(before.size() - kOverlap);
                    std::fstream out(PathOf(File()),
                                     std::ios::binary | std::ios::in | std::ios::out);
                    out.seekp(static_cast<std::streamoff>(at));
                    out.put(Flipped(before[at], random));
                    out.close();
                    const std::string grown = RandomLines(random, random.Below(1000) + 1);
                    Append(grown);
                    unseen = before + grown;
                    rewriteUnseen = true;
                    break;
                }
                default:
                    what = "a delete and re-create";
                    LetTheFileClockTick();
                    fs::remove(PathOf(File()));
                    Write(RandomLines(random, random.Below(4 * kOverlap)));
                    break;
            }
            board.PollFile();
            what += " (seed " + std::to_string(seed) + ", step " + std::to_string(step) + ")";
            ExpectSameLines(board.Lines(), testing::ListOf(rewriteUnseen ? unseen : Read()), what);
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
        }
    }
}

// A poll costs what changed: nothing at idle, the re-read end and the new block after a post,
// ours or another copy's, on a file of any length. Only the whole read every few minutes reads
// everything.
TEST_F(IncrementalPollTest, PollReadsNothingAtIdleAndOnlyTheNewBlockAfterAPost) {
    std::string bytes;
    for (int i = 1; bytes.size() < (std::size_t{16} << 20); ++i) {
        bytes += "Сообщение номер " + std::to_string(i) + "\r\n";
    }
    Write(bytes);
    MessageBoard board = NewBoard();
    ASSERT_FALSE(board.StartUp());
    const std::size_t count = board.Lines().Count();
    const std::string panel = board.View();
    ReadCounter counter;

    for (int poll = 0; poll < 3; ++poll) {
        board.PollFile();
        EXPECT_EQ(ReadCounter::Take(), 0u);
    }
    EXPECT_EQ(board.View(), panel);

    const std::string block = MessageBlock("foreign");
    ASSERT_FALSE(AppendMessage(File(), "foreign"));
    board.PollFile();
    const std::size_t afterForeign = ReadCounter::Take();
    EXPECT_GE(afterForeign, block.size());
    EXPECT_LE(afterForeign, LineReader::kOverlap + block.size());
    EXPECT_EQ(board.Lines().Count(), count + 6);
    EXPECT_EQ(board.Lines().Line(count + 5), "foreign");

    const PostOutcome posted = board.PostMessageText("ours");
    ASSERT_TRUE(posted.inFile && !posted.report) << posted.report.value_or("");
    EXPECT_LE(ReadCounter::Take(), LineReader::kOverlap + MessageBlock("ours").size());
    EXPECT_EQ(board.Lines().Line(count + 11), "ours");

    LetTheWholeReadFallDue();
    board.PollFile();
    EXPECT_EQ(ReadCounter::Take(), fs::file_size(PathOf(File())));
    EXPECT_EQ(board.Lines().Count(), count + 12);
}

}  // namespace
}  // namespace varno
