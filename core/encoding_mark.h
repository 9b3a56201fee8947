// The byte-order marks that tell a message file is in another encoding than Windows-1251:
// Notepad's "Unicode" (UTF-16, little-endian or big-endian) and "UTF-8 with BOM". Such a file is
// refused at start-up and no post goes into it, since every post appends Windows-1251 bytes:
// into UTF-16 text they are garbage that ruins what follows for every editor, and in UTF-8 text
// they leave a file of two encodings that nothing shows right. Without a mark, UTF-8 and
// Windows-1251 cannot be told apart with certainty, so that file is read as Windows-1251.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "failure.h"

namespace varno {

// The kind (FailureKind::Utf16, FailureKind::Utf8) whose mark `start`, the first bytes of a
// file, begins with; nothing for any other start, a short one included.
std::optional<FailureKind> MarkedEncoding(std::string_view start);

// The failure of `operation` where the file at `path` begins with a mark; nothing where it does
// not, and nothing where it cannot be read, which the caller's own use of the file reports.
std::optional<Failure> EncodingMarkOf(const std::string& path, Operation operation);

}  // namespace varno
