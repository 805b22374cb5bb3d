#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "analysis/AnalysisState.h"
#include "analysis/OnsetWindow.h"
#include "analysis/PreciseDetector.h"
#include "support/NoiseSignals.h"
#include "support/RenderedMidi.h"
#include "support/TempDir.h"
#include "support/TestAudio.h"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr int kHop = 1024;

double Cents(double f, double ref) { return 1200.0 * std::log2(f / ref); }

// A result every kHop samples: how soon a note is named is counted in hops.
std::unique_ptr<PreciseDetector> DetectorEveryHop() {
    PreciseSetup setup;
    setup.hop = kHop;
    return PreciseDetector::Make(setup, {}, nullptr);
}

// A harmonic tone with a sharp attack, as a string struck or plucked: harmonics falling as
// 1/h up to the 12th (below 10 kHz), a 1 ms rise and a slow decay.
void AppendTone(std::vector<double>& x, double f0, double peak, int samples, double odd = 1.0) {
    for (int n = 0; n < samples; ++n) {
        const double t = double(n) / kSampleRate;
        double v = 0.0;
        for (int h = 1; h <= 12 && h * f0 < 10000.0; ++h)
            v += (h % 2 == 1 ? odd : 1.0) * std::sin(kTwoPi * h * f0 * t) / h;
        v *= std::min(1.0, t / 0.001) * std::exp(-t / 2.0);
        x.push_back(std::round(peak * 0.3 * v));
    }
}

struct LatencyCase {
    const char* name;
    double before;  // Hz of a quieter note before the onset; 0: silence
    double after;
    int hops;  // the new note is named within this many hops of its onset
    // The odd partials' share of the new note's amplitude (those its octave above lacks).
    double odd = 1.0;
};

class OnsetLatency : public ::testing::TestWithParam<LatencyCase> {};

