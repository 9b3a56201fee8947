// A look at the first bytes of the message file for a byte-order mark.
#include "file/encoding_mark.h"

#include <array>
#include <cstddef>

#include "file/cp1251.h"
#include "system/file_io.h"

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

std::optional<FailureKind> RefusedAtStartUp(std::string_view start, std::string_view held,
                                            bool heldFromStart) {
    const std::optional<FailureKind> marked = MarkedEncoding(start);
    if (marked != FailureKind::Utf8) {
        return marked;
    }
    // A held end begins at a piece's start, which may fall inside a character: its last bytes
    // are no sign of anything.
    constexpr std::size_t kLongestTail = 3;
    const auto continues = [](char byte) {
        return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
    };
    for (std::size_t cut = 0;
         !heldFromStart && cut < kLongestTail && !held.empty() && continues(held.front()); ++cut) {
        held.remove_prefix(1);
    }
    return IsWellFormedUtf8(held) ? marked : std::nullopt;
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
