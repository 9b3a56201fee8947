// Copying the lines near the slots out of the list, or reading them back from the file, and
// whether a place lies well inside them.
#include "file/line_page.h"

#include <algorithm>

#include "file/line_starts.h"
#include "file/message_view.h"

namespace varno {

LinePage::LinePage(const LineList& colLines, std::int64_t intTop, const std::string& path,
                   const std::optional<FileStamp>& heldStamp)
    : count_(colLines.Count()) {
    const auto count = static_cast<std::int64_t>(count_);
    const std::int64_t from = std::clamp<std::int64_t>(intTop - kReach, 0, count);
    const std::int64_t to = std::clamp<std::int64_t>(intTop + kSlots + kReach, from, count);
    first_ = static_cast<std::size_t>(from);
    lines_.resize(static_cast<std::size_t>(to - from));
    // The list holds its end: the lines it does not hold come first.
    std::size_t notHeld = first_;
    for (auto position = first_ + 1; position <= static_cast<std::size_t>(to); ++position) {
        if (colLines.Holds(position)) {
            lines_[position - first_ - 1] = colLines.Line(position).substr(0, kLongestShownLine);
        } else {
            notHeld = position;
        }
    }
    if (notHeld > first_) {
        stale_ = !ReadBack(colLines, path, heldStamp, first_ + 1, notHeld);
    }
}

bool LinePage::ReadBack(const LineList& colLines, const std::string& path,
                        const std::optional<FileStamp>& heldStamp, std::size_t first,
                        std::size_t last) {
    ReadableFile file(path);
    if (file.OpenFailure()) {
        return true;  // the poll finds out, and says nothing either: the rows stay empty
    }
    if (file.Stamp().size < colLines.Size() || (heldStamp && !file.Stamp().SameFile(*heldStamp))) {
        return false;
    }
    std::string window;  // the file's bytes from windowFrom on
    std::size_t windowFrom = 0;
    std::vector<std::size_t> starts;
    for (std::size_t position = first; position <= last;) {
        const LineList::LineStart at = colLines.StartAtOrBefore(position);
        const LineList::LineStart next = colLines.StartAfter(position);
        // Every line from `at` on up to `next` begins within kFarApart of `at`, or would be
        // indexed itself; of the last one no more than the panel shows is wanted.
        const std::size_t lines = next.position - at.position;
        const std::size_t wanted = std::min(
            next.offset, at.offset + (lines > 1 ? LineList::kFarApart : 0) + kLongestShownLine + 2);
        if (at.offset < windowFrom || wanted > windowFrom + window.size()) {
            const std::size_t to =
                std::max(wanted, std::min(at.offset + kReadAhead, colLines.Size()));
            window.resize(to - at.offset);
            windowFrom = at.offset;
            std::size_t got = 0;
            ReadPiece piece;
            if (const int error = file.Seek(at.offset)) {
                piece.error = error;
            }
            while (piece.error == 0 && got < window.size()) {
                piece = file.Read(window.data() + got, window.size() - got);
                if (piece.got == 0) {
                    break;
                }
                got += piece.got;
            }
            if (got < window.size()) {
                window.clear();
                // A read that fails is no change: the poll finds out what it is. A file that
                // ends sooner than the list is one.
                return piece.error != 0;
            }
        }
        const char* bytes = window.data() + (at.offset - windowFrom);
        const std::size_t span = wanted - at.offset;
        starts.assign(1, 0);
        ForEachLineStart(bytes, 1, span, [&](std::size_t q) {
            starts.push_back(q);
            return starts.size() <= lines;
        });
        const bool toNext = wanted == next.offset;
        if (starts.size() != lines || (lines > 1 && starts.back() >= LineList::kFarApart) ||
            (toNext && next.position <= colLines.Count() &&
             (span == 0 || (bytes[span - 1] != '\n' && bytes[span - 1] != '\r')))) {
            return false;
        }
        const std::size_t end = std::min(last, next.position - 1);
        for (std::size_t k = position - at.position; k <= end - at.position; ++k) {
            const std::size_t start = starts[k];
            std::size_t stop = k + 1 < lines ? starts[k + 1] : span;
            if (k + 1 < lines || toNext) {
                stop = LineEndBefore(bytes, start, stop);
            }
            stop = std::min(stop, start + kLongestShownLine);
            lines_[at.position + k - first_ - 1].assign(bytes + start, stop - start);
        }
        position = end + 1;
    }
    return true;
}

std::string_view LinePage::Line(std::size_t position) const {
    if (position <= first_ || position > first_ + lines_.size()) {
        return {};
    }
    return lines_[position - first_ - 1];
}

bool LinePage::Holds(std::int64_t intTop) const {
    const auto first = static_cast<std::int64_t>(first_);
    const auto last = first + static_cast<std::int64_t>(lines_.size());
    const auto lastShown = std::min(intTop + kSlots, static_cast<std::int64_t>(count_));
    return lastShown <= intTop || (intTop >= first && lastShown <= last);
}

bool LinePage::HoldsWellAround(std::int64_t intTop) const {
    const auto first = static_cast<std::int64_t>(first_);
    const auto last = first + static_cast<std::int64_t>(lines_.size());
    const auto count = static_cast<std::int64_t>(count_);
    const bool roomAbove = first == 0 || intTop - first >= kReach / 2;
    const bool roomBelow = last == count || last - (intTop + kSlots) >= kReach / 2;
    return roomAbove && roomBelow;
}

}  // namespace varno
