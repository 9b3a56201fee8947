// The text the panel shows for its slots, on the edges of each character class.
#include <gtest/gtest.h>

#include <string>

#include "shown_text.h"

namespace varno::form {
namespace {

struct Case {
    const char* name;
    // Holds UTF-16 in which only a CR LF pair ends a slot; a CR or LF outside a pair is content
    // and must show as a symbol.
    std::u16string decoded;
    std::u16string shown;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class ShownTextTest : public ::testing::TestWithParam<Case> {};

TEST_P(ShownTextTest, EachSlotIsOneRowAndNothingElseBreaksOrActs) {
    EXPECT_EQ(ShownRows(std::u16string_view(GetParam().decoded)), GetParam().shown);
}

using namespace std::string_literals;

// A control character shows as U+2400 plus its code, so 0x1F gives U+241F, but Delete gives
// U+2421. In CrBeforeCrLf the first CR has no LF next to it and becomes U+240D; the second pairs
// up and ends the row. FirstAndLastC0 needs the `s` suffix, or its text would stop at the leading
// NUL.
INSTANTIATE_TEST_SUITE_P(
    Characters, ShownTextTest,
    ::testing::Values(
        Case{"Empty", u"", u""}, Case{"SlotsBecomeRows", u"a\r\n\r\nb\r\n", u"a\n\nb\n"},
        Case{"FirstAndLastC0", u"\0x\x1F \r\n"s, u"\u2400x\u241F \n"},
        Case{"LoneLf", u"a\nb\r\n", u"a\u240Ab\n"}, Case{"LoneCr", u"a\rb\r\n", u"a\u240Db\n"},
        Case{"CrBeforeCrLf", u"a\r\r\n", u"a\u240D\n"}, Case{"CrAtTheEnd", u"a\r", u"a\u240D"},
        Case{"LfCr", u"a\n\rb", u"a\u240A\u240Db"}, Case{"Delete", u"~\x7F", u"~\u2421"},
        Case{"C1AndNoBreakSpace", u"\x80\x9F\xA0", u"\uFFFD\uFFFD\u00A0"},
        Case{"LineAndParagraphSeparators", u"\u2027\u2028\u2029", u"\u2027\uFFFD\uFFFD"},
        Case{"Cyrillic", u"Привет\r\n", u"Привет\n"}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace varno::form
