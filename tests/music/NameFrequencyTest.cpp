#include "music/NameFrequency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "music/Temperament.h"

namespace {

double Above(double hz, double cents) { return hz * std::exp2(cents / 1200.0); }

const double kEqualE4 = Above(440.0, -500.0);
constexpr int kE4 = 43;

// Equal temperament but for E, a pure-ish third ten cents low; A keeps its place.
Temperament LowE() {
    std::array<double, kPitchClasses> degrees{};
    for (int k = 0; k < kPitchClasses; ++k) degrees[k] = 100.0 * k;
    degrees[4] = 390.0;
    return Temperament("low-e", "Low E", degrees);
}

struct NamingCase {
    std::string what;
    double freqA4;
    bool lowE;
    int locked;
    double hz;
    int note;
    double cents;
};

void PrintTo(const NamingCase& c, std::ostream* os) { *os << c.what; }

class NameFrequencyTest : public testing::TestWithParam<NamingCase> {};

TEST_P(NameFrequencyTest, NamesTheNoteAndCents) {
    const NamingCase& c = GetParam();
    const auto table = MakeNoteTable(c.freqA4);
    const Tuning tuning(c.freqA4, c.lowE ? LowE() : Temperament(), 0);
    const TunedNote named = NameFrequency(c.hz, *table, tuning, c.locked);
    EXPECT_EQ(named.note, c.note);
    EXPECT_NEAR(named.cents, c.cents, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameFrequencyTest,
    testing::Values(
        NamingCase{"EqualOnA4", 440.0, false, -1, 440.0, 48, 0.0},
        // The table's boundaries lie 50.5 cents from a note, not halfway.
        NamingCase{"EqualInsideTheTablesBoundary", 440.0, false, -1, Above(440.0, 50.4), 48, 50.4},
        NamingCase{"EqualPastTheTablesBoundary", 440.0, false, -1, Above(440.0, 50.6), 49, -49.4},
        NamingCase{"EqualFollowsTheTablesA4", 415.0, false, -1, Above(415.0, 1207.0), 60, 7.0},
        NamingCase{"EqualLockedCountsFromTheLockedNote", 440.0, false, 60, 440.0, 60, -1200.0},
        // Below A0 the note lies outside the table; the caller decides what that means.
        NamingCase{"EqualBelowTheTableIsNotClamped", 440.0, false, -1, Above(27.5, -590.0), -6,
                   10.0},
        NamingCase{"TemperedOnItsTarget", 440.0, true, -1, Above(kEqualE4, -10.0), kE4, 0.0},
        NamingCase{"TemperedCountsFromItsTarget", 440.0, true, -1, kEqualE4, kE4, 10.0},
        // Past the equal-tempered boundary down to D#, but nearer the low E's target.
        NamingCase{"TemperedNearestByItsTargets", 440.0, true, -1, Above(kEqualE4, -52.0), kE4,
                   -42.0},
        NamingCase{"TemperedLockedCountsFromTheTarget", 440.0, true, kE4, Above(kEqualE4, 80.0),
                   kE4, 90.0},
        NamingCase{"TemperedLockedOnAnUnchangedNote", 442.0, true, 48, 445.0, 48,
                   1200.0 * std::log2(445.0 / 442.0)}),
    [](const testing::TestParamInfo<NamingCase>& info) { return info.param.what; });

}  // namespace
