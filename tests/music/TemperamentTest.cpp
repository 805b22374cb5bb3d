// The built-in temperaments against their published definitions, laid on every root key,
// and the tuning's targets and nearest-note readings built from them.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "music/Language.h"
#include "music/NoteTable.h"
#include "music/PitchRange.h"
#include "music/Temperament.h"
#include "music/Tuning.h"

namespace {

double Cents(double ratio) { return 1200.0 * std::log2(ratio); }

const double kPythagoreanComma = Cents(531441.0 / 524288.0);
const double kSyntonicComma = Cents(81.0 / 80.0);

// One note of a temperament as the literature writes it: a ratio above C, lowered by
// fractions of the two commas (a negative fraction raises it).
struct NoteDefinition {
    double numerator;
    double denominator;
    double pythagorean;  // fraction of the Pythagorean comma
    double syntonic;     // fraction of the syntonic comma

    double CentsAboveC() const {
        return Cents(numerator / denominator) - pythagorean * kPythagoreanComma -
               syntonic * kSyntonicComma;
    }
};

struct TemperamentCase {
    const char* id;
    const char* english;
    std::array<NoteDefinition, 12> notes;  // C, C#, D, ... B above C
};

void PrintTo(const TemperamentCase& c, std::ostream* os) { *os << c.id; }

// Each note's ratio and comma fraction, written from the tempered fifths that reach it.
const TemperamentCase kCases[] = {
    // Every fifth a twelfth of the Pythagorean comma narrow: note k is k fifths of 3/2 away.
    {"equal",
     "12-TET",
     {{{1, 1, 0, 0},
       {2187, 2048, 7.0 / 12, 0},
       {9, 8, 2.0 / 12, 0},
       {32, 27, -3.0 / 12, 0},
       {81, 64, 4.0 / 12, 0},
       {4, 3, -1.0 / 12, 0},
       {729, 512, 6.0 / 12, 0},
       {3, 2, 1.0 / 12, 0},
       {128, 81, -4.0 / 12, 0},
       {27, 16, 3.0 / 12, 0},
       {16, 9, -2.0 / 12, 0},
       {243, 128, 5.0 / 12, 0}}}},
    // Pure fifths Eb..G#.
    {"pythagorean",
     "Pythagorean",
     {{{1, 1, 0, 0},
       {2187, 2048, 0, 0},
       {9, 8, 0, 0},
       {32, 27, 0, 0},
       {81, 64, 0, 0},
       {4, 3, 0, 0},
       {729, 512, 0, 0},
       {3, 2, 0, 0},
       {6561, 4096, 0, 0},
       {27, 16, 0, 0},
       {16, 9, 0, 0},
       {243, 128, 0, 0}}}},
    // A quarter syntonic comma per fifth, Eb..G#: E = 81/64 - 1 comma = 5/4.
    {"meantone",
     "1/4-comma meantone",
     {{{1, 1, 0, 0},
       {2187, 2048, 0, 7.0 / 4},
       {9, 8, 0, 2.0 / 4},
       {32, 27, 0, -3.0 / 4},
       {5, 4, 0, 0},
       {4, 3, 0, -1.0 / 4},
       {729, 512, 0, 6.0 / 4},
       {3, 2, 0, 1.0 / 4},
       {6561, 4096, 0, 8.0 / 4},
       {27, 16, 0, 3.0 / 4},
       {16, 9, 0, -2.0 / 4},
       {243, 128, 0, 5.0 / 4}}}},
    // C-G-D-A and B-F# a quarter Pythagorean comma narrow.
    {"werckmeister3",
     "Werckmeister III",
     {{{1, 1, 0, 0},
       {256, 243, 0, 0},
       {9, 8, 2.0 / 4, 0},
       {32, 27, 0, 0},
       {81, 64, 3.0 / 4, 0},
       {4, 3, 0, 0},
       {729, 512, 1, 0},
       {3, 2, 1.0 / 4, 0},
       {128, 81, 0, 0},
       {27, 16, 3.0 / 4, 0},
       {16, 9, 0, 0},
       {243, 128, 3.0 / 4, 0}}}},
    // C-E a pure third, E-B-F# pure, Db-Ab-Eb-Bb-F-C pure.
    {"kirnberger3",
     "Kirnberger III",
     {{{1, 1, 0, 0},
       {256, 243, 0, 0},
       {9, 8, 0, 2.0 / 4},
       {32, 27, 0, 0},
       {5, 4, 0, 0},
       {4, 3, 0, 0},
       {45, 32, 0, 0},
       {3, 2, 0, 1.0 / 4},
       {128, 81, 0, 0},
       {27, 16, 0, 3.0 / 4},
       {16, 9, 0, 0},
       {15, 8, 0, 0}}}},
    // F-C-G-D-A-E-B a sixth Pythagorean comma narrow; Bb, Eb, Ab, Db pure fifths below F.
    {"vallotti",
     "Vallotti",
     {{{1, 1, 0, 0},
       {256, 243, -1.0 / 6, 0},
       {9, 8, 2.0 / 6, 0},
       {32, 27, -1.0 / 6, 0},
       {81, 64, 4.0 / 6, 0},
       {4, 3, -1.0 / 6, 0},
       {729, 512, 5.0 / 6, 0},
       {3, 2, 1.0 / 6, 0},
       {128, 81, -1.0 / 6, 0},
       {27, 16, 3.0 / 6, 0},
       {16, 9, -1.0 / 6, 0},
       {243, 128, 5.0 / 6, 0}}}},
    // C-G-D-A-E-B-F# a sixth Pythagorean comma narrow; the flat side pure from C.
    {"young2",
     "Young II",
     {{{1, 1, 0, 0},
       {256, 243, 0, 0},
       {9, 8, 2.0 / 6, 0},
       {32, 27, 0, 0},
       {81, 64, 4.0 / 6, 0},
       {4, 3, 0, 0},
       {729, 512, 6.0 / 6, 0},
       {3, 2, 1.0 / 6, 0},
       {128, 81, 0, 0},
       {27, 16, 3.0 / 6, 0},
       {16, 9, 0, 0},
       {243, 128, 5.0 / 6, 0}}}},
    {"just",
     "Just intonation",
     {{{1, 1, 0, 0},
       {16, 15, 0, 0},
       {9, 8, 0, 0},
       {6, 5, 0, 0},
       {5, 4, 0, 0},
       {4, 3, 0, 0},
       {45, 32, 0, 0},
       {3, 2, 0, 0},
       {8, 5, 0, 0},
       {5, 3, 0, 0},
       {9, 5, 0, 0},
       {15, 8, 0, 0}}}},
};

// The case's scale transposed to `root`, as cents from equal temperament per pitch class,
// with A moved to 0.
std::array<double, 12> ExpectedOffsets(const TemperamentCase& c, int root) {
    std::array<double, 12> offsets{};
    for (int pc = 0; pc < 12; ++pc) {
        const int degree = (pc - root + 12) % 12;
        offsets[pc] = c.notes[degree].CentsAboveC() - 100.0 * degree;
    }
    const double a = offsets[9];
    for (double& o : offsets) o -= a;
    return offsets;
}

Temperament BuiltIn(const char* id) {
    const std::optional<Temperament> t = Temperament::BuiltIn(id);
    EXPECT_TRUE(t.has_value()) << id;
    return t.value_or(Temperament());
}

class BuiltInTemperamentTest : public ::testing::TestWithParam<TemperamentCase> {};

TEST_P(BuiltInTemperamentTest, OffsetsOnEveryRootMatchTheDefinition) {
    const TemperamentCase& c = GetParam();
    const Temperament t = BuiltIn(c.id);
    EXPECT_EQ(t.Id(), c.id);
    for (int root = 0; root < 12; ++root) {
        const auto expected = ExpectedOffsets(c, root);
        const auto offsets = t.Offsets(root);
        for (int pc = 0; pc < 12; ++pc) {
            EXPECT_NEAR(offsets[pc], expected[pc], 0.01)
                << "root " << KeyName(root) << ", pitch class " << KeyName(pc);
        }
        EXPECT_EQ(offsets[9], 0.0) << "root " << KeyName(root);
    }
}

TEST_P(BuiltInTemperamentTest, AFourKeepsTheReferenceOnEveryRootAndPitch) {
    const Temperament t = BuiltIn(GetParam().id);
    for (double a4 : {music::kMinFreqA4, 415.3, 440.0, 466.2, music::kMaxFreqA4}) {
        for (int root = 0; root < 12; ++root) {
            const Tuning tuning(a4, t, root);
            EXPECT_EQ(tuning.TargetFrequency(kNoteA4), a4) << root;
            // Every A is a whole number of octaves from it.
            EXPECT_DOUBLE_EQ(tuning.TargetFrequency(0), a4 / 16.0) << root;
            EXPECT_DOUBLE_EQ(tuning.TargetFrequency(84), a4 * 8.0) << root;
        }
    }
}

TEST_P(BuiltInTemperamentTest, TargetsReadBackAsTheirOwnNoteInTune) {
    const Temperament t = BuiltIn(GetParam().id);
    for (int root : {0, 3, 7}) {
        const Tuning tuning(432.0, t, root);
        for (int note = 0; note < kNoteCount; ++note) {
            const TunedNote r = tuning.Nearest(tuning.TargetFrequency(note));
            EXPECT_EQ(r.note, note) << "root " << root;
            EXPECT_NEAR(r.cents, 0.0, 1e-9) << "root " << root << " note " << note;
        }
    }
}

TEST_P(BuiltInTemperamentTest, BoundariesLieHalfwayBetweenNeighbouringTargets) {
    const Temperament t = BuiltIn(GetParam().id);
    for (int root : {0, 3, 7}) {
        const Tuning tuning(440.0, t, root);
        for (int note = 0; note + 1 < kNoteCount; ++note) {
            const double low = tuning.TargetCents(note);
            const double high = tuning.TargetCents(note + 1);
            const double half = (high - low) / 2.0;
            const double middle = low + half;
            for (double step : {-0.01, 0.01}) {
                const double hz = 440.0 * std::exp2((middle + step) / 1200.0);
                const TunedNote r = tuning.Nearest(hz);
                const bool upper = step > 0;
                EXPECT_EQ(r.note, upper ? note + 1 : note) << "root " << root << " " << note;
                EXPECT_NEAR(r.cents, upper ? step - half : half + step, 1e-6);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(All, BuiltInTemperamentTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.id); });

TEST(Temperament, IdsInListOrderAndUnknownIdsRefused) {
    std::vector<std::string> ids;
    for (auto id : BuiltInTemperamentIds()) ids.emplace_back(id);
    std::vector<std::string> expected;
    for (const auto& c : kCases) expected.emplace_back(c.id);
    EXPECT_EQ(ids, expected);
    for (const char* id : {"", "Equal", "werckmeister", "12-TET", "just "}) {
        EXPECT_FALSE(Temperament::BuiltIn(id).has_value()) << id;
    }
    EXPECT_EQ(Temperament().Id(), "equal");
}

TEST(Temperament, NamesInTheThreeLanguages) {
    const struct {
        const char* id;
        const char* chinese;
        const char* japanese;
    } names[] = {
        {"equal", "十二平均律", "十二平均律"},
        {"pythagorean", "五度相生律", "ピタゴラス律"},
        {"meantone", "四分之一音差中全音律", "1/4コンマ・ミーントーン"},
        {"werckmeister3", "韦克迈斯特 III", "ヴェルクマイスター III"},
        {"kirnberger3", "基恩伯格 III", "キルンベルガー III"},
        {"vallotti", "瓦洛蒂律", "ヴァロッティ"},
        {"young2", "杨氏 II", "ヤング II"},
        {"just", "纯律", "純正律"},
    };
    ASSERT_EQ(std::size(names), std::size(kCases));
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const Temperament t = BuiltIn(names[i].id);
        EXPECT_EQ(t.DisplayName(kLangEnglish), kCases[i].english);
        EXPECT_EQ(t.DisplayName(0), kCases[i].english);  // a language without texts
        EXPECT_EQ(t.DisplayName(kLangChinese), names[i].chinese);
        EXPECT_EQ(t.DisplayName(kLangJapanese), names[i].japanese);
    }
    const Temperament own("scala", "My organ", Temperament().DegreeCents());
    EXPECT_EQ(own.DisplayName(kLangJapanese), "My organ");
}

TEST(Temperament, KeysParseToPitchClassesAndOthersAreRefused) {
    const struct {
        const char* text;
        int pitchClass;
    } keys[] = {{"C", 0},  {"C#", 1}, {"Db", 1},  {"D", 2},   {"D#", 3}, {"Eb", 3},
                {"E", 4},  {"F", 5},  {"F#", 6},  {"Gb", 6},  {"G", 7},  {"G#", 8},
                {"Ab", 8}, {"A", 9},  {"A#", 10}, {"Bb", 10}, {"B", 11}};
    for (const auto& k : keys) EXPECT_EQ(ParseKey(k.text), k.pitchClass) << k.text;
    for (const char* bad : {"", "c", "H", "Cb", "E#", "C##", "bB", " C", "C ", "10"}) {
        EXPECT_FALSE(ParseKey(bad).has_value()) << bad;
    }
    for (int pc = 0; pc < 12; ++pc) EXPECT_EQ(ParseKey(KeyName(pc)), pc);
}

TEST(Tuning, EqualTemperamentMatchesTheNoteTable) {
    for (double a4 : {music::kMinFreqA4, 440.0, 442.0, music::kMaxFreqA4}) {
        const auto table = MakeNoteTable(a4);
        const Tuning tuning(a4, Temperament(), 5);  // the root changes nothing in equal
        for (int note = 0; note < kNoteCount; ++note) {
            EXPECT_NEAR(tuning.TargetFrequency(note) / table->rows[note].frequency, 1.0, 1e-12);
            // Away from the table's 50.5-cent boundaries both agree on the note.
            for (double cents : {-49.0, -20.0, 0.0, 13.0, 49.0}) {
                const double hz = table->rows[note].frequency * std::exp2(cents / 1200.0);
                EXPECT_EQ(tuning.Nearest(hz).note, NearestNote(hz, a4)) << note << " " << cents;
                EXPECT_NEAR(tuning.Nearest(hz).cents, cents, 1e-9);
            }
        }
    }
}

TEST(Tuning, SharpIsPositiveAgainstTheTemperedTarget) {
    // Meantone on C: E4 is a pure third above C4, 13.7 cents below its equal-tempered place.
    const Tuning tuning(440.0, BuiltIn("meantone"), 0);
    const int e4 = 43;
    const double c4 = tuning.TargetFrequency(39);
    EXPECT_NEAR(tuning.TargetFrequency(e4), c4 * 5.0 / 4.0, 1e-9);
    const double equalE4 = MakeNoteTable(440.0)->rows[e4].frequency;
    const TunedNote r = tuning.Nearest(equalE4);
    EXPECT_EQ(r.note, e4);
    EXPECT_NEAR(r.cents, Cents(equalE4 / (c4 * 1.25)), 1e-9);
    EXPECT_GT(r.cents, 0.0);
}

TEST(Tuning, NearestFollowsTargetsThatPassTheirEqualPlace) {
    // C# tuned 60 cents sharp and D 30 cents flat: their targets sit 10 cents apart, so
    // rounding to equal temperament first would name the wrong one.
    std::array<double, 12> degrees{};
    for (int k = 0; k < 12; ++k) degrees[k] = 100.0 * k;
    degrees[1] = 160.0;
    degrees[2] = 170.0;
    const Tuning tuning(440.0, Temperament("scala", "odd", degrees), 0);
    const double c4 = tuning.TargetFrequency(39);
    const struct {
        double cents;  // above C4
        int note;
        double off;
    } cases[] = {{50.0, 39, 50.0},   {79.0, 39, 79.0},  {81.0, 40, -79.0},
                 {130.0, 40, -30.0}, {164.0, 40, 4.0},  {166.0, 41, -4.0},
                 {185.0, 41, 15.0},  {234.0, 41, 64.0}, {236.0, 42, -64.0}};
    for (const auto& c : cases) {
        const TunedNote r = tuning.Nearest(c4 * std::exp2(c.cents / 1200.0));
        EXPECT_EQ(r.note, c.note) << c.cents;
        EXPECT_NEAR(r.cents, c.off, 1e-9) << c.cents;
    }
}

TEST(Tuning, FrequenciesWithoutAPitchReadFarOutsideTheTable) {
    const Tuning tuning(440.0, BuiltIn("werckmeister3"), 2);
    for (double hz : {0.0, -440.0, std::nan(""), 1e-300}) {
        EXPECT_LT(tuning.Nearest(hz).note, -10000) << hz;
    }
    for (double hz : {1e300, double(INFINITY)}) EXPECT_GT(tuning.Nearest(hz).note, 10000) << hz;
    // Beyond the table the tuning repeats by octaves.
    EXPECT_DOUBLE_EQ(tuning.TargetFrequency(-12), tuning.TargetFrequency(0) / 2.0);
    EXPECT_DOUBLE_EQ(tuning.TargetFrequency(100), tuning.TargetFrequency(88) * 2.0);
}

}  // namespace
