// Message files for the benchmarks: realistic ones, as the program itself writes them, and
// the hostile shapes a shared file can take.
#pragma once

#include <cstddef>
#include <string>

namespace varno::bench {

enum class FileShape {
    Messages,    // blocks of 1 to 12 Russian words, some of several lines
    OneLine,     // one line with no line end at all
    EmptyLines,  // nothing but CR LF
    LineFeeds,   // nothing but LF: a line for every byte, the most lines a file can hold
};

std::string ShapeName(FileShape shape);

// Writes a file of `shape` at `path`. Messages fill whole blocks up to `bytes`; the one line
// is exactly `bytes` long; `bytes` of empty lines make bytes / 2 lines, of line feeds `bytes`
// lines.
void WriteMessageFile(const std::string& path, FileShape shape, std::size_t bytes);

// The directory that holds a "Message.txt" of this shape and size, generated once and kept in
// $TMPDIR (or /tmp) for later runs, since the file is the same every time.
std::string CachedMessageDirectory(FileShape shape, std::size_t bytes);

}  // namespace varno::bench
