// A post's way into the file, the same on every system: open, lock with patience, make sure the
// locked file is still the one the path names, write the block, make it durable, and take back
// what a failure left. Only the steps themselves are the system's own (file_io.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "failure.h"

namespace varno {

// Appends `bytes` to the file at `path` with one write, under a lock that only our copies take,
// and makes it durable: afterwards the bytes are in the file whole, or a failure says why not
// and nothing of them is left.
std::optional<Failure> AppendInSequence(const std::string& path, std::string_view bytes);

}  // namespace varno
