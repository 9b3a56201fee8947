// The panel's text as a window shows it, after the toolkit has decoded it to UTF-16: one row
// per slot, and nothing that a label could act on.
#pragma once

#include <string>
#include <string_view>

namespace varno::form {

inline constexpr char16_t kReplacement = u'\uFFFD';

// C0 controls get their symbol from the Control Pictures block (NUL as U+2400 and so on), so
// that a NUL or a stray break from the file cannot cut or shift a row.
constexpr char16_t Visible(char16_t u) {
    if (u < 0x20) {
        return static_cast<char16_t>(0x2400 + u);
    }
    if (u == 0x7F) {
        return u'\u2421';
    }
    if ((u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029) {
        return kReplacement;
    }
    return u;
}

// Each slot's line in `decoded` ends in CR LF; each becomes one row ended by a LF. `Char` is
// whatever 16-bit unit the toolkit keeps its text in.
template <typename Char>
std::basic_string<Char> ShownRows(std::basic_string_view<Char> decoded) {
    std::basic_string<Char> shown;
    shown.reserve(decoded.size());
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const auto u = static_cast<char16_t>(decoded[i]);
        if (u == u'\r' && i + 1 < decoded.size() && decoded[i + 1] == Char(u'\n')) {
            shown += Char(u'\n');
            ++i;
        } else {
            shown += static_cast<Char>(Visible(u));
        }
    }
    return shown;
}

}  // namespace varno::form
