#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "ReferenceDsp.h"
#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "analysis/PitchEstimator.h"
#include "music/CDoreme.h"
#include "music/NoteTable.h"
#include "support/TestAudio.h"

namespace {

std::vector<double> Windowed(const std::vector<double>& block) {
    std::vector<double> w(kBlockSamples);
    ApplyFineScanWindow(block.data(), w.data());
    return w;
}

TEST(FindPeak, LowestOfEqualMaximaAndNeverOutsideTheRange) {
    std::vector<double> s(kSpectrumBins, 0.0);
    EXPECT_EQ(FindPeak(s.data(), 81, 3110), 81);  // silence: lo
    EXPECT_EQ(FindPeak(s.data(), 90, 80), 90);    // lo > hi: lo
    s[37] = 1e6;                                  // 50 Hz hum below the range
    s[500] = 3.0;
    s[700] = 3.0;
    s[3111] = 9.0;  // just above the range
    EXPECT_EQ(FindPeak(s.data(), 81, 3110), 500);
    s[700] = 3.0000001;
    EXPECT_EQ(FindPeak(s.data(), 81, 3110), 700);
}

TEST(IdentifyHarmonic, ScoresEqualTheFullTemplateProduct) {
    std::mt19937 rng(11);
    std::exponential_distribution<double> magnitude(0.01);
    for (int trial = 0; trial < 4; ++trial) {
        std::vector<double> spectrum(kFftSize, 0.0);
        for (int j = 0; j < kSpectrumBins; ++j) spectrum[j] = rng() % 3 ? 0.0 : magnitude(rng);
        for (int k : {0, 1, 3, 81, 163, 490, 3110, 3500, 16383}) {
            double scores[4];
            reference::HarmonicScores(spectrum, k, scores);
            double best = 0.0;
            int chosen = 1;
            for (int h = 1; h <= 4; ++h) {
                if (scores[h - 1] > 1.05 * best) {
                    best = scores[h - 1];
                    chosen = h;
                }
            }
            const HarmonicGuess guess = IdentifyHarmonic(spectrum.data(), k);
            EXPECT_EQ(guess.harmonic, chosen) << "k " << k;
            EXPECT_EQ(guess.fundamental, double(((k / chosen) * 44100) / 32768)) << "k " << k;
        }
    }
}

TEST(IdentifyHarmonic, TiesGoToTheLowerHarmonic) {
    std::vector<double> spectrum(kFftSize, 0.0);
    EXPECT_EQ(IdentifyHarmonic(spectrum.data(), 328).harmonic, 1);  // all scores 0
    spectrum[328] = 100.0;  // a pure partial: every comb holds it equally
    EXPECT_EQ(IdentifyHarmonic(spectrum.data(), 328).harmonic, 1);
    spectrum[164] = 4.0;  // the octave below adds 4 %: not enough for h = 2
    EXPECT_EQ(IdentifyHarmonic(spectrum.data(), 328).harmonic, 1);
    spectrum[164] = 6.0;  // 6 %: enough
    EXPECT_EQ(IdentifyHarmonic(spectrum.data(), 328).harmonic, 2);
}

// The scan must pick the candidate the direct evaluation picks, over a range of signals.
TEST(FineScan, PicksTheSameCandidateAsTheDirectScan) {
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 300.0);
    struct Case {
        const char* name;
        std::vector<double> block;
        double f0;
    };
    std::vector<Case> cases;
    for (double hz : {110.0, 196.3, 441.0, 659.9, 1318.5, 3951.0}) {
        cases.push_back({"sine", testsupport::Sine(hz, 10000, kBlockSamples), hz * 1.01});
    }
    cases.push_back(
        {"harmonics",
         testsupport::HarmonicTone(220, {0.2, 0.3, 1, 0.3, 0.2, 0.2}, 10000, kBlockSamples),
         660.0});
    std::vector<double> noisy = testsupport::Sine(523.25, 3000, kBlockSamples);
    for (double& v : noisy) v = std::round(v + noise(rng));
    cases.push_back({"noisy", noisy, 520.0});
    cases.push_back(
        {"edge", testsupport::Sine(500, 8000, kBlockSamples), 440.0});  // > 49 cents away
    cases.push_back({"silence", std::vector<double>(kBlockSamples, 0.0), 109.0118408203125});
    // Every vector kernel this processor runs, not only the one FineScan picks here.
    const std::pair<FineScanKernel, const char*> kernels[] = {{FineScanKernel::Best, "best"},
                                                              {FineScanKernel::Wide, "wide"},
                                                              {FineScanKernel::Avx2, "avx2"},
                                                              {FineScanKernel::Plain, "plain"}};
    for (const Case& c : cases) {
        const double expected = reference::FineScan(c.block, c.f0);
        EXPECT_EQ(FineScan(Windowed(c.block).data(), c.f0), expected) << c.name;
        for (const auto& [kernel, kernelName] : kernels) {
            if (!FineScanKernelAvailable(kernel)) continue;
            EXPECT_EQ(FineScanWith(kernel, Windowed(c.block).data(), c.f0), expected)
                << c.name << ", " << kernelName;
        }
    }
}

