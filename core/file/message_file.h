// The message file "Message.txt": where it lies, reading it, appending one message.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "file/append_sequence.h"
#include "file/failure.h"
#include "file/incremental_reader.h"
#include "file/line_list.h"

namespace varno {

std::string MessagePath(const std::string& programDirectory);

// Brings `colLines` up to the file through `reader`, which remembers what it last read
// (incremental_reader.h). A file that cannot be opened leaves the list as it was; one of zero bytes
// leaves it empty.
std::optional<Failure> ReadLines(const std::string& path, LineList& colLines,
                                 IncrementalReader& reader);
// The same through a reader that has read nothing yet: the whole file, split where it differs
// from what `colLines` holds.
std::optional<Failure> ReadLines(const std::string& path, LineList& colLines);

// How every block that a post adds begins, before the text.
inline constexpr std::string_view kBlockStart = "\r\n\r\n___\r\n\r\n";

// The exact bytes AppendMessage adds for `text` (UTF-8, line breaks as typed).
std::string MessageBlock(std::string_view text);

// Appends the block for `text` (append_sequence.h): where it stands afterwards, and why. A file
// that begins with UTF-16's byte-order mark (encoding_mark.h) is left as it is, and the post
// refused.
AppendOutcome AppendMessageBlock(const std::string& path, std::string_view text);
// The same where only one thing counts: nothing once the block is in the file, else the
// failure that kept it out or left that unknown.
std::optional<Failure> AppendMessage(const std::string& path, std::string_view text);

}  // namespace varno
