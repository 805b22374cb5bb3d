// The analyser object: it holds the whole state of a stream, so several run side by side on
// several threads, Reset makes it new again, and the live pass publishes exactly what an
// analyser returns.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "analysis/AnalysisSession.h"
#include "analysis/AnalysisState.h"
#include "analysis/PitchAnalyser.h"
#include "music/NoteTable.h"
#include "support/TestAudio.h"

namespace {

// A few seconds that change, so the noise floor and any history matter: a tone that fades,
// silence, a second tone, a quiet hiss.
std::vector<double> Stream(double f0) {
    std::vector<double> s =
        testsupport::HarmonicTone(f0, {1.0, 0.6, 0.3}, 12000, 6 * kBlockSamples);
    for (size_t n = 0; n < s.size(); ++n) s[n] *= 1.0 - double(n) / double(s.size() + 1);
    s.resize(s.size() + 2 * kBlockSamples, 0.0);
    const auto second = testsupport::HarmonicTone(f0 * 1.5, {0.4, 1.0}, 8000, 4 * kBlockSamples);
    s.insert(s.end(), second.begin(), second.end());
    uint32_t seed = 12345;
    for (int n = 0; n < 3 * kBlockSamples; ++n) {
        seed = seed * 1664525u + 1013904223u;
        s.push_back(double(int(seed >> 22) - 512));
    }
    return s;
}

std::vector<PitchResult> AnalyseAll(PitchAnalyser& analyser, const std::vector<double>& signal,
                                    const NoteTable& table, int locked, Detector detector) {
    std::vector<PitchResult> results;
    for (size_t at = 0; at + kBlockSamples <= signal.size(); at += kBlockSamples)
        results.push_back(analyser.Analyse(signal.data() + at, table, locked, detector));
    return results;
}

void ExpectSame(const std::vector<PitchResult>& a, const std::vector<PitchResult>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a[i].hasNote, b[i].hasNote);
        EXPECT_EQ(a[i].frequency, b[i].frequency);
        EXPECT_EQ(a[i].noteIndex, b[i].noteIndex);
        EXPECT_EQ(a[i].cents, b[i].cents);
        EXPECT_EQ(a[i].levelDb, b[i].levelDb);
    }
}

struct Case {
    Detector detector;
    int locked;
};
const Case kCases[] = {{Detector::Classic, -1},
                       {Detector::Classic, 36},
                       {Detector::Precise, -1},
                       {Detector::Precise, 36}};

TEST(PitchAnalyser, ObjectsOnSeveralThreadsEqualOneAfterTheOther) {
    const auto table = MakeNoteTable(440.0);
    const double tones[] = {220.0, 311.1, 98.0, 1046.5};
    for (const Case& c : kCases) {
        SCOPED_TRACE(int(c.detector) * 100 + c.locked);
        std::vector<std::vector<PitchResult>> alone;
        PitchAnalyser one;
        for (double f0 : tones) {
            one.Reset();
            alone.push_back(AnalyseAll(one, Stream(f0), *table, c.locked, c.detector));
        }
        std::vector<std::vector<PitchResult>> together(std::size(tones));
        std::vector<std::thread> threads;
        for (size_t i = 0; i < std::size(tones); ++i) {
            threads.emplace_back([&, i] {
                PitchAnalyser own;
                together[i] = AnalyseAll(own, Stream(tones[i]), *table, c.locked, c.detector);
            });
        }
        for (auto& t : threads) t.join();
        for (size_t i = 0; i < std::size(tones); ++i) ExpectSame(alone[i], together[i]);
    }
}

TEST(PitchAnalyser, ResetForgetsTheStream) {
    const auto table = MakeNoteTable(440.0);
    for (const Case& c : kCases) {
        SCOPED_TRACE(int(c.detector) * 100 + c.locked);
        PitchAnalyser fresh, used;
        AnalyseAll(used, Stream(330.0), *table, c.locked, c.detector);
        used.Reset();
        ExpectSame(AnalyseAll(fresh, Stream(196.0), *table, c.locked, c.detector),
                   AnalyseAll(used, Stream(196.0), *table, c.locked, c.detector));
    }
}

// What the displays read after each live pass is that block's result; without a note the
// history gets 0 and the note and cents stay those of the last note.
TEST(PitchAnalyser, LivePassPublishesTheAnalysersResults) {
    const auto signal = Stream(261.6);
    for (const Case& c : kCases) {
        SCOPED_TRACE(int(c.detector) * 100 + c.locked);
        AnalysisSession session;
        PassInputs inputs;
        inputs.table = MakeNoteTable(440.0);
        inputs.tuning = std::make_shared<const Tuning>();
        inputs.lockedNote = c.locked;
        inputs.detector = c.detector;
        inputs.hop = 0;
        PitchAnalyser analyser;
        const auto& table = inputs.table;
        const auto expected = AnalyseAll(analyser, signal, *table, c.locked, c.detector);
        int lastNote = 48;
        double lastCents = 0.0;
        for (size_t b = 0; b < expected.size(); ++b) {
            SCOPED_TRACE(b);
            session.Ring().Write(signal.data() + b * kBlockSamples, kBlockSamples, kSampleRate);
            ASSERT_EQ(session.RunDuePasses(inputs), 1);
            const PitchResult& r = expected[b];
            if (r.hasNote) {
                lastNote = r.noteIndex;
                lastCents = r.cents;
            }
            const AnalysisSnapshot published = session.Publication().Latest();
            EXPECT_EQ(published->noteHeard, r.hasNote);
            EXPECT_EQ(published->Frequency(), r.hasNote ? r.frequency : 0.0);
            EXPECT_EQ(published->noteIndex, lastNote);
            EXPECT_EQ(published->cents, lastCents);
        }
    }
}

