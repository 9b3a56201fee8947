// What the panel's label is given for the composed slots, hostile bytes included.
#include <gtest/gtest.h>

#include "text_conversion.h"

namespace varno {
namespace {

using namespace std::string_literals;

// Runs PanelText over a table of raw byte strings and compares each result with the text a label
// should show. The parameterised test takes one Case per run, and the generator at the end of the
// table turns the row's name into the test's suffix. A name must therefore be unique and hold only
// letters, digits and underscores.
struct Case {
    const char* name;
    std::string strView;
    QString shown;
};

// GoogleTest finds this by argument-dependent lookup, so a failure names the row instead of
// dumping its fields.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class PanelTextTest : public ::testing::TestWithParam<Case> {};

TEST_P(PanelTextTest, EachSlotIsOneRowAndControlsAreVisible) {
    EXPECT_EQ(PanelText(GetParam().strView), GetParam().shown);
}

// The s suffix on the C0 row keeps the bytes after the embedded NUL, where a plain literal would
// end at "nul".
INSTANTIATE_TEST_SUITE_P(
    Slots, PanelTextTest,
    ::testing::Values(Case{"Empty", "", ""},
                      Case{"EmptySlotKeepsItsRow", "a\r\n\r\nb\r\n", "a\n\nb\n"},
                      Case{"Cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8\r\n", QStringLiteral("При\n")},
                      Case{"C0Controls", "nul\0bell\a tab\t\r\n"s,
                           QStringLiteral("nul\u2400bell\u2407 tab\u2409\n")},
                      Case{"DeleteAndC1", "del\x7F c1\xC2\x98\r\n",
                           QStringLiteral("del\u2421 c1\uFFFD\n")},
                      Case{"LoneCr", "lone\rcr\r\n", QStringLiteral("lone\u240Dcr\n")},
                      Case{"LineSeparator", "\xE2\x80\xA8sep\r\n", QStringLiteral("\uFFFDsep\n")}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace varno
