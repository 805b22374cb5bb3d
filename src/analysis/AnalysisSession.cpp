#include "analysis/AnalysisSession.h"

#include <algorithm>

#include "analysis/AnalysisState.h"
#include "music/NameFrequency.h"

AnalysisSession::AnalysisSession()
    : m_analyser(std::make_unique<PitchAnalyser>()), m_block(kBlockSamples, 0.0) {
    Reset();
}

AnalysisSession::~AnalysisSession() = default;

void AnalysisSession::Reset() {
    m_ring.Clear();
    m_analyser->Reset();
    m_nextBlockEnd = kBlockSamples;
    m_nextHopEnd = kBlockSamples;
    m_historyEnd = 0;
    m_historyStarted = false;
    m_history.fill(0.0);
    m_noteIndex = kNoteA4;
    m_cents = 0.0;
    m_calibrationListening = 0;
    m_calibrationEnd = 0;
    m_strobe.Reset();
    m_strobeEnd = 0;
    m_publication.Clear();
    if (m_writesGlobals) WriteGlobals(*m_publication.Latest());
}

void AnalysisSession::SetPassObserver(std::function<void()> observer, PassObserverSlot slot) {
    std::lock_guard lock(m_observerLock);
    m_observers[size_t(slot)] =
        observer ? std::make_shared<const std::function<void()>>(std::move(observer)) : nullptr;
}

PitchAnalyser& AnalysisSession::AnalyserFor(const PassInputs& inputs) {
    // The precise detector counts its times in hops, so it is made for the hop it runs at;
    // the classic estimator does not depend on it.
    if (inputs.detector == Detector::Precise && inputs.hop != m_analyserHop) {
        m_analyser = std::make_unique<PitchAnalyser>(inputs.hop);
        m_analyserHop = inputs.hop;
    }
    return *m_analyser;
}

int AnalysisSession::RunDuePasses(const PassInputs& inputs) {
    if (inputs.hop <= 0 || inputs.detector == Detector::Classic) {
        const uint64_t written = m_ring.Written();
        if (written < m_nextBlockEnd) return 0;
        // Blocks that arrived during one pass collapse into the newest, as they always did.
        m_nextBlockEnd += (written - m_nextBlockEnd) / kBlockSamples * kBlockSamples;
        const uint64_t end = m_nextBlockEnd;
        m_nextBlockEnd += kBlockSamples;
        int sourceRate = kSampleRate;
        if (!m_ring.Copy(end, kBlockSamples, m_block.data(), &sourceRate)) return 0;
        Pass(inputs, end, sourceRate);
        return 1;
    }
    const uint64_t hop = uint64_t(inputs.hop);
    const uint64_t written = m_ring.Written();
    if (written < m_nextHopEnd) return 0;
    // Passes stay on the grid of hops from the stream's start, one for every hop, as the
    // detector counts its times in hops: fragments that come in twos (the server's delivery)
    // are caught up with. Only an analysis a whole block behind skips to the newest point of
    // the grid, so there is never a growing backlog.
    if (written - m_nextHopEnd >= uint64_t(kBlockSamples))
        m_nextHopEnd += (written - m_nextHopEnd) / hop * hop;
    const uint64_t end = m_nextHopEnd;
    m_nextHopEnd += hop;
    int sourceRate = kSampleRate;
    if (!m_ring.Copy(end, kBlockSamples, m_block.data(), &sourceRate)) return 0;
    Pass(inputs, end, sourceRate);
    return 1;
}

void AnalysisSession::RunPassOnNewest(const PassInputs& inputs) {
    const uint64_t end = std::max<uint64_t>(m_ring.Written(), kBlockSamples);
    int sourceRate = kSampleRate;
    if (!m_ring.Copy(end, kBlockSamples, m_block.data(), &sourceRate)) {
        std::fill(m_block.begin(), m_block.end(), 0.0);
    }
    m_nextBlockEnd = std::max(m_nextBlockEnd, end + kBlockSamples);
    m_nextHopEnd = std::max(m_nextHopEnd, end + uint64_t(std::max(inputs.hop, 1)));
    Pass(inputs, end, sourceRate);
}

