#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <array>

#include "analysis/AnalysisRecord.h"

// The strobe: one track per partial, the fundamental on top, each a band pattern whose
// position is the partial's accumulated phase against k times the note's target (measured
// by the analysis), so it moves right while the partial is sharp, left while flat, and
// stands while in tune. A partial not heard is drawn dim and still. Beside each track, its
// partial's own deviation from k times the measured fundamental; above them the cents to
// the target.
//
// Between results a frame timer at the screen's rate carries each heard band on at its
// beat rate, never further than a short lead past the newest result, so the pattern moves
// smoothly and never strays from what was measured. It runs only while something moves.
//
// Accessible name "Strobe"; each track is a child named "Partial k" whose description is
// its cents.
class CStrobe : public QWidget {
public:
    explicit CStrobe(QWidget* parent = nullptr);

    QSize sizeHint() const override;

    // How many tracks, 1..kMaxPartials.
    void SetPartials(int partials);
    int Partials() const { return m_partials; }
    // The line saying the strobe runs the precise detector, shown below the tracks.
    void SetNotice(bool shown);
    bool NoticeShown() const { return m_notice; }
    // How far past the newest result the bands are carried on; 0 shows results only.
    void SetLeadLimit(double seconds) { m_leadLimit = seconds; }

    // Takes a result to show and repaints.
    void Take(const AnalysisRecord& record);
    // Where track `partial` (1-based) was last drawn, in cycles.
    double DrawnPhase(int partial) const { return m_drawn[size_t(partial - 1)]; }
    // The stream position of the result last taken.
    uint64_t TakenEndSample() const { return m_endSample; }
    bool Moving() const { return m_frameTimer.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceTracks();
    void UpdateFrameTimer();
    double Lead() const;

    int m_partials = 4;
    bool m_notice = false;
    double m_leadLimit = 0.05;
    std::array<QWidget*, kMaxPartials> m_trackItems{};
    StrobeResult m_strobe;
    PartialsResult m_partialsMeasured;
    double m_cents = 0.0;
    bool m_noteHeard = false;
    uint64_t m_endSample = 0;
    std::array<double, kMaxPartials> m_drawn{};
    QElapsedTimer m_sinceTaken;
    QTimer m_frameTimer;
};
