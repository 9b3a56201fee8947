// The three cycles that join the file to the panel, and the failure policy of each.
#include "file/message_board.h"

#include <utility>

#include "file/encoding_mark.h"
#include "file/failure.h"
#include "file/line_starts.h"
#include "file/message_file.h"

namespace varno {
namespace {

// Without its own folder the path would be "/Message.txt", at the root of the disk.
constexpr Failure kUnknownProgramDirectory{Operation::Locate, FailureKind::Unknown};

}  // namespace

BoardFile::BoardFile(std::string programDirectory, IncrementalReader::Clock clock)
    : programDirectory_(std::move(programDirectory)), clock_(clock), reader_(std::move(clock)) {}

std::string BoardFile::MessageFilePath() const {
    return MessagePath(programDirectory_);
}

std::optional<std::string> BoardFile::StartUp() {
    const std::string path = MessageFilePath();
    if (programDirectory_.empty()) {
        return Report(kUnknownProgramDirectory, path);
    }
    if (auto failure = ReadLines(path, colLines, reader_)) {
        return Report(*failure, path);
    }
    if (const auto marked =
            RefusedAtStartUp(colLines.Start(), colLines.HeldBytes(), colLines.HeldFrom() == 0)) {
        return Report(Failure{Operation::Read, *marked}, path);
    }
    return std::nullopt;
}

std::optional<LinePage> BoardFile::PageOfTheEnd() const {
    const std::string path = MessageFilePath();
    if (programDirectory_.empty()) {
        return std::nullopt;
    }
    const ReadableFile file(path);
    if (file.OpenFailure() || file.Stamp().size < kEndFirstFrom ||
        file.Stamp().size > kLargestReadableFile) {
        return std::nullopt;
    }
    const auto readAt = [&](std::size_t from, std::string& bytes) {
        std::size_t got = 0;
        if (file.Seek(from) != 0) {
            return false;
        }
        for (ReadPiece piece; got < bytes.size(); got += piece.got) {
            piece = file.Read(bytes.data() + got, bytes.size() - got);
            if (piece.error != 0 || piece.got == 0) {
                return false;
            }
        }
        return true;
    };
    // A file that begins with an encoding's mark is left to StartUp, which judges it whole.
    std::string start(LineList::kStartKept, '\0');
    if (!readAt(0, start) || MarkedEncoding(start)) {
        return std::nullopt;
    }
    // One byte more before the end read, which tells whether a line begins right after it.
    std::string bytes(LinePage::kReadAhead + 1, '\0');
    if (!readAt(static_cast<std::size_t>(file.Stamp().size) - bytes.size(), bytes)) {
        return std::nullopt;
    }
    std::size_t first = 0;
    ForEachLineStart(bytes.data(), 1, bytes.size(), [&](std::size_t q) {
        first = q;
        return false;
    });
    if (first == 0) {
        return std::nullopt;  // one line longer than the end read: its start is not there
    }
    LineList end(LineList::kWholeFile);
    end.Append(std::string_view(bytes).substr(first));
    return LinePage(end, BottomTop(end.Count()), path, std::nullopt);
}

LinePage BoardFile::PageAt(std::int64_t intTop) {
    LinePage page(colLines, intTop, MessageFilePath(), reader_.HeldStamp());
    if (page.Stale()) {
        reader_.WantWholeRead();
    }
    return page;
}

PollOutcome BoardFile::Poll() {
    const std::size_t count = colLines.Count();
    const std::size_t size = colLines.Size();
    const std::string path = MessageFilePath();
    bool failed = ReadLines(path, colLines, reader_).has_value();
    // A block of this copy's that was written over is appended again, and read at once.
    if (!failed && recent_.LookAfter(clock_(), reader_.HeldStamp())) {
        failed = ReadLines(path, colLines, reader_).has_value();
    }
    const bool changed = reader_.Changed();
    // Nothing changed: the panel stands as it is, and no line is looked at.
    return {changed || colLines.Count() != count || colLines.Size() != size, changed && !failed};
}

PostOutcome BoardFile::Post(std::string_view txtMessage) {
    if (txtMessage.empty()) {
        return {};
    }
    const std::string path = MessageFilePath();
    if (programDirectory_.empty()) {
        return {Appended::NotInFile, Report(kUnknownProgramDirectory, path)};
    }
    if (pending_) {
        const std::string earlier = pending_->text;
        PostOutcome found = CheckPendingPost();
        if (found.state == Appended::Unknown) {
            return {Appended::Unknown, ReportNotKnownYet(pending_->failure, path)};
        }
        if (found.state == Appended::InFile && earlier == txtMessage) {
            return found;
        }
    }
    AppendOutcome appended = AppendMessageBlock(path, txtMessage);
    switch (appended.state) {
        case Appended::InFile:
            return ReadBack(path, std::move(*appended.block));
        case Appended::Unknown:
            pending_ =
                PendingPost{std::move(*appended.block), *appended.failure, std::string(txtMessage)};
            return {Appended::Unknown, ReportNotKnownYet(pending_->failure, path)};
        case Appended::NotInFile:
            break;
    }
    return {Appended::NotInFile, Report(*appended.failure, path)};
}

PostOutcome BoardFile::CheckPendingPost() {
    if (!pending_) {
        return {};
    }
    const std::string path = MessageFilePath();
    AppendOutcome found = LookForBlock(pending_->block);
    switch (found.state) {
        case Appended::Unknown:
            return {Appended::Unknown, std::nullopt};
        case Appended::InFile:
            pending_.reset();
            return ReadBack(path, std::move(*found.block));
        case Appended::NotInFile:
            break;
    }
    const std::string report = Report(pending_->failure, path);
    pending_.reset();
    return {Appended::NotInFile, report};
}

PostOutcome BoardFile::ReadBack(const std::string& path, WrittenBlock block) {
    // The message is in the file from here on, even if the reload fails.
    const std::optional<Failure> failure = ReadLines(path, colLines, reader_);
    recent_.Remember(std::move(block), clock_(), failure ? std::nullopt : reader_.HeldStamp());
    if (failure) {
        return {Appended::InFile,
                "Сообщение отправлено, но список сообщений не обновлён. " + Report(*failure, path)};
    }
    return {Appended::InFile, std::nullopt, true};
}

MessageBoard::MessageBoard(std::string programDirectory, IncrementalReader::Clock clock)
    : file_(std::move(programDirectory), std::move(clock)) {}

std::optional<std::string> MessageBoard::StartUp() {
    if (auto failure = file_.StartUp()) {
        return failure;
    }
    page_ = file_.PageAt(BottomTop(file_.Lines().Count()));
    panel_.ShowBottom(page_);
    return std::nullopt;
}

bool MessageBoard::PollFile() {
    const PollOutcome polled = file_.Poll();
    if (polled.linesChanged) {
        page_ = file_.PageAt(panel_.Top());
    }
    return polled.showChanges && panel_.ShowChanges(page_);
}

void MessageBoard::ScrollUp() {
    PageWhereShort();
    panel_.ScrollUp(page_);
}

void MessageBoard::ScrollDown() {
    PageWhereShort();
    panel_.ScrollDown(page_);
}

void MessageBoard::PageWhereShort() {
    // A step moves the offset by two lines at most, well within the page's reach.
    if (!page_.HoldsWellAround(panel_.Top())) {
        page_ = file_.PageAt(panel_.Top());
    }
}

PostOutcome MessageBoard::PostMessageText(std::string_view txtMessage) {
    return Shown(file_.Post(txtMessage));
}

PostOutcome MessageBoard::CheckPendingPost() {
    return Shown(file_.CheckPendingPost());
}

PostOutcome MessageBoard::Shown(PostOutcome outcome) {
    if (outcome.readBack) {
        page_ = file_.PageAt(BottomTop(file_.Lines().Count()));
        panel_.ShowBottom(page_);
    }
    return outcome;
}

}  // namespace varno
