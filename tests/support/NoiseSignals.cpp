/*
 * Makes repeatable test noises of a given length, level and seed. The coloured ones start from
 * unit-level white noise, shape it with recursive filters or by cutting its spectrum, and are
 * scaled to the asked RMS last, so filter gains don't matter. FFTW plans are made and destroyed
 * under the shared planner lock, because only executing them is thread-safe.
 */
#include "support/NoiseSignals.h"

#include <fftw3.h>

#include <cmath>
#include <mutex>
#include <numbers>
#include <random>

#include "analysis/Fft.h"

namespace testsupport {

namespace {

std::vector<double> Scaled(std::vector<double> x, double rms) {
    const double now = Rms(x);
    if (now > 0.0) {
        for (double& v : x) v *= rms / now;
    }
    return x;
}

}  // namespace

double Rms(const std::vector<double>& x) {
    double s = 0.0;
    for (double v : x) s += v * v;
    return x.empty() ? 0.0 : std::sqrt(s / double(x.size()));
}

// The level is that of the distribution, so the measured RMS only comes close to `rms`.
std::vector<double> WhiteNoise(int samples, double rms, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, rms);
    std::vector<double> x(samples);
    for (double& v : x) v = g(rng);
    return x;
}

std::vector<double> PinkNoise(int samples, double rms, unsigned seed) {
    std::vector<double> w = WhiteNoise(samples, 1.0, seed);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (double& v : w) {
        const double white = v;
        b0 = 0.99886 * b0 + white * 0.0555179;
        b1 = 0.99332 * b1 + white * 0.0750759;
        b2 = 0.96900 * b2 + white * 0.1538520;
        b3 = 0.86650 * b3 + white * 0.3104856;
        b4 = 0.55000 * b4 + white * 0.5329522;
        b5 = -0.7616 * b5 - white * 0.0168980;
        v = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362;
        // Set after the output is formed, so this term acts one sample later.
        b6 = white * 0.115926;
    }
    return Scaled(std::move(w), rms);
}

std::vector<double> BrownNoise(int samples, double rms, unsigned seed) {
    std::vector<double> w = WhiteNoise(samples, 1.0, seed);
    double y = 0.0;
    // The 0.999 leak keeps the running sum from wandering off without bound.
    for (double& v : w) v = y = 0.999 * y + v;
    return Scaled(std::move(w), rms);
}

std::vector<double> BrickWallNoise(int samples, double rms, unsigned seed, double lowHz,
                                   double highHz, int rate) {
    std::vector<double> x = WhiteNoise(samples, 1.0, seed);
    const int bins = samples / 2 + 1;
    fftw_complex* spectrum = fftw_alloc_complex(bins);
    fftw_plan forward = nullptr;
    fftw_plan inverse = nullptr;
    {
        // FFTW_ESTIMATE leaves the arrays as they are while planning.
        std::lock_guard lock(FftPlannerLock());
        forward = fftw_plan_dft_r2c_1d(samples, x.data(), spectrum, FFTW_ESTIMATE);
        inverse = fftw_plan_dft_c2r_1d(samples, spectrum, x.data(), FFTW_ESTIMATE);
    }
    fftw_execute(forward);
    for (int k = 0; k < bins; ++k) {
        // At 44100 Hz, 4410 samples put the bins 10 Hz apart; bins exactly on a limit are kept.
        const double hz = double(k) * rate / samples;
        if (hz < lowHz || hz > highHz) spectrum[k][0] = spectrum[k][1] = 0.0;
    }
    // FFTW's inverse is unnormalised and leaves the signal `samples` times too large; the final
    // scaling removes that.
    fftw_execute(inverse);
    {
        std::lock_guard lock(FftPlannerLock());
        fftw_destroy_plan(forward);
        fftw_destroy_plan(inverse);
    }
    fftw_free(spectrum);
    return Scaled(std::move(x), rms);
}

std::vector<double> Breath(int samples, double rms, unsigned seed, int rate) {
    const std::vector<double> w = WhiteNoise(samples, 1.0, seed);
    std::vector<double> y(samples, 0.0);
    for (double fc : {700.0, 1800.0}) {
        const double r = 0.97;
        const double c = 2.0 * r * std::cos(2.0 * std::numbers::pi * fc / rate);
        double y1 = 0.0, y2 = 0.0;
        for (int n = 0; n < samples; ++n) {
            // A two-pole resonance near fc; r below 1 makes it die away.
            const double v = w[n] + c * y1 - r * r * y2;
            y2 = y1;
            y1 = v;
            // The gain swells between 0.2 and 1.0, 0.7 times a second, in step for both
            // resonances.
            y[n] += v * (0.6 + 0.4 * std::sin(2.0 * std::numbers::pi * 0.7 * n / rate));
        }
    }
    return Scaled(std::move(y), rms);
}

}  // namespace testsupport
