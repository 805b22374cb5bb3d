#include "analysis/PitchEstimator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

// The fine scan's candidates, c = -49..49, are evaluated several at a time: each lane of a
// vector is one candidate's phasor, turned by that candidate's step every sample and
// re-seeded every kSeedEvery samples from an exact cosine and sine, so the rounding drift
// stays far below the power differences between neighbouring candidates. A sweep works on
// several vectors at once, so the multipliers have independent rotations to work on while
// each waits for its previous one.
constexpr int kCandidates = 99;
constexpr int kMaxPaddedCandidates = 112;
constexpr int kSeedEvery = 1024;

template <int kLanes>
struct VectorOf;
template <>
struct VectorOf<2> {
    typedef double type __attribute__((vector_size(16)));
};
template <>
struct VectorOf<4> {
    typedef double type __attribute__((vector_size(32)));
};
template <>
struct VectorOf<8> {
    typedef double type __attribute__((vector_size(64)));
};

template <int kLanes, int kVectors>
[[gnu::always_inline]] inline void Sweep(const double* x, const double* w, double* power) {
    using Lanes = typename VectorOf<kLanes>::type;
    constexpr int kCount = kLanes * kVectors;
    // Cosines and sines go through plain arrays into the vectors, one copy per vector.
    double cosines[kCount];
    double sines[kCount];
    Lanes stepCos[kVectors];
    Lanes stepSin[kVectors];
    Lanes re[kVectors];
    Lanes im[kVectors];
    for (int i = 0; i < kCount; ++i) {
        cosines[i] = std::cos(w[i]);
        sines[i] = std::sin(w[i]);
    }
    for (int v = 0; v < kVectors; ++v) {
        std::memcpy(&stepCos[v], cosines + v * kLanes, sizeof(Lanes));
        std::memcpy(&stepSin[v], sines + v * kLanes, sizeof(Lanes));
        re[v] = Lanes{};
        im[v] = Lanes{};
    }
    for (int start = 0; start < kBlockSamples; start += kSeedEvery) {
        for (int i = 0; i < kCount; ++i) {
            cosines[i] = std::cos(w[i] * start);
            sines[i] = std::sin(w[i] * start);
        }
        Lanes c[kVectors];
        Lanes s[kVectors];
        for (int v = 0; v < kVectors; ++v) {
            std::memcpy(&c[v], cosines + v * kLanes, sizeof(Lanes));
            std::memcpy(&s[v], sines + v * kLanes, sizeof(Lanes));
        }
        for (int n = start; n < start + kSeedEvery; ++n) {
            const double xn = x[n];
            // Unrolled, so the sweep's state stays in registers.
#pragma GCC unroll 16
            for (int v = 0; v < kVectors; ++v) {
                re[v] += c[v] * xn;
                im[v] += s[v] * xn;
                const Lanes nc = c[v] * stepCos[v] - s[v] * stepSin[v];
                s[v] = c[v] * stepSin[v] + s[v] * stepCos[v];
                c[v] = nc;
            }
        }
    }
    for (int v = 0; v < kVectors; ++v) {
        const Lanes p = re[v] * re[v] + im[v] * im[v];
        for (int l = 0; l < kLanes; ++l) power[v * kLanes + l] = p[l];
    }
}

// Powers of the windowed block at omega[0..kMaxPaddedCandidates-1], at least the first
// kCandidates of them, by sweeps of kLanes * kVectors candidates.
template <int kLanes, int kVectors>
[[gnu::always_inline]] inline void Powers(const double* x, const double* omega, double* power) {
    constexpr int kPerSweep = kLanes * kVectors;
    static_assert((kCandidates + kPerSweep - 1) / kPerSweep * kPerSweep <= kMaxPaddedCandidates);
    for (int first = 0; first < kCandidates; first += kPerSweep)
        Sweep<kLanes, kVectors>(x, omega + first, power + first);
}

using PowersFunction = void (*)(const double*, const double*, double*);

void PowersPlain(const double* x, const double* omega, double* power) {
    Powers<2, 3>(x, omega, power);
}

#if defined(__x86_64__) && defined(__GNUC__)
// Eight candidates a vector where the processor has 512-bit vectors: 104 in two sweeps.
__attribute__((target("avx512f,avx512vl,avx2,fma"))) void PowersWide(const double* x,
                                                                     const double* omega,
                                                                     double* power) {
    Sweep<8, 7>(x, omega, power);
    Sweep<8, 6>(x, omega + 56, power + 56);
}

__attribute__((target("avx2,fma"))) void PowersAvx2(const double* x, const double* omega,
                                                    double* power) {
    Powers<4, 5>(x, omega, power);
}
#endif

PowersFunction KernelFunction(FineScanKernel kernel) {
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    const bool wide =
        avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
    switch (kernel) {
        case FineScanKernel::Best:
            return wide ? PowersWide : avx2 ? PowersAvx2 : PowersPlain;
        case FineScanKernel::Wide:
            return wide ? PowersWide : nullptr;
        case FineScanKernel::Avx2:
            return avx2 ? PowersAvx2 : nullptr;
        case FineScanKernel::Plain:
            return PowersPlain;
    }
    return nullptr;
#else
    return kernel == FineScanKernel::Best || kernel == FineScanKernel::Plain ? PowersPlain
                                                                             : nullptr;
#endif
}

