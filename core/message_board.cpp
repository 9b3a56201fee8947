// The three cycles that join the file to the panel, and the failure policy of each.
#include "message_board.h"

#include <utility>

#include "message_file.h"
#include "message_view.h"

namespace varno {
namespace {

// Without its own folder the path would be "/Message.txt", at the root of the disk.
const char* const kUnknownProgramDirectory =
    "Не удалось узнать, в какой папке лежит программа, и найти рядом с ней файл "
    "сообщений Message.txt.";

}  // namespace

MessageBoard::MessageBoard(std::string programDirectory, LineReader::Clock clock)
    : programDirectory_(std::move(programDirectory)), reader_(std::move(clock)) {}

std::string MessageBoard::MessageFilePath() const {
    return MessagePath(programDirectory_);
}

std::optional<std::string> MessageBoard::StartUp() {
    intHintDir = 1;
    if (programDirectory_.empty()) {
        return kUnknownProgramDirectory;
    }
    if (auto failure = ReadLines(MessageFilePath(), colLines, reader_)) {
        return Report(*failure);
    }
    intTop = BottomTop(colLines.Count());
    ShowLines();
    return std::nullopt;
}

void MessageBoard::PollFile() {
    // Nothing changed: the panel stands as it is, and no line is looked at.
    if (ReadLines(MessageFilePath(), colLines, reader_) || !reader_.Changed()) {
        return;
    }
    ShowLines();
}

std::optional<std::string> MessageBoard::PostMessageText(std::string& txtMessage) {
    if (txtMessage.empty()) {
        return std::nullopt;
    }
    if (programDirectory_.empty()) {
        return kUnknownProgramDirectory;
    }
    const std::string path = MessageFilePath();
    if (auto failure = AppendMessage(path, txtMessage)) {
        return Report(*failure);
    }
    // The message is in the file from here on: the box is cleared even if the reload
    // fails, so that the same text is not posted twice.
    txtMessage.clear();
    if (auto failure = ReadLines(path, colLines, reader_)) {
        return "Сообщение отправлено, но список сообщений не обновлён. " + Report(*failure);
    }
    intTop = BottomTop(colLines.Count());
    ShowLines();
    return std::nullopt;
}

void MessageBoard::ScrollUp() {
    intTop = ScrolledUp(intTop);
    ShowLines();
}

void MessageBoard::ScrollDown() {
    intTop = ScrolledDown(intTop, colLines.Count());
    ShowLines();
}

void MessageBoard::ShowLines() {
    varno::ShowLines(colLines, intTop, strView);
}

}  // namespace varno
