#include "analysis/PreciseDetector.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <numbers>

#include "analysis/AnalysisState.h"
#include "analysis/Fft.h"

namespace {

constexpr int kN = kBlockSamples;  // the block is transformed as it is, without padding
constexpr int kBins = kN / 2 + 1;
constexpr double kBinHz = double(kSampleRate) / kN;

constexpr double kA0 = 27.5;
constexpr double kC8 = 4186.009;
// Fundamentals are searched beyond the notes named, so that a tone outside is found there
// and refused rather than named by a partial's subharmonic inside: down to a minor third
// below the lowest note, and up to an octave above the highest (a tone higher still has its
// octave below outside the range too).
const double kSearchBelow = std::exp2(-3.0 / 12.0);
constexpr double kSearchAbove = 2.0;
constexpr double kTopHz = 16000.0;  // partials above this are left out (lossy files cut there)
constexpr int kLowBin = 4;          // below ~21 Hz only hum, rumble and the window's DC lobe
const int kTopBin = int(kTopHz / kBinHz);
// However low a rate it is told, the detector still looks this high (files start at 1000 Hz).
constexpr double kMinTopHz = 100.0;

// A block quieter than this is no note: a quiet room, dither, faint mains hum. A quiet
// played note (-48 dBFS RMS) still passes with room to spare.
constexpr double kGateDb = -60.0;
// A spectral peak counts when it stands this far above the local floor (the 25th percentile
// of its band). Noise periodogram maxima reach about 17 dB above that floor, so a partial
// needs more; a note needs one partial clearly above anything noise makes, but no more: a
// plucked note fading in a reverberant room keeps its partials only some 25 dB up.
constexpr double kPeakDb = 21.0;
constexpr double kNoteDb = 25.0;
constexpr double kFloorQuantile = 0.25;
// Peaks this far below the strongest are left out: in clean signals the floor is the 16-bit
// rounding, whose error repeats with the tone and so makes lines of its own.
constexpr double kRangeDb = 80.0;

// Of the candidates that explain about as much of the peak energy as the best one, the
// highest frequency wins: a subharmonic explains every partial too, so it must not win
// on a few stray peaks; the true fundamental loses only the share of its odd partials.
constexpr double kExplainSlack = 0.035;
// Only peaks within this range of the strongest count towards the explained share: the many
// weak peaks of noise, reverberation and bow or hammer sounds would otherwise tip the choice
// towards low subharmonics, whose dense harmonic windows catch them by chance.
constexpr double kExplainRangeDb = 30.0;
constexpr double kMinExplained = 0.5;
// How much of the share a comb explains is discounted by the share of the spectrum it covers.
constexpr double kChanceWeight = 0.25;
constexpr double kHoldSlack = 0.12;
constexpr double kHoldOddShare = 0.01;
// A held note may be followed up to this harmonic: a fading pluck can leave its 3rd or 4th
// partial as the loudest line while the fundamental dies away.
constexpr int kHoldHarmonics = 6;
// A block at least this much quieter than the last one is the same note fading, not a new
// note (a note that starts or is played on makes the level rise or stay).
constexpr double kFadeDb = 3.0;

constexpr int kMaxPeaks = 128;
constexpr int kSourcePeaks = 10;  // the strongest peaks propose fundamentals
constexpr int kMaxDivisor = 12;
constexpr int kMaxHarmonic = 64;
constexpr int kMaxBands = 64;
constexpr int kRefineHarmonics = 6;
constexpr int kOwnHarmonics = 8;
// Two notes a fifth, fourth or sixth apart (two strings bowed or plucked together, a rank a
// fifth above on an organ) make one comb at their common subharmonic. When all but this
// share of that comb's energy lies on the two notes' own series, and each series has at
// least kChordOwn of it to itself (an organ's fifth rank may add a single weak partial), the
// block holds the two notes and names the stronger.
constexpr double kChordRest = 0.02;
constexpr double kChordOwn = 0.05;
// A note's partial stands out on both sides too: beside it, past its main lobe, the spectrum
// on each side lies kSideDb under it (as far as any peak must stand above the floor). Noise
// cut off sharply (a brick-wall band) leaves a floor that falls away at the edge, where the
// maxima of the noise then stand high above it; on the band's side they stand no higher than
// noise does. Each side reaches an eighth of the frequency or 16 bins, so that a partial
// smeared by vibrato (whose top lies at one end of the smear) has more floor than smear on
// each side.
constexpr double kSideDb = kPeakDb;
constexpr int kSideGap = 3;
constexpr int kSideBins = 16;
constexpr double kSideShare = 0.125;

struct Peak {
    double freq;   // Hz, reassigned
    double amp;    // magnitude at the top bin
    double snrDb;  // above the local floor
    bool hum;      // at a mains frequency beside a louder line: not part of the explained energy
    int bin;       // the top bin
};

struct Candidate {
    double f;
    double explained;
};

bool WithinOfMains(double hz, double distance) {
    for (int k = 1; k <= 3; ++k) {
        if (std::fabs(hz - 50.0 * k) < distance || std::fabs(hz - 60.0 * k) < distance) return true;
    }
    return false;
}

// Half the width of the window in which harmonic h of f is looked for: narrow for the low
// harmonics, wider higher up where vibrato and stiffness move partials more.
double HarmonicTolerance(double f, int h) {
    return std::clamp(0.012 * h, 0.04, 0.12) * f + 0.5 * kBinHz;
}

// RMS level of a block in dBFS, -120 for digital silence.
double BlockLevelDb(const double* block) {
    double sum = 0.0;
    for (int n = 0; n < kN; ++n) sum += block[n] * block[n];
    const double rms = std::sqrt(sum / kN);
    return rms > 0.0 ? std::max(-120.0, 20.0 * std::log10(rms / 32768.0)) : -120.0;
}

bool IsMainsHum(double hz) { return WithinOfMains(hz, 0.6); }
bool NearMainsHum(double hz) { return WithinOfMains(hz, 4.0 * kBinHz); }

}  // namespace

