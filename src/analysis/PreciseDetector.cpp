#include "analysis/PreciseDetector.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <numbers>
#include <utility>
#include <vector>

#include "analysis/Fft.h"
#include "analysis/OnsetWindow.h"

namespace {

constexpr int kN = kBlockSamples;  // the block is transformed as it is, without padding
constexpr int kBins = kN / 2 + 1;
constexpr double kBinHz = double(kSampleRate) / kN;

constexpr int kLowBin = 4;  // below ~21 Hz only hum, rumble and the window's DC lobe

// The sizes of the work arrays, which bound the counts among the tunables.
constexpr int kMaxPeaks = 128;
constexpr int kMaxSourcePeaks = 32;
constexpr int kMaxDivisor = 32;
constexpr int kMaxHarmonic = 64;
constexpr int kMaxBands = 64;

struct Peak {
    double freq;   // Hz, reassigned
    double amp;    // magnitude at the top bin
    double snrDb;  // above the local floor
    bool hum;      // at a mains frequency beside a louder line: not part of the explained energy
    int bin;       // the top bin
};

// The weakest peak of a full list and its amplitude when it was found.
struct WeakestPeak {
    int index = -1;
    double amp = 0.0;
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

bool InShare(double x) { return x >= 0.0 && x <= 1.0; }

// The samples of a held note's swing window, or none unless results come four times a
// window or more often: fewer could not follow a swing.
int SwingLength(const PreciseSetup& setup, const PreciseDetectorParams& p) {
    const int length = std::clamp(int(std::lround(p.swingWindowSeconds * setup.rate)), 1, kN);
    return 4 * setup.hop <= length ? length : 0;
}

// A span of time as the nearest whole number of hops.
int Hops(double seconds, const PreciseSetup& setup) {
    return int(std::lround(seconds * setup.rate / setup.hop));
}

// What the candidate search found: the best share any candidate explains and the best score.
struct CandidateSearch {
    int count = 0;
    double bestExplained = 0.0;
    double bestScore = -1.0;
};

// The fine frequency and what decides whether it is a note.
struct Refinement {
    double frequency = 0.0;
    double strongestDb = 0.0;  // the strongest partial above its floor
    double standsOutDb = 0.0;  // the side contrast of the partials strong enough for a note
    bool any = false;          // some low partial was weighed
};

}  // namespace

struct PreciseDetector::Work {
    explicit Work(const PreciseSetup& setup, const PreciseDetectorParams& p);

    const PreciseDetectorParams params;
    // Derived once from the tunables.
    const double peakFactor;
    const double rangeFactor;
    const double explainRangeFactor;
    const double searchBelow;
    const int holdHops;
    const int runGapHops;
    // How many of the latest readings a note's swing is judged over (1: none but the last).
    const int swingHops;
    const int newNoteHops;
    const int fadeGuardHops;
    const double sparseOwnFactor;
    // The fall from one result to the next (dB) that makes a block a fast decay's.
    const double fastFallDb;
    // Results come more often than once a block, so a block may hold an onset.
    const bool onsetAware;
    // The samples a held note's swing is read in (see swingWindowSeconds); 0: none, as
    // results come too seldom to follow a swing (fewer than four to that window).
    const int swingLength;
    const OnsetWindow onset;

    double* input = nullptr;
    fftw_complex* spectrum = nullptr;
    fftw_plan plan = nullptr;
    // The samples since an onset under the taper's derivative, and their spectrum.
    double* derivativeInput = nullptr;
    fftw_complex* derivativeSpectrum = nullptr;
    fftw_plan derivativePlan = nullptr;
    // The samples this pass analyses since the block's latest onset; 0: the whole block.
    int shortLength = 0;
    int sinceOnset = 0;            // the latest onset's place in the block this pass analysed
    int hopsSinceOnset = 1 << 20;  // since a block last held an onset
    double lobeScale = 1.0;        // how many bins a bin of the short window spans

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

    std::array<int, kMaxSourcePeaks> sources{};
    int sourceCount = 0;
    std::array<Candidate, kMaxSourcePeaks * kMaxDivisor> candidates{};
    std::array<int, kMaxHarmonic + 1> matchedPeak{};
    // The peak amplitude the last Explain with matches found on each harmonic.
    mutable std::array<double, kMaxHarmonic + 1> harmonicAmp{};

    double lowestNamed = 0.0;
    double highestNamed = 0.0;
    double rangeMinF0 = 0.0;
    double minF0 = 0.0;  // this pass's: no lower than the window since an onset supports
    double maxF0 = 0.0;
    // Partials above this are left out: the top of the audio band, or half the rate of a
    // source at a lower rate, above which its conversion to 44100 Hz leaves only images.
    double topHz;
    int topBin;

    bool lastHadNote = false;
    double lastFrequency = 0.0;
    double lastLevelDb = -120.0;
    // Hops that named the last note (within a quarter tone), in a row but for short gaps
    // without a note between them (a pluck's block that its attack spoils).
    int lastRun = 0;
    int hopsWithoutNote = 0;
    // The latest swingHops readings (octaves above 1 Hz), withheld ones too, since results
    // last went without a note for longer than a run allows; oldest overwritten first.
    std::vector<double> runReadings;
    int readingsNext = 0;
    int readingsCount = 0;
    // The loudest block of the last note's run.
    double runPeakDb = -120.0;
    // The most of the explained energy the run's note had on its odd partials, which its
    // octave above lacks.
    double runOwnShare = 0.0;
    // The level of the block before this one.
    double previousLevelDb = -120.0;
    // A block rose since the last note was named: whatever follows is a new note, not its fade.
    bool fadeOver = false;
    // This block is fastFallDb or more under the one before.
    bool fastFall = false;

    // The note last named (not withheld) and how many hops ago.
    double namedFrequency = 0.0;
    int hopsSinceNamed = 1 << 20;

    // What the history holds, to analyse a block twice.
    struct Recall {
        bool hadNote;
        double frequency;
        double levelDb;
        int run;
        int withoutNote;
        double named;
        int sinceNamed;
        double runPeak;
        double runOwn;
        double previousLevel;
        bool over;
        bool fast;
        int readingsNext;
        int readingsCount;
        // The slots the last and the next reading take: a pass between Save and Restore
        // writes one of them at most.
        double newestReading;
        double nextReading;
    };
    Recall Save() const {
        return {lastHadNote,
                lastFrequency,
                lastLevelDb,
                lastRun,
                hopsWithoutNote,
                namedFrequency,
                hopsSinceNamed,
                runPeakDb,
                runOwnShare,
                previousLevelDb,
                fadeOver,
                fastFall,
                readingsNext,
                readingsCount,
                runReadings[NewestSlot()],
                runReadings[readingsNext]};
    }
    void Restore(const Recall& r) {
        lastHadNote = r.hadNote;
        lastFrequency = r.frequency;
        lastLevelDb = r.levelDb;
        lastRun = r.run;
        hopsWithoutNote = r.withoutNote;
        namedFrequency = r.named;
        hopsSinceNamed = r.sinceNamed;
        runPeakDb = r.runPeak;
        runOwnShare = r.runOwn;
        previousLevelDb = r.previousLevel;
        fadeOver = r.over;
        fastFall = r.fast;
        readingsNext = r.readingsNext;
        readingsCount = r.readingsCount;
        runReadings[NewestSlot()] = r.newestReading;
        runReadings[readingsNext] = r.nextReading;
    }
    // Explain's windows reach at least this share of each harmonic's frequency, without
    // following a stretch: 0 but while a held note's swing is weighed.
    double swingTolerance = 0.0;
    // This pass weighs the whole block, whatever onset it holds.
    bool wholeBlock = false;
    // The last result had a swing reading.
    bool lastSwung = false;

