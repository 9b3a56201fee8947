// The byte-order marks that tell a message file is in another encoding than Windows-1251:
// Notepad's "Unicode" (UTF-16, little-endian or big-endian) and "UTF-8 with BOM". Every post
// appends Windows-1251 bytes: into UTF-16 text they are garbage that ruins what follows for
// every editor, so such a file is refused at start-up and no post ever goes into it. In UTF-8
// text they leave a file of two encodings that nothing shows right, so a file that is UTF-8
// throughout after its mark (what an admin has just saved) is refused at start-up, where one save
// again mends it; one that already holds Windows-1251 after the mark is an office's file that
// earlier versions took, posts and all, and it is served as before, since no save could mend it
// now without garbling the posts. Without a mark, UTF-8 and Windows-1251 cannot be told apart
// with certainty, so that file is read as Windows-1251.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "file/failure.h"

namespace varno {

// The kind (FailureKind::Utf16, FailureKind::Utf8) whose mark `start`, the first bytes of a
// file, begins with; nothing for any other start, a short one included.
std::optional<FailureKind> MarkedEncoding(std::string_view start);

// Why start-up refuses a file, as above, that begins with `start` and ends with `held`, from
// the file's start where `heldFromStart`; nothing where it takes it. A file too long to be held
// whole is judged by its held end, where posts would be.
std::optional<FailureKind> RefusedAtStartUp(std::string_view start, std::string_view held,
                                            bool heldFromStart);

// The failure of `operation` where the file at `path` begins with UTF-16's mark; nothing where it
// does not, and nothing where it cannot be read, which the caller's own use of the file reports.
std::optional<Failure> Utf16MarkOf(const std::string& path, Operation operation);

}  // namespace varno
