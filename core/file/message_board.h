// The program's message state and the cycles that drive it, in the two parts that two threads
// hold: BoardFile, what a worker runs beside the window (start-up, poll, post: every file call),
// and BoardPanel, what the window's thread holds (the offset, the panel's text, the scroll
// rules). MessageBoard joins them where one thread does both.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "file/append_sequence.h"
#include "file/failure.h"
#include "file/incremental_reader.h"
#include "file/line_list.h"
#include "file/line_page.h"
#include "file/message_view.h"
#include "file/recent_posts.h"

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
    // The lines were read again with the block in them, so the panel shows the bottom.
    bool readBack = false;
};

// What a poll did to the lines.
struct PollOutcome {
    // The lines hold something new: a window that keeps a copy of some of them takes it again.
    bool linesChanged = false;
    // The read went through and changed the lines: the panel is drawn again from them.
    bool showChanges = false;
};

class BoardFile {
public:
    // `clock` times the poll's whole read on its beat and its second look a tick after a
    // change (incremental_reader.h); tests and benchmarks move time through it.
    explicit BoardFile(std::string programDirectory,
                       IncrementalReader::Clock clock = std::chrono::steady_clock::now);

    // A report in Russian when it failed; a failed start-up ends the program.
    std::optional<std::string> StartUp();
    // Before StartUp, for a file so long that reading it whole keeps the window waiting: the
    // page of its last lines, read from its end alone and numbered from the first line that
    // begins there. Nothing where the file is shorter, or anything stands in the way that
    // StartUp would report.
    std::optional<LinePage> PageOfTheEnd() const;
    // The size from which a start-up shows the end before the lines are counted: below it the
    // whole read takes a few milliseconds.
    static constexpr std::uint64_t kEndFirstFrom = std::uint64_t{4} << 20;
    // Fails quietly: the lines stay as the last good read left them. Reads only what changed;
    // and for a few minutes after this copy's posts, after a read that changed the lines, looks
    // that each is still in the file, and appends again one that was written over
    // (recent_posts.h).
    PollOutcome Poll();
    // Posts the text typed into txtMessage. The empty text is refused: nothing is touched.
    // While an earlier post's outcome is unknown, that is asked first: a text posted again
    // while it is still unknown, or found in the file, is not posted a second time.
    PostOutcome Post(std::string_view txtMessage);
    // Whether a post's outcome is still unknown.
    bool PostPending() const { return pending_.has_value(); }
    // Asks the file whether the post whose outcome was unknown is there: InFile (read back) or
    // NotInFile with its report once the file answers; Unknown, without a report, while it
    // does not. NotInFile without a report where nothing is pending.
    PostOutcome CheckPendingPost();

    // The message file as last read.
    const LineList& Lines() const { return colLines; }
    // The lines within the page's reach of the slots below `intTop`, read back from the file
    // where the list does not hold them. Where the file no longer has them where the list says,
    // the next poll reads it whole.
    LinePage PageAt(std::int64_t intTop);

    // Worked out afresh at each use, like every path to the file.
    std::string MessageFilePath() const;

private:
    // A post whose outcome is not known yet.
    struct PendingPost {
        WrittenBlock block;
        Failure failure;  // what left it unknown, and what is told if it is not there
        std::string text;
    };

    // The outcome of a post whose block is in the file: the lines read back, and the block
    // watched for a while (recent_posts.h).
    PostOutcome ReadBack(const std::string& path, WrittenBlock block);

    LineList colLines;
    std::string programDirectory_;
    IncrementalReader::Clock clock_;
    IncrementalReader reader_;
    std::optional<PendingPost> pending_;
    RecentPosts recent_;
};

// The panel over lines it is handed at each call: the whole list where one thread holds both,
// or the page of it that a worker copied out (line_page.h).
class BoardPanel {
public:
    // After a start-up, and after a post that was read back.
    template <typename Lines>
    void ShowBottom(const Lines& lines) {
        intTop = BottomTop(lines.Count());
        ShowLines(lines, intTop, strView);
    }
    // Once the lines that a page of the end stood for are counted: as far above the bottom as
    // the view was above the end's.
    template <typename Lines>
    void ShowAboveBottom(const Lines& lines, std::int64_t above) {
        intTop = std::max<std::int64_t>(0, BottomTop(lines.Count()) - above);
        ShowLines(lines, intTop, strView);
    }
    // After a poll that changed the lines: the view does not move. Whether the panel's text
    // changed, so that a window redraws only then.
    template <typename Lines>
    bool ShowChanges(const Lines& lines) {
        const std::string shown = strView;
        ShowLines(lines, intTop, strView);
        return strView != shown;
    }
    template <typename Lines>
    void ScrollUp(const Lines& lines) {
        intTop = ScrolledUp(intTop);
        ShowLines(lines, intTop, strView);
    }
    template <typename Lines>
    void ScrollDown(const Lines& lines) {
        intTop = ScrolledDown(intTop, lines.Count());
        ShowLines(lines, intTop, strView);
    }

    // The number of lines above the panel's first slot.
    std::int64_t Top() const { return intTop; }
    // The panel's text, UTF-8 with CR LF after each slot's line.
    const std::string& View() const { return strView; }

private:
    std::int64_t intTop = 0;
    std::string strView;
};

class MessageBoard {
public:
    explicit MessageBoard(std::string programDirectory,
                          IncrementalReader::Clock clock = std::chrono::steady_clock::now);

    std::optional<std::string> StartUp();
    // Whether the panel's text changed. Fails quietly: the panel and the offset stay as they
    // were.
    bool PollFile();
    PostOutcome PostMessageText(std::string_view txtMessage);
    bool PostPending() const { return file_.PostPending(); }
    PostOutcome CheckPendingPost();
    void ScrollUp();
    void ScrollDown();

    const LineList& Lines() const { return file_.Lines(); }
    std::int64_t Top() const { return panel_.Top(); }
    const std::string& View() const { return panel_.View(); }
    std::string MessageFilePath() const { return file_.MessageFilePath(); }

private:
    // The panel at the bottom where the post's block was read back.
    PostOutcome Shown(PostOutcome outcome);
    // The page around the offset, where the one held runs short.
    void PageWhereShort();

    BoardFile file_;
    LinePage page_;  // as the window holds it, read here and now
    BoardPanel panel_;
};

}  // namespace varno
