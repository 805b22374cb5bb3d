#include "analysis/PitchAnalyser.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/AnalysisState.h"
#include "analysis/Fft.h"
#include "analysis/PitchEstimator.h"
#include "analysis/PreciseDetector.h"
#include "music/NameFrequency.h"
#include "music/TuningHolder.h"

namespace {

constexpr double kMagnitudeScale = 0.000244140625;  // 1/4096
constexpr double kFloorThreshold = 655.0;           // about 2 % of full scale

double LevelDb(const double* block) {
    double sum = 0.0;
    for (int n = 0; n < kBlockSamples; ++n) sum += block[n] * block[n];
    const double rms = std::sqrt(sum / kBlockSamples) / 32768.0;
    // The limit 1e-6 is itself -120 dB, so the scale meets its lower end without a jump and
    // silence never reaches log10(0). An rms of 0.1 gives -20 dB.
    return rms > 1e-6 ? 20.0 * std::log10(rms) : -120.0;
}

// The detector counts its times in hops that are a whole part of the block; another hop
// counts them in the nearest such part, close enough for times of some tens of ms.
std::unique_ptr<PreciseDetector> DetectorForHop(int hop) {
    PreciseSetup setup;
    if (hop > 0 && hop < kBlockSamples) {
        int part = kBlockSamples;
        while (part > 1 && std::log2(double(part) / hop) > 0.5) part /= 2;
        setup.hop = part;
    }
    std::unique_ptr<PreciseDetector> made = PreciseDetector::Make(setup, {}, nullptr);
    return made ? std::move(made) : std::make_unique<PreciseDetector>();
}

}  // namespace

struct PitchAnalyser::Work {
    explicit Work(int hop) : precise(DetectorForHop(hop)) {}

    BlockTransform transform;
    std::unique_ptr<PreciseDetector> precise;
    std::vector<double> re = std::vector<double>(kSpectrumBins);
    std::vector<double> im = std::vector<double>(kSpectrumBins);
    std::vector<double> noiseFloor = std::vector<double>(kSpectrumBins);
    std::vector<double> spectrum = std::vector<double>(kSpectrumBins);
    std::vector<double> block = std::vector<double>(kBlockSamples);
    std::vector<double> windowed = std::vector<double>(kBlockSamples);
    // The precise detector learns from the blocks it sees; after a stretch of classic
    // passes its history is stale and starts anew.
    bool preciseInStep = true;
};

PitchAnalyser::PitchAnalyser() : PitchAnalyser(0) {}
PitchAnalyser::PitchAnalyser(int hop) : m_work(std::make_unique<Work>(hop)) {}
PitchAnalyser::~PitchAnalyser() = default;

void PitchAnalyser::Reset() {
    std::fill(m_work->noiseFloor.begin(), m_work->noiseFloor.end(), 0.0);
    std::fill(m_work->spectrum.begin(), m_work->spectrum.end(), 0.0);
    m_work->precise->Reset();
    m_work->preciseInStep = true;
}

void PitchAnalyser::SetSourceRate(double hz) { m_work->precise->SetSourceRate(hz); }

const double* PitchAnalyser::Transform(const double* block) {
    Work& w = *m_work;
    std::copy(block, block + kBlockSamples, w.block.begin());
    // The block followed by 24576 zeros; only the bins up to half the rate are needed.
    w.transform.Spectrum(w.block.data(), kBlockSamples, w.re.data(), w.im.data());
    for (int k = 0; k < kSpectrumBins; ++k) {
        double v = std::sqrt(w.re[k] * w.re[k] + w.im[k] * w.im[k]) * kMagnitudeScale;
        // The floor follows only quiet bins, so a loud partial neither raises it nor hides.
        if (v < kFloorThreshold) w.noiseFloor[k] = 0.995 * w.noiseFloor[k] + 0.005 * v;
        // The floor already includes this pass: from zero, a steady 200 raises it to 1 and leaves
        // 199; after 200 passes about 127 remains.
        v -= w.noiseFloor[k];
        // A bin that has just fallen below its floor would turn negative, and the harmonic scoring
        // relies on non-negative magnitudes.
        if (v < 0.0) v = 0.0;
        w.spectrum[k] = v;
    }
    return w.spectrum.data();
}

PitchResult PitchAnalyser::Estimate(const NoteTable& table, int lockedNote, Detector detector) {
    static const Tuning kEqual;
    return Estimate(table, kEqual, lockedNote, detector);
}

PitchResult PitchAnalyser::Estimate(const NoteTable& table, const Tuning& tuning, int lockedNote,
                                    Detector detector) {
    Work& w = *m_work;
    PitchResult result;
    const double lockedRef = lockedNote == -1 ? 0.0 : ReferenceFrequency(lockedNote, table, tuning);
    result.levelDb = LevelDb(w.block.data());
    if (detector == Detector::Precise) {
        if (!w.preciseInStep) {
            w.precise->Reset();
            w.preciseInStep = true;
        }
        // The notes named follow A4 (and the tuning's targets), so A0 and C8 stay in range.
        w.precise->SetRange(ReferenceFrequency(0, table, tuning),
                            ReferenceFrequency(kNoteCount - 1, table, tuning));
        const PreciseResult found = lockedNote != -1
                                        ? w.precise->DetectNear(w.block.data(), lockedRef)
                                        : w.precise->Detect(w.block.data());
        result.confidence = found.confidence;
        result.sinceOnset = found.sinceOnset;
        if (!found.hasNote || !(found.frequency > 0.0)) {
            result.hasNote = false;
            return result;
        }
        result.frequency = found.frequency;
        const TunedNote named = NameFrequency(found.frequency, table, tuning, lockedNote);
        result.noteIndex = named.note;
        result.cents = named.cents;
        if (found.swingFrequency > 0.0) {
            result.swung = true;
            result.swingCents =
                named.cents + 1200.0 * std::log2(found.swingFrequency / found.frequency);
        }
        // Only the table's notes are named; beyond A0 and C8 is no note, not an index past them.
        if (result.noteIndex < 0 || result.noteIndex >= kNoteCount) {
            result = PitchResult{
                false, 0.0, kNoteA4, 0.0, result.levelDb, found.confidence, found.sinceOnset};
        }
        return result;
    }

    w.preciseInStep = false;
    ApplyFineScanWindow(w.block.data(), w.windowed.data());
    if (lockedNote != -1) {
        result.frequency = FineScan(w.windowed.data(), lockedRef);
        result.cents = Cents(result.frequency, lockedRef);
    } else {
        result.frequency =
            EstimatePitch({w.spectrum.data(), w.windowed.data(), &table}, &result.cents);
    }
    if (!IsEqualTemperament(tuning)) {
        const TunedNote named = NameFrequency(result.frequency, table, tuning, lockedNote);
        result.noteIndex = named.note;
        result.cents = named.cents;
    } else {
        // The estimator's own cents (of its strongest partial) stand, and even a locked pass
        // shows the nearest note, as the classic tuner always did.
        result.noteIndex = NameFrequency(result.frequency, table, tuning).note;
    }
    return result;
}

PitchResult PitchAnalyser::Analyse(const double* block, const NoteTable& table,
                                   const Tuning& tuning, int lockedNote, Detector detector) {
    Transform(block);
    return Estimate(table, tuning, lockedNote, detector);
}

PitchResult PitchAnalyser::Analyse(const double* block, const NoteTable& table, int lockedNote,
                                   Detector detector) {
    Transform(block);
    return Estimate(table, lockedNote, detector);
}
