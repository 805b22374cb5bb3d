// Speed of the analysis: one pass (transform, noise floor, estimator) within 0.4 ms, a small
// share of the 186 ms block period, and the console analyser much faster than real time.
// The transform and the fine scan, the two large parts of a pass, are also timed alone.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchProgram.h"
#include "BenchWav.h"
#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "analysis/Fft.h"
#include "analysis/PitchEstimator.h"
#include "music/CDoreme.h"

namespace {

std::vector<int16_t> Tone(double hz, int samples) {
    std::vector<int16_t> out(samples);
    for (int n = 0; n < samples; ++n) {
        const double t = double(n) / kSampleRate;
        const double v = 0.5 * std::sin(2 * M_PI * hz * t) + 0.3 * std::sin(4 * M_PI * hz * t) +
                         0.2 * std::sin(6 * M_PI * hz * t);
        out[n] = int16_t(std::lround(v * 20000 * std::exp(-0.3 * std::fmod(t, 2.0))));
    }
    return out;
}

void Pass(benchmark::State& state, bool precise) {
    g_doreme.m_bPreciseDetection = precise ? 1 : 0;
    ResetAnalysisState();
    const std::vector<int16_t> block = Tone(441.0, kBlockSamples);
    for (auto _ : state) {
        FeedBlock(block.data());
        RunAnalysisPass();
        benchmark::DoNotOptimize(g_detectedFrequency.load());
    }
    g_doreme.m_bPreciseDetection = 0;
}
void PassOnce(benchmark::State& state) { Pass(state, false); }
// The same pass with the precise detector in place of the classic estimator.
void PrecisePassOnce(benchmark::State& state) { Pass(state, true); }
BENCHMARK(PassOnce)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(PrecisePassOnce)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

void TransformOnce(benchmark::State& state) {
    const std::vector<int16_t> pcm = Tone(441.0, kBlockSamples);
    const std::vector<double> block(pcm.begin(), pcm.end());
    std::vector<double> re(kSpectrumBins), im(kSpectrumBins);
    for (auto _ : state) {
        BlockSpectrum(block.data(), kBlockSamples, re.data(), im.data());
        benchmark::DoNotOptimize(re.data());
    }
}
BENCHMARK(TransformOnce)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

void FineScanOnce(benchmark::State& state) {
    const std::vector<int16_t> pcm = Tone(441.0, kBlockSamples);
    const std::vector<double> block(pcm.begin(), pcm.end());
    std::vector<double> windowed(kBlockSamples);
    ApplyFineScanWindow(block.data(), windowed.data());
    for (auto _ : state) benchmark::DoNotOptimize(FineScan(windowed.data(), 441.43));
}
BENCHMARK(FineScanOnce)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);

// The whole program on a 60-second recording, as a user runs it: process start, decoding,
// conversion and 323 passes, output to /dev/null.
void AnalyzeSixtySecondWav(benchmark::State& state) {
    const std::string wav =
        (std::filesystem::temp_directory_path() / "melvane-bench-60s.wav").string();
    WriteMonoWav16(wav, Tone(196.0, 60 * kSampleRate));
    const char* argv[] = {MELVANE_EXECUTABLE, "--analyze", wav.c_str(), "--format", "csv", nullptr};
    for (auto _ : state) {
        if (!RunProgramQuietly(state, argv)) break;
    }
    state.counters["times_real_time"] =
        benchmark::Counter(60.0 * double(state.iterations()), benchmark::Counter::kIsRate);
    std::filesystem::remove(wav);
}
BENCHMARK(AnalyzeSixtySecondWav)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