TEST(EstimatePitch, FourthHarmonicAtTheBottomUsesTheExtendedTable) {
    // Peak at bin 82 with partials at 20, 41 and 61: the comb of h = 4 wins, and its
    // fundamental (26 Hz) lies below A0, at note index -1.
    std::vector<double> spectrum(kFftSize, 0.0);
    spectrum[82] = 1.0;
    spectrum[20] = spectrum[41] = spectrum[61] = 0.9;
    const HarmonicGuess guess = IdentifyHarmonic(spectrum.data(), 82);
    ASSERT_EQ(guess.harmonic, 4);
    ASSERT_EQ(guess.fundamental, 26.0);
    const auto table = g_noteTable.Snapshot();
    const std::vector<double> silent(kBlockSamples, 0.0);
    double cents = 0.0;
    const double f = EstimatePitch({spectrum.data(), silent.data(), table.get()}, &cents);
    const double fPeak = 82 * 44100.0 / 32768.0;
    EXPECT_DOUBLE_EQ(cents, Cents(fPeak, table->rows[NearestNote(fPeak)].frequency));
    EXPECT_DOUBLE_EQ(f, 440.0 * std::pow(2.0, -49.0 / 12.0) * std::pow(2.0, cents / 1200.0));
    EXPECT_EQ(NearestNote(f), -1);
}

// Whole passes (transform, noise floor, estimator) from a fresh start at a given A4: the
// note the tuner reports for one block.
class EstimatorPassTest : public ::testing::Test {
protected:
    void TearDown() override {
        SetA4(440.0);
        ResetAnalysisState();
    }
    static void SetA4(double a4) {
        g_doreme.m_dFreqA4 = a4;
        BuildNoteTable(g_doreme);
    }
    static int ReportedNote(const std::vector<double>& block) {
        ResetAnalysisState();
        FeedBlock(block.data());
        RunAnalysisPass();
        return g_noteIndex;
    }
};

class PureSineTest : public EstimatorPassTest, public ::testing::WithParamInterface<double> {};

// A lone partial fills the combs of the higher harmonics with the unwindowed block's leakage;
// below about 330 Hz (and at the top, where the comb of the fundamental runs past the
// spectrum) that used to beat the margin and read a sine a twelfth or two octaves low.
TEST_P(PureSineTest, ReadsAsItsOwnNoteFromA2ToC8) {
    const double a4 = GetParam();
    SetA4(a4);
    std::vector<double> frequencies = {110.0, 172.9};  // read as 36.7 Hz and 57.6 Hz before
    for (int note = 24; note <= 87; ++note) {
        // On the note and 30 cents either side: between bins and between notes.
        for (double cents : {-30.0, 0.0, 30.0})
            frequencies.push_back(a4 * std::pow(2.0, (note - 48 + cents / 100.0) / 12.0));
    }
    const double amplitudes[] = {600.0, 10000.0, 30000.0};
    int i = 0;
    for (double hz : frequencies) {
        const double amplitude = amplitudes[i++ % 3];
        EXPECT_EQ(ReportedNote(testsupport::Sine(hz, amplitude, kBlockSamples)),
                  NearestNote(hz, a4))
            << hz << " Hz, amplitude " << amplitude << ", A4 " << a4;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryA4, PureSineTest, ::testing::Values(435.0, 440.0, 445.0));

// A real partial at a position only the higher harmonic claims keeps that reading, also low
// down where the leakage at those positions is strongest: the peak is the 2nd, 3rd or 4th
// harmonic and the tone's fundamental (or another partial of its own) is weak but there.
TEST_F(EstimatorPassTest, WeakOwnPartialsStillMakeTheToneAHigherHarmonic) {
    struct Case {
        const char* name;
        double f0;
        std::vector<double> amplitudes;
        int note;
    };
    const Case cases[] = {
        {"2nd, fundamental 8 %", 65.41, {0.08, 1, 0.1, 0.2}, 15},
        {"3rd, 2nd at 10 %", 55.0, {0, 0.1, 1, 0.1}, 12},
        {"4th, 3rd at 6 %", 43.65, {0, 0.3, 0.06, 1, 0.2}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReportedNote(testsupport::HarmonicTone(c.f0, c.amplitudes, 10000, kBlockSamples)),
                  c.note);
    }
}

}  // namespace
