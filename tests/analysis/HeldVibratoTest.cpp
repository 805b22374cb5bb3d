#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/AnalysisState.h"
#include "analysis/PreciseDetector.h"
#include "support/NoiseSignals.h"
#include "support/PreciseCsvRows.h"
#include "support/RenderedMidi.h"
#include "support/TempDir.h"
#include "support/TestAudio.h"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kLead = 0.3;  // seconds of silence before the note

double Cents(double f, double ref) { return 1200.0 * std::log2(f / ref); }

std::unique_ptr<PreciseDetector> DetectorEvery(int hop) {
    PreciseSetup setup;
    setup.hop = hop;
    return PreciseDetector::Make(setup, {}, nullptr);
}

// A bowed or sung note held at a steady level: harmonics falling as 1/h up to the 8th, its
// pitch swinging `depth` cents each way `rate` times a second, over a quiet room.
std::vector<double> VibratoNote(double f0, double depth, double rate, double seconds) {
    const int lead = int(kLead * kSampleRate);
    const int samples = int(seconds * kSampleRate);
    std::vector<double> x(size_t(lead + samples + lead), 0.0);
    double phase = 0.0;
    for (int n = 0; n < samples; ++n) {
        const double t = double(n) / kSampleRate;
        phase +=
            kTwoPi * f0 * std::exp2(depth / 1200.0 * std::sin(kTwoPi * rate * t)) / kSampleRate;
        double v = 0.0;
        for (int h = 1; h <= 8; ++h) v += std::sin(h * phase) / h;
        const double edge = std::min({1.0, t / 0.02, (seconds - t) / 0.02});
        x[size_t(lead + n)] = std::round(0.25 * 32768.0 * edge * v);
    }
    const std::vector<double> room = testsupport::WhiteNoise(int(x.size()), 10.0, 3);
    for (size_t i = 0; i < x.size(); ++i) x[i] += std::round(room[i]);
    return x;
}

// Two notes bowed one into the other without a break in level: `first` for `seconds`, then
// `second` as long, each with the same vibrato.
std::vector<double> LegatoNotes(double first, double second, double depth, double rate,
                                double seconds) {
    const int lead = int(kLead * kSampleRate);
    const int each = int(seconds * kSampleRate);
    std::vector<double> x(size_t(lead + 2 * each + lead), 0.0);
    double phase = 0.0;
    for (int n = 0; n < 2 * each; ++n) {
        const double t = double(n) / kSampleRate;
        const double f0 = n < each ? first : second;
        phase +=
            kTwoPi * f0 * std::exp2(depth / 1200.0 * std::sin(kTwoPi * rate * t)) / kSampleRate;
        double v = 0.0;
        for (int h = 1; h <= 8; ++h) v += std::sin(h * phase) / h;
        const double edge = std::min({1.0, t / 0.02, (2.0 * seconds - t) / 0.02});
        x[size_t(lead + n)] = std::round(0.25 * 32768.0 * edge * v);
    }
    const std::vector<double> room = testsupport::WhiteNoise(int(x.size()), 10.0, 5);
    for (size_t i = 0; i < x.size(); ++i) x[i] += std::round(room[i]);
    return x;
}

// Every result whose block lies within the held part of the note (from `from` to `to`
// seconds) names it; returns how many did not.
int ResultsNotNaming(const std::vector<double>& x, int hop, double note, double from, double to) {
    const auto detector = DetectorEvery(hop);
    EXPECT_TRUE(detector);
    if (!detector) return -1;
    int failures = 0;
    for (size_t start = 0; start + kBlockSamples <= x.size(); start += size_t(hop)) {
        const PreciseResult r = detector->Detect(x.data() + start);
        const double begins = double(start) / kSampleRate;
        const double ends = double(start + kBlockSamples) / kSampleRate;
        if (begins < from || ends > to) continue;
        if (r.hasNote && std::fabs(Cents(r.frequency, note)) < 50.0) continue;
        ++failures;
        ADD_FAILURE() << "block at " << begins
                      << " s: " << (r.hasNote ? std::to_string(r.frequency) + " Hz" : "no note");
    }
    return failures;
}

struct VibratoCase {
    double f0;
    double depth;  // cents each way
    double rate;   // Hz
    int hop;
};

class HeldVibrato : public ::testing::TestWithParam<VibratoCase> {};

// Readings of overlapping blocks can take one end of a vibrato's smear and then the other,
// further apart than a quarter tone: the note held goes on all the same.
TEST_P(HeldVibrato, EveryResultOfTheHeldNoteNamesIt) {
    const VibratoCase& c = GetParam();
    const std::vector<double> x = VibratoNote(c.f0, c.depth, c.rate, 3.0);
    EXPECT_EQ(ResultsNotNaming(x, c.hop, c.f0, kLead + 0.3, kLead + 3.0), 0);
}

