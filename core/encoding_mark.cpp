// A look at the first bytes of the message file for a byte-order mark.
#include "encoding_mark.h"

#include <array>
#include <cstddef>

#include "cp1251.h"
#include "file_io.h"

namespace varno {
namespace {

struct Mark {
    std::string_view bytes;
    FailureKind kind;
};

// UTF-32's little-endian mark begins as UTF-16's, and is refused with it.
constexpr Mark kMarks[] = {
    {"\xFF\xFE", FailureKind::Utf16},
    {"\xFE\xFF", FailureKind::Utf16},
    {"\xEF\xBB\xBF", FailureKind::Utf8},
};

constexpr std::size_t kUtf16MarkSize = 2;

}  // namespace

std::optional<FailureKind> MarkedEncoding(std::string_view start) {
    for (const Mark& mark : kMarks) {
        if (start.starts_with(mark.bytes)) {
            return mark.kind;
        }
    }
    return std::nullopt;
}

std::optional<FailureKind> RefusedAtStartUp(std::string_view bytes) {
    const std::optional<FailureKind> marked = MarkedEncoding(bytes);
    if (marked == FailureKind::Utf8 && !IsWellFormedUtf8(bytes)) {
        return std::nullopt;
    }
    return marked;
}

std::optional<Failure> Utf16MarkOf(const std::string& path, Operation operation) {
    const ReadableFile file(path);
    if (file.OpenFailure()) {
        return std::nullopt;
    }
    std::array<char, kUtf16MarkSize> start{};
    std::size_t got = 0;
    while (got < start.size()) {
        const ReadPiece piece = file.Read(start.data() + got, start.size() - got);
        if (piece.error != 0 || piece.got == 0) {
            break;
        }
        got += piece.got;
    }
    if (MarkedEncoding(std::string_view(start.data(), got)) == FailureKind::Utf16) {
        return Failure{operation, FailureKind::Utf16};
    }
    return std::nullopt;
}

}  // namespace varno
