#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "ReferenceDsp.h"
#include "analysis/AnalysisState.h"
#include "analysis/PitchEstimator.h"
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

}  // namespace