void AnalysisSession::Pass(const PassInputs& inputs, uint64_t end, int sourceRate) {
    PitchAnalyser& analyser = AnalyserFor(inputs);
    analyser.SetSourceRate(sourceRate);
    AnalysisRecord& record = m_publication.BeginWrite();

    const double* spectrum = analyser.Transform(m_block.data());
    std::copy(spectrum, spectrum + kSpectrumBins, record.spectrum.begin());

    const PitchResult result =
        analyser.Estimate(*inputs.table, *inputs.tuning, inputs.lockedNote, inputs.detector);

    // One history entry per block of stream time: passes every hop refresh the newest entry
    // until a block's time has gone by.
    const bool perBlock = inputs.detector == Detector::Classic || inputs.hop <= 0;
    if (perBlock || !m_historyStarted || end >= m_historyEnd + kBlockSamples) {
        std::copy(m_history.begin() + 1, m_history.end(), m_history.begin());
        m_historyEnd = end;
        m_historyStarted = true;
    }
    m_history[kHistoryLength - 1] = result.hasNote ? result.frequency : 0.0;
    if (result.hasNote) {
        m_cents = result.cents;
        m_noteIndex = result.noteIndex;
    }

    // Calibration's detector is made for consecutive blocks and its listener counts readings,
    // so it reads one block per block of stream time; passes in between say "not listening".
    double heard = -1.0;
    const bool newListening = m_calibrationListening != inputs.calibrationListening;
    if (inputs.calibrationListening > 0 &&
        (perBlock || newListening || end >= m_calibrationEnd + kBlockSamples)) {
        if (newListening) {
            m_calibration.Reset();
            m_calibrationListening = inputs.calibrationListening;
        }
        m_calibrationEnd = end;
        m_calibration.SetRange(inputs.table->Frequency(0), inputs.table->Frequency(kNoteCount - 1));
        m_calibration.SetSourceRate(sourceRate);
        const PreciseResult found = m_calibration.Detect(m_block.data());
        heard = found.hasNote ? found.frequency : 0.0;
    }

    record.partials = PartialsResult{};
    if (inputs.measuresPartials && result.hasNote) {
        if (!m_partials) m_partials = std::make_unique<PartialMeasurement>();
        m_partials->SetSourceRate(sourceRate);
        record.partials = m_partials->Measure(m_block.data(), result.frequency);
    }

    RunStrobe(inputs, result, end);
    record.strobe = inputs.strobePartials > 0 ? m_strobe.Result() : StrobeResult{};

    record.endSample = end;
    record.detector = inputs.detector;
    record.hop = perBlock ? 0 : inputs.hop;
    record.result = result;
    record.noteIndex = m_noteIndex;
    record.cents = m_cents;
    record.noteHeard = result.hasNote;
    record.calibrationFrequency = heard;
    record.history = m_history;
    if (m_writesGlobals) WriteGlobals(record);
    m_publication.Publish();

    std::array<std::shared_ptr<const std::function<void()>>, 2> observers;
    {
        std::lock_guard lock(m_observerLock);
        observers = m_observers;
    }
    for (const auto& observer : observers) {
        if (observer) (*observer)();
    }
}

void AnalysisSession::RunStrobe(const PassInputs& inputs, const PitchResult& result, uint64_t end) {
    if (inputs.strobePartials <= 0) {
        if (m_strobeEnd != 0) m_strobe.Reset();
        m_strobeEnd = 0;
        return;
    }
    // Tuned to the note this pass names (the locked one when locked); between notes the
    // tracks stay on the last one, so a partial fading out dims rather than jumps.
    if (result.hasNote) {
        m_strobe.Tune(result.noteIndex,
                      ReferenceFrequency(result.noteIndex, *inputs.table, *inputs.tuning),
                      inputs.strobePartials);
    }
    // Every sample once: the block's part that the last pass did not have.
    uint64_t fresh = kBlockSamples;
    if (m_strobeEnd != 0)
        fresh = end > m_strobeEnd ? std::min<uint64_t>(end - m_strobeEnd, fresh) : 0;
    m_strobe.Process(m_block.data() + (kBlockSamples - fresh), int(fresh));
    m_strobeEnd = std::max(m_strobeEnd, end);
}

void AnalysisSession::WriteGlobals(const AnalysisRecord& record) const {
    for (int i = 0; i < kHistoryLength; ++i) g_frequencyHistory[i] = record.history[size_t(i)];
    g_centsDeviation = record.cents;
    g_noteIndex = record.noteIndex;
    g_noteHeard = record.noteHeard ? 1 : 0;
    g_calibrationFrequency = record.calibrationFrequency;
}
