// Windows-1251, the code page of the users' message files, converted to and from UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace varno {

// Every byte has a character, so no file content can make a read fail or vanish;
// 0x98, unassigned in the code page, stands for U+0098 so that it survives a round trip.
void AppendDecodedCp1251(std::string_view bytes, std::string& utf8);
std::string DecodeCp1251(std::string_view bytes);

// Characters the code page cannot hold, and malformed UTF-8, become '?'.
std::string EncodeCp1251(std::string_view utf8);

// Whether `bytes` are UTF-8 throughout, with no malformed or overlong sequence and no surrogate.
bool IsWellFormedUtf8(std::string_view bytes);

}  // namespace varno
