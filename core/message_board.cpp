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
    : programDirectory_(std::move(programDirectory)), reader_(std::move(clock)) {}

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
    // Nothing changed: the panel stands as it is, and no line is looked at.
    if (ReadLines(MessageFilePath(), colLines, reader_) || !reader_.Changed()) {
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
        return {false, Report(kUnknownProgramDirectory, path)};
    }
    if (auto failure = AppendMessage(path, txtMessage)) {
        return {false, Report(*failure, path)};
    }
    // The message is in the file from here on, even if the reload fails.
    if (auto failure = ReadLines(path, colLines, reader_)) {
        return {true,
                "Сообщение отправлено, но список сообщений не обновлён. " + Report(*failure, path)};
    }
    intTop = BottomTop(colLines.Count());
    ShowLines(colLines, intTop, strView);
    return {true, std::nullopt};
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
