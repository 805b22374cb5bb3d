#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "analysis/AnalysisRecord.h"
#include "displays/SessionResult.h"
#include "music/HeldNote.h"
#include "music/NoteSegmenter.h"

// Everything the live analysis published since the window opened (or since Clear), on the
// interface thread: every result, for saving, and the held notes they make, for the Notes
// window and the History view.
//
// The displays' refresh is coalesced and may skip publications, so results do not come from
// it: the analysis thread hands a copy of each one to an inbox at the end of its pass (a
// lock held only for a push or a swap, never by a painter), and Collect takes them in order.
// A timer collects ten times a second while nobody asks sooner.
class SessionCollector : public QObject {
public:
    // `live`: listen to the live analysis (tests feed results with Add instead).
    explicit SessionCollector(bool live = true, QObject* parent = nullptr);
    ~SessionCollector() override;

    // Takes what the analysis published since the last call; tells the listeners if anything
    // came.
    void Collect();
    // One result, its times counted from the start of capture, at stream position
    // `endSample` (tests feed these; Collect hands each published one here).
    void Add(const SessionResult& result, uint64_t endSample);
    // What the session keeps of a published record, its note written `transposition`
    // semitones from concert pitch; times from the start of capture.
    static SessionResult FromRecord(const AnalysisRecord& record, int transposition);
    // Forgets the session so far; what comes next starts a new one.
    void Clear();

    const std::deque<SessionResult>& Results() const { return m_results; }
    // Every held note so far, in order, the one still held included.
    std::vector<HeldNote> Notes() const;
    // Told after results came in, or after Clear.
    int AddListener(std::function<void()> listener);
    void Remove(int id);

private:
    struct Entry;
    struct Inbox;
    void Tell();
    void StartSegmenter(bool precise);

    std::shared_ptr<Inbox> m_inbox;
    std::vector<Entry> m_taken;  // what one Collect took, kept for its room
    QTimer m_timer;
    std::deque<SessionResult> m_results;
    std::vector<HeldNote> m_notes;  // the notes the segmenter has given
    std::optional<NoteSegmenter> m_segmenter;
    bool m_precise = false;
    // The analysis counts its samples from each start of capture; a count that goes back
    // continues the session's time from where it was.
    uint64_t m_lastEndSample = 0;
    double m_timeOffset = 0.0;
    double m_lastEnd = 0.0;
    int m_nextId = 1;
    std::map<int, std::function<void()>> m_listeners;
};
