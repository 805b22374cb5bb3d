// How transposing instruments read concert notes, and the console's --transpose values.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "music/Transposition.h"

namespace {

constexpr int kBb3 = 37;
constexpr int kC4 = 39;
constexpr int kEb4 = 42;
constexpr int kF4 = 44;
constexpr int kA3 = 36;
constexpr int kG3 = 34;
constexpr int kC6 = 63;

TEST(Transposition, InstrumentsReadConcertNotesAsWritten) {
    const struct {
        const char* text;
        int shift;
        int concert;
        const char* written;
        const char* name;
    } cases[] = {
        {"Bb", 2, kBb3, "C4", "Bb"},     // clarinet, trumpet
        {"Eb", 9, kEb4, "C5", "Eb"},     // alto saxophone
        {"F", 7, kF4, "C5", "F"},        // horn
        {"A", 3, kA3, "C4", "A"},        // A clarinet
        {"G", 5, kG3, "C4", "G"},        // alto flute
        {"C", 0, kC4, "C4", "C"},        // concert pitch
        {"0", 0, kBb3, "#A/bB3", "C"},   // concert pitch by number
        {"+2", 2, kBb3, "C4", "Bb"},     // the same as Bb
        {"2", 2, kBb3, "C4", "Bb"},      // no sign
        {"-12", -12, kC4, "C3", "-12"},  // an octave down
        {"14", 14, kBb3, "C5", "+14"},   // tenor saxophone
        {"-24", -24, kC6, "C4", "-24"},  // two octaves down
        {"+24", 24, kC4, "C6", "+24"},   // two octaves up
        {"1", 1, kC4, "#C/bD4", "+1"},   // the table's names
        {"-24", -24, 0, "A-2", "-24"},   // below the table
        {"-3", -3, 2, "#G0", "-3"},      // just below it
        {"Bb", 2, 87, "D8", "Bb"},       // above it
        {"+24", 24, 87, "C10", "+24"},   // C8 two octaves up
        {"+24", 24, 86, "B9", "+24"},    // and B7, a different name
        {"-1", -1, 1, "A0", "-1"},       // the first row
        {"+1", 1, 86, "C8", "+1"},       // the last row
    };
    for (const auto& c : cases) {
        const std::optional<Transposition> t = Transposition::Parse(c.text);
        ASSERT_TRUE(t.has_value()) << c.text;
        EXPECT_EQ(t->Shift(), c.shift) << c.text;
        EXPECT_EQ(t->WrittenName(c.concert), c.written) << c.text;
        EXPECT_EQ(t->ConcertNote(t->WrittenNote(c.concert)), c.concert);
        EXPECT_EQ(t->Name(), c.name);
    }
    EXPECT_EQ(Transposition().Shift(), 0);
    EXPECT_EQ(Transposition().WrittenName(kBb3), "#A/bB3");
}

TEST(Transposition, OutOfRangeAndOtherTextRefused) {
    for (const char* text :
         {"25",  "-25", "+25", "100", "99999999999", "",   "+", "-",  "+-2", "--2", "++2",
          "2.5", "12x", " 2",  "2 ",  "bb",          "BB", "B", "Db", "H",   "C#",  "concert"}) {
        EXPECT_FALSE(Transposition::Parse(text).has_value()) << '"' << text << '"';
    }
    for (int shift : {-25, 25, -1000, 1000}) EXPECT_FALSE(Transposition::FromShift(shift)) << shift;
}

TEST(Transposition, EveryShiftNamesItselfForTheParser) {
    for (int shift = kMinTransposition; shift <= kMaxTransposition; ++shift) {
        const std::optional<Transposition> t = Transposition::FromShift(shift);
        ASSERT_TRUE(t.has_value()) << shift;
        const std::optional<Transposition> back = Transposition::Parse(t->Name());
        ASSERT_TRUE(back.has_value()) << t->Name();
        EXPECT_EQ(back->Shift(), shift);
    }
}

}  // namespace
