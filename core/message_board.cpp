// The three cycles that join the file to the panel, and the failure policy of each.
#include "message_board.h"

#include <utility>

#include "failure.h"
#include "message_file.h"
#include "message_view.h"

namespace varno {
namespace {

// Without its own folder the path would be "/Message.txt", at the root of the disk.
constexpr Failure kUnknownProgramDirectory{Operation::Locate, FailureKind::Unknown};

}  // namespace

MessageBoard::MessageBoard(std::string programDirectory, IncrementalReader::Clock clock)
    : programDirectory_(std::move(programDirectory)), clock_(clock), reader_(std::move(clock)) {}

std::string MessageBoard::MessageFilePath() const {
    return MessagePath(programDirectory_);
}

std::optional<std::string> MessageBoard::StartUp() {
    const std::string path = MessageFilePath();
    if (programDirectory_.empty()) {
        return Report(kUnknownProgramDirectory, path);
    }
    if (auto failure = ReadLines(path, colLines, reader_)) {
        return Report(*failure, path);
    }
    intTop = BottomTop(colLines.Count());
    ShowLines(colLines, intTop, strView);
    return std::nullopt;
}

bool MessageBoard::PollFile() {
    const std::string path = MessageFilePath();
    bool failed = ReadLines(path, colLines, reader_).has_value();
    // A block of this copy's that was written over is appended again, and read at once.
    if (recent_.LookAfter(clock_(), !failed && reader_.Changed())) {
        failed = ReadLines(path, colLines, reader_).has_value();
    }
    // Nothing changed: the panel stands as it is, and no line is looked at.
    if (failed || !reader_.Changed()) {
        return false;
    }
    const std::string shown = strView;
    ShowLines(colLines, intTop, strView);
    return strView != shown;
}

PostOutcome MessageBoard::PostMessageText(std::string_view txtMessage) {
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
            return ShowPosted(path, std::move(*appended.block));
        case Appended::Unknown:
            pending_ =
                PendingPost{std::move(*appended.block), *appended.failure, std::string(txtMessage)};
            return {Appended::Unknown, ReportNotKnownYet(pending_->failure, path)};
        case Appended::NotInFile:
            break;
    }
    return {Appended::NotInFile, Report(*appended.failure, path)};
}

PostOutcome MessageBoard::CheckPendingPost() {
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
            return ShowPosted(path, std::move(*found.block));
        case Appended::NotInFile:
            break;
    }
    const std::string report = Report(pending_->failure, path);
    pending_.reset();
    return {Appended::NotInFile, report};
}

PostOutcome MessageBoard::ShowPosted(const std::string& path, WrittenBlock block) {
    recent_.Remember(std::move(block), clock_());
    // The message is in the file from here on, even if the reload fails.
    if (auto failure = ReadLines(path, colLines, reader_)) {
        return {Appended::InFile,
                "Сообщение отправлено, но список сообщений не обновлён. " + Report(*failure, path)};
    }
    intTop = BottomTop(colLines.Count());
    ShowLines(colLines, intTop, strView);
    return {Appended::InFile, std::nullopt};
}

void MessageBoard::ScrollUp() {
    intTop = ScrolledUp(intTop);
    ShowLines(colLines, intTop, strView);
}

void MessageBoard::ScrollDown() {
    intTop = ScrolledDown(intTop, colLines.Count());
    ShowLines(colLines, intTop, strView);
}

}  // namespace varno