struct PreciseDetector::Work {
    double* input = nullptr;
    fftw_complex* spectrum = nullptr;
    fftw_plan plan = nullptr;

    std::array<double, kBins> hannRe{};
    std::array<double, kBins> hannIm{};
    std::array<double, kBins> power{};
    std::array<double, kBins> scratch{};
    std::array<double, kBins> floor{};

    int bandCount = 0;
    std::array<int, kMaxBands + 1> bandEdge{};

    std::array<Peak, kMaxPeaks> peaks{};
    int peakCount = 0;
    double explainTotal = 0.0;
    double explainLeast = 0.0;  // amplitude below which a peak neither counts nor explains

    std::array<Candidate, kSourcePeaks * kMaxDivisor> candidates{};
    std::array<int, kMaxHarmonic + 1> matchedPeak{};
    // The peak amplitude the last Explain with matches found on each harmonic.
    mutable std::array<double, kMaxHarmonic + 1> harmonicAmp{};

    double lowestNamed = kA0 * std::exp2(-50.0 / 1200.0);
    double highestNamed = kC8 * std::exp2(50.0 / 1200.0);
    double minF0 = std::max(lowestNamed * kSearchBelow, double(kLowBin) * kBinHz);
    double maxF0 = highestNamed * kSearchAbove;
    // Partials above this are left out: the top of the audio band, or half the rate of a
    // source at a lower rate, above which its conversion to 44100 Hz leaves only images.
    double topHz = kTopHz;
    int topBin = kTopBin;

    bool lastHadNote = false;
    double lastFrequency = 0.0;
    double lastLevelDb = -120.0;
    // Blocks that named the last note (within a quarter tone), in a row but for single
    // blocks without a note between them (a pluck's block that its attack spoils).
    int lastRun = 0;
    int blocksWithoutNote = 0;