// The classic estimator names a note for every block, silence included; the precise
// detector names none there.
// An analyser made for a hop counts the precise detector's times in that hop: results every
// 1024 samples over a sharp attack after silence name no note until the new one (F#4, whose
// octave shows first), and a hop of a whole block gives the results of the default analyser.
TEST(PitchAnalyser, MadeForAHopKeepsTheDetectorsTimes) {
    const auto table = MakeNoteTable(440.0);
    constexpr int kNote = 45;  // F#4
    std::vector<double> harmonics;
    for (int h = 1; h <= 12; ++h) harmonics.push_back(1.0 / h);
    for (int hop : {1000, 1024}) {
        for (int shift = 0; shift < 1024; shift += 128) {
            SCOPED_TRACE(::testing::Message() << "hop " << hop << ", onset " << shift);
            std::vector<double> s(size_t(2 * kBlockSamples + shift), 0.0);
            const auto tone =
                testsupport::HarmonicTone(369.99, harmonics, 12000, kBlockSamples * 2);
            s.insert(s.end(), tone.begin(), tone.end());
            PitchAnalyser analyser(hop);
            bool named = false;
            for (size_t at = 0; at + kBlockSamples <= s.size() && !named; at += size_t(hop)) {
                const PitchResult r =
                    analyser.Analyse(s.data() + at, *table, -1, Detector::Precise);
                if (!r.hasNote) continue;
                EXPECT_EQ(r.noteIndex, kNote) << "window at " << at;
                named = true;
            }
            EXPECT_TRUE(named);
        }
    }
    const auto stream = Stream(220.0);
    PitchAnalyser plain;
    PitchAnalyser whole(kBlockSamples);
    ExpectSame(AnalyseAll(plain, stream, *table, -1, Detector::Precise),
               AnalyseAll(whole, stream, *table, -1, Detector::Precise));
}

TEST(PitchAnalyser, SilenceHasANoteOnlyForTheClassicEstimator) {
    const auto table = MakeNoteTable(440.0);
    const std::vector<double> silence(kBlockSamples, 0.0);
    PitchAnalyser analyser;
    const PitchResult classic = analyser.Analyse(silence.data(), *table, -1, Detector::Classic);
    EXPECT_TRUE(classic.hasNote);
    EXPECT_EQ(classic.noteIndex, 24);
    EXPECT_NEAR(classic.cents, -15.62, 0.01);
    EXPECT_EQ(classic.levelDb, -120.0);
    const PitchResult precise = analyser.Analyse(silence.data(), *table, -1, Detector::Precise);
    EXPECT_FALSE(precise.hasNote);
    EXPECT_EQ(precise.frequency, 0.0);
}

// With the precise detector every key from A0 to C8 is named at every concert pitch the
// tuner accepts: its search range follows A4.
TEST(PitchAnalyser, PreciseNamesEveryKeyAtEveryA4) {
    for (double a4 : {400.0, 415.0, 440.0, 453.0, 466.0, 480.0}) {
        const auto table = MakeNoteTable(a4);
        PitchAnalyser analyser;
        for (int note = 0; note < kNoteCount; ++note) {
            const double f0 = table->Frequency(note);
            SCOPED_TRACE(testing::Message() << "A4 " << a4 << ", note " << note << ", " << f0);
            const auto tone =
                testsupport::HarmonicTone(f0, {1.0, 0.5, 0.33, 0.25}, 12000, kBlockSamples);
            analyser.Reset();
            const PitchResult r = analyser.Analyse(tone.data(), *table, -1, Detector::Precise);
            ASSERT_TRUE(r.hasNote);
            EXPECT_EQ(r.noteIndex, note);
            // The lowest keys' partials lie a few bins apart and pull each other a little.
            EXPECT_NEAR(r.cents, 0.0, 5.0);
        }
    }
}

// Beyond the table by more than half a semitone the precise detector names no note, never an
// index outside it ("#G0" or "#C8" are the classic estimator's alone).
TEST(PitchAnalyser, PreciseNamesNoNoteBeyondTheTable) {
    const struct {
        double a4;
        double hz;
    } cases[] = {
        {440.0, 26.2},    // 84 cents under A0
        {440.0, 4400.0},  // 86 cents over C8
        {480.0, 27.0},    // under A0 = 30 Hz
        {400.0, 4100.0},  // over C8 = 3805.7 Hz
        {400.0, 4186.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "A4 " << c.a4 << ", " << c.hz << " Hz");
        const auto table = MakeNoteTable(c.a4);
        for (const auto& amps : {std::vector<double>{1.0}, std::vector<double>{1.0, 0.5, 0.33}}) {
            const auto tone = testsupport::HarmonicTone(c.hz, amps, 12000, 3 * kBlockSamples);
            PitchAnalyser analyser;
            for (int b = 0; b < 3; ++b) {
                const PitchResult r = analyser.Analyse(tone.data() + b * kBlockSamples, *table, -1,
                                                       Detector::Precise);
                EXPECT_FALSE(r.hasNote) << "block " << b << ": note " << r.noteIndex;
            }
        }
    }
}

}  // namespace
