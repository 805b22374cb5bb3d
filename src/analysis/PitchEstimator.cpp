#include "analysis/PitchEstimator.h"

#include <algorithm>
#include <cmath>

#include "analysis/AnalysisState.h"

namespace {

const double kPi = 4.0 * std::atan(1.0);

struct Window {
    double w[kBlockSamples];
    Window() {
        for (int n = 0; n < kBlockSamples; ++n) w[n] = std::sin(kPi * n / double(kBlockSamples));
    }
};

const Window& FineWindow() {
    static const Window window;
    return window;
}

// Power of the windowed block at one frequency. The phasor advances by rotation in sixteen
// independent lanes, re-seeded every kSeedEvery samples from one exact cosine and sine
// turned by the lanes' fixed offsets, so the rounding drift stays far below the power
// differences between neighbouring candidates. Sixteen lanes keep the multipliers busy
// while each rotation waits for the one before it.
double PowerAt(const double* x, double omega) {
    constexpr int kLanes = 16;
    constexpr int kSeedEvery = 1024;
    double laneCos[kLanes];
    double laneSin[kLanes];
    for (int l = 0; l < kLanes; ++l) {
        laneCos[l] = std::cos(omega * l);
        laneSin[l] = std::sin(omega * l);
    }
    const double stepCos = std::cos(omega * kLanes);
    const double stepSin = std::sin(omega * kLanes);
    double re[kLanes] = {};
    double im[kLanes] = {};
    for (int start = 0; start < kBlockSamples; start += kSeedEvery) {
        const double seedCos = std::cos(omega * start);
        const double seedSin = std::sin(omega * start);
        double c[kLanes];
        double s[kLanes];
        for (int l = 0; l < kLanes; ++l) {
            c[l] = seedCos * laneCos[l] - seedSin * laneSin[l];
            s[l] = seedSin * laneCos[l] + seedCos * laneSin[l];
        }
        for (int n = start; n < start + kSeedEvery; n += kLanes) {
            for (int l = 0; l < kLanes; ++l) {
                re[l] += c[l] * x[n + l];
                im[l] += s[l] * x[n + l];
                const double nc = c[l] * stepCos - s[l] * stepSin;
                s[l] = c[l] * stepSin + s[l] * stepCos;
                c[l] = nc;
            }
        }
    }
    double sumRe = 0.0;
    double sumIm = 0.0;
    for (int l = 0; l < kLanes; ++l) {
        sumRe += re[l];
        sumIm += im[l];
    }
    return sumRe * sumRe + sumIm * sumIm;
}

}  // namespace

void ApplyFineScanWindow(const double* block, double* windowed) {
    const Window& window = FineWindow();
    for (int n = 0; n < kBlockSamples; ++n) windowed[n] = block[n] * window.w[n];
}

int FindPeak(const double* spectrum, int lo, int hi) {
    int best = lo;
    for (int i = lo; i <= hi; ++i) {
        if (spectrum[i] > spectrum[best]) best = i;
    }
    return best;
}

double FineScan(const double* windowedBlock, double f0) {
    double bestF = f0;
    double bestP = 0.0;
    for (int c = -49; c <= 49; ++c) {
        const double f = std::pow(2.0, c / 1200.0) * f0;
        const double omega = f * 2.0 * kPi / double(kSampleRate);
        const double p = PowerAt(windowedBlock, omega);
        if (p > bestP) {
            bestP = p;
            bestF = f;
        }
    }
    return bestF;
}

HarmonicGuess IdentifyHarmonic(const double* spectrum, int k) {
    // Each comb covers bins p-2..p+2 around the six positions (m * k) / h. Summing just
    // those bins in ascending order equals the full template product: the other terms
    // are +0.0 and do not change a sum of non-negative magnitudes.
    double best = 0.0;
    int chosen = 1;
    for (int h = 1; h <= 4; ++h) {
        double score = 0.0;
        int next = 0;  // first bin not yet summed; positions never decrease with m
        for (int m = 1; m <= 6; ++m) {
            const int p = (m * k) / h;
            const int from = std::max({p - 2, next, 0});
            const int to = std::min(p + 2, kSpectrumBins - 1);
            for (int j = from; j <= to; ++j) score += spectrum[j];
            next = std::max(next, to + 1);
        }
        if (score > 1.05 * best) {
            best = score;
            chosen = h;
        }
    }
    const int fundamental = ((k / chosen) * kSampleRate) / kFftSize;
    return {chosen, double(fundamental)};
}

double EstimatePitch(const PitchInput& input, double* cents) {
    const NoteTable& table = *input.table;
    const int lo = static_cast<int>(table[24].frequency * kFftSize / kSampleRate);
    const int hi = static_cast<int>(table[87].frequency * kFftSize / kSampleRate);
    const int k = FindPeak(input.spectrum, lo, hi);
    const double fPeak = double(k) * kSampleRate / kFftSize;
    const double refPeak = table.Frequency(NearestNote(fPeak, table.freqA4));
    const double fFine = FineScan(input.windowedBlock, fPeak);
    const HarmonicGuess guess = IdentifyHarmonic(input.spectrum, k);
    const int fundamentalNote = NearestNote(guess.fundamental, table.freqA4);
    // A third harmonic is measured against a pure twelfth above the fundamental's note.
    const double ref = guess.harmonic == 3 ? 3.0 * table.Frequency(fundamentalNote) : refPeak;
    *cents = Cents(fFine, ref);
    return table.Frequency(fundamentalNote) * std::pow(2.0, *cents / 1200.0);
}