    PreciseResult NoNote(const PreciseResult& result) {
        lastHadNote = false;
        ++blocksWithoutNote;
        return result;
    }

    void Transform(const double* block);
    void FindFloor();
    void FindPeaks();
    double ReassignedFrequency(int k) const;
    // The share of the peak energy on harmonics of f; `ownShare` receives the share on
    // those harmonics of f that are not multiples of `over` (the ones only f explains).
    // `held`: f is a note already heard, which may fade to any of its first partials.
    double Explain(double f, std::array<int, kMaxHarmonic + 1>* matches, double* ownShare = nullptr,
                   int over = 2, bool held = false) const;
    // Whether f has a partial among its first kOwnHarmonics harmonics that are not
    // multiples of m (those that f / m's comb has and m f's lacks).
    bool HasOwnLowPartial(double f, int m);
    // The stronger of two notes whose common subharmonic f is, or f itself.
    double SplitTwoNotes(double f);
    // The mean share of the spectrum up to `span` Hz that the harmonic windows of f cover.
    double Coverage(double f, double span) const;
    double Refine(double f);
    // How far (dB) peak i stands above the louder of the two sides beside it.
    double SideContrastDb(int i);
};

PreciseDetector::PreciseDetector() : m_work(std::make_unique<Work>()) {
    Work& w = *m_work;
    w.input = fftw_alloc_real(kN);
    w.spectrum = fftw_alloc_complex(kBins);
    {
        std::lock_guard lock(FftPlannerLock());
        w.plan = fftw_plan_dft_r2c_1d(kN, w.input, w.spectrum, FFTW_ESTIMATE);
    }
    // Floor bands: at least 16 bins (enough for a percentile), a sixth of an octave higher up.
    int start = kLowBin - 2;
    w.bandCount = 0;
    while (start < kTopBin + 2 && w.bandCount < kMaxBands) {
        w.bandEdge[w.bandCount++] = start;
        start += std::max(16, int(start * (std::exp2(1.0 / 6.0) - 1.0)));
    }
    w.bandEdge[w.bandCount] = std::min(start, kBins - 2);
}

PreciseDetector::~PreciseDetector() {
    Work& w = *m_work;
    {
        std::lock_guard lock(FftPlannerLock());
        fftw_destroy_plan(w.plan);
    }
    fftw_free(w.spectrum);
    fftw_free(w.input);
}

void PreciseDetector::Reset() {
    m_work->lastHadNote = false;
    m_work->lastFrequency = 0.0;
    m_work->lastLevelDb = -120.0;
    m_work->lastRun = 0;
    m_work->blocksWithoutNote = 0;
}

void PreciseDetector::SetRange(double lowestHz, double highestHz) {
    if (!(lowestHz > 0.0) || !(highestHz > lowestHz) || !std::isfinite(highestHz)) return;
    Work& w = *m_work;
    w.lowestNamed = lowestHz * std::exp2(-50.0 / 1200.0);
    w.highestNamed = highestHz * std::exp2(50.0 / 1200.0);
    w.minF0 = std::max(w.lowestNamed * kSearchBelow, double(kLowBin) * kBinHz);
    w.maxF0 = w.highestNamed * kSearchAbove;
}

void PreciseDetector::SetSourceRate(double hz) {
    Work& w = *m_work;
    w.topHz = hz > 0.0 && std::isfinite(hz) ? std::clamp(0.5 * hz, kMinTopHz, kTopHz) : kTopHz;
    w.topBin = int(w.topHz / kBinHz);
}

// The Hann-windowed spectrum and its time-derivative window's spectrum both follow from
// the plain transform by three-tap sums, so one transform gives the peaks and, through
// reassignment, each peak's frequency far inside its bin.
void PreciseDetector::Work::Transform(const double* block) {
    std::copy(block, block + kN, input);
    fftw_execute(plan);
    const fftw_complex* x = spectrum;
    hannRe[0] = hannIm[0] = power[0] = 0.0;
    for (int k = 1; k < kBins - 1; ++k) {
        const double re = 0.5 * x[k][0] - 0.25 * (x[k - 1][0] + x[k + 1][0]);
        const double im = 0.5 * x[k][1] - 0.25 * (x[k - 1][1] + x[k + 1][1]);
        hannRe[k] = re;
        hannIm[k] = im;
        power[k] = re * re + im * im;
    }
    hannRe[kBins - 1] = hannIm[kBins - 1] = power[kBins - 1] = 0.0;
}

