#include "displays/SessionCollector.h"

#include <cmath>
#include <cstdint>
#include <mutex>
#include <utility>

#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "music/CDoreme.h"
#include "results/HeldNoteParams.h"

namespace {

constexpr int kCollectMs = 100;
// Room for some 90 s of the precise detector's results between two collections, so the
// analysis thread's hand-over allocates nothing unless the interface stalls that long.
constexpr size_t kInboxRoom = 4096;
// An hour of the precise detector's results is some 155 000; a session far beyond that
// keeps its newest results, and its notes whole.
constexpr size_t kMaxResults = 2'000'000;
// A classic block quieter than a played note is silence, not the A2 it reads (as --notes
// takes it).
constexpr double kSilentDb = -60.0;

static_assert(sizeof(SessionResult) <= 40, "a window left open keeps every result");

}  // namespace

struct SessionCollector::Entry {
    SessionResult result;
    uint64_t endSample;
};

struct SessionCollector::Inbox {
    std::mutex lock;
    std::vector<Entry> entries;
};

SessionCollector::SessionCollector(bool live, QObject* parent)
    : QObject(parent), m_inbox(std::make_shared<Inbox>()) {
    m_inbox->entries.reserve(kInboxRoom);
    m_taken.reserve(kInboxRoom);
    if (!live) return;
    // The observer may run once more after it is removed: it holds the inbox, not this.
    SetPassObserver(
        [inbox = m_inbox] {
            const AnalysisSnapshot published = LivePublication().Latest();
            const SessionCollector::Entry entry{FromRecord(*published, g_doreme.m_nTransposition),
                                                published->endSample};
            std::lock_guard lock(inbox->lock);
            inbox->entries.push_back(entry);
        },
        PassObserverSlot::WindowSession);
    connect(&m_timer, &QTimer::timeout, this, [this] { Collect(); });
    m_timer.start(kCollectMs);
}

SessionCollector::~SessionCollector() {
    if (m_timer.isActive()) SetPassObserver(nullptr, PassObserverSlot::WindowSession);
}

SessionResult SessionCollector::FromRecord(const AnalysisRecord& record, int transposition) {
    const PitchResult& r = record.result;
    SessionResult s;
    s.endSeconds = double(record.endSample - 1) / kSampleRate;
    s.precise = record.detector == Detector::Precise;
    s.heard = record.noteHeard;
    s.frequency = r.frequency;
    s.noteIndex = r.noteIndex + transposition;
    s.cents = r.cents;
    s.levelDb = float(r.levelDb);
    s.onsetBefore = r.sinceOnset > 0 ? float(double(r.sinceOnset) / kSampleRate) : -1.0f;
    // Within a semitone of the whole block's reading, so well inside the offset's range.
    if (r.swung && std::fabs(r.swingCents - r.cents) < 300.0)
        s.swingOffset = std::int16_t(std::lround((r.swingCents - r.cents) * 100.0));
    return s;
}

void SessionCollector::Collect() {
    {
        // Copied out rather than swapped, so the inbox keeps its room.
        std::lock_guard lock(m_inbox->lock);
        m_taken.assign(m_inbox->entries.begin(), m_inbox->entries.end());
        m_inbox->entries.clear();
    }
    if (m_taken.empty()) return;
    for (const Entry& entry : m_taken) Add(entry.result, entry.endSample);
    Tell();
}

void SessionCollector::StartSegmenter(bool precise) {
    if (m_segmenter) {
        for (const HeldNote& note : m_segmenter->Finish()) m_notes.push_back(note);
    }
    m_precise = precise;
    m_segmenter.emplace(HeldNoteParams(precise ? Detector::Precise : Detector::Classic));
}

void SessionCollector::Add(const SessionResult& result, uint64_t endSample) {
    // A new capture counts from 0 again: its time goes on from the last result's.
    if (endSample < m_lastEndSample) m_timeOffset = m_lastEnd;
    m_lastEndSample = endSample;
    SessionResult r = result;
    r.endSeconds += m_timeOffset;
    m_lastEnd = r.endSeconds;

    if (!m_segmenter || r.precise != m_precise) StartSegmenter(r.precise);
    const bool named = r.precise ? r.heard : r.levelDb >= kSilentDb;
    if (const std::optional<HeldNote> ended =
            m_segmenter->Feed({r.endSeconds, named, r.noteIndex, r.cents, r.levelDb,
                               r.OnsetSeconds(), r.Swung(), r.SwingCents()})) {
        m_notes.push_back(*ended);
    }
    if (m_results.size() >= kMaxResults) m_results.pop_front();
    m_results.push_back(r);
}

void SessionCollector::Clear() {
    {
        std::lock_guard lock(m_inbox->lock);
        m_inbox->entries.clear();
    }
    m_results.clear();
    m_notes.clear();
    m_segmenter.reset();
    m_timeOffset = 0.0;
    m_lastEnd = 0.0;
    m_lastEndSample = 0;
    Tell();
}

std::vector<HeldNote> SessionCollector::Notes() const {
    std::vector<HeldNote> notes = m_notes;
    if (m_segmenter) {
        NoteSegmenter open = *m_segmenter;
        for (const HeldNote& note : open.Finish()) notes.push_back(note);
    }
    return notes;
}

int SessionCollector::AddListener(std::function<void()> listener) {
    const int id = m_nextId++;
    m_listeners[id] = std::move(listener);
    return id;
}

void SessionCollector::Remove(int id) { m_listeners.erase(id); }

void SessionCollector::Tell() {
    for (int id = 1; id < m_nextId; ++id) {
        const auto it = m_listeners.find(id);
        if (it == m_listeners.end()) continue;
        const std::function<void()> listener = it->second;
        listener();
    }
}
