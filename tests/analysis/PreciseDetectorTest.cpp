#include "analysis/PreciseDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "analysis/AnalysisState.h"
#include "support/NoiseSignals.h"
#include "support/RenderedMidi.h"
#include "support/TempDir.h"
#include "support/TestAudio.h"

namespace {

using testsupport::Rms;

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kFull = 32768.0;

// Positive when f is above ref. A result without a note has frequency 0, which would give minus
// infinity here, so check hasNote before comparing.
double Cents(double f, double ref) { return 1200.0 * std::log2(f / ref); }

// Recipe for Tone. The amplitudes count relative to each other, since the finished sum is scaled
// to peak.
struct ToneShape {
    std::vector<double> amps;       // harmonic 1, 2, ...
    double peak = 0.5 * kFull;      // of the sum
    double vibratoCents = 0.0;      // 5.5 Hz
    double decayPerHarmonic = 0.0;  // 1/s, more for higher harmonics (a plucked string)
};

// `blocks` blocks of a tone at f0 whose peak is shape.peak; harmonics at or above 20 kHz are
// left out.
std::vector<double> Tone(double f0, const ToneShape& shape, int blocks) {
    const int samples = blocks * kBlockSamples;
    std::vector<double> x(samples, 0.0);
    // One running phase drives the partials, each taking a whole multiple of it, so vibrato bends
    // the pitch without jumps and the partials stay locked together.
    double phase = 0.0;
    double top = 0.0;
    for (int n = 0; n < samples; ++n) {
        const double t = double(n) / kSampleRate;
        const double f = f0 * std::exp2(shape.vibratoCents / 1200.0 * std::sin(kTwoPi * 5.5 * t));
        double v = 0.0;
        for (size_t h = 0; h < shape.amps.size(); ++h) {
            // The limit is tested against the momentary frequency. At f0 = 4000 Hz harmonics 1 to
            // 4 remain: the 5th falls exactly on 20000 and is dropped.
            if ((h + 1) * f >= 20000.0 || shape.amps[h] == 0.0) continue;
            // h counts from 0, so with decayPerHarmonic = 2 the fundamental fades at 2.0 per
            // second and the 2nd harmonic at 2.6.
            const double decay = std::exp(-shape.decayPerHarmonic * (1.0 + 0.3 * h) * t);
            v += shape.amps[h] * decay * std::sin(double(h + 1) * phase);
        }
        x[n] = v;
        top = std::max(top, std::fabs(v));
        // Wrapping at 2 pi changes no partial, because a whole multiple of a full turn is itself a
        // number of full turns.
        phase = std::fmod(phase + kTwoPi * f / kSampleRate, kTwoPi);
    }
    // The peak is known once the whole signal exists, hence the second pass. Rounding gives whole
    // numbers like 16-bit samples. At least one partial must sound, or top stays 0 and the
    // division has no meaning.
    for (double& v : x) v = std::round(v * shape.peak / top);
    return x;
}

// The noises round to 16-bit values, as a recording holds them.
std::vector<double> Rounded(std::vector<double> x) {
    for (double& v : x) v = std::round(v);
    return x;
}

void Add(std::vector<double>& x, const std::vector<double>& y) {
    for (size_t i = 0; i < x.size() && i < y.size(); ++i) x[i] += y[i];
}

std::vector<double> Saw(int count) {
    std::vector<double> a;
    for (int h = 1; h <= count; ++h) a.push_back(1.0 / h);
    return a;
}

// ---- free analysis of synthetic tones ---------------------------------------------------------

struct SyntheticCase {
    const char* name;
    ToneShape shape;
    double snrDb;     // white noise added at this SNR; 0 = none
    double humPeak;   // 50 Hz mains hum (with its third harmonic) added; 0 = none
    double maxCents;  // allowed error of each block
};

std::vector<SyntheticCase> SyntheticCases() {
    // The square takes the odd harmonics and the missing fundamental takes 2 to 8 at equal
    // strength. The pluck is a 1/h^2 series weighted by the plucking point, 0.18 of the string's
    // length.
    std::vector<double> square, weak, missing, pluck;
    for (int h = 1; h <= 30; ++h) {
        square.push_back(h % 2 ? 1.0 / h : 0.0);
        weak.push_back(h == 1 ? 0.05 : 1.0 / h);  // the fundamental a tenth of the 2nd
        missing.push_back(h >= 2 && h <= 8 ? 1.0 : 0.0);
        pluck.push_back(std::fabs(std::sin(std::numbers::pi * h * 0.18)) / (h * h));
    }
    // The error limits follow the signal: clean steady tones get 0.05 cents, while the vibrato
    // swings 10 cents either way, so a block may truly lie that far from f0 and 12 leaves 2 to
    // spare.
    return {
        {"sine", {{1.0}}, 0, 0, 0.05},
        {"saw", {Saw(30)}, 0, 0, 0.05},
        {"square", {square}, 0, 0, 0.05},
        {"weak_fundamental", {weak}, 0, 0, 0.05},
        {"even_partials_and_weak_fundamental", {{0.1, 1.0, 0, 0.5, 0, 0.3}}, 0, 0, 0.05},
        {"missing_fundamental", {missing}, 0, 0, 0.05},
        {"plucked", {pluck, 0.7 * kFull, 0.0, 2.0}, 0, 0, 0.2},
        {"vibrato", {Saw(30), 0.5 * kFull, 10.0}, 0, 0, 12.0},
        {"snr_20db", {{1.0, 0.5, 0.33, 0.25}}, 20, 0, 1.0},
        {"snr_10db", {{1.0, 0.5, 0.33, 0.25}}, 10, 0, 3.0},
        {"mains_hum", {Saw(30), 0.4 * kFull}, 0, 0.12 * kFull, 1.0},
    };
}

class SyntheticTone : public ::testing::TestWithParam<SyntheticCase> {};

TEST_P(SyntheticTone, NamesTheFundamentalOnEveryBlock) {
    const SyntheticCase& c = GetParam();
    // Across the range, on and between the equal-tempered notes and near bin boundaries.
    for (double f0 : {110.0, 146.2, 261.63, 443.9, 1000.0, 1661.2, 2637.0, 4000.0}) {
        std::vector<double> x = Tone(f0, c.shape, 3);
        if (c.snrDb > 0)
            Add(x, Rounded(testsupport::WhiteNoise(int(x.size()),
                                                   Rms(x) * std::pow(10.0, -c.snrDb / 20.0), 3)));
        if (c.humPeak > 0) Add(x, Tone(50.0, {{1.0, 0.0, 0.3}, c.humPeak}, 3));
        PreciseDetector detector;
        for (int b = 0; b < 3; ++b) {
            const PreciseResult r = detector.Detect(x.data() + b * kBlockSamples);
            ASSERT_TRUE(r.hasNote) << f0 << " Hz, block " << b;
            EXPECT_NEAR(Cents(r.frequency, f0), 0.0, c.maxCents) << f0 << " Hz, block " << b;
            EXPECT_GT(r.confidence, 0.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, SyntheticTone, ::testing::ValuesIn(SyntheticCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A sung vowel with a wide vibrato, half a semitone each way: each low partial smears over
// its whole band of the noise floor. Every block must still name the sung note, not its
// octave (which it read when that band's floor rose with the smeared partial).
TEST(PreciseDetector, WideVibratoKeepsTheNote) {
    for (int midi = 64; midi <= 88; midi += 3) {
        const double f0 = 440.0 * std::exp2((midi - 69) / 12.0);
        std::vector<double> vowel;  // falling partials, formants near 700 and 2500 Hz
        for (int h = 1; h * f0 < 15000.0; ++h) {
            const double fh = h * f0;
            vowel.push_back((1.0 + 3.0 * std::exp(-std::pow((fh - 700.0) / 250.0, 2)) +
                             2.0 * std::exp(-std::pow((fh - 2500.0) / 400.0, 2))) /
                            h);
        }
        const std::vector<double> x = Tone(f0, {vowel, 0.3 * kFull, 50.0}, 8);
        PreciseDetector detector;
        for (int b = 0; b < 8; ++b) {
            const PreciseResult r = detector.Detect(x.data() + b * kBlockSamples);
            ASSERT_TRUE(r.hasNote) << midi << ", block " << b;
            EXPECT_LT(std::fabs(Cents(r.frequency, f0)), 50.0)
                << midi << ", block " << b << ": " << r.frequency << " Hz";
        }
    }
}

// Two strings sounding together a fourth or a fifth apart (a violinist tuning by double
// stops, a guitar's open string still ringing) share a common subharmonic whose comb
// explains both; the tuner must name the louder string, never a note below both.
TEST(PreciseDetector, TwoStringsTogetherNameTheLouderOne) {
    const struct {
        double loud, soft;
    } cases[] = {
        {110.0, 82.41},   // A2 over E2: their common fundamental is A0
        {82.41, 110.0},   // E2 over A2
        {440.0, 293.66},  // A4 over D4 (D3)
        {293.66, 440.0},  // D4 over A4
        {293.66, 196.0},  // D4 over G3 (G2)
        {659.26, 440.0},  // E5 over A4 (A3)
        {196.0, 293.66},  // G3 over D4
    };
    for (const auto& c : cases) {
        std::vector<double> x = Tone(c.loud, {Saw(20), 0.3 * kFull}, 4);
        Add(x, Tone(c.soft, {Saw(20), 0.15 * kFull}, 4));
        PreciseDetector detector;
        for (int b = 0; b < 4; ++b) {
            const PreciseResult r = detector.Detect(x.data() + b * kBlockSamples);
            ASSERT_TRUE(r.hasNote) << c.loud << " over " << c.soft << ", block " << b;
            EXPECT_NEAR(Cents(r.frequency, c.loud), 0.0, 5.0)
                << c.loud << " over " << c.soft << ", block " << b << ": " << r.frequency << " Hz";
        }
    }
}

// A note on a mains frequency (a G2 a third of a semitone sharp is 100 Hz) is a note, with
// or without hum under it; hum alone is none (below). A pure sine on such a line with hum
// under it is left out: it is indistinguishable from hum whose second line is the loudest.
TEST(PreciseDetector, NamesTonesThatSitOnMainsFrequencies) {
    for (double f0 : {100.0, 120.0, 150.0, 180.0}) {
        for (const auto& amplitudes : {std::vector<double>{1.0}, Saw(20)}) {
            for (bool hum : {false, true}) {
                if (hum && amplitudes.size() == 1) continue;
                std::vector<double> x = Tone(f0, {amplitudes, 0.4 * kFull}, 3);
                // The hum peaks at an eighth of the tone's level. Its partials lie at 50 and 150
                // Hz, so at f0 = 150 one falls right on the tone.
                if (hum) Add(x, Tone(50.0, {{1.0, 0.0, 0.3}, 0.05 * kFull}, 3));
                PreciseDetector detector;
                for (int b = 0; b < 3; ++b) {
                    const PreciseResult r = detector.Detect(x.data() + b * kBlockSamples);
                    ASSERT_TRUE(r.hasNote) << f0 << " Hz, " << amplitudes.size()
                                           << " partials, hum " << hum << ", block " << b;
                    EXPECT_NEAR(Cents(r.frequency, f0), 0.0, 0.5) << f0 << " Hz, hum " << hum;
                }
            }
        }
    }
}

// The tolerance is a quarter of the step, so neighbouring steps can't give the same reading: if
// both pass, they are at least 0.01 cents apart.
TEST(PreciseDetector, ResolvesHundredthsOfACentWithoutAGrid) {
    // A sine stepped by 0.02 cents: every step shows, none is rounded to a grid.
    PreciseDetector detector;
    for (double base : {196.0, 440.0, 1318.5}) {
        for (int i = 0; i < 6; ++i) {
            const double f = base * std::exp2(0.02 * i / 1200.0);
            const std::vector<double> x = Tone(f, {{1.0}}, 1);
            const PreciseResult r = detector.Detect(x.data());
            ASSERT_TRUE(r.hasNote);
            EXPECT_NEAR(Cents(r.frequency, f), 0.0, 0.005) << f;
        }
    }
}

TEST(PreciseDetector, SteadyToneReadsTheSameCentsBlockAfterBlock) {
    std::vector<double> x = Tone(329.63, {Saw(20), 0.3 * kFull}, 8);
    Add(x, Rounded(testsupport::WhiteNoise(int(x.size()), Rms(x) * 0.1, 9)));  // 20 dB SNR
    PreciseDetector detector;
    std::vector<double> cents;
    for (int b = 0; b < 8; ++b) {
        const PreciseResult r = detector.Detect(x.data() + b * kBlockSamples);
        ASSERT_TRUE(r.hasNote);
        cents.push_back(Cents(r.frequency, 329.63));
    }
    double mean = 0.0;
    for (double c : cents) mean += c / cents.size();
    double var = 0.0;
    for (double c : cents) var += (c - mean) * (c - mean) / cents.size();
    EXPECT_LT(std::sqrt(var), 0.1);
}

// ---- results every 1024 samples -----------------------------------------------------------

constexpr int kHop = 1024;

std::unique_ptr<PreciseDetector> HopDetector() {
    PreciseSetup setup;
    setup.hop = kHop;
    return PreciseDetector::Make(setup, {}, nullptr);
}

bool SameNote(double f, double ref) { return std::fabs(Cents(f, ref)) < 50.0; }

struct OnsetCase {
    const char* name;
    double before;  // Hz of the note held before the onset; 0: silence
    double after;
    ToneShape shape;
    double attackNoise;  // peak of a 10 ms noise burst at the onset (a hammer), 0: none
};

class OnsetEveryHop : public ::testing::TestWithParam<OnsetCase> {};

void ExpectNoOtherNoteFirst(const OnsetCase& c, int shift);

// Just after an onset the window holds a few ms of the new note, in which its upper
// partials or the attack noise can stand out before its fundamental does: until the new note
// is named, a result names the note before or no note, never another one.
TEST_P(OnsetEveryHop, NamesNoOtherNoteBeforeTheNewOne) {
    const OnsetCase& c = GetParam();
    // What the first windows hold of the note depends on where in a hop it starts.
    for (int shift = 0; shift < kHop; shift += kHop / 8) ExpectNoOtherNoteFirst(c, shift);
}

void ExpectNoOtherNoteFirst(const OnsetCase& c, int shift) {
    SCOPED_TRACE(shift);
    const int kOnset = 3 * kBlockSamples + shift;
    std::vector<double> x(size_t(kOnset), 0.0);
    if (c.before > 0.0) x = Tone(c.before, {Saw(12), 0.3 * kFull}, 4);
    x.resize(size_t(kOnset));
    std::vector<double> next = Tone(c.after, c.shape, 3);
    if (c.attackNoise > 0.0) {
        const auto burst = Rounded(testsupport::WhiteNoise(441, c.attackNoise / 3.0, 5));
        Add(next, burst);
    }
    x.insert(x.end(), next.begin(), next.end());
    Add(x, Rounded(testsupport::WhiteNoise(int(x.size()), 10.0, 7)));  // a quiet room
    const auto detector = HopDetector();
    ASSERT_TRUE(detector);
    bool named = false;
    for (size_t start = 0; start + kBlockSamples <= x.size() && !named; start += kHop) {
        const PreciseResult r = detector->Detect(x.data() + start);
        const long newest = long(start) + kBlockSamples - 1;
        if (newest < kOnset) continue;
        SCOPED_TRACE(::testing::Message()
                     << "window ending " << newest - kOnset << " samples after the onset");
        if (!r.hasNote) continue;
        named = SameNote(r.frequency, c.after);
        if (!named) {
            EXPECT_GT(c.before, 0.0) << "named " << r.frequency << " Hz";
            EXPECT_TRUE(SameNote(r.frequency, c.before)) << "named " << r.frequency << " Hz";
        }
    }
    EXPECT_TRUE(named);
}

INSTANTIATE_TEST_SUITE_P(
    Onsets, OnsetEveryHop,
    ::testing::Values(OnsetCase{"fifth_up", 220.0, 329.63, {Saw(12), 0.5 * kFull}, 0.0},
                      OnsetCase{"fifth_down", 329.63, 220.0, {Saw(12), 0.5 * kFull}, 0.0},
                      OnsetCase{"octave_up", 220.0, 440.0, {Saw(12), 0.5 * kFull}, 0.0},
                      OnsetCase{"octave_down", 440.0, 220.0, {Saw(12), 0.5 * kFull}, 0.0},
                      OnsetCase{"twelfth_down", 659.26, 220.0, {Saw(12), 0.5 * kFull}, 0.0},
                      OnsetCase{"sharp_attack_e2", 0.0, 82.41, {Saw(20), 0.5 * kFull}, 0.0},
                      OnsetCase{"sharp_attack_c_sharp2", 0.0, 69.3, {Saw(12), 0.5 * kFull}, 0.0},
                      OnsetCase{"sharp_attack_f_sharp4", 0.0, 369.99, {Saw(12), 0.5 * kFull}, 0.0},
                      OnsetCase{"sharp_attack_g_sharp5", 0.0, 830.61, {Saw(12), 0.5 * kFull}, 0.0},
                      OnsetCase{"sharp_attack_e1", 0.0, 41.2, {Saw(24), 0.5 * kFull}, 0.0},
                      OnsetCase{"struck_with_a_noisy_attack",
                                0.0,
                                130.81,
                                {{1.0, 0.8, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1}, 0.4 * kFull, 0.0, 3.0},
                                0.4 * kFull}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PreciseDetector, SteadyToneEveryHopVariesByLessThanATenthOfACent) {
    std::vector<double> x = Tone(196.0, {Saw(16), 0.3 * kFull}, 6);
    Add(x, Rounded(testsupport::WhiteNoise(int(x.size()), Rms(x) * 0.1, 3)));  // 20 dB SNR
    const auto detector = HopDetector();
    ASSERT_TRUE(detector);
    std::vector<double> cents;
    for (size_t start = 0; start + kBlockSamples <= x.size(); start += kHop) {
        const PreciseResult r = detector->Detect(x.data() + start);
        if (start < 3 * kHop) continue;  // a new note is named only once it has lasted
        ASSERT_TRUE(r.hasNote) << start;
        cents.push_back(Cents(r.frequency, 196.0));
    }
    ASSERT_GE(cents.size(), 30u);
    double mean = 0.0;
    for (double c : cents) mean += c / double(cents.size());
    double var = 0.0;
    for (double c : cents) var += (c - mean) * (c - mean) / double(cents.size());
    EXPECT_LT(std::sqrt(var), 0.1);
    EXPECT_LT(std::fabs(mean), 0.1);
}

// ---- no note --------------------------------------------------------------------------------

TEST(PreciseDetector, NamesNoNoteForSilenceNoiseHumAndBreath) {
    using namespace testsupport;
    const int blocks = 26;
    const int n = blocks * kBlockSamples;
    const double minus30 = kFull * std::pow(10.0, -30.0 / 20.0);
    std::vector<double> room = Rounded(WhiteNoise(n, kFull * std::pow(10.0, -80.0 / 20.0), 4));
    Add(room, Tone(50.0, {{1.0, 0.5, 0.3, 0.2}, kFull * std::pow(10.0, -70.0 / 20.0)}, blocks));
    std::vector<double> louderHum =
        Tone(60.0, {{1.0, 0.4, 0.2}, kFull * std::pow(10.0, -50.0 / 20.0)}, blocks);

    const struct {
        const char* name;
        std::vector<double> signal;
    } cases[] = {
        {"silence", std::vector<double>(n, 0.0)},
        {"white noise", Rounded(WhiteNoise(n, minus30, 1))},
        {"pink noise", Rounded(PinkNoise(n, minus30, 2))},
        {"brown noise", Rounded(BrownNoise(n, minus30, 7))},
        {"loud white noise", Rounded(WhiteNoise(n, kFull * 0.25, 3))},
        {"quiet room with hum", room},
        {"mains hum at -50 dBFS", louderHum},
        {"breath", Rounded(Breath(n, kFull * std::pow(10.0, -35.0 / 20.0), 6))},
        // Brick-wall bands: their sharp edges must not read as a partial on the edge.
        {"band 300-3000 Hz", Rounded(BrickWallNoise(n, minus30, 8, 300.0, 3000.0))},
        {"band 80-400 Hz", Rounded(BrickWallNoise(n, minus30, 9, 80.0, 400.0))},
        {"band 1000-1200 Hz", Rounded(BrickWallNoise(n, minus30, 10, 1000.0, 1200.0))},
        {"band 2000-8000 Hz", Rounded(BrickWallNoise(n, minus30, 11, 2000.0, 8000.0))},
        {"band 0-500 Hz", Rounded(BrickWallNoise(n, minus30, 12, 0.0, 500.0))},
        {"band 5000-22050 Hz", Rounded(BrickWallNoise(n, minus30, 13, 5000.0, 22050.0))},
        {"band 150-1500 Hz", Rounded(BrickWallNoise(n, minus30, 14, 150.0, 1500.0))},
        {"band 3000-6000 Hz", Rounded(BrickWallNoise(n, minus30, 15, 3000.0, 6000.0))},
        {"loud band 300-3000 Hz", Rounded(BrickWallNoise(n, kFull * 0.25, 16, 300.0, 3000.0))},
    };
    for (const auto& c : cases) {
        PreciseDetector detector;
        for (int b = 0; b < blocks; ++b) {
            const PreciseResult r = detector.Detect(c.signal.data() + b * kBlockSamples);
            EXPECT_FALSE(r.hasNote) << c.name << ", block " << b << ": " << r.frequency << " Hz";
            EXPECT_EQ(r.frequency, 0.0);
        }
    }
}

TEST(PreciseDetector, ReportsTheBlockLevel) {
    PreciseDetector detector;
    const std::vector<double> silence(kBlockSamples, 0.0);
    // Digital silence has a floor of -120, since the logarithm of a zero RMS has no finite value.
    EXPECT_EQ(detector.Detect(silence.data()).levelDb, -120.0);
    // A full-scale sine: RMS 1/sqrt(2) of full scale, -3.01 dBFS.
    const std::vector<double> x = Tone(1000.0, {{1.0}, 32767.0}, 1);
    EXPECT_NEAR(detector.Detect(x.data()).levelDb, -3.01, 0.02);
}

TEST(PreciseDetector, NamesAQuietNote) {
    // -45 dBFS peak, about -48 dBFS RMS.
    for (double f0 : {110.0, 440.0, 2093.0}) {
        const std::vector<double> x =
            Tone(f0, {{1.0, 0.3, 0.2, 0.1}, kFull * std::pow(10.0, -45.0 / 20.0)}, 4);
        PreciseDetector detector;
        for (int b = 0; b < 4; ++b) {
            const PreciseResult r = detector.Detect(x.data() + b * kBlockSamples);
            ASSERT_TRUE(r.hasNote) << f0;
            EXPECT_NEAR(Cents(r.frequency, f0), 0.0, 0.1);
            // For these four partials the RMS lies about 3.6 dB below the peak of the sum, so a
            // peak of -45 dBFS gives roughly the -48.5 expected.
            EXPECT_NEAR(r.levelDb, -48.5, 1.5);
        }
    }
}

// Each round plays three silent blocks, two of tone and one silent. The first tone block must
// already read within 0.1 cents, and the silent block after the tone must drop the note at once,
// so smoothing across blocks may delay neither. The second round repeats this with a much higher
// note on the same detector.
TEST(PreciseDetector, NamesANoteFromItsFirstBlockAndDropsItWithTheSilence) {
    const std::vector<double> silence(kBlockSamples, 0.0);
    const std::vector<double> low = Tone(82.41, {Saw(30)}, 2);
    const std::vector<double> high = Tone(987.77, {Saw(10)}, 2);
    PreciseDetector detector;
    for (int round = 0; round < 2; ++round) {
        const std::vector<double>& tone = round ? high : low;
        const double f0 = round ? 987.77 : 82.41;
        for (int b = 0; b < 3; ++b) EXPECT_FALSE(detector.Detect(silence.data()).hasNote);
        const PreciseResult first = detector.Detect(tone.data());
        ASSERT_TRUE(first.hasNote);
        EXPECT_NEAR(Cents(first.frequency, f0), 0.0, 0.1);
        EXPECT_TRUE(detector.Detect(tone.data() + kBlockSamples).hasNote);
        EXPECT_FALSE(detector.Detect(silence.data()).hasNote);
    }
}

// An octave jump is hard for a detector that leans on its previous result, because the harmonics
// of 440 Hz are also harmonics of 220 Hz. The new octave must be named in the first block after
// each jump.
TEST(PreciseDetector, FollowsANoteThatJumpsAnOctave) {
    PreciseDetector detector;
    for (double f0 : {220.0, 440.0, 220.0, 110.0, 440.0}) {
        const std::vector<double> x = Tone(f0, {Saw(12)}, 2);
        for (int b = 0; b < 2; ++b) {
            const PreciseResult r = detector.Detect(x.data() + b * kBlockSamples);
            ASSERT_TRUE(r.hasNote);
            EXPECT_NEAR(Cents(r.frequency, f0), 0.0, 0.1) << f0 << " Hz, block " << b;
        }
    }
}

TEST(PreciseDetector, ResetGivesTheResultsOfAFreshDetector) {
    std::vector<double> x = Tone(146.83, {Saw(20)}, 4);
    Add(x, Rounded(testsupport::WhiteNoise(int(x.size()), 800.0, 5)));
    PreciseDetector used;
    const std::vector<double> other = Tone(523.25, {Saw(8)}, 3);
    for (int b = 0; b < 3; ++b) used.Detect(other.data() + b * kBlockSamples);
    used.Reset();
    PreciseDetector fresh;
    for (int b = 0; b < 4; ++b) {
        const PreciseResult a = used.Detect(x.data() + b * kBlockSamples);
        const PreciseResult e = fresh.Detect(x.data() + b * kBlockSamples);
        EXPECT_EQ(a.hasNote, e.hasNote);
        EXPECT_EQ(a.frequency, e.frequency);
        EXPECT_EQ(a.confidence, e.confidence);
    }
}

// ---- locked analysis ------------------------------------------------------------------------

TEST(PreciseDetector, LockedAnalysisReadsThePartialNearTheReference) {
    const double f0 = 220.0 * std::exp2(7.3 / 1200.0);
    const std::vector<double> x = Tone(f0, {Saw(12)}, 1);
    PreciseDetector detector;
    // The partials are sharp by the same 7.3 cents as the fundamental, so the 2nd one lies 22.7
    // cents below a reference 30 cents above 440 Hz and is found. The result is the frequency of
    // that partial itself, not divided down to the fundamental.
    struct {
        double reference;
        double expected;  // 0 = no note
    } cases[] = {
        {220.0, f0},                                 // the fundamental, 7.3 cents sharp
        {440.0 * std::exp2(30.0 / 1200.0), 2 * f0},  // the 2nd partial, reference sharper still
        {660.0, 3 * f0},
        {311.13, 0.0},                             // no partial within 49 cents of D#4
        {220.0 * std::exp2(-45.0 / 1200.0), 0.0},  // the fundamental lies 52.3 cents away
    };
    for (const auto& c : cases) {
        const PreciseResult r = detector.DetectNear(x.data(), c.reference);
        if (c.expected == 0.0) {
            EXPECT_FALSE(r.hasNote) << c.reference;
        } else {
            ASSERT_TRUE(r.hasNote) << c.reference;
            EXPECT_NEAR(Cents(r.frequency, c.expected), 0.0, 0.02) << c.reference;
        }
    }
    // A tenth of a cent apart reads a tenth of a cent apart.
    const std::vector<double> y = Tone(f0 * std::exp2(0.1 / 1200.0), {Saw(12)}, 1);
    const double a = detector.DetectNear(x.data(), 220.0).frequency;
    const double b = detector.DetectNear(y.data(), 220.0).frequency;
    EXPECT_NEAR(Cents(b, a), 0.1, 0.01);
    const std::vector<double> silence(kBlockSamples, 0.0);
    EXPECT_FALSE(detector.DetectNear(silence.data(), 220.0).hasNote);
}

// ---- rendered instrument notes --------------------------------------------------------------

const char* const kSoundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

// Renders one note per (program, note) pair, each held 1.6 s after 0.4 s of silence, with
// the sound font `font` into a mono 16-bit WAV; returns the samples.
std::vector<double> RenderNotes(const std::filesystem::path& dir,
                                const std::vector<std::pair<int, int>>& notes,
                                const char* font = kSoundFont) {
    std::string track;
    for (auto [program, note] : notes) {
        testsupport::AppendVarLen(track, 0);
        track += {char(0xC0), char(program)};
        testsupport::AppendVarLen(track, 384);  // 0.4 s at 480 ticks per 0.5 s beat
        track += {char(0x90), char(note), char(100)};
        testsupport::AppendVarLen(track, 1536);
        track += {char(0x80), char(note), char(0)};
    }
    testsupport::AppendVarLen(track, 480);
    track += {char(0xff), char(0x2f), char(0)};
    return testsupport::RenderMidiTrack(dir, track, font);
}

TEST(PreciseDetector, NamesRenderedInstrumentNotesWithoutOctaveFlips) {
    if (!std::filesystem::exists(kSoundFont) ||
        std::system("command -v fluidsynth >/dev/null") != 0) {
        GTEST_SKIP() << "fluidsynth or its General MIDI sound font is missing";
    }
    // The old estimator's hard cases: trumpet (octave high), clarinet (weak even partials),
    // trombone and church organ (octave errors), oboe, choir and contrabass (semitones off).
    const std::vector<std::pair<int, int>> notes = {{56, 58}, {71, 52}, {57, 45}, {19, 48},
                                                    {68, 70}, {52, 57}, {43, 33}, {33, 28}};
    testsupport::TempDir dir;
    const std::vector<double> mono = RenderNotes(dir.path(), notes);
    ASSERT_FALSE(mono.empty());
    // One detector serves the whole recording. The blocks between the checked stretches are not
    // passed to it, so it meets each note straight after the previous one.
    PreciseDetector detector;
    const double noteSeconds = 2.0;
    for (size_t i = 0; i < notes.size(); ++i) {
        const int midi = notes[i].second;
        // MIDI note 69 is A4; note 58 lies 11 semitones lower, at 233.08 Hz.
        const double expected = 440.0 * std::exp2((midi - 69) / 12.0);
        // The blocks inside the held part, attack left out.
        const double from = i * noteSeconds + 0.4 + 0.25;
        const double to = i * noteSeconds + 2.0;
        int named = 0;
        int checked = 0;
        // The + 1 starts at the first block that begins after `from`, and the condition stops
        // before a block that would end after `to`.
        for (int b = int(from * kSampleRate / kBlockSamples) + 1;
             (b + 1) * double(kBlockSamples) / kSampleRate <= to; ++b) {
            if ((b + 1) * size_t(kBlockSamples) > mono.size()) break;
            const PreciseResult r = detector.Detect(mono.data() + b * kBlockSamples);
            ++checked;
            if (r.hasNote && std::fabs(Cents(r.frequency, expected)) < 50.0) ++named;
        }
        // Guards against a loop that hardly ran, where named == checked would hold with next to
        // nothing tested.
        ASSERT_GE(checked, 5);
        EXPECT_EQ(named, checked) << "program " << notes[i].first << ", note " << midi;
    }
}

// Notes that fade or start with stray partials, each after its lower neighbour (so the last
// note rings into it, as in a chromatic run), in three sound fonts: a pizzicato whose 3rd or
// 2nd partial outlasts its fundamental, a low piano string whose stretched partials and
// hammer lines let the octave below explain more, and a pizzicato whose first block (thump,
// the last note's tail) fits a far subharmonic. Every block that names a note while the note
// still sounds above -60 dBFS must name the note played.
TEST(PreciseDetector, FadingPlucksAndLowPianoStringsKeepTheirNote) {
    if (std::system("command -v fluidsynth >/dev/null") != 0) {
        GTEST_SKIP() << "fluidsynth is missing";
    }
    struct Case {
        const char* font;
        int program;
        int note;
    };
    const Case cases[] = {
        {kSoundFont, 45, 74},
        {kSoundFont, 45, 63},
        {"/usr/share/sounds/sf3/MuseScore_General_Lite.sf3", 0, 37},
        {"/usr/share/sounds/sf2/TimGM6mb.sf2", 45, 55},
    };
    int rendered = 0;
    for (const Case& c : cases) {
        if (!std::filesystem::exists(c.font)) continue;
        testsupport::TempDir dir;
        const std::vector<double> mono =
            RenderNotes(dir.path(), {{c.program, c.note - 1}, {c.program, c.note}}, c.font);
        ASSERT_FALSE(mono.empty()) << c.font;
        ++rendered;
        PreciseDetector detector;
        const double expected = 440.0 * std::exp2((c.note - 69) / 12.0);
        int named = 0;
        for (size_t b = 0; (b + 1) * size_t(kBlockSamples) <= mono.size(); ++b) {
            const double start = double(b) * kBlockSamples / kSampleRate;
            const PreciseResult r = detector.Detect(mono.data() + b * kBlockSamples);
            // The second note: from 0.3 s after its onset (2.4 s) to its note-off (4.0 s).
            if (start < 2.7 || start + double(kBlockSamples) / kSampleRate > 4.0) continue;
            if (!r.hasNote || r.levelDb < -60.0) continue;
            ++named;
            EXPECT_LT(std::fabs(Cents(r.frequency, expected)), 50.0)
                << c.font << ", program " << c.program << ", note " << c.note << ": block " << b
                << " reads " << r.frequency << " Hz";
        }
        EXPECT_GE(named, 2) << c.font << ", program " << c.program << ", note " << c.note;
    }
    if (rendered == 0) GTEST_SKIP() << "no sound font";
}

// ---- construction -----------------------------------------------------------------------------

struct SetupCase {
    const char* name;
    std::function<void(PreciseSetup&, PreciseDetectorParams&)> change;
    PreciseSetupError error;
};

class DetectorSetup : public ::testing::TestWithParam<SetupCase> {};

// A setup the detector cannot serve is refused with its reason, before anything is
// allocated; the counts bound work arrays, so an unchecked one would write past them.
TEST_P(DetectorSetup, IsCheckedWhenTheDetectorIsMade) {
    PreciseSetup setup;
    PreciseDetectorParams params;
    GetParam().change(setup, params);
    PreciseSetupError error = PreciseSetupError::Params;
    const std::unique_ptr<PreciseDetector> detector = PreciseDetector::Make(setup, params, &error);
    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(PreciseDetector::Check(setup, params), GetParam().error);
    EXPECT_EQ(detector != nullptr, GetParam().error == PreciseSetupError::None);
}

using S = PreciseSetup;
using P = PreciseDetectorParams;
INSTANTIATE_TEST_SUITE_P(
    Setups, DetectorSetup,
    ::testing::Values(
        SetupCase{"defaults", [](S&, P&) {}, PreciseSetupError::None},
        SetupCase{"hop_of_an_eighth", [](S& s, P&) { s.hop = 1024; }, PreciseSetupError::None},
        SetupCase{"range_at_a4_415",
                  [](S& s, P&) {
                      s.lowestHz = 25.96;
                      s.highestHz = 3951.07;
                  },
                  PreciseSetupError::None},
        SetupCase{"rate_48000", [](S& s, P&) { s.rate = 48000; }, PreciseSetupError::Rate},
        SetupCase{"window_4096", [](S& s, P&) { s.window = 4096; }, PreciseSetupError::Window},
        SetupCase{"hop_zero", [](S& s, P&) { s.hop = 0; }, PreciseSetupError::Hop},
        SetupCase{"hop_past_the_window", [](S& s, P&) { s.hop = 16384; }, PreciseSetupError::Hop},
        SetupCase{"hop_not_a_part_of_the_window", [](S& s, P&) { s.hop = 3000; },
                  PreciseSetupError::Hop},
        SetupCase{"lowest_zero", [](S& s, P&) { s.lowestHz = 0.0; }, PreciseSetupError::Range},
        SetupCase{"range_falling", [](S& s, P&) { s.highestHz = 20.0; }, PreciseSetupError::Range},
        SetupCase{"highest_nan", [](S& s, P&) { s.highestHz = std::nan(""); },
                  PreciseSetupError::Range},
        SetupCase{"highest_above_the_partials", [](S& s, P&) { s.highestHz = 18000.0; },
                  PreciseSetupError::Range},
        SetupCase{"no_source_peaks", [](S&, P& p) { p.sourcePeaks = 0; },
                  PreciseSetupError::Params},
        SetupCase{"source_peaks_past_the_arrays", [](S&, P& p) { p.sourcePeaks = 1000; },
                  PreciseSetupError::Params},
        SetupCase{"divisors_past_the_arrays", [](S&, P& p) { p.maxDivisor = 100; },
                  PreciseSetupError::Params},
        SetupCase{"harmonics_past_the_arrays", [](S&, P& p) { p.holdHarmonics = 65; },
                  PreciseSetupError::Params},
        SetupCase{"floor_quantile_one", [](S&, P& p) { p.floorQuantile = 1.0; },
                  PreciseSetupError::Params},
        SetupCase{"negative_share", [](S&, P& p) { p.chordRest = -0.1; },
                  PreciseSetupError::Params},
        SetupCase{"peak_level_nan", [](S&, P& p) { p.peakDb = std::nan(""); },
                  PreciseSetupError::Params},
        SetupCase{"no_lock_window", [](S&, P& p) { p.lockCents = 0.0; }, PreciseSetupError::Params},
        SetupCase{"top_past_half_the_rate", [](S&, P& p) { p.topHz = 30000.0; },
                  PreciseSetupError::Params},
        SetupCase{"sparse_harmonics_past_the_arrays", [](S&, P& p) { p.sparseHarmonics = 65; },
                  PreciseSetupError::Params},
        SetupCase{"fade_share_beyond_one", [](S&, P& p) { p.fadeShare = 1.5; },
                  PreciseSetupError::Params},
        SetupCase{"negative_fade_guard", [](S&, P& p) { p.fadeGuardSeconds = -1.0; },
                  PreciseSetupError::Params},
        SetupCase{"steep_fade_nan", [](S&, P& p) { p.steepFadeDb = std::nan(""); },
                  PreciseSetupError::Params},
        SetupCase{"low_octave_past_the_top", [](S&, P& p) { p.lowOctaveHz = 20000.0; },
                  PreciseSetupError::Params},
        SetupCase{"swing_span_past_a_second", [](S&, P& p) { p.runSwingSeconds = 2.0; },
                  PreciseSetupError::Params},
        SetupCase{"swing_slack_nan", [](S&, P& p) { p.swingSlackCents = std::nan(""); },
                  PreciseSetupError::Params},
        SetupCase{"no_swing_at_every_sample",
                  [](S& s, P& p) {
                      s.hop = 1;
                      p.runSwingSeconds = 0.0;
                  },
                  PreciseSetupError::None}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PreciseDetector, MadeWithASetupDetectsAsTheDefaultOneSetTheSameWay) {
    std::vector<double> x = Tone(98.0, {Saw(20)}, 4);
    Add(x, Rounded(testsupport::WhiteNoise(int(x.size()), 600.0, 9)));
    PreciseSetup setup;
    setup.lowestHz = 25.96;
    setup.highestHz = 3951.07;
    PreciseSetupError error = PreciseSetupError::Params;
    const std::unique_ptr<PreciseDetector> made = PreciseDetector::Make(setup, {}, &error);
    ASSERT_TRUE(made);
    PreciseDetector plain;
    plain.SetRange(25.96, 3951.07);
    for (int b = 0; b < 4; ++b) {
        const PreciseResult a = made->Detect(x.data() + b * kBlockSamples);
        const PreciseResult e = plain.Detect(x.data() + b * kBlockSamples);
        ASSERT_TRUE(e.hasNote);
        EXPECT_EQ(a.hasNote, e.hasNote);
        EXPECT_EQ(a.frequency, e.frequency);
        EXPECT_EQ(a.confidence, e.confidence);
    }
}

// The tunables it was made with are the ones it judges by: a gate raised above a quiet note
// silences it, and a narrower lock window loses a partial the default one finds.
TEST(PreciseDetector, JudgesByTheTunablesItWasMadeWith) {
    const std::vector<double> quiet =
        Tone(440.0, {{1.0, 0.3, 0.2, 0.1}, kFull * std::pow(10.0, -45.0 / 20.0)}, 1);
    const double sharp = 220.0 * std::exp2(20.0 / 1200.0);
    const std::vector<double> tone = Tone(sharp, {Saw(12)}, 1);
    PreciseDetectorParams gate;
    gate.gateDb = -40.0;
    PreciseDetectorParams narrow;
    narrow.lockCents = 10.0;
    PreciseSetupError error = PreciseSetupError::Params;
    const auto gated = PreciseDetector::Make({}, gate, &error);
    const auto locked = PreciseDetector::Make({}, narrow, &error);
    ASSERT_TRUE(gated && locked);
    PreciseDetector plain;
    EXPECT_TRUE(plain.Detect(quiet.data()).hasNote);
    EXPECT_FALSE(gated->Detect(quiet.data()).hasNote);
    EXPECT_TRUE(plain.DetectNear(tone.data(), 220.0).hasNote);
    EXPECT_FALSE(locked->DetectNear(tone.data(), 220.0).hasNote);
    EXPECT_TRUE(locked->DetectNear(tone.data(), sharp).hasNote);
}

}  // namespace
