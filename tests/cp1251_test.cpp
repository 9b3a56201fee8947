// The code page conversion: the published mapping, and that no byte is ever lost.
#include "file/cp1251.h"

#include <gtest/gtest.h>

namespace varno {
namespace {

TEST(Cp1251, EveryByteSurvivesARoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    const std::string utf8 = DecodeCp1251(all);
    EXPECT_EQ(EncodeCp1251(utf8), all);
    // Each byte decodes to exactly one character.
    std::size_t characters = 0;
    for (const char c : utf8) {
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    EXPECT_EQ(characters, 256u);
}

TEST(Cp1251, MatchesThePublishedMapping) {
    struct Case {
        std::string bytes;
        std::string utf8;
    };
    const Case cases[] = {
        {"\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
        {"\xC0\xDF\xE0\xFF", "АЯая"},
        {"\xA8\xB8", "Ёё"},
        {"\x88\xB9\x85\x96\x97", "€№…–—"},
        {"\xAB\xBB\xA0", "«»\u00A0"},
        {"\xA5\xB4\xAA\xBA\xAF\xBF\xB2\xB3", "ҐґЄєЇїІі"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeCp1251(c.bytes), c.utf8);
        EXPECT_EQ(EncodeCp1251(c.utf8), c.bytes);
    }
}

TEST(Cp1251, WhatItCannotHoldBecomesAQuestionMark) {
    struct Case {
        std::string utf8;
        std::string bytes;
    };
    const Case cases[] = {
        {"日本", "??"},
        {"a😀b", "a?b"},           // outside the basic plane
        {"ü", "?"},               // Latin-1 letter the code page lacks
        {"\u200F", "?"},          // right-to-left mark
        {"x\xFFy", "x?y"},        // malformed UTF-8
        {"\xD0", "?"},            // truncated sequence at the end
        {"\xED\xA0\x80", "???"},  // an encoded surrogate is not a character
        {"\xC0\xAF", "??"},       // overlong form
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeCp1251(c.utf8), c.bytes) << c.utf8;
    }
}

// What tells an admin's UTF-8 file from one that Windows-1251 posts were appended to.
TEST(Cp1251, TellsWellFormedUtf8) {
    const struct {
        const char* what;
        std::string bytes;
        bool wellFormed;
    } cases[] = {
        {"ASCII", "hi\r\n", true},
        {"Russian", "\xD0\x9F\xD1\x80\xD0\xB8", true},
        {"U+FFFD itself", "\xEF\xBF\xBD", true},
        {"a four-byte sign", "\xF0\x9F\x98\x80", true},
        {"Windows-1251 Russian", "\xCF\xF0\xE8", false},
        {"one Windows-1251 letter before a space", "\xEF ", false},
        {"a lone continuation", "\x80", false},
        {"cut short", "\xD0", false},
        {"overlong", "\xC0\xAF", false},
        {"a surrogate", "\xED\xA0\x80", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsWellFormedUtf8(c.bytes), c.wellFormed) << c.what;
    }
}

}  // namespace
}  // namespace varno
