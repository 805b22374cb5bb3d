#pragma once

#include <QRectF>

#include <deque>
#include <vector>

#include "displays/SessionResult.h"

// Where the History view draws: time runs left to right over the last kSeconds up to `now`,
// and each note heard in that time has a lane of its own, the highest note on top, from
// -50 cents at its bottom to +50 at its top with the note's target in the middle.
class HistoryGeometry {
public:
    static constexpr double kSeconds = 15.0;
    static constexpr int kLabelWidth = 48;  // the lanes' note names, left of the trace

    HistoryGeometry(const QRectF& area, double now, std::vector<int> lanes);
    // The lanes for the notes `results` name within the shown time, high to low.
    static std::vector<int> LanesOf(const std::deque<SessionResult>& results, double now);

    const std::vector<int>& Lanes() const { return m_lanes; }
    QRectF Plot() const { return m_plot; }
    // -1 when the note has no lane.
    int LaneOf(int noteIndex) const;
    QRectF LaneRect(int lane) const;
    double X(double seconds) const;
    // Cents beyond the lane's edges stay on its edge.
    double Y(int lane, double cents) const;

private:
    QRectF m_plot;
    double m_now;
    std::vector<int> m_lanes;
};

// A result shown as a point of the trace: the precise detector named a note, or a classic
// block was louder than silence.
bool IsNamed(const SessionResult& r);