// A note is named as soon as the samples since its onset show it, not once the window is
// full of it; until then a result names the note before or no note. By 100 ms the reading is
// within a cent.
TEST_P(OnsetLatency, NamesTheNewNoteWithinAFewHopsAndNoOtherFirst) {
    const LatencyCase& c = GetParam();
    for (int shift = 0; shift < kHop; shift += kHop / 4) {
        SCOPED_TRACE(shift);
        const long onset = 3L * kBlockSamples + shift;
        std::vector<double> x;
        if (c.before > 0.0) AppendTone(x, c.before, 0.08 * 32768.0, int(onset));
        x.resize(size_t(onset), 0.0);
        AppendTone(x, c.after, 0.5 * 32768.0, 2 * kBlockSamples, c.odd);
        const std::vector<double> room = testsupport::WhiteNoise(int(x.size()), 10.0, 7);
        for (size_t i = 0; i < x.size(); ++i) x[i] += std::round(room[i]);

        const auto detector = DetectorEveryHop();
        ASSERT_TRUE(detector);
        long namedAfter = -1;
        for (size_t start = 0; start + kBlockSamples <= x.size(); start += kHop) {
            const PreciseResult r = detector->Detect(x.data() + start);
            const long since = long(start) + kBlockSamples - onset;  // samples of the note
            if (since <= 0 || !r.hasNote) continue;
            const bool right = std::fabs(Cents(r.frequency, c.after)) < 50.0;
            if (namedAfter < 0 && !right) {
                EXPECT_TRUE(c.before > 0.0 && std::fabs(Cents(r.frequency, c.before)) < 50.0)
                    << "named " << r.frequency << " Hz " << since << " samples after the onset";
                continue;
            }
            if (namedAfter < 0) namedAfter = since;
            if (since >= kSampleRate / 10) {
                EXPECT_TRUE(right) << since;
                EXPECT_LT(std::fabs(Cents(r.frequency, c.after)), 1.0) << since;
            }
        }
        ASSERT_GT(namedAfter, 0);
        EXPECT_LE(namedAfter, long(c.hops) * kHop);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Onsets, OnsetLatency,
    ::testing::Values(LatencyCase{"e1", 0.0, 41.2, 6}, LatencyCase{"e2", 0.0, 82.41, 5},
                      LatencyCase{"a2", 0.0, 110.0, 4}, LatencyCase{"a3", 0.0, 220.0, 2},
                      LatencyCase{"a4", 0.0, 440.0, 2}, LatencyCase{"a5", 0.0, 880.0, 2},
                      LatencyCase{"c7", 0.0, 2093.0, 2},
                      LatencyCase{"fifth_up_on_a_quieter_note", 146.83, 220.0, 2},
                      LatencyCase{"octave_down_on_a_quieter_note", 440.0, 220.0, 2},
                      // Faint odd partials look like the octave above to a short window:
                      // once the window is the whole block, two results that agree name the
                      // note, as the short windows' do.
                      LatencyCase{"faint_odd_partials_a2", 0.0, 110.0, 9, 0.1},
                      LatencyCase{"faint_odd_partials_a4", 0.0, 440.0, 9, 0.2}),
    [](const auto& info) { return std::string(info.param.name); });

// A clap or a hammer's noise after silence starts a short window too: noise stays no note.
TEST(OnsetNoise, BurstsAfterSilenceAreNoNote) {
    std::vector<double> x(size_t(3 * kBlockSamples), 0.0);
    for (int burst = 0; burst < 6; ++burst) {
        const auto noise = testsupport::WhiteNoise(2048 + 1500 * burst, 8000.0, 20 + burst);
        for (double v : noise) x.push_back(std::round(v * 2.0));
        x.resize(x.size() + size_t(kBlockSamples + 300 * burst), 0.0);
    }
    const auto detector = DetectorEveryHop();
    ASSERT_TRUE(detector);
    for (size_t start = 0; start + kBlockSamples <= x.size(); start += kHop) {
        const PreciseResult r = detector->Detect(x.data() + start);
        EXPECT_FALSE(r.hasNote) << start << ": " << r.frequency << " Hz";
    }
}

// ---- rendered instrument notes --------------------------------------------------------------

const char* const kSoundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr double kNoteEvery = 2.5;  // seconds from one note-on to the next
constexpr double kNoteHeld = 1.5;

// The notes of one General MIDI program, one every kNoteEvery seconds from 1 s on, each held
// kNoteHeld: mono samples at 44100 Hz, or none when fluidsynth fails.
std::vector<double> RenderRun(const std::filesystem::path& dir, int program,
                              const std::vector<int>& notes) {
    constexpr int kTicksPerSecond = 960;  // 480 a beat at 120 beats a minute
    std::string track;
    testsupport::AppendVarLen(track, 0);
    track += {char(0xC0), char(program)};
    int last = 0;
    for (size_t i = 0; i < notes.size(); ++i) {
        const int on = int(std::lround((1.0 + i * kNoteEvery) * kTicksPerSecond));
        const int off = on + int(std::lround(kNoteHeld * kTicksPerSecond));
        testsupport::AppendVarLen(track, unsigned(on - last));
        track += {char(0x90), char(notes[i]), char(100)};
        testsupport::AppendVarLen(track, unsigned(off - on));
        track += {char(0x80), char(notes[i]), char(0)};
        last = off;
    }
    testsupport::AppendVarLen(track, kTicksPerSecond);
    track += {char(0xff), char(0x2f), char(0)};
    return testsupport::RenderMidiTrack(dir, track, kSoundFont, "-R 0 -C 0");
}

// Where the sound of a note-on starts: the first sample well above what came before.
long SoundStart(const std::vector<double>& x, double noteOnSeconds) {
    const long on = std::lround(noteOnSeconds * kSampleRate);
    double before = 0.0;
    for (long i = on - 1323; i < on - 441; ++i) before = std::max(before, std::fabs(x[size_t(i)]));
    const double level = std::max(104.0, 4.0 * before);
    for (long i = on - 441; i < on + 4410 && i < long(x.size()); ++i) {
        if (std::fabs(x[size_t(i)]) > level) return i;
    }
    return -1;
}

struct RenderedRun {
    const char* name;
    int program;
    std::vector<int> notes;  // MIDI; the first only rings into the second
};

class RenderedOnsets : public ::testing::TestWithParam<RenderedRun> {};

// Low harp and piano strings sound their octave before their fundamental, a flute's breathy
// attack and a bow starting on a partial their octave below or above: until the new note is
// named, every result every 1024 samples names the note before or no note.
TEST_P(RenderedOnsets, NameNoOtherNoteBeforeTheNewOne) {
    if (!std::filesystem::exists(kSoundFont) ||
        std::system("command -v fluidsynth >/dev/null") != 0) {
        GTEST_SKIP() << "fluidsynth or its General MIDI sound font is missing";
    }
    const RenderedRun& run = GetParam();
    testsupport::TempDir dir;
    const std::vector<double> x = RenderRun(dir.path(), run.program, run.notes);
    ASSERT_FALSE(x.empty());
    // Where the hops fall against the onsets.
    for (int shift = 0; shift < kHop; shift += kHop / 8) {
        SCOPED_TRACE(shift);
        const auto detector = DetectorEveryHop();
        ASSERT_TRUE(detector);
        size_t start = size_t(shift);
        for (size_t i = 1; i < run.notes.size(); ++i) {
            const long onset = SoundStart(x, 1.0 + double(i) * kNoteEvery);
            ASSERT_GT(onset, 0) << run.notes[i];
            const long off = std::lround((1.0 + double(i) * kNoteEvery + kNoteHeld) * kSampleRate);
            const double expected = 440.0 * std::exp2((run.notes[i] - 69) / 12.0);
            const double before = 440.0 * std::exp2((run.notes[i - 1] - 69) / 12.0);
            bool named = false;
            for (; start + kBlockSamples <= x.size() && !named; start += kHop) {
                const PreciseResult r = detector->Detect(x.data() + start);
                const long newest = long(start) + kBlockSamples - 1;
                if (newest < onset || !r.hasNote) continue;
                ASSERT_LT(newest, off) << "note " << run.notes[i] << " never named";
                named = std::fabs(Cents(r.frequency, expected)) < 50.0;
                EXPECT_TRUE(named || std::fabs(Cents(r.frequency, before)) < 50.0)
                    << "note " << run.notes[i] << ": named " << r.frequency << " Hz "
                    << newest - onset << " samples after its onset";
            }
            ASSERT_TRUE(named) << run.notes[i];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Onsets, RenderedOnsets,
    ::testing::Values(RenderedRun{"harp_low_strings", 46, {24, 27, 30, 33, 36}},
                      RenderedRun{"piano_low_strings", 0, {24, 27, 30, 33}},
                      RenderedRun{"flute", 73, {78, 81, 84}},
                      RenderedRun{"violin", 40, {82, 85, 88}}),
    [](const auto& info) { return std::string(info.param.name); });

// A note played on louder at once (an accent, a string plucked again) leaves a window since
// the jump too short to show it; every result still names it.
TEST(OnsetLatency, ANoteHeldStaysNamedThroughAJumpInLevel) {
    for (double f0 : {130.81, 220.0, 659.26}) {
        std::vector<double> x;
        AppendTone(x, f0, 0.1 * 32768.0, 4 * kBlockSamples + 300);
        std::vector<double> louder;
        AppendTone(louder, f0, 0.6 * 32768.0, 2 * kBlockSamples);
        // In phase with what came before: the same string, only louder.
        const double t0 = double(x.size()) / kSampleRate;
        for (size_t n = 0; n < louder.size(); ++n) {
            double v = 0.0;
            const double t = t0 + double(n) / kSampleRate;
            for (int h = 1; h <= 12 && h * f0 < 10000.0; ++h)
                v += std::sin(kTwoPi * h * f0 * t) / h;
            x.push_back(std::round(0.6 * 32768.0 * 0.3 * v));
        }
        const auto detector = DetectorEveryHop();
        ASSERT_TRUE(detector);
        for (size_t start = 0; start + kBlockSamples <= x.size(); start += kHop) {
            const PreciseResult r = detector->Detect(x.data() + start);
            if (start < size_t(2 * kBlockSamples)) continue;  // named once it has lasted
            EXPECT_TRUE(r.hasNote && std::fabs(Cents(r.frequency, f0)) < 50.0)
                << f0 << " Hz, window from " << start << ": " << r.frequency << " Hz";
        }
    }
}

// A held note whose odd partials drop out for a while reads as its octave, or as nothing, for
// a few results: once they are back it is the same note, named again without a new wait.
TEST(OnsetLatency, ANoteBackFromItsOctaveIsNamedAgainAtOnce) {
    constexpr double f0 = 110.0;
    constexpr int kFrom = 4 * kBlockSamples;
    constexpr int kTo = kFrom + 4096;
    std::vector<double> x;
    for (int n = 0; n < 8 * kBlockSamples; ++n) {
        const double t = double(n) / kSampleRate;
        const bool octave = n >= kFrom && n < kTo;
        double v = 0.0;
        for (int h = octave ? 2 : 1; h <= 16; h += octave ? 2 : 1)
            v += std::sin(kTwoPi * h * f0 * t) / h;
        x.push_back(std::round(6000.0 * v));
    }
    const auto detector = DetectorEveryHop();
    ASSERT_TRUE(detector);
    for (size_t start = 0; start + kBlockSamples <= x.size(); start += kHop) {
        const PreciseResult r = detector->Detect(x.data() + start);
        const long since = long(start) + kBlockSamples - kTo;
        if (since < 5 * kHop) continue;
        EXPECT_TRUE(r.hasNote && std::fabs(Cents(r.frequency, f0)) < 50.0)
            << since << " samples after: " << r.frequency << " Hz";
    }
}

// Where a note starts in a block, to a frame, whatever came before it.
TEST(OnsetWindow, FindsTheLatestOnsetToAFrame) {
    const PreciseDetectorParams params;
    const OnsetWindow window(kSampleRate, kBlockSamples, params);
    const int frame = int(std::lround(params.onsetFrameSeconds * kSampleRate));
    const struct {
        const char* name;
        double before;  // amplitude before the onset
        int onset;      // sample of the block
        double after;
        int expected;  // samples since the onset as found; the whole block: none
    } cases[] = {
        {"after silence", 0.0, 6000, 8000.0, kBlockSamples - 6000},
        {"on a frame's edge", 0.0, 5 * 1024, 8000.0, 3 * 1024},
        {"in the last frame", 0.0, kBlockSamples - 100, 8000.0, frame},
        {"on a quieter note", 500.0, 4000, 8000.0, kBlockSamples - 4000},
        {"a steady note", 8000.0, 4000, 8000.0, kBlockSamples},
        {"a note fading", 8000.0, 4000, 2000.0, kBlockSamples},
        {"under the gate", 0.0, 4000, 10.0, kBlockSamples},
        {"near the block's start", 0.0, 200, 8000.0, kBlockSamples},
    };
    for (const auto& c : cases) {
        std::vector<double> x(kBlockSamples);
        for (int n = 0; n < kBlockSamples; ++n)
            x[n] = (n < c.onset ? c.before : c.after) * std::sin(kTwoPi * 330.0 * n / kSampleRate);
        const int found = window.SamplesSinceOnset(x.data());
        if (c.expected == kBlockSamples) {
            EXPECT_EQ(found, kBlockSamples) << c.name;
        } else {
            EXPECT_GE(found, c.expected) << c.name;
            EXPECT_LT(found, c.expected + frame) << c.name;
        }
    }
}

}  // namespace