double PreciseDetector::Work::ReassignedFrequency(int k) const {
    const fftw_complex* x = spectrum;
    // Derivative window (pi/N) sin(2 pi n/N): its spectrum is (X[k-1] - X[k+1]) / 2i * pi/N.
    const double dre = 0.5 * (x[k - 1][1] - x[k + 1][1]);
    const double dim = -0.5 * (x[k - 1][0] - x[k + 1][0]);
    const double hre = hannRe[k];
    const double him = hannIm[k];
    const double den = hre * hre + him * him;
    if (den <= 0.0) return k * kBinHz;
    // Im(Xd / Xh) in bins: the offset of the partial from bin k.
    const double ratioIm = (dim * hre - dre * him) / den;
    const double offsetBins = -ratioIm * (std::numbers::pi / kN) * kN / (2.0 * std::numbers::pi);
    return (k + offsetBins) * kBinHz;
}

void PreciseDetector::Work::FindFloor() {
    // Band quantiles, placed at band centres and joined by straight lines.
    std::array<double, kMaxBands> level{};
    std::array<double, kMaxBands> centre{};
    for (int b = 0; b < bandCount; ++b) {
        const int lo = bandEdge[b];
        const int hi = bandEdge[b + 1];
        const int n = hi - lo;
        std::copy(power.begin() + lo, power.begin() + hi, scratch.begin());
        const int q = int(kFloorQuantile * n);
        std::nth_element(scratch.begin(), scratch.begin() + q, scratch.begin() + n);
        level[b] = scratch[q];
        centre[b] = 0.5 * (lo + hi);
    }
    // A band cannot lie above both its neighbours: one partial that fills its band (a wide
    // vibrato smears a low partial over every bin of it) would raise the floor under itself
    // and vanish. A slope or an edge of the noise keeps its levels.
    const std::array<double, kMaxBands> own = level;
    for (int b = 1; b + 1 < bandCount; ++b) {
        level[b] = std::min(own[b], std::max(own[b - 1], own[b + 1]));
    }
    int b = 0;
    for (int k = bandEdge[0]; k < bandEdge[bandCount]; ++k) {
        while (b + 1 < bandCount && k > centre[b + 1]) ++b;
        if (bandCount == 1 || k <= centre[0]) {
            floor[k] = level[0];
        } else if (b + 1 >= bandCount) {
            floor[k] = level[bandCount - 1];
        } else {
            const double t = (k - centre[b]) / (centre[b + 1] - centre[b]);
            floor[k] = level[b] + t * (level[b + 1] - level[b]);
        }
    }
}

