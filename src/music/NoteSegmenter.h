#pragma once

#include <optional>
#include <vector>

#include "music/HeldNote.h"
#include "music/VibratoEstimator.h"

// Cuts a stream of pitch results into held notes, one result at a time, so that a file's
// analysis, a live pass and a window can all feed it as results come.
//
// A note is a run of results naming the same note. A gap without a note shorter than
// `bridgeSeconds` does not end it; a result naming another note does (legato). A run
// shorter than `minSeconds` is no note.
class NoteSegmenter {
public:
    struct Result {
        double endSeconds;  // the newest sample the result measured
        bool hasNote;
        int noteIndex;
        double cents;
        double levelDb;
        // The latest onset (a jump in level) within the samples the result measured, if the
        // detector tells it; below 0: none, or not told.
        double onsetSeconds = -1.0;
        // The same note read in a shorter window that follows a swing, if the detector did
        // (cents from the same reference).
        bool swung = false;
        double swingCents = 0.0;
    };
    struct Params {
        double minSeconds = 0.1;
        // A gap shorter than this, between the ends the latencies below give, is bridged.
        double bridgeSeconds = 0.06;
        // A gap no longer than this whose results keep the note's level (the silence their
        // level shows is under half of bridgeSeconds) is bridged too: the detector lost a
        // note still sounding for a moment (a wide vibrato's swing as a high note begins),
        // which is no gap played. 0: no such rule.
        double heldGapSeconds = 0.0;
        // A result measures a window of samples that ends at its time: the first to name a
        // note comes this long after the note began, and the last this long after it ended.
        double startLatency = 0.0;
        double endLatency = 0.0;
        // A note that starts this soon after the other ended (between the ends the latencies
        // give) follows it legato: the detector named neither while its window held both, so
        // the change lies halfway between those ends. 0: no legato rule.
        double legatoSeconds = 0.0;
        // Results this close to a note's first or last are left out of its figures.
        double settleSeconds = 0.0;
        // The span each result measured; a vibrato shows in it smoothed, and is reported
        // as played. 0: the results are taken as they are.
        double windowSeconds = 0.0;
        // The span a swing reading measured: it shows a vibrato as a Hann-weighted mean of
        // the frequency over it does.
        double swingWindowSeconds = 0.0;
        // What a detector shows of a vibrato's extent beyond its window's smoothing: this
        // share, growing by the second figure for each cent of extent.
        double extentGain = 1.0;
        double extentGainPerCent = 0.0;
        // ... and by this for each octave the note lies above A4, taken no further than the
        // octaves below and above A4 it was measured over.
        double extentGainPerOctave = 0.0;
        double extentOctavesBelow = 0.0;
        double extentOctavesAbove = 0.0;
        VibratoEstimator::Params vibrato;
    };

    NoteSegmenter() = default;
    explicit NoteSegmenter(const Params& params);

    // The note this result ends, if any. A note that a gap ends is given once the next
    // note shows whether it followed legato, at most `legatoSeconds` later.
    std::optional<HeldNote> Feed(const Result& result);
    // The notes not yet given at the end of the stream, in order: the one a gap ended and
    // the one still open, each if it is long enough.
    std::vector<HeldNote> Finish();
    void Reset();

private:
    std::optional<HeldNote> Close();
    // The extent played, from what whole blocks' results show of it.
    double BlockExtent(const VibratoFit& fit) const;
    void Clear();
    // A note ended by a gap, until it is known whether the next one follows legato.
    std::optional<HeldNote> TakePending(const Result& next);
    // The silence between a note whose last result came at `lastNamed` and one that would
    // start with a result at `next`, between the ends the latencies give: the detector
    // names a note sooner after its start than it stops naming it after its end, so the
    // results' own gap is not the played one.
    double GapSeconds(double lastNamed, double next) const;
    // The open note played again at an onset: split off once its level shows a silence.
    std::optional<HeldNote> FollowReattack(const Result& result);
    struct Reattack {
        double onset;
        size_t first;     // the open note's first result since the onset
        double beforeDb;  // the note's level before it
        double troughDb;  // the lowest level since
    };

    Params m_params;
    VibratoEstimator m_vibrato;
    bool m_open = false;
    int m_note = 0;
    double m_lastNamed = 0.0;       // time of the last result that named the open note
    std::optional<double> m_start;  // where the open note starts, when a legato change says
    std::optional<HeldNote> m_pending;
    double m_pendingLast = 0.0;       // the pending note's last result
    std::optional<double> m_gapFrom;  // a gap without a note runs since this time
    double m_gapTroughDb = 0.0;       // the lowest level of the gap's results
    // Whether the gap so far, to `now`, is the detector losing a note that sounds on.
    bool SoundsThroughGap(double now) const;
    double m_onset = -1.0;  // the latest onset the open note's results told
    std::optional<Reattack> m_reattack;
    std::vector<double> m_times;
    std::vector<double> m_cents;
    std::vector<double> m_levels;
    std::vector<double> m_swings;  // each result's swing reading, NaN without one
};
