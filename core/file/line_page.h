// The lines around the panel's place, copied out of the list for a thread that may not touch the
// list while a read fills it: the window's thread scrolls through them while a poll waits. Lines
// whose bytes the list no longer holds are read back from the file through the list's index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file/line_list.h"
#include "system/file_io.h"

namespace varno {

class LinePage {
public:
    // How many lines a page holds above and below the eleven slots: scroll clicks that far
    // answer from the page alone, however long the file does not answer.
    static constexpr std::int64_t kReach = 256;
    // How much of the file one read for a page takes at least: the lines of a page of usual
    // posts in one read.
    static constexpr std::size_t kReadAhead = std::size_t{256} << 10;

    LinePage() = default;
    // The lines of `colLines` within kReach of the slots below `intTop`, each cut to what the
    // panel can show of it; those it does not hold are read from the file at `path`, which the
    // list was last read from as `heldStamp` where that read went through.
    LinePage(const LineList& colLines, std::int64_t intTop, const std::string& path,
             const std::optional<FileStamp>& heldStamp);

    // The number of lines in the whole list.
    std::size_t Count() const { return count_; }
    // The line at `position` (1 to Count) as the list holds it; empty where the page does not
    // hold it.
    std::string_view Line(std::size_t position) const;
    // Whether every line the slots below `intTop` show is held.
    bool Holds(std::int64_t intTop) const;
    // Whether the slots below `intTop` lie farther than half the reach from the page's edges,
    // where the page does not end with the list's own ends.
    bool HoldsWellAround(std::int64_t intTop) const;
    // Whether the file, read for lines the list does not hold, no longer had them where the
    // list's index says: it changed since the last read, in a way that only a whole read shows.
    // The rows read so stay empty.
    bool Stale() const { return stale_; }

private:
    // Reads the lines `first` to `last` from the file; false where they were not where the
    // index says.
    bool ReadBack(const LineList& colLines, const std::string& path,
                  const std::optional<FileStamp>& heldStamp, std::size_t first, std::size_t last);

    std::size_t count_ = 0;
    std::size_t first_ = 0;  // the position before the first line held
    std::vector<std::string> lines_;
    bool stale_ = false;
};

}  // namespace varno
