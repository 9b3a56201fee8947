// The message file: its path, the whole read, and the block that one post appends.
#include "file/message_file.h"

#include "file/cp1251.h"
#include "file/encoding_mark.h"

namespace varno {

std::string MessagePath(const std::string& programDirectory) {
#if defined(_WIN32)
    return programDirectory + "\\Message.txt";
#else
    return programDirectory + "/Message.txt";
#endif
}

std::optional<Failure> ReadLines(const std::string& path, LineList& colLines,
                                 IncrementalReader& reader) {
    return reader.Refresh(path, colLines);
}

std::optional<Failure> ReadLines(const std::string& path, LineList& colLines) {
    IncrementalReader reader;
    return ReadLines(path, colLines, reader);
}

std::string MessageBlock(std::string_view text) {
    // Typed line breaks (LF, CR LF, a lone CR) all reach the file as CR LF.
    std::string bytes(kBlockStart);
    const std::string encoded = EncodeCp1251(text);
    bytes.reserve(bytes.size() + encoded.size() * 2 + 4);
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '\r' || c == '\n') {
            bytes += "\r\n";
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

AppendOutcome AppendMessageBlock(const std::string& path, std::string_view text) {
    // Looked at before the lock rather than under it: only a program that takes no lock of
    // ours (an editor saving the file again) ever writes a mark, so the lock would not keep it
    // out any better.
    if (auto marked = Utf16MarkOf(path, Operation::OpenToAppend)) {
        return {Appended::NotInFile, marked, std::nullopt};
    }
    // The whole block in one write, so that no other copy's block can land inside it.
    return AppendInSequence(path, MessageBlock(text));
}

std::optional<Failure> AppendMessage(const std::string& path, std::string_view text) {
    return AppendMessageBlock(path, text).failure;
}

}  // namespace varno
