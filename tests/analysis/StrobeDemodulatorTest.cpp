// The strobe's tracks from synthetic tones with known beats: 10 s of signal in hops of 1024,
// the band position read against the samples' own time.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "analysis/AnalysisSession.h"
#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "analysis/StrobeDemodulator.h"
#include "music/CDoreme.h"
#include "music/NoteTable.h"
#include "music/Temperament.h"
#include "music/Tuning.h"
#include "support/TestAudio.h"

namespace {

constexpr double kA4 = 440.0;
constexpr int kHop = 1024;
constexpr int kTenSeconds = 10 * testsupport::kRate;

double CentsAbove(double hz, double cents) { return hz * std::exp2(cents / 1200.0); }

// A tone whose partial k sounds at frequency(k, t) with amplitude amplitudes[k - 1], rounded
// to 16 bits as a capture gives it.
std::vector<double> Tone(const std::vector<double>& amplitudes,
                         const std::function<double(int, double)>& frequency, int samples) {
    std::vector<double> out(size_t(samples), 0.0);
    std::vector<double> phase(amplitudes.size(), 0.0);
    for (int n = 0; n < samples; ++n) {
        const double t = double(n) / testsupport::kRate;
        double v = 0.0;
        for (size_t k = 0; k < amplitudes.size(); ++k) {
            v += 9000.0 * amplitudes[k] * std::sin(2.0 * M_PI * phase[k]);
            phase[k] += frequency(int(k) + 1, t) / testsupport::kRate;
            phase[k] -= std::floor(phase[k]);
        }
        out[size_t(n)] = std::round(v);
    }
    return out;
}

// Each hop's tracks, from a demodulator tuned to A4.
std::vector<StrobeResult> Demodulate(const std::vector<double>& signal, int partials) {
    StrobeDemodulator strobe(testsupport::kRate);
    strobe.Tune(kNoteA4, kA4, partials);
    std::vector<StrobeResult> hops;
    for (size_t at = 0; at + kHop <= signal.size(); at += kHop) {
        strobe.Process(signal.data() + at, kHop);
        hops.push_back(strobe.Result());
    }
    return hops;
}

// Band periods a second of one track from the second second to the end (the filters have
// long settled by then).
double DriftPerSecond(const std::vector<StrobeResult>& hops, int partial) {
    const size_t from = size_t(testsupport::kRate / kHop);
    const double seconds = double((hops.size() - 1 - from) * kHop) / testsupport::kRate;
    return (hops.back().tracks[size_t(partial - 1)].phase -
            hops[from].tracks[size_t(partial - 1)].phase) /
           seconds;
}

struct BeatCase {
    double cents;
    double tolerance;  // band periods a second
};

class StrobeBeatTest : public testing::TestWithParam<BeatCase> {};

TEST_P(StrobeBeatTest, EveryPartialMovesAtItsBeatAgainstTheTarget) {
    const double f0 = CentsAbove(kA4, GetParam().cents);
    const auto hops =
        Demodulate(Tone(
                       {1.0, 0.5, 0.3, 0.2}, [&](int k, double) { return k * f0; }, kTenSeconds),
                   4);
    for (int k = 1; k <= 4; ++k) {
        const double beat = k * (f0 - kA4);
        EXPECT_NEAR(DriftPerSecond(hops, k), beat, GetParam().tolerance) << "partial " << k;
        EXPECT_TRUE(hops.back().tracks[size_t(k - 1)].heard) << k;
        EXPECT_NEAR(hops.back().tracks[size_t(k - 1)].beat, beat,
                    std::max(GetParam().tolerance, 0.03 * std::abs(beat)))
            << k;
    }
}

// 0.1 cent at A4 is one band in 39 s: over the 10 s it must show, in its direction, and an
// in-tune tone must stand far inside 0.02 band a second.
INSTANTIATE_TEST_SUITE_P(A4, StrobeBeatTest,
                         testing::Values(BeatCase{0.0, 0.002}, BeatCase{2.0, 0.01},
                                         BeatCase{-5.0, 0.02}, BeatCase{0.1, 0.002},
                                         BeatCase{-0.1, 0.002}));

TEST(StrobeDemodulatorTest, AStretchedThirdPartialMovesWhileTheFundamentalStands) {
    const double stretch = 3.0;  // cents of partial 3 above 3 x A4
    const auto hops = Demodulate(
        Tone(
            {1.0, 0.5, 0.4},
            [&](int k, double) { return k == 3 ? CentsAbove(3 * kA4, stretch) : k * kA4; },
            kTenSeconds),
        3);
    EXPECT_NEAR(DriftPerSecond(hops, 1), 0.0, 0.002);
    EXPECT_NEAR(DriftPerSecond(hops, 2), 0.0, 0.002);
    EXPECT_NEAR(DriftPerSecond(hops, 3), CentsAbove(3 * kA4, stretch) - 3 * kA4, 0.02);
}

TEST(StrobeDemodulatorTest, AMissingPartialIsNotHeardAndStandsStill) {
    const auto hops =
        Demodulate(Tone(
                       {1.0, 0.5, 0.0, 0.3},
                       [&](int k, double) { return k * CentsAbove(kA4, 4.0); }, kTenSeconds),
                   4);
    const StrobeResult& last = hops.back();
    EXPECT_TRUE(last.tracks[0].heard);
    EXPECT_TRUE(last.tracks[1].heard);
    EXPECT_FALSE(last.tracks[2].heard);
    EXPECT_TRUE(last.tracks[3].heard);
    EXPECT_EQ(last.tracks[2].beat, 0.0);
    EXPECT_DOUBLE_EQ(last.tracks[2].phase, hops[hops.size() / 2].tracks[2].phase);
    // The partials around it are a fundamental away and much louder.
    EXPECT_LT(last.tracks[2].level, 0.001 * last.tracks[1].level);
}

TEST(StrobeDemodulatorTest, SilenceIsNotHeard) {
    const auto hops = Demodulate(std::vector<double>(size_t(kTenSeconds / 4), 0.0), 2);
    EXPECT_FALSE(hops.back().tracks[0].heard);
    EXPECT_FALSE(hops.back().tracks[1].heard);
}

TEST(StrobeDemodulatorTest, VibratoSwaysTheBandsBackAndForthWithoutDrifting) {
    // 5 Hz, 15 cents either way around A4, swung evenly in hertz so its mean is A4 itself
    // (swung in cents, the mean would lie 0.008 Hz above it, and the bands drift by that).
    const double swing = CentsAbove(kA4, 15.0) - kA4;
    const auto hops = Demodulate(
        Tone(
            {1.0}, [&](int, double t) { return kA4 + swing * std::sin(2.0 * M_PI * 5.0 * t); },
            kTenSeconds),
        1);
    double lowest = 1e9, highest = -1e9;
    int turns = 0;
    double previousChange = 0.0;
    const size_t from = size_t(testsupport::kRate / kHop);
    for (size_t i = from + 1; i < hops.size(); ++i) {
        const double phase = hops[i].tracks[0].phase;
        lowest = std::min(lowest, phase);
        highest = std::max(highest, phase);
        const double change = phase - hops[i - 1].tracks[0].phase;
        if (change * previousChange < 0.0) ++turns;
        previousChange = change;
    }
    // The sway of 15 cents at 5 Hz is about 0.12 band either way; it turns twice a cycle.
    EXPECT_GT(highest - lowest, 0.1);
    EXPECT_LT(highest - lowest, 0.5);
    EXPECT_GE(turns, 2 * 5 * 8);
    // The mean position over whole vibrato cycles stays where it was.
    auto meanOver = [&](double start, double seconds) {
        const size_t first = size_t(start * testsupport::kRate / kHop);
        const size_t count = size_t(seconds * testsupport::kRate / kHop);
        double sum = 0.0;
        for (size_t i = first; i < first + count; ++i) sum += hops[i].tracks[0].phase;
        return sum / double(count);
    };
    EXPECT_NEAR((meanOver(8.0, 1.8) - meanOver(1.0, 1.8)) / 7.0, 0.0, 0.001);
}

// Two strings a third of a hertz apart, one louder: the track swells and fades at their beat
// and its bands sway about the louder string's, which is what shows a pair out of unison.
TEST(StrobeDemodulatorTest, TwoStringsBeatingSwellAndSwayTheTrack) {
    const double other = kA4 + 1.0 / 3.0;
    std::vector<double> pair = Tone(
        {1.0}, [&](int, double) { return kA4; }, kTenSeconds);
    const auto second = Tone(
        {0.6}, [&](int, double) { return other; }, kTenSeconds);
    for (size_t n = 0; n < pair.size(); ++n) pair[n] += second[n];
    const auto hops = Demodulate(pair, 1);
    const size_t from = size_t(testsupport::kRate / kHop);
    double quietest = 1e9, loudest = 0.0, lowest = 1e9, highest = -1e9;
    for (size_t i = from; i < hops.size(); ++i) {
        const StrobeTrack& track = hops[i].tracks[0];
        quietest = std::min(quietest, track.level);
        loudest = std::max(loudest, track.level);
        lowest = std::min(lowest, track.phase);
        highest = std::max(highest, track.phase);
    }
    EXPECT_GT(loudest / quietest, 3.0);
    EXPECT_GT(highest - lowest, 0.1);
    // The louder string is in tune: after two whole beats (6 s) the bands are back where they
    // were.
    const size_t twoBeats = size_t(std::lround(6.0 * testsupport::kRate / kHop));
    EXPECT_NEAR(hops[from + twoBeats].tracks[0].phase - hops[from].tracks[0].phase, 0.0, 0.05);
}

TEST(StrobeDemodulatorTest, ANewTargetStartsTheTracksOver) {
    StrobeDemodulator strobe(testsupport::kRate);
    const auto tone = Tone(
        {1.0}, [&](int, double) { return CentsAbove(kA4, 10.0); }, 44100);
    strobe.Tune(kNoteA4, kA4, 1);
    strobe.Process(tone.data(), int(tone.size()));
    ASSERT_GT(strobe.Result().tracks[0].phase, 1.0);
    strobe.Tune(kNoteA4, kA4, 1);  // the same target goes on
    EXPECT_GT(strobe.Result().tracks[0].phase, 1.0);
    strobe.Tune(kNoteA4 + 1, kA4 * std::exp2(1.0 / 12.0), 1);
    EXPECT_EQ(strobe.Result().note, kNoteA4 + 1);
    EXPECT_EQ(strobe.Result().tracks[0].phase, 0.0);
    EXPECT_FALSE(strobe.Result().tracks[0].heard);
}

// The live passes with the strobe: the session tunes it to the note it names and the record
// carries the tracks, measured on every sample exactly once.
TEST(StrobeSessionTest, PassesEveryHopCarryTheTracksOfTheNoteNamed) {
    AnalysisSession session;
    PassInputs inputs = CurrentPassInputs();
    inputs.lockedNote = -1;
    inputs.detector = Detector::Precise;
    inputs.hop = kLiveHop;
    inputs.measuresPartials = true;
    inputs.strobePartials = 3;
    const double f0 = CentsAbove(kA4, 2.0);
    const auto tone = Tone(
        {1.0, 0.5, 0.3}, [&](int k, double) { return k * f0; }, 6 * testsupport::kRate);
    std::vector<AnalysisRecord> records;
    for (size_t at = 0; at + 512 <= tone.size(); at += 512) {
        session.Ring().Write(tone.data() + at, 512, kSampleRate);
        while (session.RunDuePasses(inputs) > 0) records.push_back(*session.Publication().Latest());
    }
    ASSERT_GT(records.size(), 200u);
    const AnalysisRecord& last = records.back();
    ASSERT_EQ(last.strobe.partials, 3);
    EXPECT_EQ(last.strobe.note, kNoteA4);
    EXPECT_DOUBLE_EQ(last.strobe.targetHz, kA4);
    const AnalysisRecord& early = records[records.size() / 3];
    const double seconds = double(last.endSample - early.endSample) / kSampleRate;
    for (int k = 1; k <= 3; ++k) {
        const double drift =
            (last.strobe.tracks[size_t(k - 1)].phase - early.strobe.tracks[size_t(k - 1)].phase) /
            seconds;
        EXPECT_NEAR(drift, k * (f0 - kA4), 0.01) << k;
    }
    EXPECT_TRUE(last.partials.Sounds(3));

    // Without the strobe asked for, a record carries none.
    inputs.strobePartials = 0;
    session.Ring().Write(tone.data(), kLiveHop, kSampleRate);
    while (session.RunDuePasses(inputs) > 0) {
    }
    EXPECT_EQ(session.Publication().Latest()->strobe.partials, 0);
}

// The tracks are tuned to the temperament's target for the note named, or to the locked
// note's, and the bands move at the tone's beat against it.
TEST(StrobeSessionTest, TracksFollowTheTemperamentsTargetAndTheLockedNote) {
    const auto meantone =
        std::make_shared<const Tuning>(440.0, *Temperament::BuiltIn("meantone"), 0);
    const int e4 = kNoteA4 - 5;
    const struct {
        const char* name;
        std::shared_ptr<const Tuning> tuning;
        int locked;
        int note;
        double target;
        double tone;
    } cases[] = {
        {"meantone E4, 1 cent sharp", meantone, -1, e4, meantone->TargetFrequency(e4),
         CentsAbove(meantone->TargetFrequency(e4), 1.0)},
        {"locked on A4, 20 cents sharp", std::make_shared<const Tuning>(), kNoteA4, kNoteA4, kA4,
         CentsAbove(kA4, 20.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnalysisSession session;
        PassInputs inputs = CurrentPassInputs();
        inputs.tuning = c.tuning;
        inputs.lockedNote = c.locked;
        inputs.detector = Detector::Precise;
        inputs.hop = kLiveHop;
        inputs.strobePartials = 2;
        const auto tone = Tone(
            {1.0, 0.5}, [&](int k, double) { return k * c.tone; }, 4 * testsupport::kRate);
        std::vector<AnalysisRecord> records;
        for (size_t at = 0; at + kLiveHop <= tone.size(); at += kLiveHop) {
            session.Ring().Write(tone.data() + at, kLiveHop, kSampleRate);
            while (session.RunDuePasses(inputs) > 0)
                records.push_back(*session.Publication().Latest());
        }
        const AnalysisRecord& last = records.back();
        const AnalysisRecord& early = records[records.size() / 2];
        EXPECT_EQ(last.strobe.note, c.note);
        EXPECT_DOUBLE_EQ(last.strobe.targetHz, c.target);
        const double seconds = double(last.endSample - early.endSample) / kSampleRate;
        EXPECT_NEAR((last.strobe.tracks[0].phase - early.strobe.tracks[0].phase) / seconds,
                    c.tone - c.target, 0.02 + 0.02 * std::abs(c.tone - c.target));
    }
}

TEST(StrobeSessionTest, TheStrobeShownMakesTheClassicDetectorsPassesPreciseWithPartials) {
    const int detector = g_doreme.m_bPreciseDetection;
    g_doreme.m_bPreciseDetection = 0;
    EXPECT_EQ(CurrentPassInputs().detector, Detector::Classic);
    EXPECT_EQ(CurrentPassInputs().strobePartials, 0);
    g_strobePartials = 5;
    const PassInputs inputs = CurrentPassInputs();
    g_strobePartials = 0;
    g_doreme.m_bPreciseDetection = detector;
    EXPECT_EQ(inputs.detector, Detector::Precise);
    EXPECT_EQ(inputs.strobePartials, 5);
    EXPECT_TRUE(inputs.measuresPartials);
    EXPECT_GT(inputs.hop, 0);
}

}  // namespace