// A vibrato's swing carries a note on, but not into its neighbour: bowed from one note into
// the next a semitone or a tone away, with no onset between, every result names one of the
// two or none.
TEST_P(HeldVibrato, NamesNoThirdNoteWhenTheNextIsBowedOnFromIt) {
    const VibratoCase& c = GetParam();
    for (double step : {1.0, 2.0, -1.0}) {
        SCOPED_TRACE(step);
        const double next = c.f0 * std::exp2(step / 12.0);
        const std::vector<double> x = LegatoNotes(c.f0, next, c.depth, c.rate, 1.5);
        const auto detector = DetectorEvery(c.hop);
        ASSERT_TRUE(detector);
        for (size_t start = 0; start + kBlockSamples <= x.size(); start += size_t(c.hop)) {
            const PreciseResult r = detector->Detect(x.data() + start);
            if (!r.hasNote) continue;
            const bool first = std::fabs(Cents(r.frequency, c.f0)) < 50.0;
            const bool second = std::fabs(Cents(r.frequency, next)) < 50.0;
            EXPECT_TRUE(first || second)
                << "block at " << double(start) / kSampleRate << " s: " << r.frequency << " Hz";
        }
    }
}

// With four results or more to a half-block window, a held note's swing is also read in that
// window, which follows it as a sine: the whole block's readings jump between its ends, and
// their middle misses the note's centre. The whole block's reading is still the result.
// Fewer results to the window give no swing reading.
TEST_P(HeldVibrato, AHeldSwingIsFollowedInAHalfBlockWindowWhenResultsComeOftenEnough) {
    const VibratoCase& c = GetParam();
    const std::vector<double> x = VibratoNote(c.f0, c.depth, c.rate, 3.0);
    const auto detector = DetectorEvery(c.hop);
    ASSERT_TRUE(detector);
    const bool follows = c.hop * 4 <= kBlockSamples / 2;
    // Least squares for centre + sine + cosine at the played rate, over the held part.
    double m[3][4] = {};
    int swung = 0, readings = 0;
    for (size_t start = 0; start + kBlockSamples <= x.size(); start += size_t(c.hop)) {
        const PreciseResult r = detector->Detect(x.data() + start);
        const double end = double(start + kBlockSamples) / kSampleRate;
        if (end < kLead + 0.8 || end > kLead + 2.9 || !r.hasNote) continue;
        ++readings;
        if (r.swingFrequency <= 0.0) continue;
        ++swung;
        const double t = end - kLead;
        const double row[4] = {1.0, std::sin(kTwoPi * c.rate * t), std::cos(kTwoPi * c.rate * t),
                               Cents(r.swingFrequency, c.f0)};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 4; ++j) m[i][j] += row[i] * row[j];
        }
    }
    ASSERT_GT(readings, 0);
    if (!follows) {
        EXPECT_EQ(swung, 0);
        return;
    }
    EXPECT_EQ(swung, readings);
    for (int i = 0; i < 3; ++i) {  // Gauss-Jordan on the normal equations
        for (int k = 0; k < 3; ++k) {
            if (k == i) continue;
            const double f = m[k][i] / m[i][i];
            for (int j = 0; j < 4; ++j) m[k][j] -= f * m[i][j];
        }
    }
    const double centre = m[0][3] / m[0][0];
    const double extent = std::hypot(m[1][3] / m[1][1], m[2][3] / m[2][2]);
    EXPECT_NEAR(centre, 0.0, 0.3);
    // A Hann-weighted mean over 93 ms keeps 80 % or more of a vibrato up to 6.5 Hz.
    EXPECT_GT(extent, 0.75 * c.depth);
    EXPECT_LT(extent, c.depth);
}

// A steady tone never swings: it gets no swing reading.
TEST(HeldSteadyTone, HasNoSwingReading) {
    for (double f0 : {110.0, 440.0}) {
        const std::vector<double> x = VibratoNote(f0, 0.0, 5.0, 2.0);
        const auto detector = DetectorEvery(1024);
        ASSERT_TRUE(detector);
        for (size_t start = 0; start + kBlockSamples <= x.size(); start += 1024) {
            EXPECT_EQ(detector->Detect(x.data() + start).swingFrequency, 0.0) << f0;
        }
    }
}

std::vector<VibratoCase> VibratoCases() {
    std::vector<VibratoCase> cases;
    for (int hop : {1024, 4096}) {
        for (double f0 : {110.0, 220.0, 440.0, 880.0}) {
            for (double depth : {25.0, 40.0}) {
                for (double rate : {5.0, 6.5}) cases.push_back({f0, depth, rate, hop});
            }
        }
    }
    return cases;
}

