#pragma once

#include <memory>

#include "analysis/AnalysisState.h"
#include "analysis/PreciseDetectorParams.h"

// The opt-in pitch detector: names the fundamental people hear, to a tenth of a cent, and
// says "no note" for silence, noise and breath. It allocates everything it needs at
// construction and nothing per call; one object serves one stream of blocks on one thread
// at a time (several objects may run on several threads).
struct PreciseResult {
    bool hasNote = false;
    double frequency = 0.0;   // Hz of the fundamental; 0 without a note
    double levelDb = -120.0;  // RMS level of the block in dBFS (full scale = 32768)
    double confidence = 0.0;  // 0..1: how clearly the block is one periodic tone
    // Results every hop: how many of the block's newest samples follow its latest onset (a
    // jump in level), 0 when none lies within the block.
    int sinceOnset = 0;
    // Results every 1024 samples or more often: while a note held away from onsets swings
    // (see swingWindowSeconds), its frequency in the block's newest samples, which follow a
    // vibrato that the whole block reads near one end or the other; 0 otherwise.
    double swingFrequency = 0.0;
};

// What a detector is made for: the rate and length of its blocks, how far apart they start,
// and the notes it names (A0 and C8 at A4 = 440 Hz unless given).
struct PreciseSetup {
    int rate = kSampleRate;
    int window = kBlockSamples;
    int hop = kBlockSamples;
    double lowestHz = 27.5;
    double highestHz = 4186.009;
};

// Why a setup is refused.
enum class PreciseSetupError {
    None,
    Rate,    // the blocks arrive converted to 44100 Hz
    Window,  // the transform is planned for blocks of 8192
    Hop,     // not 1..window, or not a whole part of the window
    Range,   // not positive and rising, or reaching beyond the partials looked at
    Params,  // a tunable out of its domain (a negative count, a share beyond 0..1, ...)
};

class PreciseDetector {
public:
    // The default setup and tunables, which are always valid.
    PreciseDetector();
    ~PreciseDetector();
    PreciseDetector(const PreciseDetector&) = delete;
    PreciseDetector& operator=(const PreciseDetector&) = delete;

    static PreciseSetupError Check(const PreciseSetup& setup, const PreciseDetectorParams& params);
    // A detector for `setup`, or null with *error saying why the setup is refused.
    static std::unique_ptr<PreciseDetector> Make(const PreciseSetup& setup,
                                                 const PreciseDetectorParams& params,
                                                 PreciseSetupError* error);

    // Forgets what earlier blocks taught (a new recording starts).
    void Reset();

    // The notes named lie from `lowestHz` to `highestHz` (A0 and C8 of the A4 in use), each
    // with the 50 cents around it; a fundamental found outside is no note. Values that are
    // not positive and rising leave the range as it was.
    void SetRange(double lowestHz, double highestHz);

    // The rate the blocks were recorded at before they were converted to 44100 Hz (a file
    // at 8000 Hz, say): nothing above half of it is taken for a partial, as only the
    // conversion's images lie there. 0 or anything at or above 32000 Hz: the whole band.
    void SetSourceRate(double hz);

    // One block of kBlockSamples (8192) samples at 44100 Hz, raw signed 16-bit values held
    // in doubles. Free analysis: the fundamental of the tone, or no note. Made for a hop
    // shorter than the block, it weighs only the samples since the block's latest onset while
    // the block holds one, so that a new note is named a few of its periods after it starts.
    PreciseResult Detect(const double* block);

    // Locked analysis: the frequency of the tone's partial nearest `reference` within
    // +-49 cents of it, or no note when the block holds no tone there.
    PreciseResult DetectNear(const double* block, double reference);

private:
    PreciseDetector(const PreciseSetup& setup, const PreciseDetectorParams& params);
    // One analysis of the block, in the window its latest onset leaves or the whole of it.
    PreciseResult DetectPass(const double* block);

    struct Work;
    std::unique_ptr<Work> m_work;
};
