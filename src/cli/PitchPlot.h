#pragma once

#include <QSize>

#include "cli/PitchTrace.h"
#include "cli/PlotLayout.h"

class QPainter;

// The picture of one recording's pitch over time: the trace of its results on a lane per
// note, broken where no note sounds, and each held note as a bar at its centre with its
// cents, coloured as the note panel colours a deviation. It changes nothing as it paints, so
// one object draws the same picture to an SVG generator and to an image. It draws the trace
// it was made with, which must outlive it.
class PitchPlot {
public:
    explicit PitchPlot(const PitchTrace& trace);

    const PlotLayout& Layout() const { return m_layout; }
    QSize Size() const { return {m_layout.Width(), m_layout.Height()}; }
    void Paint(QPainter& p) const;

    // The text over a note's bar: its centre to a tenth of a cent, signed ("+3.2", "-20.0",
    // and "0.0" for a centre that rounds to no deviation).
    static std::string CentsText(double cents);

private:
    void PaintRow(QPainter& p, int row) const;
    void PaintTrace(QPainter& p) const;
    void PaintNotes(QPainter& p) const;

    const PitchTrace& m_trace;
    PlotLayout m_layout;
};
