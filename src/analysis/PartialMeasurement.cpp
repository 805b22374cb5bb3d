#include "analysis/PartialMeasurement.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "analysis/AnalysisState.h"
#include "analysis/Fft.h"
#include "analysis/InharmonicityFit.h"

namespace {

constexpr double kBinHz = double(kSampleRate) / kFftSize;
// Half the Hann window's main lobe in bins of the padded transform: a peak must be the
// highest this far on both sides, which the window's side lobes never are.
constexpr int kLobeBins = 8;
// Each partial is looked for this share of the fundamental on either side of where the
// partials below it say it lies: wide enough for a string's stretch, narrow enough never to
// reach a neighbour, which lies a whole fundamental away.
constexpr double kSearchShare = 0.4;
// A partial sounds when its peak stands this far (power ratio, 20 dB) above the median of
// the spectrum around it, the half fundamental on each side (and at least kFloorMinBins
// bins). Noise makes maxima some 15 dB above that median.
constexpr double kSoundsOverFloor = 100.0;
constexpr int kFloorMinBins = 32;
constexpr int kFloorMaxBins = 2048;
// Peaks 70 dB below the strongest partial are not partials: in clean signals the 16-bit
// rounding repeats with the tone and makes lines of its own there.
constexpr double kRangePower = 1e-7;
// Predicting a partial from the ones below it never assumes a stiffer string than this
// (well above any piano's highest notes), nor one that is less than harmonic.
constexpr double kMostInharmonicity = 0.01;

}  // namespace

struct PartialMeasurement::Work {
    BlockTransform transform;
    std::vector<double> window = std::vector<double>(kBlockSamples);
    std::vector<double> windowed = std::vector<double>(kBlockSamples);
    std::vector<double> re = std::vector<double>(kSpectrumBins);
    std::vector<double> im = std::vector<double>(kSpectrumBins);
    std::vector<double> power = std::vector<double>(kSpectrumBins);
    std::vector<double> scratch = std::vector<double>(2 * kFloorMaxBins + 1);
    double topHz = kSampleRate / 2.0;
    PartialsResult result;

    double Floor(int bin, int half);
    double Refine(int bin) const;
};

PartialMeasurement::PartialMeasurement() : m_work(std::make_unique<Work>()) {
    // Symmetric about the block's middle, so a lone partial's peak lies exactly on its
    // frequency.
    for (int n = 0; n < kBlockSamples; ++n)
        m_work->window[n] = 0.5 - 0.5 * std::cos(2.0 * M_PI * (n + 0.5) / kBlockSamples);
}

PartialMeasurement::~PartialMeasurement() = default;

void PartialMeasurement::SetSourceRate(double hz) {
    m_work->topHz = hz > 0.0 && hz < kSampleRate ? hz / 2.0 : kSampleRate / 2.0;
}

double PartialMeasurement::Work::Floor(int bin, int half) {
    const int from = std::max(0, bin - half), to = std::min(kSpectrumBins - 1, bin + half);
    const auto end = std::copy(power.begin() + from, power.begin() + to + 1, scratch.begin());
    const auto mid = scratch.begin() + (end - scratch.begin()) / 2;
    std::nth_element(scratch.begin(), mid, end);
    return *mid;
}

// The padded transform's bins lie 1.35 Hz apart, a third of a cent at 7 kHz but 35 cents at
// 65 Hz; a parabola through the log power of the peak's three bins comes within a
// hundredth of a bin, and one Newton step on the windowed block's own transform, whose
// power peaks exactly at a lone partial's frequency, goes the rest of the way.
double PartialMeasurement::Work::Refine(int bin) const {
    double offset = 0.0;
    // A neighbour of exactly 0 (a block of digital silence around one line) has no log.
    if (power[bin - 1] > 0.0 && power[bin + 1] > 0.0) {
        const double a = std::log(power[bin - 1]), b = std::log(power[bin]),
                     c = std::log(power[bin + 1]);
        const double bend = a - 2.0 * b + c;
        if (bend < 0.0) offset = std::clamp(0.5 * (a - c) / bend, -0.5, 0.5);
    }
    const double coarse = (bin + offset) * kBinHz;

    const double omega = 2.0 * M_PI * coarse / kSampleRate;
    const double first = -(kBlockSamples - 1) / 2.0;
    std::complex<double> turn = std::polar(1.0, -omega * first);
    const std::complex<double> step = std::polar(1.0, -omega);
    std::complex<double> s0, s1, s2;
    for (int n = 0; n < kBlockSamples; ++n) {
        const double m = first + n;
        const std::complex<double> t = windowed[n] * turn;
        s0 += t;
        s1 += m * t;
        s2 += (m * m) * t;
        turn *= step;
    }
    const double slope = 2.0 * (std::conj(s0) * s1).imag();
    const double curve = 2.0 * (std::norm(s1) - (std::conj(s0) * s2).real());
    if (!(curve < 0.0)) return coarse;
    const double moved = omega - slope / curve;
    // A step beyond the parabola's own bin means another line pulls at the peak: keep the
    // parabola's answer.
    if (std::fabs(moved - omega) * kSampleRate / (2.0 * M_PI) > kBinHz) return coarse;
    return moved * kSampleRate / (2.0 * M_PI);
}

