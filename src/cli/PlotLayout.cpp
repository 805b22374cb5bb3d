/*
 * Fits a recording into rows of note lanes and turns moments and pitches into pixels. The
 * constructor fixes the sizes in order: rows first, then narrower lanes if the picture is too
 * tall, then fewer and longer rows. The other methods compute from those results and change
 * nothing.
 */
#include "cli/PlotLayout.h"

#include <algorithm>
#include <cmath>

PlotLayout::PlotLayout(double seconds, int lowNote, int highNote)
    : m_seconds(std::max(0.0, seconds)),
      m_low(std::min(lowNote, highNote)),
      m_high(std::max(lowNote, highNote)) {
    // A hair over a whole row is still one row: a result's time is not exact to a sample.
    m_rows = std::max(1, int(std::ceil(m_seconds / kRowSeconds - 1e-9)));
    m_plotWidth = m_rows == 1
                      ? std::max(kMinPlotWidth, int(std::ceil(m_seconds * kPixelsPerSecond)))
                      : int(kRowSeconds * kPixelsPerSecond);
    m_width = kNameWidth + m_plotWidth + kNameWidth;

    const int limit = std::min(kMaxSide, int(kMaxPixels / m_width));
    const int lanes = m_high - m_low + 1;
    if (HeightFor(m_rows) > limit) {
        // HeightFor solved for the height of one row, then for one lane.
        const int perRow = (limit - kTitleHeight - kBottomMargin + kRowGap) / m_rows;
        m_lane = std::clamp((perRow - kAxisHeight - kRowGap) / lanes, kMinLaneHeight, kLaneHeight);
    }
    if (HeightFor(m_rows) > limit) {
        // Lanes at their minimum still do not fit: 3600 s over 88 notes want 120 rows of 744
        // pixels, but 12787 pixels hold 17, so each takes about 212 s.
        m_rows = std::max(1, (limit - kTitleHeight - kBottomMargin + kRowGap) / RowHeight());
        m_rowSeconds = m_seconds / m_rows;
        m_pixelsPerSecond = m_plotWidth / m_rowSeconds;
    }
    m_height = HeightFor(m_rows);
}

int PlotLayout::RowHeight() const { return LanesHeight() + kAxisHeight + kRowGap; }

int PlotLayout::HeightFor(int rows) const {
    // Gaps lie between rows, so there is one fewer than rows.
    return kTitleHeight + rows * RowHeight() - kRowGap + kBottomMargin;
}

int PlotLayout::RowTop(int row) const { return kTitleHeight + row * RowHeight(); }

int PlotLayout::RowOf(double seconds) const {
    // 60 s in two rows of 30 s gives row 2, clamped to 1.
    return std::clamp(int(std::floor(seconds / m_rowSeconds)), 0, m_rows - 1);
}

double PlotLayout::X(int row, double seconds) const {
    return PlotLeft() + (seconds - RowStart(row)) * m_pixelsPerSecond;
}

double PlotLayout::Y(int row, double pitch) const {
    // The half puts a whole-numbered pitch in the middle of its lane.
    return RowTop(row) + (m_high + 0.5 - pitch) * m_lane;
}

int PlotLayout::LaneTop(int row, int note) const { return RowTop(row) + (m_high - note) * m_lane; }

int PlotLayout::LabelStepSeconds() const {
    for (int step : {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1800, 3600}) {
        if (step * m_pixelsPerSecond >= 50.0) return step;
    }
    return 7200;
}