    PreciseResult NoNote(const PreciseResult& result) {
        lastHadNote = false;
        ++hopsWithoutNote;
        return result;
    }

    void SetRange(double lowestHz, double highestHz);
    void Transform(const double* block);
    void TransformSinceOnset(const double* block);
    bool LobeTop(int k) const;
    void FindFloor();
    void JoinFloor(const std::array<double, kMaxBands>& level,
                   const std::array<double, kMaxBands>& centre);
    void FindPeaks();
    void KeepPeak(const Peak& peak, WeakestPeak& weakest);
    void SettlePeaks(double top);
    double ReassignedFrequency(int k) const;
    // The share of the peak energy on harmonics of f; `ownShare` receives the share on
    // those harmonics of f that are not multiples of `over` (the ones only f explains).
    // `held`: f is a note already heard, which may fade to any of its first partials.
    double Explain(double f, std::array<int, kMaxHarmonic + 1>* matches, double* ownShare = nullptr,
                   int over = 2, bool held = false) const;
    int MatchWindow(int first, double upTo, bool ownHarmonic, double& matched, double& own,
                    double* amp) const;
    // Whether f has a partial among its first ownHarmonics harmonics that are not
    // multiples of m (those that f / m's comb has and m f's lacks).
    bool HasOwnLowPartial(double f, int m);
    // The stronger of two notes whose common subharmonic f is, or f itself.
    double SplitTwoNotes(double f);
    // The mean share of the spectrum up to `span` Hz that the harmonic windows of f cover.
    double Coverage(double f, double span) const;
    // How far (dB) peak i stands above the louder of the two sides beside it.
    double SideContrastDb(int i);