double Scan(const double* windowedBlock, double f0, PowersFunction powersAt) {
    double freq[kMaxPaddedCandidates];
    double omega[kMaxPaddedCandidates];
    for (int i = 0; i < kMaxPaddedCandidates; ++i) {
        // Candidates past c = +49 only fill the last sweep; they are never chosen.
        const int c = std::min(i, kCandidates - 1) - 49;
        freq[i] = std::pow(2.0, c / 1200.0) * f0;
        omega[i] = freq[i] * 2.0 * kPi / double(kSampleRate);
    }
    double power[kMaxPaddedCandidates];
    powersAt(windowedBlock, omega, power);
    double bestF = f0;
    double bestP = 0.0;
    for (int i = 0; i < kCandidates; ++i) {
        if (power[i] > bestP) {
            bestP = power[i];
            bestF = freq[i];
        }
    }
    return bestF;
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
    static const PowersFunction best = KernelFunction(FineScanKernel::Best);
    return Scan(windowedBlock, f0, best);
}

bool FineScanKernelAvailable(FineScanKernel kernel) { return KernelFunction(kernel) != nullptr; }

double FineScanWith(FineScanKernel kernel, const double* windowedBlock, double f0) {
    const PowersFunction powersAt = KernelFunction(kernel);
    return powersAt ? Scan(windowedBlock, f0, powersAt) : f0;
}

namespace {

// The comb decision. A hypothesis h > 1 that beats the margin becomes the answer only if
// admits(h) agrees; either way its score is the bar the next one must beat, so the scores
// are compared exactly as without the check.
template <typename Admits>
HarmonicGuess ChooseHarmonic(const double* spectrum, int k, Admits admits) {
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
            if (h == 1 || admits(h)) chosen = h;
        }
    }
    const int fundamental = ((k / chosen) * kSampleRate) / kFftSize;
    return {chosen, double(fundamental)};
}

// A lone partial fills the combs of h = 2..4 with the unwindowed block's leakage, which falls
// off only as 1/distance; for a low peak their positions k/h, 2k/h ... lie so close to it that
// the leakage alone can beat the margin. So h > 1 must show a partial of its own: at one of
// m * f / h with m = 1..6 not a multiple of h (the peak's multiples are in every comb).
// That is judged on the half-sine-windowed block, whose side lobes fall off as 1/distance^2:
// a sine's leakage there stays below 1 % of its peak at every such position from A2 up,
// while tones that really are a higher harmonic show 4 % and more there.
constexpr double kOwnPartialAmplitude = 0.03;  // of the peak's amplitude

// False when the block holds the peak but nothing at h's own positions; a block without
// the peak gives no evidence either way, and the comb decides.
bool HasOwnPartial(const double* windowedBlock, double fFine, int h) {
    // One sweep of six frequencies: the peak and up to five own positions (h = 4: m = 1, 2,
    // 3, 5, 6); lanes left over repeat the peak.
    constexpr int kLanes = 6;
    const double toOmega = 2.0 * kPi / double(kSampleRate);
    double omega[kLanes];
    int count = 0;
    omega[count++] = fFine * toOmega;
    for (int m = 1; m <= 6; ++m) {
        if (m % h != 0) omega[count++] = m * fFine / h * toOmega;
    }
    for (int i = count; i < kLanes; ++i) omega[i] = omega[0];
    double power[kLanes];
    Sweep<2, 3>(windowedBlock, omega, power);
    const double floor = kOwnPartialAmplitude * kOwnPartialAmplitude * power[0];
    for (int i = 1; i < count; ++i) {
        if (power[i] >= floor) return true;
    }
    return false;
}

}  // namespace

HarmonicGuess IdentifyHarmonic(const double* spectrum, int k) {
    return ChooseHarmonic(spectrum, k, [](int) { return true; });
}

double EstimatePitch(const PitchInput& input, double* cents) {
    const NoteTable& table = *input.table;
    const int lo = static_cast<int>(table[24].frequency * kFftSize / kSampleRate);
    const int hi = static_cast<int>(table[87].frequency * kFftSize / kSampleRate);
    const int k = FindPeak(input.spectrum, lo, hi);
    const double fPeak = double(k) * kSampleRate / kFftSize;
    const double refPeak = table.Frequency(NearestNote(fPeak, table.freqA4));
    const double fFine = FineScan(input.windowedBlock, fPeak);
    const HarmonicGuess guess = ChooseHarmonic(
        input.spectrum, k, [&](int h) { return HasOwnPartial(input.windowedBlock, fFine, h); });
    const int fundamentalNote = NearestNote(guess.fundamental, table.freqA4);
    // A third harmonic is measured against a pure twelfth above the fundamental's note.
    const double ref = guess.harmonic == 3 ? 3.0 * table.Frequency(fundamentalNote) : refPeak;
    *cents = Cents(fFine, ref);
    return table.Frequency(fundamentalNote) * std::pow(2.0, *cents / 1200.0);
}
