// The three cycles that join the file to the panel, and the failure policy of each.
#include "message_board.h"

#include <utility>

#include "encoding_mark.h"
#include "failure.h"
#include "message_file.h"

namespace varno {
namespace {

// Without its own folder the path would be "/Message.txt", at the root of the disk.
constexpr Failure kUnknownProgramDirectory{Operation::Locate, FailureKind::Unknown};

}  // namespace

// The clock is copied for this object before the parameter is moved on, so the times given to
// `recent_` and those the reader uses come from the same source.
BoardFile::BoardFile(std::string programDirectory, IncrementalReader::Clock clock)
    : programDirectory_(std::move(programDirectory)), clock_(clock), reader_(std::move(clock)) {}

std::string BoardFile::MessageFilePath() const {
    return MessagePath(programDirectory_);
}

// Returns the text to show on failure, or nothing once the lines are read. The path is built
// before the empty folder is ruled out because the report takes it too.
std::optional<std::string> BoardFile::StartUp() {
    const std::string path = MessageFilePath();
    if (programDirectory_.empty()) {
        return Report(kUnknownProgramDirectory, path);
    }
    if (auto failure = ReadLines(path, colLines, reader_)) {
        return Report(*failure, path);
    }
    // Looks at the raw bytes just read rather than at the split lines. A marked encoding counts as
    // a failed read although the bytes are already held.
    if (const auto marked =
            MarkedEncoding(std::string_view(colLines.Storage().data(), colLines.Size()))) {
        return Report(Failure{Operation::Read, *marked}, path);
    }
    return std::nullopt;
}

PollOutcome BoardFile::Poll() {
    // Taken before any read, since a read that fails can still alter the lines; the comparison at
    // the end then reports this even where the reader's own flag does not.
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
        // Copied because CheckPendingPost may reset `pending_`, and the text is still needed to
        // tell a repeat from a new message.
        const std::string earlier = pending_->text;
        PostOutcome found = CheckPendingPost();
        // While the earlier block's fate is open nothing new is appended, so at most one post is
        // ever pending.
        if (found.state == Appended::Unknown) {
            return {Appended::Unknown, ReportNotKnownYet(pending_->failure, path)};
        }
        // With "A" pending and now found in the file, posting "A" again ends here and adds no
        // second copy, while posting "B" goes on to the append.
        if (found.state == Appended::InFile && earlier == txtMessage) {
            return found;
        }
    }
    AppendOutcome appended = AppendMessageBlock(path, txtMessage);
    switch (appended.state) {
        case Appended::InFile:
            return ReadBack(path, std::move(*appended.block));
        case Appended::Unknown:
            // The block is kept for LookForBlock, the failure for later reports and the text for
            // recognising a repeat.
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
        // `pending_` stays set, so the same question can be asked again later.
        case Appended::Unknown:
            return {Appended::Unknown, std::nullopt};
        case Appended::InFile:
            pending_.reset();
            return ReadBack(path, std::move(*found.block));
        case Appended::NotInFile:
            break;
    }
    // Built before the reset, which destroys the failure it reads.
    const std::string report = Report(pending_->failure, path);
    pending_.reset();
    return {Appended::NotInFile, report};
}

PostOutcome BoardFile::ReadBack(const std::string& path, WrittenBlock block) {
    // The message is in the file from here on, even if the reload fails.
    const std::optional<Failure> failure = ReadLines(path, colLines, reader_);
    // After a failed reload no stamp is passed, because the reader's would not describe a file
    // read with this block in it.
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
    panel_.ShowBottom(file_.Lines());
    return std::nullopt;
}

bool MessageBoard::PollFile() {
    // The panel is asked only after a good read that changed something; a failed poll leaves it as
    // it stands and shows no message.
    return file_.Poll().showChanges && panel_.ShowChanges(file_.Lines());
}

PostOutcome MessageBoard::PostMessageText(std::string_view txtMessage) {
    return Shown(file_.Post(txtMessage));
}

PostOutcome MessageBoard::CheckPendingPost() {
    return Shown(file_.CheckPendingPost());
}

PostOutcome MessageBoard::Shown(PostOutcome outcome) {
    // Only a post that was also read back moves the panel to the bottom; after a failed reload it
    // keeps its place.
    if (outcome.readBack) {
        panel_.ShowBottom(file_.Lines());
    }
    return outcome;
}

}  // namespace varno
