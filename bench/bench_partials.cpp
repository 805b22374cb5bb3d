// Cost of measuring one result's partials and inharmonicity, on top of the detector's pass.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "analysis/AnalysisState.h"
#include "analysis/PartialMeasurement.h"

namespace {

// Twelve partials of a stiff string, 16-bit values.
std::vector<double> String(double first, double inharmonicity) {
    std::vector<double> x(kBlockSamples, 0.0);
    for (int n = 0; n < kBlockSamples; ++n) {
        double v = 0.0;
        for (int k = 1; k <= 12; ++k) {
            // Stiffness stretches partial k by the square root, and dividing by 1 + inharmonicity
            // keeps partial 1 exactly at `first`. For the C6 case, partial 12 lands near 14238 Hz
            // instead of 12558.
            const double hz =
                k * first * std::sqrt((1.0 + inharmonicity * k * k) / (1.0 + inharmonicity));
            // The phase offset of k radians keeps the partials from all starting at a zero
            // crossing together.
            v += std::sin(2.0 * std::numbers::pi * hz * n / kSampleRate + k) / k;
        }
        // The amplitudes 1/k sum to about 3.103 over twelve partials, so the value stays within
        // about 27929 and fits 16 bits.
        x[n] = std::round(9000.0 * v);
    }
    return x;
}

void Run(benchmark::State& state, double first, double inharmonicity) {
    const std::vector<double> block = String(first, inharmonicity);
    // Built once outside the loop, so its construction is not in the measured time.
    PartialMeasurement measurement;
    for (auto _ : state) {
        const PartialsResult& r = measurement.Measure(block.data(), first);
        benchmark::DoNotOptimize(r.inharmonicity);
    }
}

void BM_PartialsC2(benchmark::State& state) { Run(state, 65.406, 0.0002); }
void BM_PartialsC4(benchmark::State& state) { Run(state, 261.63, 0.0005); }
void BM_PartialsC6(benchmark::State& state) { Run(state, 1046.5, 0.002); }

}  // namespace

BENCHMARK(BM_PartialsC2)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_PartialsC4)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_PartialsC6)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK_MAIN();
