// The pictures of --plot: drawing and writing ten minutes of results in this process, and the
// whole program analysing a 10-minute recording and drawing it.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "BenchProgram.h"
#include "BenchWav.h"
#include "cli/PitchTrace.h"
#include "cli/PlotFile.h"

namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 600.0;

// Ten minutes of results every 1024 samples: 60 notes of 10 s over two octaves, each with a
// vibrato, as the precise detector gives them.
PitchTrace TenMinutes() {
    PitchTrace trace;
    trace.file = "ten-minutes.wav";
    trace.seconds = kSeconds;
    trace.stepSeconds = 1024.0 / kRate;
    for (int i = 0; i < 60; ++i) {
        const int note = 36 + (i * 7) % 25;
        const double cents = (i % 5 - 2) * 12.0;
        HeldNote held;
        held.noteIndex = note;
        held.cents = cents;
        held.startSeconds = i * 10.0 + 0.2;
        held.endSeconds = i * 10.0 + 9.8;
        trace.notes.push_back(held);
    }
    for (double t = 0.1; t < kSeconds; t += trace.stepSeconds) {
        const HeldNote& held = trace.notes[size_t(t / 10.0)];
        const bool sounds = t > held.startSeconds && t < held.endSeconds;
        trace.points.push_back({t, sounds, held.noteIndex,
                                held.cents + 20.0 * std::sin(2.0 * std::numbers::pi * 5.5 * t)});
    }
    return trace;
}

void DrawTenMinutes(benchmark::State& state, const char* ending) {
    const PitchTrace trace = TenMinutes();
    const std::string path =
        (std::filesystem::temp_directory_path() / (std::string("melvane-bench-plot") + ending))
            .string();
    for (auto _ : state) {
        std::ostringstream err;
        if (!WritePlotFile(trace, path, err)) {
            state.SkipWithError(err.str().c_str());
            break;
        }
    }
    state.counters["bytes"] = double(std::filesystem::file_size(path));
    std::filesystem::remove(path);
}

void DrawTenMinutesPng(benchmark::State& state) { DrawTenMinutes(state, ".png"); }
void DrawTenMinutesSvg(benchmark::State& state) { DrawTenMinutes(state, ".svg"); }
BENCHMARK(DrawTenMinutesPng)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(DrawTenMinutesSvg)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole program: a 10-minute recording of tones analysed with --plot, the rows to
// /dev/null; the picture's results are the precise detector's every 1024 samples.
void AnalyzeTenMinutesWithPlot(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path();
    const std::string wav = (dir / "melvane-bench-plot-600s.wav").string();
    const std::string png = (dir / "melvane-bench-plot-600s.png").string();
    std::vector<int16_t> samples(size_t(kSeconds * kRate));
    for (size_t n = 0; n < samples.size(); ++n) {
        const int note = 36 + int(n / (10 * kRate)) * 7 % 25;
        const double hz = 440.0 * std::pow(2.0, (note - 48) / 12.0);
        const double t = double(n) / kRate;
        samples[n] = int16_t(8000.0 * (std::sin(2.0 * std::numbers::pi * hz * t) +
                                       0.5 * std::sin(4.0 * std::numbers::pi * hz * t)));
    }
    WriteMonoWav16(wav, samples);
    const char* argv[] = {MELVANE_EXECUTABLE, "--analyze", wav.c_str(),
                          "--plot",           png.c_str(), nullptr};
    rusage usage{};
    for (auto _ : state) {
        if (!RunProgramQuietly(state, argv, &usage)) break;
    }
    state.counters["times_real_time"] =
        benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024.0;
    std::filesystem::remove(wav);
    std::filesystem::remove(png);
}
BENCHMARK(AnalyzeTenMinutesWithPlot)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // Painting text needs the font database, as in the program: no display.
    char platform[] = "-platform";
    char offscreen[] = "offscreen";
    char* qtArgv[] = {argv[0], platform, offscreen, nullptr};
    int qtArgc = 3;
    QGuiApplication app(qtArgc, qtArgv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
