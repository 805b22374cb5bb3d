// Cost of one PreciseDetector::Detect on a few kinds of block.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "analysis/AnalysisState.h"
#include "analysis/PreciseDetector.h"
#include "support/NoiseSignals.h"

namespace {

std::vector<double> Harmonics(double f0, int count, double peak) {
    std::vector<double> x(kBlockSamples, 0.0);
    for (int n = 0; n < kBlockSamples; ++n) {
        double v = 0.0;
        // Both limits can end the series: at 110 Hz the 20 kHz bound stops it after harmonic 181
        // although 200 are asked for, while at 41.2 Hz the count of 60 stops it near 2472 Hz.
        for (int h = 1; h <= count && h * f0 < 20000.0; ++h) {
            v += std::sin(2.0 * std::numbers::pi * h * f0 * n / kSampleRate) / h;
        }
        // `peak` scales the fundamental, not the finished wave. The sum of sin(hx)/h stays below
        // about 1.852, so 12000 gives at most about 22223, still within 16 bits.
        x[n] = std::round(peak * v);
    }
    return x;
}

std::vector<double> Noise(double rms) {
    std::vector<double> x = testsupport::WhiteNoise(kBlockSamples, rms, 1);
    // Rounded to whole numbers, as the harmonic blocks are.
    for (double& v : x) v = std::round(v);
    return x;
}

void Run(benchmark::State& state, const std::vector<double>& block) {
    // One detector serves every iteration, so the cost of constructing it stays out of the timing.
    PreciseDetector detector;
    for (auto _ : state) {
        PreciseResult r = detector.Detect(block.data());
        benchmark::DoNotOptimize(r);
    }
}

void BM_DetectSine440(benchmark::State& state) { Run(state, Harmonics(440.0, 1, 16000.0)); }
void BM_DetectSaw110(benchmark::State& state) { Run(state, Harmonics(110.0, 200, 12000.0)); }
void BM_DetectBass41(benchmark::State& state) { Run(state, Harmonics(41.2, 60, 12000.0)); }
void BM_DetectWhiteNoise(benchmark::State& state) { Run(state, Noise(1036.0)); }

void BM_DetectNear(benchmark::State& state) {
    const std::vector<double> block = Harmonics(220.0, 20, 12000.0);
    PreciseDetector detector;
    for (auto _ : state) {
        // The block's fundamental is 220 Hz, so the 440 Hz passed here falls on its second
        // harmonic, not on its pitch.
        PreciseResult r = detector.DetectNear(block.data(), 440.0);
        benchmark::DoNotOptimize(r);
    }
}

// A pass every 1024 samples on a block whose newest 3000 samples are a note after silence:
// the samples since the onset take a transform of their own and one of the taper's derivative.
void BM_DetectSinceOnset(benchmark::State& state) {
    std::vector<double> block = Harmonics(110.0, 200, 12000.0);
    // The block must hold at least 3000 samples for this range to be valid. The kept tail starts
    // wherever the wave happens to be in its cycle.
    std::fill(block.begin(), block.end() - 3000, 0.0);
    PreciseSetup setup;
    setup.hop = 1024;
    const auto detector = PreciseDetector::Make(setup, {}, nullptr);
    for (auto _ : state) {
        // The same block is passed each time rather than moved on by a hop, so the onset stays
        // 3000 samples from the end in every iteration.
        PreciseResult r = detector->Detect(block.data());
        benchmark::DoNotOptimize(r);
    }
}

}  // namespace

BENCHMARK(BM_DetectSine440)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_DetectSaw110)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_DetectBass41)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_DetectWhiteNoise)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_DetectNear)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_DetectSinceOnset)->Repetitions(15)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
