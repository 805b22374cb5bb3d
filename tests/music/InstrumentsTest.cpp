/*
 * Checks the instrument names in each interface language, the name of the selected instrument, and
 * the open strings of every table row. The language and the selected row are read from the globals
 * g_language and g_doreme.m_nInstrument, so a test sets them before it calls, and the fixture puts
 * both back to -1 so that nothing leaks into the next test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "music/CDoreme.h"
#include "music/Instruments.h"
#include "music/Language.h"

namespace {

class InstrumentsTest : public ::testing::Test {
protected:
    void TearDown() override {
        g_language = -1;
        g_doreme.m_nInstrument = -1;
    }
};

TEST_F(InstrumentsTest, NamesFollowTheInterfaceLanguage) {
    const struct {
        int16_t language;
        std::vector<std::string> names;
    } cases[] = {
        {17, {"音叉", "ギター", "バイオリン", "琵琶", "二胡", "ウクレレ", "ウクレレ-LowG"}},
        {4, {"音叉", "吉他", "小提琴", "琵琶", "二胡", "尤克里里", "尤克里里-LowG"}},
        {9, {"Tuning fork", "Guitar", "Violin", "Pipa", "Erhu", "Ukulele", "Ukulele-LowG"}},
        {7, {"Tuning fork", "Guitar", "Violin", "Pipa", "Erhu", "Ukulele", "Ukulele-LowG"}},
    };
    // Id 7 expects the same names as 9: a language without names of its own gets the English ones.
    for (const auto& c : cases) {
        g_language = c.language;
        std::vector<std::string> names{"kept"};
        GetInstrumentNames(names);
        ASSERT_EQ(names.size(), 8u);  // appended, not replaced
        EXPECT_EQ(std::vector<std::string>(names.begin() + 1, names.end()), c.names)
            << "language " << c.language;
    }
}

TEST_F(InstrumentsTest, SelectedNameIsEmptyOutsideTheTable) {
    g_language = 9;
    const struct {
        int row;
        const char* name;
    } cases[] = {{-1, ""},           {7, ""},       {100, ""},
                 {0, "Tuning fork"}, {2, "Violin"}, {6, "Ukulele-LowG"}};
    // Seven rows, 0 to 6, are valid, so -1 and 7 probe the first index past either end.
    for (const auto& c : cases) {
        g_doreme.m_nInstrument = c.row;
        EXPECT_EQ(GetInstrumentName(), c.name) << c.row;
    }
    g_language = 4;
    g_doreme.m_nInstrument = kInstrumentViolin;
    EXPECT_EQ(GetInstrumentName(), "小提琴");
}

TEST_F(InstrumentsTest, OpenStringsInTableOrder) {
    const std::vector<std::vector<int>> expected = {
        {48},     {19, 24, 29, 34, 38, 43}, {34, 41, 48, 55}, {24, 29, 31, 36},
        {41, 48}, {46, 39, 43, 48},         {34, 39, 43, 48}};
    // Numbers are note indices with A4 = 48, in string order, not sorted: row 5 starts at 46, and
    // row 6 differs only by having that string an octave lower, at 34.
    for (int row = 0; row < kInstrumentCount; ++row) {
        EXPECT_EQ(OpenStrings(g_instruments[row]), expected[row]) << row;
    }
}

}  // namespace