void PreciseDetector::Work::FindPeaks() {
    peakCount = 0;
    explainTotal = 0.0;
    const double factor = std::pow(10.0, kPeakDb / 10.0);
    double top = 0.0;
    for (int k = kLowBin; k <= topBin; ++k) top = std::max(top, power[k]);
    const double least = top * std::pow(10.0, -kRangeDb / 10.0);
    double weakest = 0.0;
    int weakestIndex = -1;
    for (int k = kLowBin; k <= topBin; ++k) {
        const double p = power[k];
        if (!(p > power[k - 1] && p >= power[k + 1])) continue;
        const double fl = std::max(floor[k], 1e-30);
        if (p < fl * factor || p < least) continue;
        Peak peak{ReassignedFrequency(k), std::sqrt(p), 10.0 * std::log10(p / fl), false, k};
        if (peak.freq > topHz) break;
        peak.hum = IsMainsHum(peak.freq);
        if (peakCount < kMaxPeaks) {
            peaks[peakCount++] = peak;
        } else {
            // Full: replace the weakest one (rare; only very rich spectra get here).
            if (weakestIndex < 0 || peaks[weakestIndex].amp != weakest) {
                weakestIndex = 0;
                for (int i = 1; i < peakCount; ++i) {
                    if (peaks[i].amp < peaks[weakestIndex].amp) weakestIndex = i;
                }
                weakest = peaks[weakestIndex].amp;
            }
            if (peak.amp > weakest) {
                for (int i = weakestIndex; i + 1 < peakCount; ++i) peaks[i] = peaks[i + 1];
                peaks[peakCount - 1] = peak;
                weakestIndex = -1;
            }
        }
    }
    // Reassignment can pull two maxima of one partial past each other; keep them in order.
    for (int i = 1; i < peakCount; ++i) {
        for (int j = i; j > 0 && peaks[j - 1].freq > peaks[j].freq; --j)
            std::swap(peaks[j - 1], peaks[j]);
    }
    // A line at a mains frequency is hum only beside something louder: the block's strongest
    // line never is, so a tone that sits on 100, 120, 150 or 180 Hz counts.
    double loudest = 0.0;
    for (int i = 0; i < peakCount; ++i) loudest = std::max(loudest, peaks[i].amp);
    for (int i = 0; i < peakCount; ++i) peaks[i].hum = peaks[i].hum && peaks[i].amp < loudest;
    explainLeast = std::sqrt(top) * std::pow(10.0, -kExplainRangeDb / 20.0);
    for (int i = 0; i < peakCount; ++i) {
        if (!peaks[i].hum && peaks[i].amp >= explainLeast) explainTotal += peaks[i].amp;
    }
}

double PreciseDetector::Work::SideContrastDb(int i) {
    const int k = peaks[i].bin;
    double side = 0.0;
    const int width = std::max(kSideBins, int(kSideShare * k));
    for (int direction : {-1, 1}) {
        int n = 0;
        for (int d = kSideGap; d < kSideGap + width; ++d) {
            const int j = k + direction * d;
            if (j < 1 || j >= kBins - 1) break;
            scratch[n++] = power[j];
        }
        if (n == 0) continue;
        const int q = int(kFloorQuantile * n);
        std::nth_element(scratch.begin(), scratch.begin() + q, scratch.begin() + n);
        side = std::max(side, scratch[q]);
    }
    const double p = peaks[i].amp * peaks[i].amp;
    return 10.0 * std::log10(p / std::max(side, 1e-30));
}

// The share of the peak energy that lies on harmonics of f. The expected place of each
// harmonic follows the stretch of the partials matched so far (stiff strings run sharp).
double PreciseDetector::Work::Explain(double f, std::array<int, kMaxHarmonic + 1>* matches,
                                      double* ownShare, int over, bool held) const {
    if (explainTotal <= 0.0) return 0.0;
    double matched = 0.0;
    double own = 0.0;
    double stretch = 1.0;
    bool fundamentalMatched = false;
    int lowMatched = 0;         // of harmonics 2..4
    bool firstMatched = false;  // any of harmonics 1..kRefineHarmonics
    if (matches) harmonicAmp.fill(0.0);
    int j = 0;
    for (int h = 1; h <= kMaxHarmonic; ++h) {
        // Narrow for the low harmonics, wider higher up where vibrato and stiffness move
        // partials more (the stretch follows the latter).
        const double tolerance = HarmonicTolerance(f, h);
        const double expected = h * f * stretch;
        if (expected - tolerance > topHz) break;
        if (matches) (*matches)[h] = -1;
        // Every peak in the window counts: a partial that moves (vibrato) splits into several.
        while (j < peakCount && peaks[j].freq < expected - tolerance) ++j;
        int best = -1;
        for (int i = j; i < peakCount && peaks[i].freq <= expected + tolerance; ++i) {
            if (peaks[i].hum || peaks[i].amp < explainLeast) continue;
            matched += peaks[i].amp;
            if (h % over) own += peaks[i].amp;
            if (matches) harmonicAmp[h] += peaks[i].amp;
            if (best < 0 || peaks[i].amp > peaks[best].amp) best = i;
        }
        if (best >= 0) {
            stretch = peaks[best].freq / (h * f);
            if (matches) (*matches)[h] = best;
            if (h == 1) fundamentalMatched = true;
            if (h <= kRefineHarmonics) firstMatched = true;
            if (h >= 2 && h <= 4) ++lowMatched;
        }
    }
    if (ownShare) *ownShare = own / explainTotal;
    // A fundamental that does not sound itself needs two of its next three harmonics, or it
    // explains only by chance: far below the tone its dense comb catches stretched or stray
    // partials anywhere (a pluck's first block, with the thump and the last note's ringing).
    // A note already heard needs one of its first partials only.
    const bool sounds = held ? firstMatched : fundamentalMatched || lowMatched >= 2;
    return sounds ? matched / explainTotal : 0.0;
}

