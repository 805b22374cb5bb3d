#include "music/VibratoEstimator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

// The least-squares fit of c0 + c1 t + a cos(wt) + b sin(wt); returns the sum of squared
// residuals and the amplitude.
struct SineFit {
    double residual = INFINITY;
    double amplitude = 0.0;
    double offset = 0.0;  // c0
    double slope = 0.0;   // c1
};

SineFit FitAt(const std::vector<double>& t, const std::vector<double>& c, double hz) {
    const double w = 2.0 * std::numbers::pi * hz;
    std::array<std::array<double, 5>, 4> m{};
    for (size_t i = 0; i < t.size(); ++i) {
        const std::array<double, 4> x = {1.0, t[i], std::cos(w * t[i]), std::sin(w * t[i])};
        for (int r = 0; r < 4; ++r) {
            for (int k = 0; k < 4; ++k) m[r][k] += x[r] * x[k];
            m[r][4] += x[r] * c[i];
        }
    }
    for (int p = 0; p < 4; ++p) {
        int best = p;
        for (int r = p + 1; r < 4; ++r)
            if (std::abs(m[r][p]) > std::abs(m[best][p])) best = r;
        std::swap(m[p], m[best]);
        if (std::abs(m[p][p]) < 1e-12) return {};
        for (int r = 0; r < 4; ++r) {
            if (r == p) continue;
            const double f = m[r][p] / m[p][p];
            for (int k = p; k < 5; ++k) m[r][k] -= f * m[p][k];
        }
    }
    std::array<double, 4> q{};
    for (int r = 0; r < 4; ++r) q[r] = m[r][4] / m[r][r];
    double sum = 0.0;
    for (size_t i = 0; i < t.size(); ++i) {
        const double e =
            c[i] - q[0] - q[1] * t[i] - q[2] * std::cos(w * t[i]) - q[3] * std::sin(w * t[i]);
        sum += e * e;
    }
    return {sum, std::hypot(q[2], q[3]), q[0], q[1]};
}

}  // namespace

VibratoFit VibratoEstimator::Fit(const std::vector<double>& times,
                                 const std::vector<double>& cents) const {
    VibratoFit fit;
    const size_t n = std::min(times.size(), cents.size());
    if (n == 0) return fit;
    // Without a vibrato the spread is taken around the plain mean.
    double mean = 0.0;
    for (size_t i = 0; i < n; ++i) mean += cents[i];
    mean /= double(n);
    double total = 0.0;
    for (size_t i = 0; i < n; ++i) total += (cents[i] - mean) * (cents[i] - mean);
    fit.residualCents = std::sqrt(total / double(n));
    const double span = times[n - 1] - times[0];
    // Four parameters need more points than that, and a rate needs its two cycles.
    if (n < 8 || span <= 0.0 || total <= 0.0) return fit;

    // Rates the results are too sparse to follow are not looked for: one result per
    // 8192-sample block shows none of 3 Hz or more.
    const double maxHz = std::min(m_params.maxHz, 0.4 * double(n - 1) / span);
    // A coarse grid finds the rate whatever the start; a finer one around it refines it.
    double bestHz = 0.0;
    SineFit best;
    for (double hz = m_params.minHz; hz <= maxHz + 1e-9; hz += 0.05) {
        const SineFit f = FitAt(times, cents, hz);
        if (f.residual < best.residual) best = f, bestHz = hz;
    }
    if (bestHz == 0.0) return fit;
    const double centre = bestHz;
    for (double hz = centre - 0.05; hz <= centre + 0.05 + 1e-9; hz += 0.002) {
        if (hz < m_params.minHz || hz > maxHz) continue;
        const SineFit f = FitAt(times, cents, hz);
        if (f.residual < best.residual) best = f, bestHz = hz;
    }
    const double explained = 1.0 - best.residual / total;
    if (explained < m_params.minExplained || bestHz * span < m_params.minCycles ||
        best.amplitude < m_params.minCents)
        return fit;
    fit.found = true;
    fit.hz = bestHz;
    fit.cents = best.amplitude;
    fit.residualCents = std::sqrt(best.residual / double(n));
    double meanTime = 0.0;
    for (size_t i = 0; i < n; ++i) meanTime += times[i];
    fit.centreCents = best.offset + best.slope * meanTime / double(n);
    return fit;
}
