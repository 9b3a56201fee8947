// A look at the first bytes of the message file for a byte-order mark.
#include "encoding_mark.h"

#include <array>
#include <cstddef>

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

constexpr std::size_t kLongestMark = 3;

}  // namespace

std::optional<FailureKind> MarkedEncoding(std::string_view start) {
    for (const Mark& mark : kMarks) {
        if (start.starts_with(mark.bytes)) {
            return mark.kind;
        }
    }
    return std::nullopt;
}

std::optional<Failure> EncodingMarkOf(const std::string& path, Operation operation) {
    const ReadableFile file(path);
    if (file.OpenFailure()) {
        return std::nullopt;
    }
    std::array<char, kLongestMark> start{};
    std::size_t got = 0;
    while (got < start.size()) {
        const ReadPiece piece = file.Read(start.data() + got, start.size() - got);
        if (piece.error != 0 || piece.got == 0) {
            break;
        }
        got += piece.got;
    }
    if (const auto kind = MarkedEncoding(std::string_view(start.data(), got))) {
        return Failure{operation, *kind};
    }
    return std::nullopt;
}

}  // namespace varno