    // The stages of free analysis, in the order Detect runs them.
    bool ChooseWindow(const double* block);
    void SelectSources();
    double ExplainedSpan() const;
    CandidateSearch ProposeCandidates();
    double ChooseCandidate(const CandidateSearch& search) const;
    double ChooseOctave(double chosen);
    double ChooseSubOctave(double chosen) const;
    bool Hold(double* chosen, double bestExplained, double levelDb);
    bool Dying(double levelDb) const;
    int StrongestPeak() const;
    bool RelatedTo(double f, double note) const;
    double ShareOn(double note, int over, bool* strongestOn) const;
    int HarmonicAbove(double f, double note) const;
    bool FollowFade(double* chosen, bool* held, Refinement* r, double levelDb);
    bool OnlyMains(double chosen) const;
    Refinement Refine(double chosen);
    bool SupportedByWindow(double chosen) const;
    bool ClearInWindow(double chosen, double explained, const Refinement& r) const;
    void Remember(const PreciseResult& result);
    int NewestSlot() const;
    bool SwingExtremes(double around, double* lo, double* hi) const;
    bool WithinSwing(double octaves, double slack) const;
    bool HeldThroughSwing(double* chosen);
    double SwingReading(const double* block);
    bool Withheld(double previous, double frequency, bool clear) const;
};

PreciseDetector::Work::Work(const PreciseSetup& setup, const PreciseDetectorParams& p)
    : params(p),
      peakFactor(std::pow(10.0, p.peakDb / 10.0)),
      rangeFactor(std::pow(10.0, -p.rangeDb / 10.0)),
      explainRangeFactor(std::pow(10.0, -p.explainRangeDb / 20.0)),
      searchBelow(std::exp2(-p.searchBelowCents / 1200.0)),
      holdHops(Hops(p.holdProvenSeconds, setup)),
      runGapHops(Hops(p.runGapSeconds, setup)),
      swingHops(std::clamp(Hops(p.runSwingSeconds, setup), 1, kN)),
      newNoteHops(Hops(p.newNoteSeconds, setup)),
      fadeGuardHops(Hops(p.fadeGuardSeconds, setup)),
      sparseOwnFactor(std::pow(10.0, -p.sparseOwnDb / 20.0)),
      fastFallDb(p.sparseFadeDbPerSecond * setup.hop / setup.rate),
      onsetAware(setup.hop < setup.window),
      swingLength(SwingLength(setup, p)),
      onset(setup.rate, kN, p),
      topHz(p.topHz),
      topBin(int(p.topHz / kBinHz)) {
    runReadings.assign(size_t(swingHops), 0.0);
    input = fftw_alloc_real(kN);
    spectrum = fftw_alloc_complex(kBins);
    {
        std::lock_guard lock(FftPlannerLock());
        plan = fftw_plan_dft_r2c_1d(kN, input, spectrum, FFTW_ESTIMATE);
        if (onsetAware) {
            derivativeInput = fftw_alloc_real(kN);
            derivativeSpectrum = fftw_alloc_complex(kBins);
            derivativePlan =
                fftw_plan_dft_r2c_1d(kN, derivativeInput, derivativeSpectrum, FFTW_ESTIMATE);
        }
    }
    // Floor bands: at least 16 bins (enough for a percentile), a sixth of an octave higher up.
    int start = kLowBin - 2;
    bandCount = 0;
    while (start < topBin + 2 && bandCount < kMaxBands) {
        bandEdge[bandCount++] = start;
        start += std::max(16, int(start * (std::exp2(1.0 / 6.0) - 1.0)));
    }
    bandEdge[bandCount] = std::min(start, kBins - 2);
    SetRange(setup.lowestHz, setup.highestHz);
}

void PreciseDetector::Work::SetRange(double lowestHz, double highestHz) {
    lowestNamed = lowestHz * std::exp2(-50.0 / 1200.0);
    highestNamed = highestHz * std::exp2(50.0 / 1200.0);
    rangeMinF0 = std::max(lowestNamed * searchBelow, double(kLowBin) * kBinHz);
    minF0 = rangeMinF0;
    maxF0 = highestNamed * params.searchAbove;
}

PreciseSetupError PreciseDetector::Check(const PreciseSetup& setup,
                                         const PreciseDetectorParams& p) {
    if (setup.rate != kSampleRate) return PreciseSetupError::Rate;
    if (setup.window != kBlockSamples) return PreciseSetupError::Window;
    if (setup.hop < 1 || setup.hop > setup.window || setup.window % setup.hop != 0)
        return PreciseSetupError::Hop;
    if (!(setup.lowestHz > 0.0) || !(setup.highestHz > setup.lowestHz) ||
        !(setup.highestHz < p.topHz))
        return PreciseSetupError::Range;
    const bool levels =
        std::isfinite(p.gateDb) && p.peakDb >= 0.0 && p.noteDb >= 0.0 && p.rangeDb > 0.0 &&
        p.explainRangeDb > 0.0 && p.sideDb >= 0.0 && p.fadeDb >= 0.0 && p.sparseOwnDb >= 0.0 &&
        p.riseDb >= 0.0 && p.steepFadeDb >= 0.0 && p.onsetClearDb >= 0.0 &&
        std::isfinite(p.peakDb + p.noteDb + p.rangeDb + p.explainRangeDb + p.sideDb + p.fadeDb +
                      p.sparseOwnDb + p.riseDb + p.steepFadeDb + p.onsetClearDb);
    const bool shares = InShare(p.floorQuantile) && p.floorQuantile < 1.0 &&
                        InShare(p.explainSlack) && InShare(p.minExplained) &&
                        InShare(p.chanceWeight) && InShare(p.chordRest) && InShare(p.chordOwn) &&
                        InShare(p.holdSlack) && InShare(p.holdOddShare) && InShare(p.sideShare) &&
                        InShare(p.fadeShare) && InShare(p.subOwnShare) && InShare(p.subExplained) &&
                        InShare(p.onsetOwnShare) && InShare(p.onsetOctaveShare) &&
                        InShare(p.onsetClearExplained);
    const bool band = p.searchBelowCents >= 0.0 && p.searchBelowCents <= 2400.0 &&
                      p.searchAbove >= 1.0 && p.searchAbove <= 8.0 && p.minTopHz > 0.0 &&
                      p.minTopHz <= p.topHz && p.topHz <= 0.5 * setup.rate &&
                      p.lowOctaveHz >= 0.0 && p.lowOctaveHz <= p.topHz;
    const bool counts =
        p.sourcePeaks >= 1 && p.sourcePeaks <= kMaxSourcePeaks && p.maxDivisor >= 1 &&
        p.maxDivisor <= kMaxDivisor && p.ownHarmonics >= 1 && p.ownHarmonics <= kMaxHarmonic &&
        p.holdHarmonics >= 1 && p.holdHarmonics <= kMaxHarmonic && p.refineHarmonics >= 1 &&
        p.refineHarmonics <= kMaxHarmonic && p.sparseHarmonics >= 1 &&
        p.sparseHarmonics <= kMaxHarmonic && p.sideGapBins >= 1 && p.sideBins >= 1 &&
        p.sideGapBins + p.sideBins < kBins && p.onsetAgreement >= 1 && p.onsetAgreement <= 64 &&
        p.onsetClearPartials >= 1 && p.onsetClearPartials <= kMaxHarmonic;
    const bool times =
        p.holdProvenSeconds >= 0.0 && p.runGapSeconds >= 0.0 && p.newNoteSeconds >= 0.0 &&
        p.holdProvenSeconds <= 60.0 && p.runGapSeconds <= 60.0 && p.newNoteSeconds <= 60.0 &&
        p.runSwingSeconds >= 0.0 && p.runSwingSeconds <= 1.0 && p.swingSlackCents >= 0.0 &&
        p.swingSlackCents <= 100.0 && p.swingWindowSeconds > 0.0 &&
        p.swingWindowSeconds <= double(setup.window) / setup.rate && p.swingWindowCents >= 0.0 &&
        p.swingWindowCents <= 100.0 && p.swingLeaveCents >= 0.0 &&
        p.swingLeaveCents <= p.swingWindowCents && p.swingWindowPeriods > 0.0 &&
        p.swingWindowPeriods <= 64.0 && p.fadeGuardSeconds >= 0.0 && p.fadeGuardSeconds <= 60.0 &&
        p.onsetFrameSeconds > 0.0 && p.onsetFrameSeconds <= 0.05 && p.onsetContextSeconds >= 0.0 &&
        p.onsetContextSeconds <= 0.1 && p.onsetShortestSeconds >= 0.0 &&
        p.onsetShortestSeconds <= 0.1 && p.onsetRiseDb >= 0.0 && p.onsetRiseDb <= 60.0 &&
        p.onsetAgreeCents >= 0.0 && p.onsetPeriods > 0.0 && p.onsetPeriods <= 16.0 &&
        p.onsetOctavePeriods >= 0.0 && p.onsetOctavePeriods <= 16.0;
    const bool lock = p.lockCents > 0.0 && p.lockCents <= 600.0;
    return levels && shares && band && counts && times && lock ? PreciseSetupError::None
                                                               : PreciseSetupError::Params;
}

std::unique_ptr<PreciseDetector> PreciseDetector::Make(const PreciseSetup& setup,
                                                       const PreciseDetectorParams& params,
                                                       PreciseSetupError* error) {
    const PreciseSetupError found = Check(setup, params);
    if (error) *error = found;
    if (found != PreciseSetupError::None) return nullptr;
    return std::unique_ptr<PreciseDetector>(new PreciseDetector(setup, params));
}

PreciseDetector::PreciseDetector() : PreciseDetector(PreciseSetup{}, PreciseDetectorParams{}) {}

PreciseDetector::PreciseDetector(const PreciseSetup& setup, const PreciseDetectorParams& params)
    : m_work(std::make_unique<Work>(setup, params)) {}

PreciseDetector::~PreciseDetector() {
    Work& w = *m_work;
    {
        std::lock_guard lock(FftPlannerLock());
        fftw_destroy_plan(w.plan);
        if (w.derivativePlan) fftw_destroy_plan(w.derivativePlan);
    }
    fftw_free(w.spectrum);
    fftw_free(w.input);
    fftw_free(w.derivativeSpectrum);
    fftw_free(w.derivativeInput);
}

void PreciseDetector::Reset() {
    m_work->lastHadNote = false;
    m_work->lastFrequency = 0.0;
    m_work->lastLevelDb = -120.0;
    m_work->lastRun = 0;
    m_work->readingsNext = 0;
    m_work->readingsCount = 0;
    m_work->hopsWithoutNote = 0;
    m_work->runPeakDb = -120.0;
    m_work->previousLevelDb = -120.0;
    m_work->fadeOver = false;
    m_work->fastFall = false;
    m_work->runOwnShare = 0.0;
    m_work->namedFrequency = 0.0;
    m_work->hopsSinceNamed = 1 << 20;
    m_work->hopsSinceOnset = 1 << 20;
    m_work->lastSwung = false;
}

void PreciseDetector::SetRange(double lowestHz, double highestHz) {
    if (!(lowestHz > 0.0) || !(highestHz > lowestHz) || !std::isfinite(highestHz)) return;
    m_work->SetRange(lowestHz, highestHz);
}

void PreciseDetector::SetSourceRate(double hz) {
    Work& w = *m_work;
    const double top = w.params.topHz;
    w.topHz = hz > 0.0 && std::isfinite(hz) ? std::clamp(0.5 * hz, w.params.minTopHz, top) : top;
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

// The samples since an onset, under a taper of their own length and padded with zeros: the
// derivative window needs a transform of its own.
void PreciseDetector::Work::TransformSinceOnset(const double* block) {
    onset.Taper(block, shortLength, input, derivativeInput);
    fftw_execute(plan);
    fftw_execute(derivativePlan);
    hannRe[0] = hannIm[0] = power[0] = 0.0;
    for (int k = 1; k < kBins - 1; ++k) {
        hannRe[k] = spectrum[k][0];
        hannIm[k] = spectrum[k][1];
        power[k] = hannRe[k] * hannRe[k] + hannIm[k] * hannIm[k];
    }
    hannRe[kBins - 1] = hannIm[kBins - 1] = power[kBins - 1] = 0.0;
}

double PreciseDetector::Work::ReassignedFrequency(int k) const {
    const fftw_complex* x = spectrum;
    // Derivative window (pi/N) sin(2 pi n/N): its spectrum is (X[k-1] - X[k+1]) / 2i * pi/N.
    const bool whole = shortLength == 0;
    const double dre = whole ? 0.5 * (x[k - 1][1] - x[k + 1][1]) : derivativeSpectrum[k][0];
    const double dim = whole ? -0.5 * (x[k - 1][0] - x[k + 1][0]) : derivativeSpectrum[k][1];
    const double hre = hannRe[k];
    const double him = hannIm[k];
    const double den = hre * hre + him * him;
    if (den <= 0.0) return k * kBinHz;
    // Im(Xd / Xh) in bins: the offset of the partial from bin k.
    const double ratioIm = (dim * hre - dre * him) / den;
    const double offsetBins =
        whole ? -ratioIm * (std::numbers::pi / kN) * kN / (2.0 * std::numbers::pi)
              : -ratioIm * kN / (2.0 * shortLength);
    return (k + offsetBins) * kBinHz;
}

// The noise floor under each bin: the floorQuantile of its band of about a sixth of an
// octave, so that partials standing in a band do not raise it.
void PreciseDetector::Work::FindFloor() {
    std::array<double, kMaxBands> level{};
    std::array<double, kMaxBands> centre{};
    for (int b = 0; b < bandCount; ++b) {
        const int lo = bandEdge[b];
        const int hi = bandEdge[b + 1];
        const int n = hi - lo;
        std::copy(power.begin() + lo, power.begin() + hi, scratch.begin());
        const int q = int(params.floorQuantile * n);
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
    JoinFloor(level, centre);
}

// The band levels, placed at the band centres, joined by straight lines bin by bin.
void PreciseDetector::Work::JoinFloor(const std::array<double, kMaxBands>& level,
                                      const std::array<double, kMaxBands>& centre) {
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

// The local maxima that stand above the floor and within rangeDb of the strongest, in
// order of frequency, with mains lines beside louder ones marked as hum.
void PreciseDetector::Work::FindPeaks() {
    peakCount = 0;
    explainTotal = 0.0;
    double top = 0.0;
    for (int k = kLowBin; k <= topBin; ++k) top = std::max(top, power[k]);
    const double least = top * rangeFactor;
    WeakestPeak weakest;
    for (int k = kLowBin; k <= topBin; ++k) {
        const double p = power[k];
        if (!(p > power[k - 1] && p >= power[k + 1]) || !LobeTop(k)) continue;
        const double fl = std::max(floor[k], 1e-30);
        if (p < fl * peakFactor || p < least) continue;
        Peak peak{ReassignedFrequency(k), std::sqrt(p), 10.0 * std::log10(p / fl), false, k};
        if (peak.freq > topHz) break;
        peak.hum = IsMainsHum(peak.freq);
        KeepPeak(peak, weakest);
    }
    SettlePeaks(top);
}

// A full list gives up its weakest peak for a stronger one (rare; only very rich spectra
// get here). The weakest is looked for again only after it was replaced.
void PreciseDetector::Work::KeepPeak(const Peak& peak, WeakestPeak& weakest) {
    if (peakCount < kMaxPeaks) {
        peaks[peakCount++] = peak;
        return;
    }
    if (weakest.index < 0 || peaks[weakest.index].amp != weakest.amp) {
        weakest.index = 0;
        for (int i = 1; i < peakCount; ++i) {
            if (peaks[i].amp < peaks[weakest.index].amp) weakest.index = i;
        }
        weakest.amp = peaks[weakest.index].amp;
    }
    if (peak.amp > weakest.amp) {
        for (int i = weakest.index; i + 1 < peakCount; ++i) peaks[i] = peaks[i + 1];
        peaks[peakCount - 1] = peak;
        weakest.index = -1;
    }
}

// Padded with zeros, the short window's spectrum makes each side lobe of a partial a maximum
// of its own; the lobe before it, higher, lies within one bin of the short window.
bool PreciseDetector::Work::LobeTop(int k) const {
    if (shortLength == 0) return true;
    const int reach = int(std::ceil(1.5 * lobeScale));
    for (int j = std::max(1, k - reach); j <= std::min(kBins - 2, k + reach); ++j) {
        if (power[j] > power[k]) return false;
    }
    return true;
}

void PreciseDetector::Work::SettlePeaks(double top) {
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
    explainLeast = std::sqrt(top) * explainRangeFactor;
    for (int i = 0; i < peakCount; ++i) {
        if (!peaks[i].hum && peaks[i].amp >= explainLeast) explainTotal += peaks[i].amp;
    }
}

double PreciseDetector::Work::SideContrastDb(int i) {
    const int k = peaks[i].bin;
    double side = 0.0;
    const int width = std::max(params.sideBins, int(params.sideShare * k));
    // A short window's main lobe is wider by its lobeScale; its first side lobe lies past
    // two and a half of its bins.
    const int gap = shortLength == 0 ? params.sideGapBins : int(std::ceil(2.5 * lobeScale));
    for (int direction : {-1, 1}) {
        int n = 0;
        for (int d = gap; d < gap + width; ++d) {
            const int j = k + direction * d;
            if (j < 1 || j >= kBins - 1) break;
            scratch[n++] = power[j];
        }
        if (n == 0) continue;
        const int q = int(params.floorQuantile * n);
        std::nth_element(scratch.begin(), scratch.begin() + q, scratch.begin() + n);
        side = std::max(side, scratch[q]);
    }
    const double p = peaks[i].amp * peaks[i].amp;
    return 10.0 * std::log10(p / std::max(side, 1e-30));
}

// The share of the peak energy that lies on harmonics of f. The expected place of each
// harmonic follows the stretch of the partials matched so far (stiff strings run sharp).
// Every peak in a harmonic's window counts: a partial that moves (vibrato) splits into
// several. Adds their amplitudes to `matched` (and `own`, `amp`) and gives the strongest.
int PreciseDetector::Work::MatchWindow(int first, double upTo, bool ownHarmonic, double& matched,
                                       double& own, double* amp) const {
    int best = -1;
    for (int i = first; i < peakCount && peaks[i].freq <= upTo; ++i) {
        if (peaks[i].hum || peaks[i].amp < explainLeast) continue;
        matched += peaks[i].amp;
        if (ownHarmonic) own += peaks[i].amp;
        if (amp) *amp += peaks[i].amp;
        if (best < 0 || peaks[i].amp > peaks[best].amp) best = i;
    }
    return best;
}

double PreciseDetector::Work::Explain(double f, std::array<int, kMaxHarmonic + 1>* matches,
                                      double* ownShare, int over, bool held) const {
    if (explainTotal <= 0.0) return 0.0;
    double matched = 0.0;
    double own = 0.0;
    double stretch = 1.0;
    bool fundamentalMatched = false;
    int lowMatched = 0;         // of harmonics 2..4
    bool firstMatched = false;  // any of harmonics 1..refineHarmonics
    if (matches) harmonicAmp.fill(0.0);
    int j = 0;
    for (int h = 1; h <= kMaxHarmonic; ++h) {
        // Narrow for the low harmonics, wider higher up where vibrato and stiffness move
        // partials more (the stretch follows the latter).
        const double expected = h * f * stretch;
        const double tolerance = std::max(HarmonicTolerance(f, h), expected * swingTolerance);
        if (expected - tolerance > topHz) break;
        if (matches) (*matches)[h] = -1;
        while (j < peakCount && peaks[j].freq < expected - tolerance) ++j;
        const int best = MatchWindow(j, expected + tolerance, h % over != 0, matched, own,
                                     matches ? &harmonicAmp[h] : nullptr);
        if (best >= 0) {
            if (swingTolerance == 0.0) stretch = peaks[best].freq / (h * f);
            if (matches) (*matches)[h] = best;
            if (h == 1) fundamentalMatched = true;
            if (h <= params.refineHarmonics) firstMatched = true;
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
    // Only on the way up to the note that is dying, or in a block after none: a new note's
    // attack often hides its fundamental while the last one fades.
    const double octaves = lastHadNote ? std::log2(lastFrequency / (m * f)) : 0.0;
    const bool dying =
        octaves > -1.0 / 24.0 && std::fabs(octaves - std::round(octaves)) < 1.0 / 24.0;
    const bool sparse = fastFall && dying && m * f * params.sparseHarmonics > topHz;
    double strongest = 0.0;
    for (int h = 1; h <= kMaxHarmonic; ++h) {
        if (matchedPeak[h] >= 0) strongest = std::max(strongest, peaks[matchedPeak[h]].amp);
    }
    const double least = sparse ? strongest * sparseOwnFactor : 0.0;
    for (int h = 1; h <= params.ownHarmonics; ++h) {
        if (h % m != 0 && matchedPeak[h] >= 0 && peaks[matchedPeak[h]].amp >= least) return true;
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
    double leastRest = params.chordRest * total;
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
        if (rest <= leastRest && std::min(onA, onB) >= params.chordOwn * total) {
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

// Candidates come from the strongest lines only: a weak peak's subharmonics would add many
// combs that explain little, at a cost on every block.
void PreciseDetector::Work::SelectSources() {
    sourceCount = 0;
    for (int i = 0; i < peakCount; ++i) {
        if (peaks[i].hum) continue;
        if (sourceCount < params.sourcePeaks) {
            sources[sourceCount++] = i;
        } else {
            int weakest = 0;
            for (int s = 1; s < sourceCount; ++s) {
                if (peaks[sources[s]].amp < peaks[sources[weakest]].amp) weakest = s;
            }
            if (peaks[i].amp > peaks[sources[weakest]].amp) sources[weakest] = i;
        }
    }
}

// The partials that count reach up to here; a comb is judged over that span.
double PreciseDetector::Work::ExplainedSpan() const {
    double span = 0.0;
    for (int i = 0; i < peakCount; ++i) {
        if (!peaks[i].hum && peaks[i].amp >= explainLeast) span = peaks[i].freq;
    }
    return span;
}

// Each strong peak taken as harmonic 1..maxDivisor proposes a fundamental, scored by the
// share of the peak energy its comb explains.
CandidateSearch PreciseDetector::Work::ProposeCandidates() {
    SelectSources();
    const double span = ExplainedSpan();
    CandidateSearch search;
    for (int s = 0; s < sourceCount; ++s) {
        for (int d = 1; d <= params.maxDivisor; ++d) {
            const double f = peaks[sources[s]].freq / d;
            if (f < minF0) break;
            if (f > maxF0) continue;
            const double e = Explain(f, nullptr);
            // A low fundamental's dense comb catches stray partials (another string ringing,
            // a body resonance) by chance, in proportion to how much of the span it covers.
            const double score = e - params.chanceWeight * Coverage(f, span);
            candidates[search.count++] = {f, score};
            search.bestExplained = std::max(search.bestExplained, e);
            search.bestScore = std::max(search.bestScore, score);
        }
    }
    return search;
}

// Of the candidates that score about as well as the best, the highest: every subharmonic of
// the tone explains its partials too.
double PreciseDetector::Work::ChooseCandidate(const CandidateSearch& search) const {
    double chosen = 0.0;
    for (int c = 0; c < search.count; ++c) {
        if (candidates[c].explained >= search.bestScore - params.explainSlack) {
            chosen = std::max(chosen, candidates[c].f);
        }
    }
    return chosen;
}

// A subharmonic must show itself low down: if none of the chosen frequency's first
// harmonics that its octave (or twelfth) above lacks has a partial, it won only on stray or
// stretched high partials (a piano's low strings, a body resonance) that its denser comb
// catches, and the note is the octave (twelfth) above. A note that goes on is not taken for
// two: a fading pluck that keeps only its 2nd, 3rd and 4th partials looks like an octave
// and a twelfth played together.
double PreciseDetector::Work::ChooseOctave(double chosen) {
    for (bool moved = true; moved;) {
        moved = false;
        for (int m = 2; m <= 3 && !moved; ++m) {
            const double up = m * chosen;
            if (up > maxF0 || HasOwnLowPartial(chosen, m)) continue;
            if (Explain(up, nullptr) >= params.minExplained) {
                chosen = up;
                moved = true;
            }
        }
    }
    const bool goesOn = lastHadNote && std::fabs(std::log2(chosen / lastFrequency)) < 1.0 / 12.0;
    return goesOn ? chosen : SplitTwoNotes(chosen);
}

// The lowest pipes and reeds radiate their fundamental weakly, and a large pipe's speaks
// last: the octave above then explains every partial but the odd ones. Where those lie
// a quarter tone or less from the sub-octave's odd partials and carry subOwnShare of the
// energy, they are the note's own, and the note is the sub-octave, as long as its comb
// explains nearly everything: two strings a fourth apart also put a line there, but the
// lower string's fundamental lies between the sub-octave's partials.
double PreciseDetector::Work::ChooseSubOctave(double chosen) const {
    const double down = 0.5 * chosen;
    if (down > params.lowOctaveHz || down < minF0) return chosen;
    bool unused = false;
    if (ShareOn(down, 2, &unused) < params.subOwnShare) return chosen;
    return Explain(down, nullptr) >= params.subExplained ? down : chosen;
}

// A held note does not jump to one of its partials for one block: when the choice lies on
// harmonic h of the last note (an octave, a twelfth ...), that note was named long enough
// before (a note's first block, with its attack, proves nothing yet) and it still explains
// nearly as much, it stays. Upwards only while its own partials (those that are not
// multiples of h) still sound, or the block is quieter by fadeDb (the note is fading, not a
// new note played on it): otherwise it would follow any note up. Nor does a fading note
// fall further than an octave to a subharmonic that the ringing of earlier notes lets
// explain a little more.
bool PreciseDetector::Work::Hold(double* chosen, double bestExplained, double levelDb) {
    if (!lastHadNote || lastRun < holdHops) return false;
    const double ratio = std::log2(*chosen / lastFrequency);
    int up = 0;
    for (int h = 2; h <= params.holdHarmonics && up == 0; ++h) {
        if (std::fabs(ratio - std::log2(double(h))) < 0.03) up = h;
    }
    const bool octaveDown = std::fabs(ratio + 1.0) < 0.03 || ratio < -1.0;
    if (up == 0 && !octaveDown) return false;
    double own = 0.0;
    const double e = Explain(lastFrequency, &matchedPeak, &own, std::max(up, 2), true);
    const bool fading = levelDb <= lastLevelDb - params.fadeDb;
    if (!(e >= bestExplained - params.holdSlack)) return false;
    if (!(octaveDown || own >= params.holdOddShare || fading)) return false;
    *chosen = lastFrequency;
    return true;
}

// The last note is dying away: named a moment ago, the block well under the loudest of its
// run, and no block has risen since as a new note's attack would.
bool PreciseDetector::Work::Dying(double levelDb) const {
    const double fall = lastRun >= holdHops ? params.fadeDb : params.steepFadeDb;
    return !fadeOver && lastRun > 0 && hopsWithoutNote <= fadeGuardHops &&
           levelDb <= runPeakDb - fall;
}

int PreciseDetector::Work::StrongestPeak() const {
    int best = -1;
    for (int i = 0; i < peakCount; ++i) {
        if (!peaks[i].hum && (best < 0 || peaks[i].amp > peaks[best].amp)) best = i;
    }
    return best;
}

// Whether `f` lies on one of the first holdHarmonics partials of `note` or on one of its
// subharmonics as far down: what a dying note's own lines make a comb choose.
bool PreciseDetector::Work::RelatedTo(double f, double note) const {
    const double octaves = std::log2(f / note);
    for (int h = 1; h <= params.holdHarmonics; ++h) {
        if (std::fabs(std::fabs(octaves) - std::log2(double(h))) < 1.0 / 24.0) return true;
    }
    return false;
}

// The share of the explained energy within a quarter tone of the first holdHarmonics
// partials of `note` but those that are multiples of `over` (0: all of them), and whether
// the block's strongest line is one of them. Narrower than a comb's windows: low down those
// reach the next semitone, whose new note is not the old one.
double PreciseDetector::Work::ShareOn(double note, int over, bool* strongestOn) const {
    const int strongest = StrongestPeak();
    double on = 0.0;
    *strongestOn = false;
    for (int i = 0; i < peakCount; ++i) {
        if (peaks[i].hum || peaks[i].amp < explainLeast) continue;
        const double h = std::round(peaks[i].freq / note);
        if (h < 1.0 || h > params.holdHarmonics || (over > 0 && int(h) % over == 0)) continue;
        if (std::fabs(std::log2(peaks[i].freq / (h * note))) >= 1.0 / 24.0) continue;
        on += peaks[i].amp;
        *strongestOn = *strongestOn || i == strongest;
    }
    return explainTotal > 0.0 ? on / explainTotal : 0.0;
}

// h when f lies a quarter tone or less from harmonic h (2..holdHarmonics) of `note`, else 0.
int PreciseDetector::Work::HarmonicAbove(double f, double note) const {
    for (int h = 2; h <= params.holdHarmonics; ++h) {
        if (std::fabs(std::log2(f / (h * note))) < 1.0 / 24.0) return h;
    }
    return 0;
}

// While the last note dies away, the choice may only be that note: it stays while the
// block's strongest line is one of its first partials (a high note's fundamental outlasts
// the stray lines that let a subharmonic explain more), and the block is no note while the
// choice is one of its partials or subharmonics, or, once the level has fallen steeply,
// while the note still holds fadeShare of the energy. Otherwise the note no longer sounds,
// or it was a new note's attack misread, and the choice stands. Returns false for no note;
// a note kept is refined again.
bool PreciseDetector::Work::FollowFade(double* chosen, bool* held, Refinement* r, double levelDb) {
    if (!Dying(levelDb) || !r->any) return true;
    if (std::fabs(std::log2(r->frequency / lastFrequency)) < 1.0 / 24.0) return true;
    bool strongestOn = false;
    // A choice on a partial of a last note that never showed partials of its own is the
    // note itself: the last one was its subharmonic, named while the attack hid it.
    if (HarmonicAbove(r->frequency, lastFrequency) > 0 && runOwnShare < params.fadeShare) {
        return true;
    }
    const double share = ShareOn(lastFrequency, 0, &strongestOn);
    if (strongestOn) {
        *chosen = lastFrequency;
        *held = true;
        Explain(lastFrequency, &matchedPeak, nullptr, 2, true);
        *r = Refine(lastFrequency);
        return true;
    }
    if (RelatedTo(r->frequency, lastFrequency)) return false;
    return share < params.fadeShare || levelDb > runPeakDb - params.steepFadeDb;
}

// Mains hum alone (a room, a buzzing cable) is no note, however loud: a fundamental on 50 or
// 60 Hz whose every partial is a mains line. Reads the matches of the last Explain.
bool PreciseDetector::Work::OnlyMains(double chosen) const {
    if (!(std::fabs(chosen - 50.0) < 0.6 || std::fabs(chosen - 60.0) < 0.6)) return false;
    for (int h = 1; h <= kMaxHarmonic; ++h) {
        const int i = matchedPeak[h];
        if (i >= 0 && !IsMainsHum(peaks[i].freq)) return false;
    }
    return true;
}

// The fine frequency: the low partials' f_h / h, weighted by power. A partial within a few
// bins of a mains line is skipped while others remain: the hum bends its reading. Reads the
// matches of the last Explain.
Refinement PreciseDetector::Work::Refine(double chosen) {
    Refinement r;
    double sumWeight = 0.0;
    double sumF = 0.0;
    for (int pass = 0; pass < 2 && sumWeight <= 0.0; ++pass) {
        for (int h = 1; h <= kMaxHarmonic && h * chosen <= topHz; ++h) {
            const int i = matchedPeak[h];
            if (i < 0) continue;
            r.strongestDb = std::max(r.strongestDb, peaks[i].snrDb);
            if (peaks[i].snrDb >= params.noteDb && r.standsOutDb < params.sideDb) {
                r.standsOutDb = std::max(r.standsOutDb, SideContrastDb(i));
            }
            if (h > params.refineHarmonics || (pass == 0 && NearMainsHum(peaks[i].freq))) continue;
            const double weight = peaks[i].amp * peaks[i].amp;
            sumWeight += weight;
            sumF += weight * peaks[i].freq / h;
        }
    }
    r.any = sumWeight > 0.0;
    r.frequency = r.any ? sumF / sumWeight : 0.0;
    return r;
}

// A window since an onset names a note only once it can tell it from its octaves (see the
// tunables): a weak fundamental, a breathy attack or a bow starting on a partial otherwise
// name an octave for a few passes, and no note is better.
bool PreciseDetector::Work::SupportedByWindow(double chosen) const {
    // Naming the note held again is never wrong.
    const bool goesOn = lastHadNote && lastRun >= holdHops &&
                        std::fabs(std::log2(chosen / lastFrequency)) < 1.0 / 24.0;
    if (shortLength == 0 || goesOn) return true;
    double own = 0.0;
    Explain(chosen, nullptr, &own);
    if (own < params.onsetOwnShare) return false;
    const double below = 0.5 * chosen;
    if (below < rangeMinF0) return true;
    if (below < onset.LowestSupported(shortLength, params.onsetOctavePeriods)) return false;
    Explain(below, nullptr, &own);
    return own <= params.onsetOctaveShare;
}

// A note clear enough in a window since an onset to be named on the first pass that finds
// it (see the tunables). Reads the matches of the last Explain.
bool PreciseDetector::Work::ClearInWindow(double chosen, double explained,
                                          const Refinement& r) const {
    if (shortLength == 0 || r.strongestDb < params.onsetClearDb ||
        explained < params.onsetClearExplained || matchedPeak[1] < 0) {
        return false;
    }
    int partials = 0;
    for (int h = 1; h <= kMaxHarmonic && h * chosen <= topHz; ++h) {
        if (matchedPeak[h] >= 0) ++partials;
    }
    return partials >= params.onsetClearPartials;
}

// What the next block's octave and hold choices go by.
void PreciseDetector::Work::Remember(const PreciseResult& result) {
    const double octaves = std::log2(result.frequency);
    const bool nearLast = std::fabs(std::log2(result.frequency / lastFrequency)) < 1.0 / 24.0;
    // Near an onset a reading may be a new note's first: the run there goes by the last one.
    const bool awayFromOnsets = shortLength == 0 && sinceOnset == 0 && hopsSinceOnset > runGapHops;
    if (hopsWithoutNote > runGapHops) readingsCount = 0;
    const bool swing = awayFromOnsets &&
                       std::fabs(std::log2(result.frequency / lastFrequency)) < 1.0 / 12.0 &&
                       WithinSwing(octaves, params.swingSlackCents / 1200.0);
    const bool sameNote = lastRun > 0 && hopsWithoutNote <= runGapHops && (nearLast || swing);
    lastRun = sameNote ? lastRun + 1 : 1;
    runReadings[readingsNext] = octaves;
    readingsNext = (readingsNext + 1) % swingHops;
    readingsCount = std::min(readingsCount + 1, swingHops);
    runPeakDb = sameNote ? std::max(runPeakDb, result.levelDb) : result.levelDb;
    bool unused = false;
    const double own = ShareOn(result.frequency, 2, &unused);
    runOwnShare = sameNote ? std::max(runOwnShare, own) : own;
    fadeOver = false;
    hopsWithoutNote = 0;
    lastHadNote = true;
    lastFrequency = result.frequency;
    lastLevelDb = result.levelDb;
}

int PreciseDetector::Work::NewestSlot() const { return (readingsNext + swingHops - 1) % swingHops; }

// The lowest and highest of the latest readings within a semitone of `around` (octaves):
// a misread octave among them is another matter. False without two of them, or when results
// come once a block, each reading its own block.
bool PreciseDetector::Work::SwingExtremes(double around, double* lo, double* hi) const {
    if (!onsetAware || swingHops < 2) return false;
    int count = 0;
    *lo = *hi = around;
    for (int i = 0; i < readingsCount; ++i) {
        const double x = runReadings[(readingsNext + swingHops - 1 - i) % swingHops];
        if (std::fabs(x - around) >= 1.0 / 12.0) continue;
        *lo = count == 0 ? x : std::min(*lo, x);
        *hi = count == 0 ? x : std::max(*hi, x);
        ++count;
    }
    return count >= 2;
}

// Whether `octaves` lies within the swing the latest readings have shown (`slack` octaves
// beyond its ends at most), a swing of less than a semitone, and within a quarter tone of
// its centre: one note's vibrato, whose readings jump from one end to the other. A reading
// beyond what the note has shown is not taken for it, however near, nor one that names
// another note than the swing's centre does.
bool PreciseDetector::Work::WithinSwing(double octaves, double slack) const {
    double lo = 0.0;
    double hi = 0.0;
    return SwingExtremes(octaves, &lo, &hi) && hi - lo < 1.0 / 12.0 && octaves >= lo - slack &&
           octaves <= hi + slack && std::fabs(octaves - 0.5 * (lo + hi)) < 1.0 / 24.0;
}

// A held note's vibrato smears each partial over its swing, and every candidate, taken from
// one end of a smear and following it up the harmonics as a stretch, may reach only part of
// each: away from onsets the note held then stays while a comb at the centre of its swing,
// each window as wide as the swing and a quarter tone more, explains minExplained of the
// energy, and only with a reading within the swing (DetectPass): a neighbour's partials that
// such windows reach give another reading, and no note.
bool PreciseDetector::Work::HeldThroughSwing(double* chosen) {
    if (!lastHadNote || lastRun < holdHops) return false;
    if (shortLength > 0 || sinceOnset > 0 || hopsSinceOnset <= runGapHops) return false;
    double lo = 0.0;
    double hi = 0.0;
    if (!SwingExtremes(std::log2(lastFrequency), &lo, &hi) || hi - lo >= 1.0 / 12.0) return false;
    const double centre = std::exp2(0.5 * (lo + hi));
    swingTolerance = std::exp2(0.5 * (hi - lo) + 1.0 / 24.0) - 1.0;
    const double e = Explain(centre, nullptr, nullptr, 2, true);
    swingTolerance = 0.0;
    if (e < params.minExplained) return false;
    *chosen = centre;
    return true;
}

// The note just named, held away from onsets and swinging by swingWindowCents or more over
// its latest readings (swingLeaveCents while it swung already), read in the newest
// swingLength samples: a comb at the centre of its swing, each window as wide as the swing
// and a quarter tone more, finds its partials there. 0: it does not swing, the window shows
// too few of its periods, or the comb explains too little.
double PreciseDetector::Work::SwingReading(const double* block) {
    if (swingLength == 0 || !lastHadNote || lastRun < holdHops || sinceOnset > 0 ||
        hopsSinceOnset <= runGapHops ||
        lastFrequency < onset.LowestSupported(swingLength, params.swingWindowPeriods)) {
        return 0.0;
    }
    double lo = 0.0;
    double hi = 0.0;
    if (!SwingExtremes(std::log2(lastFrequency), &lo, &hi)) return 0.0;
    const double cents = 1200.0 * (hi - lo);
    if (cents >= 100.0 || cents < (lastSwung ? params.swingLeaveCents : params.swingWindowCents))
        return 0.0;
    const double centre = std::exp2(0.5 * (lo + hi));
    shortLength = swingLength;
    lobeScale = double(kN) / swingLength;
    TransformSinceOnset(block);
    FindFloor();
    FindPeaks();
    swingTolerance = std::exp2(0.5 * (hi - lo) + 1.0 / 24.0) - 1.0;
    const double explained = Explain(centre, &matchedPeak, nullptr, 2, true);
    swingTolerance = 0.0;
    const Refinement r = explained >= params.minExplained ? Refine(centre) : Refinement{};
    shortLength = 0;
    lobeScale = 1.0;
    if (!r.any || std::fabs(std::log2(r.frequency / centre)) >= 1.0 / 12.0) return 0.0;
    return r.frequency;
}

// A new note is named once found for newNoteSeconds in a row: just after an onset a window
// holds a few ms of it, whose upper partials or attack noise can stand out before its
// fundamental does. In the windows since an onset it is named sooner: at once when the
// window shows it clearly (ClearInWindow), else once onsetAgreement passes in a row found it
// and the last two agree in cents as finely as the window reads: its structure holds as the
// window grows. The run goes on counting while a note is withheld.
bool PreciseDetector::Work::Withheld(double previous, double frequency, bool clear) const {
    // A note named within the last runGapSeconds is no new note: a few results that chose
    // its octave in between (a voice's or a bow's unsteady partials) do not make it wait again.
    const bool namedLately = hopsSinceNamed <= runGapHops &&
                             std::fabs(std::log2(frequency / namedFrequency)) < 1.0 / 24.0;
    if (lastRun > newNoteHops || namedLately) return false;
    // A window grown to the whole block within a block of the onset still names by agreement:
    // a note whose short windows could not tell it from its octaves waits no longer there.
    const bool sinceOnset = shortLength > 0 || hopsSinceOnset <= runGapHops;
    if (!onsetAware || !sinceOnset) return true;
    if (clear) return false;
    const double cents = std::fabs(1200.0 * std::log2(frequency / previous));
    return lastRun < params.onsetAgreement || !(cents <= params.onsetAgreeCents * lobeScale);
}

// Sets what this pass analyses: the samples since the block's latest onset while it lies
// within the block, else the whole block. False: too few samples since the onset yet.
bool PreciseDetector::Work::ChooseWindow(const double* block) {
    shortLength = 0;
    lobeScale = 1.0;
    minF0 = rangeMinF0;
    if (!onsetAware || wholeBlock) return true;
    const int since = onset.SamplesSinceOnset(block);
    sinceOnset = since < kN ? since : 0;
    if (since >= kN) return true;
    if (onset.TooShort(since)) return false;
    shortLength = since;
    lobeScale = double(kN) / since;
    minF0 = std::max(rangeMinF0, onset.LowestSupported(since, params.onsetPeriods));
    return true;
}

// A jump in level within a held note (a tremolo, a bow change, a string plucked again) starts
// a window too short to show the note: the whole block still may, and naming the note held is
// never wrong, so it stays. Any other note the whole block finds is left to the windows since
// the onset, and the history goes on as they left it.
PreciseResult PreciseDetector::Detect(const double* block) {
    Work& w = *m_work;
    if (w.hopsSinceNamed < (1 << 20)) ++w.hopsSinceNamed;
    const Work::Recall before = w.Save();
    w.wholeBlock = false;
    w.sinceOnset = 0;
    PreciseResult result = DetectPass(block);
    result.sinceOnset = w.sinceOnset;
    w.hopsSinceOnset = w.sinceOnset > 0 ? 0 : std::min(w.hopsSinceOnset + 1, 1 << 20);
    // Read after the pass, from what it left: the result and the history stay the block's.
    if (result.hasNote && w.shortLength == 0) result.swingFrequency = w.SwingReading(block);
    w.lastSwung = result.swingFrequency > 0.0;
    const bool heldBefore = before.hadNote && before.run >= w.holdHops;
    if (w.shortLength == 0 || w.lastHadNote || !heldBefore) return result;
    const Work::Recall sinceOnset = w.Save();
    w.Restore(before);
    w.wholeBlock = true;
    PreciseResult whole = DetectPass(block);
    whole.sinceOnset = result.sinceOnset;
    w.wholeBlock = false;
    if (whole.hasNote && std::fabs(std::log2(whole.frequency / before.frequency)) < 1.0 / 24.0)
        return whole;
    w.Restore(sinceOnset);
    return result;
}

// Each stage narrows what the one before chose; the octave choice and the hold also read
// what earlier blocks named, which Remember keeps.
PreciseResult PreciseDetector::DetectPass(const double* block) {
    Work& w = *m_work;
    const PreciseDetectorParams& p = w.params;
    PreciseResult result;
    result.levelDb = BlockLevelDb(block);
    const double previousDb = std::exchange(w.previousLevelDb, result.levelDb);
    if (result.levelDb > previousDb + p.riseDb) w.fadeOver = true;
    w.fastFall = result.levelDb <= previousDb - w.fastFallDb;
    if (result.levelDb < p.gateDb || !w.ChooseWindow(block)) return w.NoNote(result);
    w.shortLength > 0 ? w.TransformSinceOnset(block) : w.Transform(block);
    w.FindFloor();
    w.FindPeaks();
    const CandidateSearch search = w.ProposeCandidates();
    const bool found = search.count > 0 && search.bestExplained >= p.minExplained;
    double chosen = 0.0;
    bool held = !found && w.HeldThroughSwing(&chosen);
    if (!found && !held) return w.NoNote(result);
    const bool throughSwing = held;
    if (found) {
        chosen = w.ChooseSubOctave(w.ChooseOctave(w.ChooseCandidate(search)));
        held = w.Hold(&chosen, search.bestExplained, result.levelDb);
    }
    w.Explain(chosen, &w.matchedPeak, nullptr, 2, held);
    if (w.OnlyMains(chosen) || !w.SupportedByWindow(chosen)) return w.NoNote(result);
    Refinement r = w.Refine(chosen);
    if (!w.FollowFade(&chosen, &held, &r, result.levelDb)) return w.NoNote(result);
    const double explained = w.Explain(chosen, nullptr, nullptr, 2, held);
    if (r.strongestDb < p.noteDb || r.standsOutDb < p.sideDb || !r.any ||
        r.frequency < w.lowestNamed || r.frequency > w.highestNamed ||
        (throughSwing && !w.WithinSwing(std::log2(r.frequency), p.swingSlackCents / 1200.0))) {
        return w.NoNote(result);
    }
    result.hasNote = true;
    result.frequency = r.frequency;
    result.confidence =
        std::clamp(explained * std::min(1.0, (r.strongestDb - p.peakDb) / 30.0), 0.0, 1.0);
    const double previous = w.lastFrequency;
    const bool clear = w.ClearInWindow(chosen, explained, r);
    w.Remember(result);
    if (w.Withheld(previous, result.frequency, clear))
        return PreciseResult{false, 0.0, result.levelDb, 0.0};
    w.namedFrequency = result.frequency;
    w.hopsSinceNamed = 0;
    return result;
}

PreciseResult PreciseDetector::DetectNear(const double* block, double reference) {
    Work& w = *m_work;
    const PreciseDetectorParams& p = w.params;
    PreciseResult result;
    result.levelDb = BlockLevelDb(block);
    if (result.levelDb < p.gateDb || !(reference > 0.0)) return result;
    w.shortLength = 0;  // a locked reading always weighs the whole block
    w.Transform(block);
    w.FindFloor();
    w.FindPeaks();
    const double lo = reference * std::exp2(-p.lockCents / 1200.0);
    const double hi = reference * std::exp2(p.lockCents / 1200.0);
    int best = -1;
    for (int i = 0; i < w.peakCount; ++i) {
        const Peak& peak = w.peaks[i];
        if (peak.freq < lo || peak.freq > hi || peak.snrDb < p.noteDb) continue;
        if (best < 0 || std::fabs(std::log(peak.freq / reference)) <
                            std::fabs(std::log(w.peaks[best].freq / reference))) {
            best = i;
        }
    }
    if (best < 0) return result;
    result.hasNote = true;
    result.frequency = w.peaks[best].freq;
    result.confidence = std::clamp((w.peaks[best].snrDb - p.peakDb) / 30.0, 0.0, 1.0);
    return result;
}
