// The scale training's exercise tables, checked against the music they describe, and the
// small rules that turn a judged note into cents, a running sum and an average.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "music/ScaleTable.h"

namespace {

constexpr int kMajor = 0;
constexpr int kPentatonic = 1;

std::vector<int> Codes(int kind, int key) {
    std::vector<int> codes;
    for (int n = 0; n < ScaleNoteCount(kind, key); ++n)
        codes.push_back(ScaleDegreeCode(kind, key, n));
    return codes;
}

struct RowCase {
    const char* name;
    int kind;
    int key;
    std::vector<int> codes;
};

void PrintTo(const RowCase& c, std::ostream* os) {
    *os << c.name << (c.kind == kMajor ? " major" : " pentatonic");
}

class ScaleRowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(ScaleRowTest, ListShowsTheCodesFromTheRowsFirstCodeOnePerNote) {
    const RowCase& c = GetParam();
    EXPECT_STREQ(g_scaleKeyNames[c.key], c.name);
    EXPECT_EQ(Codes(c.kind, c.key), c.codes);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ScaleRowTest,
    ::testing::Values(
        RowCase{"C", kMajor, 5, {15, 16, 17, 21, 22, 23, 24, 25, 26, 27, 31, 32, 33, 34, 35, 36}},
        RowCase{"G", kMajor, 4, {1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 14, 15, 16, 17, 21, 22}},
        RowCase{"D", kMajor, 3, {14, 15, 16, 17, 21, 22, 23, 24, 25, 26, 27, 31, 32, 33, 34, 35}},
        RowCase{"A", kPentatonic, 2, {1, 2, 3, 5, 6, 11, 12, 13, 15, 16, 21, 22}},
        RowCase{"bA", kPentatonic, 9, {11, 12, 13, 15, 16, 21, 22, 23, 25, 26, 31, 32}}));

// Pitch class with C = 0 of a note index (A0 = 0).
int PitchClass(int note) { return (note + 9) % 12; }

// The major-key degree 1..7 of a pitch class, 0 off the scale.
int MajorDegree(int pitchClass, int tonic) {
    constexpr int kSteps[] = {0, 2, 4, 5, 7, 9, 11};
    const int offset = (pitchClass - tonic + 12) % 12;
    for (int d = 0; d < 7; ++d)
        if (kSteps[d] == offset) return d + 1;
    return 0;
}

// The key's tonic read from its name: a letter, lowered by a leading "b".
int TonicOfName(const std::string& name) {
    const std::string letters = "C D EF G A B";
    const int letter = static_cast<int>(letters.find(name.back()));
    return (letter - (name.front() == 'b' ? 1 : 0) + 12) % 12;
}

// Every row of both kinds, as a player would check it: the notes are the key's scale
// (the pentatonic one leaves out degrees 4 and 7), rising, on the violin from G3 to B5, and
// each row's code names the degree it plays; the fingerboard's shift agrees with the key.
TEST(ScaleTableTest, EveryRowPlaysItsKeysScaleAndTheListNamesEachDegree) {
    for (int kind : {kMajor, kPentatonic}) {
        for (int key = 0; key < kScaleKeyCount; ++key) {
            SCOPED_TRACE(std::string(g_scaleKeyNames[key]) +
                         (kind == kMajor ? " major" : " pentatonic"));
            const int tonic = TonicOfName(g_scaleKeyNames[key]);
            EXPECT_EQ(g_keyShift[key], (12 - tonic) % 12);
            const int count = ScaleNoteCount(kind, key);
            ASSERT_EQ(count, kind == kMajor ? 16 : 12);
            EXPECT_EQ(ScaleDegreeCode(kind, key, 0), g_scaleTable[kind][key].firstCode);
            int previous = 0;
            for (int n = 0; n < count; ++n) {
                const int note = ScaleNote(kind, key, n);
                const int code = ScaleDegreeCode(kind, key, n);
                SCOPED_TRACE("note " + std::to_string(n));
                EXPECT_GT(note, previous);
                EXPECT_GE(note, 34);
                EXPECT_LE(note, 62);
                const int degree = MajorDegree(PitchClass(note), tonic);
                EXPECT_EQ(code % 10, degree);
                if (kind == kPentatonic) {
                    EXPECT_NE(degree, 4);
                    EXPECT_NE(degree, 7);
                }
                previous = note;
            }
            // Past the last note the exercise has nothing more.
            EXPECT_EQ(ScaleNote(kind, key, count), 0);
            EXPECT_EQ(ScaleDegreeCode(kind, key, count), 0);
        }
    }
}

TEST(ScaleTableTest, NothingOutsideTheTable) {
    EXPECT_EQ(ScaleNote(kMajor, 5, -1), 0);
    EXPECT_EQ(ScaleNote(kMajor, 5, kScaleRowLength), 0);
    EXPECT_EQ(ScaleNote(kMajor, 5, 1000), 0);
    EXPECT_EQ(ScaleNote(-1, 5, 0), 0);
    EXPECT_EQ(ScaleNote(kScaleKindCount, 5, 0), 0);
    EXPECT_EQ(ScaleNote(kMajor, -1, 0), 0);
    EXPECT_EQ(ScaleNote(kMajor, kScaleKeyCount, 0), 0);
    EXPECT_EQ(ScaleNoteCount(kMajor, kScaleKeyCount), 0);
    EXPECT_EQ(ScaleDegreeCode(kScaleKindCount, 0, 0), 0);
}

struct CentsCase {
    double deviation;
    int cents;
};

TEST(ScaleTableTest, DeviationsAreTruncatedTowardZero) {
    for (const CentsCase& c : {CentsCase{7.9, 7}, CentsCase{-7.9, -7}, CentsCase{-0.5, 0},
                               CentsCase{0.0, 0}, CentsCase{49.99, 49}, CentsCase{-50.0, -50}}) {
        SCOPED_TRACE(c.deviation);
        EXPECT_EQ(TruncateCents(c.deviation), c.cents);
    }
}

// No pass publishes these, but converting them as they are would be undefined; they count
// as far off, and a whole exercise of them still sums within an int.
TEST(ScaleTableTest, ImpossibleDeviationsStayFarOffAndSummable) {
    const double inf = std::numeric_limits<double>::infinity();
    for (double d : {std::nan(""), inf, -inf, 1e300, -1e300}) {
        SCOPED_TRACE(d);
        const int cents = TruncateCents(d);
        EXPECT_GE(std::abs(cents), 1200);
        int sum = 0;
        for (int n = 0; n < kScaleRowLength; ++n) sum = AddJudgedCents(sum, true, cents);
        EXPECT_GT(sum, 0);
    }
}

TEST(ScaleTableTest, SumAddsAbsoluteCentsUntilAMissAndTheAverageTruncates) {
    int sum = 0;
    sum = AddJudgedCents(sum, true, 3);
    sum = AddJudgedCents(sum, true, -4);
    sum = AddJudgedCents(sum, true, 0);
    EXPECT_EQ(sum, 7);
    // 7 / 16 and 7 / 12 both truncate to 0; 31 / 16 to 1, 35 / 12 to 2.
    EXPECT_EQ(ScaleAverage(sum, kMajor, 5), 0);
    EXPECT_EQ(ScaleAverage(31, kMajor, 5), 1);
    EXPECT_EQ(ScaleAverage(35, kPentatonic, 2), 2);
    EXPECT_EQ(ScaleAverage(16 * 49 + 15, kMajor, 0), 49);

    sum = AddJudgedCents(sum, false, 0);
    EXPECT_EQ(sum, -1);
    // A right note after a miss does not bring the sum back.
    EXPECT_EQ(AddJudgedCents(sum, true, 5), -1);
    EXPECT_EQ(AddJudgedCents(sum, false, 5), -1);
}

}  // namespace
