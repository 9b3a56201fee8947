// UTF-8, the core's text everywhere, to and from UTF-16, the text of the Windows calls.
#pragma once

#include <string>
#include <string_view>

namespace varno {

// Malformed input becomes U+FFFD rather than a failure: a name is then merely not found.
std::wstring WidenUtf8(std::string_view utf8);
std::string NarrowToUtf8(std::wstring_view utf16);

}  // namespace varno
