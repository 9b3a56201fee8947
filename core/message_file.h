// The message file "Message.txt": where it lies, reading it, appending one message.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "file_io.h"
#include "line_list.h"
#include "line_reader.h"

namespace varno {

struct FileFailure {
    IoError error;
    std::string path;
    bool posting = false;  // the failure of an append, not of a read
};

// The failure in plain Russian, naming the path and the system's reason.
std::string Report(const FileFailure& failure);

std::string MessagePath(const std::string& programDirectory);

// Brings `colLines` up to the file through `reader`, which remembers what it last read
// (line_reader.h). A file that cannot be opened leaves the list as it was; one of zero bytes
// leaves it empty.
std::optional<FileFailure> ReadLines(const std::string& path, LineList& colLines,
                                     LineReader& reader);
// The same through a reader that has read nothing yet: the whole file, split where it differs
// from what `colLines` holds.
std::optional<FileFailure> ReadLines(const std::string& path, LineList& colLines);

// The exact bytes AppendMessage adds for `text` (UTF-8, line breaks as typed).
std::string MessageBlock(std::string_view text);

std::optional<FileFailure> AppendMessage(const std::string& path, std::string_view text);

}  // namespace varno
