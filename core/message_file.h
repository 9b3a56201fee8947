// The message file "Message.txt": where it lies, reading it whole, appending one message.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "file_io.h"
#include "line_list.h"

namespace varno {

struct FileFailure {
    IoError error;
    std::string path;
    bool posting = false;  // the failure of an append, not of a read
};

// The failure in plain Russian, naming the path and the system's reason.
std::string Report(const FileFailure& failure);

std::string MessagePath(const std::string& programDirectory);

// Refills `colLines` from the file. A file that cannot be opened leaves the list as it was;
// one of zero bytes, or a failed read, leaves it with what was read (possibly nothing).
// Lines too many for memory leave it empty.
std::optional<FileFailure> ReadLines(const std::string& path, LineList& colLines);

// The exact bytes AppendMessage adds for `text` (UTF-8, line breaks as typed).
std::string MessageBlock(std::string_view text);

std::optional<FileFailure> AppendMessage(const std::string& path, std::string_view text);

}  // namespace varno
