#pragma once

// Where everything lies in the picture of a recording's pitch: a lane per note (the highest
// on top) and a time axis in seconds, at 100 pixels a second. A recording longer than one
// row's 30 seconds is drawn in several rows, one under the other, each with its own note
// names and time axis, so that a long recording keeps the scale of a short one instead of
// becoming a strip too wide to view. Only a picture that would pass the size a PNG viewer
// can hold (32000 pixels a side, 40 million in all) gets narrower lanes, and beyond that
// more seconds a row. Plain arithmetic: the painter and the tests share it.
class PlotLayout {
public:
    static constexpr double kPixelsPerSecond = 100.0;
    static constexpr double kRowSeconds = 30.0;
    static constexpr int kLaneHeight = 32;
    static constexpr int kMinLaneHeight = 8;
    static constexpr int kMinPlotWidth = 480;
    static constexpr int kMaxSide = 32000;
    static constexpr double kMaxPixels = 40e6;

    static constexpr int kTitleHeight = 30;
    static constexpr int kNameWidth = 64;  // the note names left and right of every row
    static constexpr int kAxisHeight = 26;
    static constexpr int kRowGap = 14;
    static constexpr int kBottomMargin = 6;

    // `seconds` of recording over the notes lowNote..highNote (both drawn).
    PlotLayout(double seconds, int lowNote, int highNote);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Rows() const { return m_rows; }
    double RowSeconds() const { return m_rowSeconds; }
    double PixelsPerSecond() const { return m_pixelsPerSecond; }
    int LaneHeight() const { return m_lane; }
    int LowNote() const { return m_low; }
    int HighNote() const { return m_high; }
    double Seconds() const { return m_seconds; }

    // The plot area of every row: its left edge and width; a row's top and its lanes' height.
    int PlotLeft() const { return kNameWidth; }
    int PlotWidth() const { return m_plotWidth; }
    int RowTop(int row) const;
    int LanesHeight() const { return (m_high - m_low + 1) * m_lane; }

    // The row a moment falls in (the last row takes the end), when that row starts, and the
    // x of the moment in its row.
    int RowOf(double seconds) const;
    double RowStart(int row) const { return row * m_rowSeconds; }
    double X(int row, double seconds) const;
    // The y of a pitch in semitones (a note's index plus its cents / 100) in a row: a note's
    // lane is centred on its own pitch.
    double Y(int row, double pitch) const;
    // The top of a note's lane.
    int LaneTop(int row, int note) const;

    // The step of the labelled ticks on the time axis, at least 50 pixels apart.
    int LabelStepSeconds() const;

private:
    int RowHeight() const;
    int HeightFor(int rows) const;

    double m_seconds;
    int m_low;
    int m_high;
    int m_rows = 1;
    double m_rowSeconds = kRowSeconds;
    double m_pixelsPerSecond = kPixelsPerSecond;
    int m_plotWidth = kMinPlotWidth;
    int m_lane = kLaneHeight;
    int m_width = 0;
    int m_height = 0;
};