std::string VibratoName(const ::testing::TestParamInfo<VibratoCase>& info) {
    const VibratoCase& c = info.param;
    return std::to_string(int(c.f0)) + "Hz_" + std::to_string(int(c.depth)) + "cents_" +
           std::to_string(int(c.rate * 10)) + "dHz_hop" + std::to_string(c.hop);
}

INSTANTIATE_TEST_SUITE_P(Tones, HeldVibrato, ::testing::ValuesIn(VibratoCases()), VibratoName);

// ---- a violin note with a pitch-wheel vibrato ------------------------------------------------

const char* const kSoundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr int kTicksPerSecond = 960;  // 480 a beat at 120 beats a minute
constexpr double kHeld = 3.0;

// A violin note held kHeld seconds from kLead on, the pitch wheel (two semitones over its 14
// bits) swinging it `depth` cents each way `rate` times a second, a step every 10 ms.
std::vector<double> RenderBentViolin(const std::filesystem::path& dir, int note, double depth,
                                     double rate) {
    std::string track;
    const auto bend = [&](double cents) {
        const int value = std::clamp(8192 + int(std::lround(cents / 200.0 * 8192.0)), 0, 16383);
        track += {char(0xE0), char(value & 0x7F), char(value >> 7)};
    };
    testsupport::AppendVarLen(track, 0);
    track += {char(0xC0), char(40)};
    testsupport::AppendVarLen(track, 0);
    bend(0.0);
    testsupport::AppendVarLen(track, unsigned(std::lround(kLead * kTicksPerSecond)));
    track += {char(0x90), char(note), char(96)};
    const int step = kTicksPerSecond / 100;
    const int steps = int(kHeld * 100);
    for (int i = 1; i < steps; ++i) {
        testsupport::AppendVarLen(track, unsigned(step));
        bend(depth * std::sin(kTwoPi * rate * i / 100.0));
    }
    testsupport::AppendVarLen(track, unsigned(step));
    track += {char(0x80), char(note), char(0)};
    testsupport::AppendVarLen(track, kTicksPerSecond);
    track += {char(0xff), char(0x2f), char(0)};
    return testsupport::RenderMidiTrack(dir, track, kSoundFont, "-R 0 -C 0");
}

struct ViolinCase {
    int note;  // MIDI
    double depth;
    double rate;
};

class BentViolin : public ::testing::TestWithParam<ViolinCase> {};

// The font's violin plays a vibrato of its own over the wheel's: its readings swing wider
// than the wheel's depth, and the note stays named at the hop the program uses.
TEST_P(BentViolin, EveryResultOfTheHeldNoteNamesIt) {
    if (!std::filesystem::exists(kSoundFont) ||
        std::system("command -v fluidsynth >/dev/null") != 0) {
        GTEST_SKIP() << "fluidsynth or its General MIDI sound font is missing";
    }
    const ViolinCase& c = GetParam();
    testsupport::TempDir dir;
    const std::vector<double> x = RenderBentViolin(dir.path(), c.note, c.depth, c.rate);
    ASSERT_FALSE(x.empty());
    const double f0 = 440.0 * std::exp2((c.note - 69) / 12.0);
    EXPECT_EQ(ResultsNotNaming(x, 1024, f0, kLead + 0.3, kLead + kHeld), 0);
}

// What a user of --notes sees: the held violin note is one note, not two with a gap at the
// vibrato's trough.
TEST(BentViolinNotes, IsOneHeldNoteAtTheProgramsHop) {
    if (!std::filesystem::exists(kSoundFont) ||
        std::system("command -v fluidsynth >/dev/null") != 0) {
        GTEST_SKIP() << "fluidsynth or its General MIDI sound font is missing";
    }
    testsupport::TempDir dir;
    const std::vector<double> x = RenderBentViolin(dir.path(), 69, 25.0, 5.8);
    ASSERT_FALSE(x.empty());
    const auto path = dir.path() / "violin-vibrato.wav";
    testsupport::WriteWav16(path, testsupport::ToPcm16(x), 1, kSampleRate);
    std::string err;
    const auto notes = testsupport::PreciseCsvRows(path, 1024, true, &err);
    ASSERT_TRUE(notes) << err;
    ASSERT_EQ(notes->size(), 1u);
    EXPECT_NE((*notes)[0].find(",A4,"), std::string::npos) << (*notes)[0];
}

INSTANTIATE_TEST_SUITE_P(Fluid, BentViolin,
                         ::testing::Values(ViolinCase{62, 25.0, 5.8}, ViolinCase{69, 25.0, 5.8},
                                           ViolinCase{76, 25.0, 5.8}, ViolinCase{69, 25.0, 5.5}),
                         [](const ::testing::TestParamInfo<ViolinCase>& info) {
                             return "midi" + std::to_string(info.param.note) + "_" +
                                    std::to_string(int(info.param.rate * 10)) + "dHz";
                         });

}  // namespace