const PartialsResult& PartialMeasurement::Measure(const double* block, double fundamentalHz) {
    Work& w = *m_work;
    PartialsResult& r = w.result;
    r = PartialsResult();
    r.fundamental = fundamentalHz;
    if (!(fundamentalHz > 0.0)) return r;

    for (int n = 0; n < kBlockSamples; ++n) w.windowed[n] = block[n] * w.window[n];
    w.transform.Spectrum(w.windowed.data(), kBlockSamples, w.re.data(), w.im.data());
    for (int k = 0; k < kSpectrumBins; ++k) w.power[k] = w.re[k] * w.re[k] + w.im[k] * w.im[k];

    const double half = kSearchShare * fundamentalHz;
    const int floorHalf =
        std::clamp(int(std::lround(0.5 * fundamentalHz / kBinHz)), kFloorMinBins, kFloorMaxBins);
    std::array<double, kMaxPartials> peak{};
    InharmonicityFit fit;
    int lastHeard = 0;
    for (int k = 1; k <= kMaxPartials; ++k) {
        double expected = k * fundamentalHz;
        double b = 0.0, ideal = 0.0;
        if (fit.Solve(&b, &ideal)) {
            b = std::clamp(b, 0.0, kMostInharmonicity);
            expected = k * ideal * std::sqrt(1.0 + b * k * k);
        } else if (lastHeard > 0) {
            expected = k * r.frequency[lastHeard - 1] / lastHeard;
        }
        const int from = std::max(kLobeBins, int(std::ceil((expected - half) / kBinHz)));
        const int to = std::min(kSpectrumBins - 1 - kLobeBins, int((expected + half) / kBinHz));
        if (to < from) break;
        const int bin = int(std::max_element(w.power.begin() + from, w.power.begin() + to + 1) -
                            w.power.begin());
        const bool highest =
            std::all_of(w.power.begin() + bin - kLobeBins, w.power.begin() + bin + kLobeBins + 1,
                        [&](double p) { return p <= w.power[bin]; });
        if (!highest || !(w.power[bin] > kSoundsOverFloor * w.Floor(bin, floorHalf))) continue;
        const double hz = w.Refine(bin);
        if (hz >= w.topHz) break;
        r.frequency[k - 1] = hz;
        peak[k - 1] = w.power[bin];
        fit.Add(k, hz);
        lastHeard = k;
    }

    const double strongest = *std::max_element(peak.begin(), peak.end());
    fit.Clear();
    for (int k = 1; k <= kMaxPartials; ++k) {
        if (!r.Sounds(k)) continue;
        if (peak[k - 1] < kRangePower * strongest) {
            r.frequency[k - 1] = 0.0;
            continue;
        }
        fit.Add(k, r.frequency[k - 1]);
    }
    r.heard = fit.Count();
    if (r.Sounds(1)) r.fundamental = r.frequency[0];
    for (int k = 1; k <= kMaxPartials; ++k) {
        if (r.Sounds(k))
            r.cents[k - 1] = 1200.0 * std::log2(r.frequency[k - 1] / (k * r.fundamental));
    }
    double ideal = 0.0;
    if (r.heard >= 3) r.hasInharmonicity = fit.Solve(&r.inharmonicity, &ideal);
    return r;
}
