// The message file: its path, the whole read, and the block that one post appends.
#include "message_file.h"

#include <new>

#include "cp1251.h"

namespace varno {

// A failed append that stopped at Open or NotRegular is worded before the switch as a message not
// written, because the switch words those two steps for a reader. Every other step has one
// wording, whatever `posting` says.
std::string Report(const FileFailure& failure) {
    const std::string file = "«" + failure.path + "»";
    // A lambda, so the system is asked for its text only in the branches that use it; Empty,
    // Memory and Busy are told without a system code.
    const auto reason = [&] { return SystemReason(failure.error.code); };
    if (failure.posting &&
        (failure.error.step == IoStep::Open || failure.error.step == IoStep::NotRegular)) {
        const std::string why =
            failure.error.step == IoStep::Open ? reason() : "это не обычный файл";
        return "Не удалось записать сообщение в файл " + file + ": " + why + ".";
    }
    switch (failure.error.step) {
        case IoStep::Open:
            return "Не удалось открыть файл сообщений " + file + ": " + reason() + ".";
        case IoStep::NotRegular:
            return "Не удалось открыть файл сообщений " + file + ": это не обычный файл.";
        case IoStep::Empty:
            return "Файл сообщений " + file + " пуст.";
        case IoStep::Read:
            return "Не удалось прочитать файл сообщений " + file + ": " + reason() + ".";
        case IoStep::Memory:
            return "Не удалось прочитать файл сообщений " + file + ": не хватает памяти.";
        case IoStep::Busy:
            return "Не удалось записать сообщение в файл " + file +
                   ": файл занят другой копией программы. Попробуйте ещё раз.";
        case IoStep::Lock:
            return "Не удалось заблокировать файл сообщений " + file + " для записи: " + reason() +
                   ".";
        case IoStep::Write:
            return "Не удалось записать сообщение в файл " + file + ": " + reason() + ".";
        case IoStep::Sync:
        case IoStep::Close:
            return "Не удалось сохранить сообщение в файле " + file + ": " + reason() + ".";
    }
    // Reached where the step matches no case above, so that even then the user gets a text with
    // the path.
    return "Ошибка файла сообщений " + file + ".";
}

std::string MessagePath(const std::string& programDirectory) {
#if defined(_WIN32)
    return programDirectory + "\\Message.txt";
#else
    return programDirectory + "/Message.txt";
#endif
}

std::optional<FileFailure> ReadLines(const std::string& path, LineList& colLines,
                                     LineReader& reader) {
    if (auto error = reader.Refresh(path, colLines)) {
        // `posting` keeps its default of false, so Report speaks of opening or reading.
        return FileFailure{*error, path};
    }
    return std::nullopt;
}

std::optional<FileFailure> ReadLines(const std::string& path, LineList& colLines) {
    LineReader reader;
    return ReadLines(path, colLines, reader);
}

// Encodes first and then walks the bytes, which works because CP1251 has one byte for each
// character and keeps CR and LF at their ASCII values. For "a\nb" the opening takes 11 bytes, the
// text 1 + 2 + 1 and the ending 4: 19 in all.
std::string MessageBlock(std::string_view text) {
    // Typed line breaks (LF, CR LF, a lone CR) all reach the file as CR LF.
    std::string bytes = "\r\n\r\n___\r\n\r\n";
    const std::string encoded = EncodeCp1251(text);
    // The worst case is a text of lone breaks, each byte growing to two; the 4 is for the ending.
    bytes.reserve(bytes.size() + encoded.size() * 2 + 4);
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '\r' || c == '\n') {
            bytes += "\r\n";
            // The LF of a pair is skipped, or one typed break would become two. "a\r\n\nb" keeps
            // its blank line: the CR takes the first LF with it, and the second LF adds a break of
            // its own.
            if (c == '\r' && i + 1 < encoded.size() && encoded[i + 1] == '\n') {
                ++i;
            }
        } else {
            bytes.push_back(c);
        }
    }
    bytes += "\r\n\r\n";
    return bytes;
}

std::optional<FileFailure> AppendMessage(const std::string& path, std::string_view text) {
    // The whole block in one write, so that no other copy's block can land inside it.
    if (auto error = AppendWhole(path, MessageBlock(text))) {
        // The `true` marks a post, which Report needs to choose its wording.
        return FileFailure{*error, path, true};
    }
    return std::nullopt;
}

}  // namespace varno
