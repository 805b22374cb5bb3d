/*
 * Checks the note table and the functions that turn note indices, frequencies, cents and names
 * into one another, with index 0 at A0 and 48 at A4. The settings live in the global g_doreme,
 * BuildNoteTable turns them into rows, and the tests read those rows through snapshots of
 * g_noteTable. There is no set-up step, so the first test to run relies on a 440 Hz table already
 * being there, and later ones on the tear-down before them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "music/CDoreme.h"
#include "music/NoteTable.h"

namespace {

// Restores the music settings and the table after each test.
class NoteTableTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The settings go back first because the rebuild reads them; in the other order a 442 Hz
        // table would leak into the next test.
        g_doreme.m_dFreqA4 = 440.0;
        g_doreme.m_bPythagorean = 0;
        BuildNoteTable(g_doreme);
    }
    static double Above(double hz, double cents) { return hz * std::pow(2.0, cents / 1200.0); }
};

TEST_F(NoteTableTest, RowsAndNamesAt440) {
    struct Row {
        int index;
        double frequency;
        const char* shortName;
        const char* fullName;
    };
    const Row rows[] = {
        {0, 27.5, "A0", "A0"},       {1, 29.1352, "#", "#A/bB0"},    {3, 32.7032, "C1", "C1"},
        {24, 110.0, "A2", "A2"},     {39, 261.6256, "C4", "C4"},     {48, 440.0, "A4", "A4"},
        {87, 4186.0090, "C8", "C8"}, {88, 4434.9221, "#", "#C/bD8"}, {175, 675077.24, "E15", "E15"},
        {157, 0.0, "#", "#A/bB13"},
    };
    const auto table = g_noteTable.Snapshot();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        const NoteInfo& info = table->rows[r.index];
        // A frequency of 0.0 in a case means that only the names are compared, as for row 157.
        if (r.frequency > 0) {
            EXPECT_NEAR(info.frequency, r.frequency, 0.005);  // the figures carry 4 decimals
        }
        EXPECT_STREQ(info.shortName, r.shortName);
        EXPECT_STREQ(info.fullName, r.fullName);
    }
    // Exact powers of two of the reference.
    EXPECT_EQ(table->rows[48].frequency, 440.0);
    EXPECT_EQ(table->rows[24].frequency, 110.0);
}

TEST_F(NoteTableTest, EveryNameFitsAndFollowsTheOctaveRule) {
    const auto table = g_noteTable.Snapshot();
    for (int i = 0; i < kNoteTableRows; ++i) {
        const NoteInfo& info = table->rows[i];
        ASSERT_LT(std::string(info.fullName).size(), 8u);
        // Counting from A0, the octave number turns at C: row 2 gives 11 / 12 = 0 and row 3 gives
        // 12 / 12 = 1.
        const std::string octave = std::to_string((i + 9) / 12);
        EXPECT_TRUE(std::string(info.fullName).ends_with(octave)) << i;
    }
}

TEST_F(NoteTableTest, NewReferenceScalesEveryRowAndKeepsNames) {
    const auto before = g_noteTable.Snapshot();
    g_doreme.m_dFreqA4 = 442.0;
    BuildNoteTable(g_doreme);
    const auto after = g_noteTable.Snapshot();
    EXPECT_EQ(after->rows[48].frequency, 442.0);
    // Two octaves below the reference: 442 / 4 = 110.5, which a double holds exactly.
    EXPECT_EQ(after->rows[24].frequency, 110.5);
    for (int i = 0; i < kNoteTableRows; ++i) {
        EXPECT_NEAR(after->rows[i].frequency / before->rows[i].frequency, 442.0 / 440.0, 1e-12);
        EXPECT_STREQ(after->rows[i].fullName, before->rows[i].fullName);
        EXPECT_STREQ(after->rows[i].shortName, before->rows[i].shortName);
    }
    // A snapshot taken before the rebuild is untouched by it.
    EXPECT_EQ(before->rows[48].frequency, 440.0);
    EXPECT_EQ(before->freqA4, 440.0);
}

// The overrides are pure fifths from A4: 440 * 4/9 for G at 34, 440 * 2/3 for D at 41 and 440 *
// 3/2 for E at 55. The flag takes effect without a rebuild.
TEST_F(NoteTableTest, PythagoreanOverrideOnlyForTheViolinStrings) {
    g_doreme.m_bPythagorean = 1;
    EXPECT_NEAR(NoteFrequency(34), 195.5555555555, 1e-9);
    EXPECT_NEAR(NoteFrequency(41), 293.3333333333, 1e-9);
    EXPECT_EQ(NoteFrequency(55), 660.0);
    EXPECT_EQ(NoteFrequency(48), 440.0);
    EXPECT_EQ(NoteFrequency(36), g_noteTable.Snapshot()->rows[36].frequency);
    g_doreme.m_bPythagorean = 0;
    EXPECT_NEAR(NoteFrequency(34), 195.9977, 1e-4);
    EXPECT_EQ(NoteFrequency(55), g_noteTable.Snapshot()->rows[55].frequency);
}

TEST_F(NoteTableTest, NearestNoteBoundariesLieAtFiftyAndAHalfCents) {
    const struct {
        double cents;
        int note;
    } cases[] = {{0, 48},     {50.4, 48},  {50.6, 49}, {-50.4, 48}, {-50.6, 47},
                 {150.6, 50}, {-1200, 36}, {2400, 72}, {-4800, 0},  {-4851, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(NearestNote(Above(440.0, c.cents)), c.note) << c.cents;
    }
    g_doreme.m_dFreqA4 = 442.0;
    EXPECT_EQ(NearestNote(442.0), 48);
    EXPECT_EQ(NearestNote(Above(442.0, 50.6)), 49);
}

// A plain logarithm gives minus infinity for zero and NaN for a negative frequency, and converting
// either to int is undefined in C++. The results must instead fall outside the table, where a
// range check catches them.
TEST_F(NoteTableTest, NearestNoteSurvivesNonsenseFrequencies) {
    EXPECT_LT(NearestNote(0.0), 0);
    EXPECT_LT(NearestNote(-5.0), 0);
    EXPECT_LT(NearestNote(std::nan("")), 0);
    EXPECT_GT(NearestNote(1e300), kNoteTableRows);
}

TEST_F(NoteTableTest, CentsAndItsInverse) {
    EXPECT_DOUBLE_EQ(Cents(880.0, 440.0), 1200.0);
    EXPECT_DOUBLE_EQ(Cents(440.0, 880.0), -1200.0);
    EXPECT_NEAR(Cents(Above(440.0, 3.62), 440.0), 3.62, 1e-9);
}

// Outside A0..C8 a note is named by letter and octave (black keys by their sharp), so the
// notes a transposition writes beyond the table never share a name.
TEST_F(NoteTableTest, DisplayNamesOutsideTheRange) {
    // Octaves must round down below zero: note -10 gives (-10 + 9) / 12, which is octave -1, where
    // integer division would give 0.
    const struct {
        int note;
        const char* name;
    } cases[] = {
        {-1, "#G0"},     {-2, "G0"}, {-9, "C0"},     {-10, "B-1"}, {-21, "C-1"}, {-24, "A-2"},
        {-500, "#C-41"}, {0, "A0"},  {49, "#A/bB4"}, {87, "C8"},   {88, "#C8"},  {89, "D8"},
        {98, "B8"},      {99, "C9"}, {110, "B9"},    {111, "C10"}, {200, "F17"},
    };
    for (const auto& c : cases) EXPECT_EQ(NoteDisplayName(c.note), c.name) << c.note;
    std::set<std::string> names;
    for (int note = -48; note < kNoteCount + 48; ++note) {
        // The second member of insert's result is false when the name was already in the set.
        EXPECT_TRUE(names.insert(NoteDisplayName(note)).second) << NoteDisplayName(note);
    }
}

// Only indices 0 to 87 and their full names parse, and the whole text must match, case included.
// So "88" and "E15" give -1 although the table has such rows, and so does "#", a short name that
// several rows share.
TEST_F(NoteTableTest, ParseNoteByIndexOrFullName) {
    const struct {
        const char* text;
        int note;
    } cases[] = {{"48", 48}, {"0", 0},  {"87", 87},  {"A4", 48}, {"#A/bB4", 49},
                 {"C8", 87}, {"A0", 0}, {"88", -1},  {"-1", -1}, {"a4", -1},
                 {"#", -1},  {"", -1},  {"E15", -1}, {"4x", -1}, {"#C/bD8", -1}};
    for (const auto& c : cases) EXPECT_EQ(ParseNote(c.text), c.note) << c.text;
}

}  // namespace
