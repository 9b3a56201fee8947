// A post's way into the file, the same on every system: open, lock with patience, make sure the
// locked file is still the one the path names, write the block, make it durable, and take back
// what a failure left; and where the share stopped answering half-way, the look that later tells
// whether the block is there. Only the steps themselves are the system's own (file_io.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "file/failure.h"
#include "system/file_io.h"

namespace varno {

// Where a post's block stands, as the file shows it.
enum class Appended {
    InFile,     // there once and whole: the post is done
    NotInFile,  // the file answered, and the block is not there whole
    Unknown,    // the file did not answer after the block was sent: ask it again later
};

// A block as it was written: enough to find it again.
struct WrittenBlock {
    std::string path;
    FileStamp file;  // the file it went into; only its identity counts
    std::uint64_t offset = 0;
    std::string bytes;
};

struct AppendOutcome {
    Appended state = Appended::NotInFile;
    // Why the block is not in the file, or why that is not known yet; nothing where it is in.
    std::optional<Failure> failure;
    // Where the block went, once the write was sent: with InFile and Unknown.
    std::optional<WrittenBlock> block;
};

// Appends `bytes` to the file at `path` with one write, under a lock that only our copies take,
// and makes it durable. InFile only where the bytes are in the file whole; NotInFile only where
// nothing of them stayed, or the file shows they are not there whole; Unknown where the share
// stopped answering before that could be told.
AppendOutcome AppendInSequence(const std::string& path, std::string_view bytes);

// Asks the file whether `block` is there, at the offset it was written to: InFile or
// NotInFile as soon as the file answers, Unknown (with the failure) while it does not.
AppendOutcome LookForBlock(const WrittenBlock& block);

}  // namespace varno
