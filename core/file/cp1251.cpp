// Windows-1251 from a fixed table of the published mapping: the core must not depend on the
// system's locales, and Linux has no 8-bit code page of this kind at all.
#include "file/cp1251.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace varno {
namespace {

// Converts between Windows-1251 and UTF-8 through two tables worked out at compile time from this
// one, whose index 0 stands for byte 0x80. Decoding looks each byte up in the first table;
// encoding reads one code point at a time from the UTF-8 and searches the second, which is sorted
// by character. The check for well-formed UTF-8 uses the same sequence reader as encoding, so both
// agree on what is malformed. The functions share nothing but constants.
constexpr std::array<char16_t, 128> kHighHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// The UTF-8 form of every byte, worked out once: decoding is then one table look-up a byte.
struct Utf8Form {
    // Only the first `length` bytes count. Three are enough, since each character in the table
    // above fits in 16 bits.
    std::array<char, 3> bytes;
    std::uint8_t length;
};

constexpr std::array<Utf8Form, 256> MakeDecodeTable() {
    std::array<Utf8Form, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        const char32_t c = byte < 0x80 ? char32_t{byte} : char32_t{kHighHalf[byte - 0x80]};
        Utf8Form& form = table[byte];
        if (c < 0x80) {
            form = {{static_cast<char>(c), 0, 0}, 1};
        } else if (c < 0x800) {
            // Byte 0xC0 is U+0410: 0x410 >> 6 is 0x10 and the low six bits are 0x10, which gives
            // 0xD0 0x90.
            form = {{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)), 0},
                    2};
        } else {
            form = {
                {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                 static_cast<char>(0x80 | (c & 0x3F))},
                3};
        }
    }
    return table;
}

constexpr std::array<Utf8Form, 256> kDecodeTable = MakeDecodeTable();

using CodePair = std::pair<char16_t, unsigned char>;

constexpr std::array<CodePair, 128> MakeEncodeTable() {
    std::array<CodePair, 128> table{};
    for (unsigned i = 0; i < 128; ++i) {
        table[i] = {kHighHalf[i], static_cast<unsigned char>(0x80 + i)};
    }
    // The code page's order is not the characters' order, and the binary search in EncodeChar
    // needs the latter.
    std::sort(table.begin(), table.end());
    return table;
}

constexpr std::array<CodePair, 128> kEncodeTable = MakeEncodeTable();

char EncodeChar(char32_t c) {
    if (c < 0x80) {
        return static_cast<char>(c);
    }
    if (c > 0xFFFF) {
        return '?';
    }
    // Paired with 0, the key sorts just before its character's own entry: {0x0410, 0} finds
    // {0x0410, 0xC0}. A character that is absent lands on a larger one or on the end, so both are
    // checked.
    const auto it = std::lower_bound(kEncodeTable.begin(), kEncodeTable.end(),
                                     CodePair{static_cast<char16_t>(c), 0});
    if (it == kEncodeTable.end() || it->first != c) {
        return '?';
    }
    return static_cast<char>(it->second);
}

// Reads one UTF-8 sequence at `i`; a malformed one yields U+FFFD and consumes one byte.
char32_t NextCodePoint(std::string_view s, std::size_t& i) {
    // The caller keeps `i` below the size, as the lead byte is read unchecked.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    char32_t c = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) {
        // `smallest` is the lowest code point that needs this length; a lower result is an
        // overlong form.
        length = 2, c = lead & 0x1Fu, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, c = lead & 0x0Fu, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, c = lead & 0x07u, smallest = 0x10000;
    } else {
        ++i;
        return 0xFFFD;
    }
    // Cut short by the end of the text. Only the lead is consumed, so 0xE2 0x82 at the end yields
    // U+FFFD twice.
    if (i + length > s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (byte(i + k) & 0x3Fu);
    }
    // Refuses what the bit patterns alone let through: 0xC0 0x80 gives 0, below 0x80, and 0xED
    // 0xA0 0x80 gives the surrogate 0xD800.
    if (c < smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += length;
    return c;
}

}  // namespace

void AppendDecodedCp1251(std::string_view bytes, std::string& utf8) {
    for (const char b : bytes) {
        // Where char is signed, bytes from 0x80 up would be negative indexes without the cast.
        const Utf8Form& form = kDecodeTable[static_cast<unsigned char>(b)];
        utf8.append(form.bytes.data(), form.length);
    }
}

std::string DecodeCp1251(std::string_view bytes) {
    std::string utf8;
    utf8.reserve(bytes.size());
    AppendDecodedCp1251(bytes, utf8);
    return utf8;
}

std::string EncodeCp1251(std::string_view utf8) {
    std::string bytes;
    // Enough for the whole result: each step consumes at least one byte and adds exactly one.
    bytes.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        // Malformed input arrives as U+FFFD, which the table lacks, and so becomes '?'.
        bytes.push_back(EncodeChar(NextCodePoint(utf8, i)));
    }
    return bytes;
}

bool IsWellFormedUtf8(std::string_view bytes) {
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD itself, well formed
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t at = i;
        // U+FFFD is both the reader's sign of an error and a character a text may hold, so the
        // source bytes at `at` decide which it was.
        if (NextCodePoint(bytes, i) == 0xFFFD &&
            bytes.substr(at, kReplacement.size()) != kReplacement) {
            return false;
        }
    }
    return true;
}

}  // namespace varno