bool PreciseDetector::Work::HasOwnLowPartial(double f, int m) {
    Explain(f, &matchedPeak);
    for (int h = 1; h <= kOwnHarmonics; ++h) {
        if (h % m != 0 && matchedPeak[h] >= 0) return true;
    }
    return false;
}

double PreciseDetector::Work::SplitTwoNotes(double f) {
    Explain(f, &matchedPeak);
    double total = 0.0;
    for (double a : harmonicAmp) total += a;
    if (total <= 0.0) return f;
    static constexpr std::array<std::array<int, 2>, 5> kPairs{
        {{2, 3}, {3, 4}, {2, 5}, {3, 5}, {4, 5}}};
    double chosen = f;
    double leastRest = kChordRest * total;
    for (const auto& [a, b] : kPairs) {
        // Below both notes the common subharmonic is silent: a single note with weak low
        // partials (a bassoon, whose formant lifts its 3rd and 4th) still sounds there.
        bool silentBelow = true;
        for (int h = 1; h < std::min(a, b); ++h) silentBelow = silentBelow && harmonicAmp[h] == 0.0;
        if (!silentBelow) continue;
        double onA = 0.0;
        double onB = 0.0;
        double rest = 0.0;
        for (int h = 1; h <= kMaxHarmonic; ++h) {
            if (h % a == 0 && h % b == 0) continue;
            (h % a == 0 ? onA : h % b == 0 ? onB : rest) += harmonicAmp[h];
        }
        if (rest <= leastRest && std::min(onA, onB) >= kChordOwn * total) {
            leastRest = rest;
            chosen = (onA >= onB ? a : b) * f;
        }
    }
    return chosen <= highestNamed ? chosen : f;
}

double PreciseDetector::Work::Coverage(double f, double span) const {
    double sum = 0.0;
    int count = 0;
    for (int h = 1; h <= kMaxHarmonic && (h == 1 || h * f <= span); ++h) {
        sum += std::min(1.0, 2.0 * HarmonicTolerance(f, h) / f);
        ++count;
    }
    return sum / count;
}

