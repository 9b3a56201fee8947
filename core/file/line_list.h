// The message file as last read, at a cost that does not grow with its bytes: a sparse index of
// where its lines begin, a digest of each piece of it, and the bytes of its end alone. Lines
// further back are read from the file when they are shown (line_page.h), and a read compares
// the file with the digests where it no longer holds the bytes (incremental_reader.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "file/byte_buffer.h"

namespace varno {

class LineList {
public:
    // The file is digested in pieces of this many bytes, from its start; a read that compares
    // the file with the list where the bytes are not held takes in anew from the piece before
    // the first one that differs.
    static constexpr std::size_t kPiece = std::size_t{64} << 10;
    // At least this much of the end is held, from a piece's start: the part that a read after
    // an append compares and the second look reads again, and the page at the bottom for
    // messages of any usual length.
    static constexpr std::size_t kHeldEnd = std::size_t{64} << 10;
    // Holds every byte: for lists built from bytes in memory, as the tests build them.
    static constexpr std::size_t kWholeFile = std::numeric_limits<std::size_t>::max();

    // Where a line begins, and its position.
    struct LineStart {
        std::size_t offset = 0;
        std::size_t position = 0;
    };

    explicit LineList(std::size_t heldEnd = kHeldEnd) : heldEnd_(heldEnd) {}

    std::size_t Count() const { return count_; }
    // The file's size as the list has taken it in.
    std::size_t Size() const { return size_; }

    // Whether the bytes of the line at `position` (1 to Count) are held, so that Line gives it.
    bool Holds(std::size_t position) const;
    // The line at `position` in the file's own bytes, without its line end; empty where the
    // list does not hold it.
    std::string_view Line(std::size_t position) const;
    // The indexed line start at or before `position` (1 to Count), and the next one after it:
    // a read from the first up to the second finds every line between them (line_page.cpp).
    // The next one is {Size(), Count() + 1} after the last.
    LineStart StartAtOrBefore(std::size_t position) const;
    LineStart StartAfter(std::size_t position) const;
    // No line begins more than this far after an indexed start without being indexed itself.
    static constexpr std::size_t kFarApart = std::size_t{64} << 10;

    // The file's first bytes, as many as kStartKept, however little of it is held: what tells a
    // file of another encoding by its mark (encoding_mark.h).
    static constexpr std::size_t kStartKept = 8;
    std::string_view Start() const { return {start_, std::min(size_, kStartKept)}; }
    // The held bytes: the file from HeldFrom() (a piece's start) to Size().
    std::size_t HeldFrom() const { return heldFrom_; }
    std::string_view HeldBytes() const { return {buffer_.data(), size_ - heldFrom_}; }
    // The digest of the whole piece `piece` (from 0; as many as there are whole pieces).
    std::size_t WholePieces() const { return digests_.size(); }
    std::uint64_t PieceDigest(std::size_t piece) const { return digests_[piece]; }
    static std::uint64_t Digest(const char* bytes, std::size_t size);

    // Forgets the file from `offset` on. Before HeldFrom() the list keeps no bytes to cut
    // within, so there the offset must be a piece's start; the list then holds no bytes until
    // the next Append.
    void CutAt(std::size_t offset);
    void Clear() { CutAt(0); }
    // Room for the next `wanted` bytes of the file, to be read into it and then taken in by
    // Appended. May throw std::bad_alloc; the list stays as it was.
    char* AppendRoom(std::size_t wanted);
    // Takes in the `got` bytes read into AppendRoom, which follow Size() in the file.
    void Appended(std::size_t got);
    void Append(std::string_view bytes);
    // Lets go of held bytes before the end that is kept, and of spare room: after each read.
    void Trim();

    // Whether both lists took in the same file: the same lines, where they begin, the same
    // digests, and the same bytes wherever both hold them.
    bool SameFileAs(const LineList& other) const;

    // What the list holds in memory: its bytes and its index, with their spare room.
    std::size_t HeldMemory() const;

private:
    // The first byte of one line, and the line's position. Thirty-two bits each, since no file
    // larger than kLargestReadableFile is read.
    struct Anchor {
        std::uint32_t offset;
        std::uint32_t position;
    };
    // What the index stood at when it reached a piece's start: a cut there goes back to it.
    struct Mark {
        std::uint32_t count;
        char lastByte;  // the byte before the piece, which tells whether a line begins there
    };

    // The anchor at or before `position`.
    std::size_t AnchorIndexOf(std::size_t position) const;
    void AddStart(std::size_t offset);
    void AddAnchor(std::size_t offset, std::size_t position);
    void DropBeforeKeptEnd();
    void GiveBackSpare();

    std::size_t heldEnd_;
    ByteBuffer buffer_;  // the file from heldFrom_ to size_
    std::size_t heldFrom_ = 0;
    std::size_t size_ = 0;
    std::size_t count_ = 0;
    char lastByte_ = 0;
    char start_[kStartKept] = {};
    // One anchor wherever a line begins at least 64 lines and 4 KiB after the last anchor, or
    // kFarApart after it: a file of nothing but line ends costs two bytes a kilobyte for its
    // index, one of short posts about eight, and finding a line never reads more than kFarApart
    // and the line's shown part.
    std::vector<Anchor> anchors_;
    std::vector<Mark> marks_ = {Mark{0, 0}};  // at each piece's start up to size_
    std::vector<std::uint64_t> digests_;      // of each whole piece
};

}  // namespace varno
