// The strobe: what one repaint of its tracks costs (it repaints at the screen's rate while
// its bands move, so a frame of 16 ms must leave room for everything else), and what its
// demodulation adds to an analysis pass. The repaint is timed on Qt's offscreen platform,
// the same raster code as on a screen.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "analysis/AnalysisRecord.h"
#include "analysis/AnalysisState.h"
#include "analysis/StrobeDemodulator.h"
#include "displays/CStrobe.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

AnalysisRecord MovingRecord(int partials, double phase) {
    AnalysisRecord record;
    record.strobe.partials = partials;
    record.strobe.note = kNoteA4;
    record.strobe.targetHz = 440.0;
    record.noteHeard = true;
    record.cents = 2.0;
    for (int k = 0; k < partials; ++k) {
        record.strobe.tracks[size_t(k)] = {phase * (k + 1), 0.5 * (k + 1), 1000.0, true};
        record.partials.frequency[size_t(k)] = 440.0 * (k + 1);
        record.partials.cents[size_t(k)] = 0.1 * k;
    }
    return record;
}

// One repaint of the strobe with every track moving, by the number of tracks.
void StrobeRepaint(benchmark::State& state) {
    const int partials = int(state.range(0));
    CStrobe strobe;
    strobe.resize(211, 211);
    strobe.SetPartials(partials);
    strobe.SetLeadLimit(0.0);
    strobe.show();
    // Exposed before the first repaint, as a window on a screen is.
    QCoreApplication::processEvents();
    std::vector<double> ms;
    double phase = 0.0;
    for (auto _ : state) {
        phase += 0.013;
        strobe.Take(MovingRecord(partials, phase));
        const auto started = Clock::now();
        strobe.repaint();
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        state.SetIterationTime(seconds);
        ms.push_back(seconds * 1000.0);
        if (strobe.DrawnPhase(1) != phase) {
            state.SkipWithError("repaint() did not paint the strobe");
            return;
        }
    }
    state.counters["ms_median"] = Median(ms);
    state.counters["ms_max"] = *std::max_element(ms.begin(), ms.end());
}
BENCHMARK(StrobeRepaint)
    ->ArgName("partials")
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(500)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The demodulation of one hop (1024 samples) for all eight partials.
void StrobeHop(benchmark::State& state) {
    StrobeDemodulator strobe(kSampleRate);
    strobe.Tune(kNoteA4, 440.0, kMaxPartials);
    std::vector<double> hop(1024);
    for (size_t n = 0; n < hop.size(); ++n)
        hop[n] = std::round(8000.0 * std::sin(2.0 * M_PI * 440.3 * double(n) / kSampleRate));
    for (auto _ : state) {
        strobe.Process(hop.data(), int(hop.size()));
        benchmark::DoNotOptimize(strobe.Result());
    }
}
BENCHMARK(StrobeHop)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