PreciseResult PreciseDetector::Detect(const double* block) {
    Work& w = *m_work;
    PreciseResult result;
    result.levelDb = BlockLevelDb(block);
    if (result.levelDb < kGateDb) {
        return w.NoNote(result);
    }
    w.Transform(block);
    w.FindFloor();
    w.FindPeaks();

    // Candidates: each strong peak taken as harmonic 1..12.
    std::array<int, kSourcePeaks> sources{};
    int sourceCount = 0;
    for (int i = 0; i < w.peakCount; ++i) {
        if (w.peaks[i].hum) continue;
        if (sourceCount < kSourcePeaks) {
            sources[sourceCount++] = i;
        } else {
            int weakest = 0;
            for (int s = 1; s < sourceCount; ++s) {
                if (w.peaks[sources[s]].amp < w.peaks[sources[weakest]].amp) weakest = s;
            }
            if (w.peaks[i].amp > w.peaks[sources[weakest]].amp) sources[weakest] = i;
        }
    }
    // The partials that count reach up to here; a comb is judged over that span.
    double span = 0.0;
    for (int i = 0; i < w.peakCount; ++i) {
        if (!w.peaks[i].hum && w.peaks[i].amp >= w.explainLeast) span = w.peaks[i].freq;
    }
    int candidateCount = 0;
    double bestExplained = 0.0;
    double bestScore = -1.0;
    for (int s = 0; s < sourceCount; ++s) {
        for (int d = 1; d <= kMaxDivisor; ++d) {
            const double f = w.peaks[sources[s]].freq / d;
            if (f < w.minF0) break;
            if (f > w.maxF0) continue;
            const double e = w.Explain(f, nullptr);
            // A low fundamental's dense comb catches stray partials (another string ringing,
            // a body resonance) by chance, in proportion to how much of the span it covers.
            const double score = e - kChanceWeight * w.Coverage(f, span);
            w.candidates[candidateCount++] = {f, score};
            bestExplained = std::max(bestExplained, e);
            bestScore = std::max(bestScore, score);
        }
    }
    if (candidateCount == 0 || bestExplained < kMinExplained) {
        return w.NoNote(result);
    }
    double chosen = 0.0;
    for (int c = 0; c < candidateCount; ++c) {
        if (w.candidates[c].explained >= bestScore - kExplainSlack) {
            chosen = std::max(chosen, w.candidates[c].f);
        }
    }
    // A subharmonic must show itself low down: if none of the chosen frequency's first
    // harmonics that its octave (or twelfth) above lacks has a partial, it won only on
    // stray or stretched high partials (a piano's low strings, a body resonance) that its
    // denser comb catches, and the note is the octave (twelfth) above.
    for (bool moved = true; moved;) {
        moved = false;
        for (int m = 2; m <= 3 && !moved; ++m) {
            const double up = m * chosen;
            if (up > w.maxF0 || w.HasOwnLowPartial(chosen, m)) continue;
            if (w.Explain(up, nullptr) >= kMinExplained) {
                chosen = up;
                moved = true;
            }
        }
    }
    // A note that goes on is not taken for two: a fading pluck that keeps only its 2nd, 3rd
    // and 4th partials looks like an octave and a twelfth played together.
    const bool goesOn =
        w.lastHadNote && std::fabs(std::log2(chosen / w.lastFrequency)) < 1.0 / 12.0;
    if (!goesOn) chosen = w.SplitTwoNotes(chosen);
    // A held note does not jump to one of its partials for one block: when the choice lies
    // on harmonic h of the last note (an octave, a twelfth ...), that note was named in the
    // two blocks before (a note's first block, with its attack, proves nothing yet) and it
    // still explains nearly as much, it stays. Upwards only while its own partials (those that
    // are not multiples of h) still sound, or the block is quieter by kFadeDb (the note is
    // fading, not a new note played on it): otherwise it would follow any note up.
    // Nor does a fading note fall further than an octave to a subharmonic that the ringing
    // of earlier notes lets explain a little more.
    bool held = false;
    if (w.lastHadNote && w.lastRun >= 2) {
        const double ratio = std::log2(chosen / w.lastFrequency);
        int up = 0;
        for (int h = 2; h <= kHoldHarmonics && up == 0; ++h) {
            if (std::fabs(ratio - std::log2(double(h))) < 0.03) up = h;
        }
        const bool octaveDown = std::fabs(ratio + 1.0) < 0.03 || ratio < -1.0;
        if (up > 0 || octaveDown) {
            double own = 0.0;
            const double e =
                w.Explain(w.lastFrequency, &w.matchedPeak, &own, std::max(up, 2), true);
            const bool fading = result.levelDb <= w.lastLevelDb - kFadeDb;
            if (e >= bestExplained - kHoldSlack && (octaveDown || own >= kHoldOddShare || fading)) {
                chosen = w.lastFrequency;
                held = true;
            }
        }
    }
    const double explained = w.Explain(chosen, &w.matchedPeak, nullptr, 2, held);
    // Mains hum alone (a room, a buzzing cable) is no note, however loud: a fundamental on
    // 50 or 60 Hz whose every partial is a mains line.
    if (std::fabs(chosen - 50.0) < 0.6 || std::fabs(chosen - 60.0) < 0.6) {
        bool onlyMains = true;
        for (int h = 1; h <= kMaxHarmonic && onlyMains; ++h) {
            const int i = w.matchedPeak[h];
            if (i >= 0 && !IsMainsHum(w.peaks[i].freq)) onlyMains = false;
        }
        if (onlyMains) {
            return w.NoNote(result);
        }
    }
    // The fine frequency: the low partials' f_h / h, weighted by power. A partial within a
    // few bins of a mains line is skipped while others remain: the hum bends its reading.
    double strongest = 0.0;
    double standsOut = 0.0;  // the side contrast of the partials strong enough for a note
    double sumWeight = 0.0;
    double sumF = 0.0;
    for (int pass = 0; pass < 2 && sumWeight <= 0.0; ++pass) {
        for (int h = 1; h <= kMaxHarmonic && h * chosen <= w.topHz; ++h) {
            const int i = w.matchedPeak[h];
            if (i < 0) continue;
            strongest = std::max(strongest, w.peaks[i].snrDb);
            if (w.peaks[i].snrDb >= kNoteDb && standsOut < kSideDb) {
                standsOut = std::max(standsOut, w.SideContrastDb(i));
            }
            if (h > kRefineHarmonics || (pass == 0 && NearMainsHum(w.peaks[i].freq))) continue;
            const double weight = w.peaks[i].amp * w.peaks[i].amp;
            sumWeight += weight;
            sumF += weight * w.peaks[i].freq / h;
        }
    }
    const double frequency = sumWeight > 0.0 ? sumF / sumWeight : 0.0;
    if (strongest < kNoteDb || standsOut < kSideDb || sumWeight <= 0.0 ||
        frequency < w.lowestNamed || frequency > w.highestNamed) {
        return w.NoNote(result);
    }
    result.hasNote = true;
    result.frequency = frequency;
    result.confidence =
        std::clamp(explained * std::min(1.0, (strongest - kPeakDb) / 30.0), 0.0, 1.0);
    const bool sameNote = w.lastRun > 0 && w.blocksWithoutNote <= 1 &&
                          std::fabs(std::log2(result.frequency / w.lastFrequency)) < 1.0 / 24.0;
    w.lastRun = sameNote ? w.lastRun + 1 : 1;
    w.blocksWithoutNote = 0;
    w.lastHadNote = true;
    w.lastFrequency = result.frequency;
    w.lastLevelDb = result.levelDb;
    return result;
}

PreciseResult PreciseDetector::DetectNear(const double* block, double reference) {
    Work& w = *m_work;
    PreciseResult result;
    result.levelDb = BlockLevelDb(block);
    if (result.levelDb < kGateDb || !(reference > 0.0)) return result;
    w.Transform(block);
    w.FindFloor();
    w.FindPeaks();
    const double lo = reference * std::exp2(-49.0 / 1200.0);
    const double hi = reference * std::exp2(49.0 / 1200.0);
    int best = -1;
    for (int i = 0; i < w.peakCount; ++i) {
        const Peak& p = w.peaks[i];
        if (p.freq < lo || p.freq > hi || p.snrDb < kNoteDb) continue;
        if (best < 0 || std::fabs(std::log(p.freq / reference)) <
                            std::fabs(std::log(w.peaks[best].freq / reference))) {
            best = i;
        }
    }
    if (best < 0) return result;
    result.hasNote = true;
    result.frequency = w.peaks[best].freq;
    result.confidence = std::clamp((w.peaks[best].snrDb - kPeakDb) / 30.0, 0.0, 1.0);
    return result;
}
