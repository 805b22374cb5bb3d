#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "analysis/AnalysisPublication.h"
#include "analysis/PassInputs.h"
#include "analysis/PitchAnalyser.h"
#include "analysis/PreciseDetector.h"
#include "analysis/SampleRing.h"
#include "analysis/StrobeDemodulator.h"

// Who watches each pass: a console mode or tool, and the window's record of the session, one
// slot each, so neither replaces the other.
enum class PassObserverSlot { Console, WindowSession };

// One stream's way from samples to published results: the ring the capture writes, the
// analyser, the state carried from pass to pass (history, last note, calibration) and the
// publication the readers take. The program runs one; tests make their own.
class AnalysisSession {
public:
    AnalysisSession();
    ~AnalysisSession();
    AnalysisSession(const AnalysisSession&) = delete;
    AnalysisSession& operator=(const AnalysisSession&) = delete;

    SampleRing& Ring() { return m_ring; }
    AnalysisPublication& Publication() { return m_publication; }
    const AnalysisPublication& Publication() const { return m_publication; }

    // Runs the next pass the samples written so far are due, if any: the classic detector
    // one for each consecutive block of kBlockSamples (behind by more than one, it skips to
    // the newest, as blocks always collapsed), the precise one for every inputs.hop samples on
    // the block ending there (behind by a whole block or more, it skips to the newest hop).
    // Returns the passes run (0 or 1); call again until 0. One thread at a time.
    int RunDuePasses(const PassInputs& inputs);
    // One pass over the newest block, due or not (blocks handed over whole).
    void RunPassOnNewest(const PassInputs& inputs);

    // Back to a new stream: empty ring, no noise floor, no history, an empty publication.
    void Reset();

    // Called on the analysis thread after every publication (for console front ends that
    // print each result, and the window's record of the session: a slot each). Empty to
    // remove.
    void SetPassObserver(std::function<void()> observer,
                         PassObserverSlot slot = PassObserverSlot::Console);
    // After every pass, also copy the record into the program's published globals.
    void SetWritesGlobals(bool writes) { m_writesGlobals = writes; }

private:
    void Pass(const PassInputs& inputs, uint64_t end, int sourceRate);
    PitchAnalyser& AnalyserFor(const PassInputs& inputs);
    void WriteGlobals(const AnalysisRecord& record) const;
    void RunStrobe(const PassInputs& inputs, const PitchResult& result, uint64_t end);

    SampleRing m_ring;
    AnalysisPublication m_publication;
    std::unique_ptr<PitchAnalyser> m_analyser;
    int m_analyserHop = 0;
    std::vector<double> m_block;

    // Carried from pass to pass.
    uint64_t m_nextBlockEnd = 0;  // the classic detector's next block
    uint64_t m_nextHopEnd = 0;    // the precise detector's next pass
    uint64_t m_historyEnd = 0;    // the stream time of the newest history entry
    bool m_historyStarted = false;
    std::array<double, kHistoryLength> m_history{};
    int m_noteIndex = kNoteA4;
    double m_cents = 0.0;
    std::unique_ptr<PartialMeasurement> m_partials;  // made when first asked for
    PreciseDetector m_calibration;
    int m_calibrationListening = 0;  // the number the calibration's history belongs to
    uint64_t m_calibrationEnd = 0;   // the stream time of its last reading
    StrobeDemodulator m_strobe{kSampleRate};
    uint64_t m_strobeEnd = 0;  // the stream time up to which the strobe has its samples

    bool m_writesGlobals = false;
    std::mutex m_observerLock;
    std::array<std::shared_ptr<const std::function<void()>>, 2> m_observers;
};
