/*
 * Checks the table of interface texts and the lookup that picks one by id and language. One test
 * walks the whole table for order and completeness, a parameterised one compares chosen texts in
 * each language, and the last checks the overload that reads the global language. That global is
 * the only shared state, and the test that changes it puts it back.
 */
#include <gtest/gtest.h>

#include <QString>

#include <cstring>
#include <ostream>

#include "displays/UiTexts.h"
#include "music/Language.h"

namespace {

TEST(UiTextsTest, EveryIdHasOneRowInIdOrderWithAllThreeLanguages) {
    const auto table = UiTextTable();
    // A fatal check, so a missing or surplus row is reported once instead of as a mismatch in each
    // row after it.
    ASSERT_EQ(table.size(), static_cast<size_t>(TextId::kCount));
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(i);
        // Row i must carry id i, so an id can serve as an index; a row inserted out of place would
        // shift the texts after it.
        EXPECT_EQ(static_cast<size_t>(table[i].id), i);
        EXPECT_GT(std::strlen(table[i].english), 0u);
        EXPECT_GT(std::strlen(table[i].chinese), 0u);
        EXPECT_GT(std::strlen(table[i].japanese), 0u);
    }
}

struct TextCase {
    TextId id;
    int language;
    const char* expected;  // UTF-8
};

// Prints the id as a number, because a scoped enum has no stream output of its own.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << "text " << static_cast<int>(c.id) << " language " << c.language;
}

class UiTextLanguageTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(UiTextLanguageTest, PicksTheLanguagesText) {
    const TextCase& c = GetParam();
    // toStdString yields UTF-8, so the literals match only if this source is also compiled as
    // UTF-8.
    EXPECT_EQ(UiText(c.id, c.language).toStdString(), c.expected);
}

// Some texts are the same in several languages: the Stop button reads alike in Chinese and
// Japanese, so other rows, such as the captions, have to tell those two apart. Languages 7 and 0
// test the fallback to English.
INSTANTIATE_TEST_SUITE_P(
    Texts, UiTextLanguageTest,
    ::testing::Values(
        TextCase{TextId::kPanelTitle, kLangEnglish, "TUNER MELVANE"},
        TextCase{TextId::kPanelTitle, kLangChinese, "TUNER MELVANE"},
        TextCase{TextId::kPanelTitle, kLangJapanese, "TUNER OSTREL"},
        // Any language without its own texts shows the English ones.
        TextCase{TextId::kPanelTitle, 7, "TUNER MELVANE"},
        TextCase{TextId::kPanelTitle, 0, "TUNER MELVANE"},
        TextCase{TextId::kPanelVersion, kLangJapanese, "Version 1.48"},
        TextCase{TextId::kNotePlaceholder, kLangEnglish, "スタティック"},
        TextCase{TextId::kViolinCaption, kLangEnglish, "Violin Pythagorean Tuning"},
        TextCase{TextId::kViolinCaption, kLangChinese, "五度相生律定音"},
        TextCase{TextId::kViolinCaption, kLangJapanese, "ピタゴラス律調弦"},
        TextCase{TextId::kViolinStop, kLangEnglish, "Stop"},
        TextCase{TextId::kViolinStop, kLangChinese, "停止"},
        TextCase{TextId::kViolinStop, kLangJapanese, "停止"},
        TextCase{TextId::kHarmonicsCaption, kLangEnglish, "Select Fundamental Tone"},
        TextCase{TextId::kHarmonicsCaption, kLangChinese, "选择泛音基音"},
        TextCase{TextId::kHarmonicsCaption, kLangJapanese, "ハーモニクス基音選択"},
        TextCase{TextId::kHarmonicsByOrder, kLangEnglish, "Display Harmonics By Order"},
        TextCase{TextId::kHarmonicsByOrder, kLangChinese, "用倍率显示泛音"},
        TextCase{TextId::kHarmonicsByOrder, kLangJapanese, "倍率でハーモニクス表示"},
        TextCase{TextId::kHarmonicsByInterval, kLangEnglish, "Display Harmonics By Interval"},
        TextCase{TextId::kHarmonicsByInterval, kLangChinese, "用音程显示泛音"},
        TextCase{TextId::kHarmonicsByInterval, kLangJapanese, "音程でハーモニクス表示"},
        TextCase{TextId::kNoteLockCaption, kLangEnglish, "Lock"},
        TextCase{TextId::kNoteLockCaption, kLangChinese, "锁定"},
        TextCase{TextId::kNoteLockCaption, kLangJapanese, "ロック"},
        TextCase{TextId::kBarFrequency, kLangEnglish, "Frequency(A4)"},
        TextCase{TextId::kBarFrequency, kLangChinese, "频率(A4)"},
        TextCase{TextId::kBarScaleTraining, kLangJapanese, "バイオリン音階訓練"},
        TextCase{TextId::kBarSet, kLangChinese, "设定"},
        TextCase{TextId::kBarTimer, kLangJapanese, "タイマー"}));

TEST(UiTextsTest, WithoutALanguageArgumentFollowsTheInterfaceLanguage) {
    // Failed EXPECT checks do not leave the test, so the restore at the end still runs after a
    // mismatch.
    const int16_t saved = g_language;
    g_language = kLangJapanese;
    EXPECT_EQ(UiText(TextId::kViolinCaption).toStdString(), "ピタゴラス律調弦");
    // The same call must now give English, which shows that the language is read at each call and
    // not remembered from the first.
    g_language = kLangEnglish;
    EXPECT_EQ(UiText(TextId::kViolinCaption).toStdString(), "Violin Pythagorean Tuning");
    g_language = saved;
}

}  // namespace
