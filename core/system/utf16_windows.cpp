// The conversions through the system's own converter, which knows every UTF-16 surrogate rule.
#include "system/utf16_windows.h"

#include <windows.h>

#include <climits>

namespace varno {

std::wstring WidenUtf8(std::string_view utf8) {
    // The converter takes its length as an int and fails on zero, so empty or larger input yields
    // an empty string here.
    if (utf8.empty() || utf8.size() > INT_MAX) {
        return {};
    }
    const int length = static_cast<int>(utf8.size());
    // With no buffer this call only measures. The explicit length means no terminator is needed or
    // counted: the two bytes of "é" give 1.
    const int wide = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    if (wide <= 0) {
        return {};
    }
    std::wstring text(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, text.data(), wide);
    return text;
}

std::string NarrowToUtf8(std::wstring_view utf16) {
    if (utf16.empty() || utf16.size() > INT_MAX) {
        return {};
    }
    const int length = static_cast<int>(utf16.size());
    // Counts bytes: the single unit U+20AC gives 3. CP_UTF8 requires both last arguments to be
    // null.
    const int narrow =
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
    if (narrow <= 0) {
        return {};
    }
    std::string text(static_cast<std::size_t>(narrow), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, text.data(), narrow, nullptr, nullptr);
    return text;
}

}  // namespace varno
