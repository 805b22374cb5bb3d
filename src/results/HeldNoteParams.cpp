#include "results/HeldNoteParams.h"

#include "analysis/AnalysisState.h"
#include "analysis/PreciseDetectorParams.h"

// Where the results of each detector put a note's ends, measured on synthetic melodies at a
// hop of 1024. The precise detector names a note played after a break some tens of ms after
// its onset, which it tells; without one (legato) about 80 ms after it began, and it stops
// naming a note some 110 ms after its end. Between two notes played legato it names neither
// for a while, and the change is taken halfway between the two ends.
// A classic block result stands for its whole block.
NoteSegmenter::Params HeldNoteParams(Detector detector) {
    NoteSegmenter::Params params;
    constexpr double kWindow = double(kBlockSamples) / kSampleRate;
    params.windowSeconds = kWindow;
    if (detector == Detector::Precise) {
        params.startLatency = 0.08;
        params.endLatency = 0.11;
        params.settleSeconds = 0.09;
        params.legatoSeconds = 0.25;
        params.heldGapSeconds = 0.25;
        // It shows a narrow vibrato narrower still than its window's smoothing makes it, and
        // a wide one a little wider; and a low note's narrower than a high one's, whose
        // partials sweep across more of its bins. Fitted by least squares to what it showed
        // of the notes scripts/vibrato-grid.sh plays (4.8 to 6.2 Hz, 18 to 40 cents, A3 to
        // D#5), which scores the result.
        params.extentGain = 0.757;
        params.swingWindowSeconds = PreciseDetectorParams{}.swingWindowSeconds;
        params.extentGainPerCent = 0.00815;
        params.extentGainPerOctave = 0.121;
        params.extentOctavesBelow = 1.0;
        params.extentOctavesAbove = 0.5;
    } else {
        params.startLatency = double(kBlockSamples - 1) / kSampleRate;
        // A block that straddles a change often reads a note of neither side: a note is two
        // blocks or more, as a wrong note is worse than none.
        params.minSeconds = 1.5 * kWindow;
    }
    return params;
}
