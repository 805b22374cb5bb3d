#include "cli/PitchPlot.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "music/DeviationColour.h"
#include "music/NoteTable.h"
#include "results/TerminalEscaping.h"

namespace {

// The lane a pitch (note + cents / 100) lies in.
int LaneOf(double pitch) { return int(std::floor(pitch + 0.5)); }

double PitchOf(int note, double cents) { return note + cents / 100.0; }

// The range the recording played, with a lane to spare either side; A4 and its neighbours
// for a recording without a note.
PlotLayout LayoutFor(const PitchTrace& trace) {
    int low = 0, high = 0;
    bool any = false;
    auto take = [&](double pitch) {
        const int lane = LaneOf(pitch);
        low = any ? std::min(low, lane) : lane;
        high = any ? std::max(high, lane) : lane;
        any = true;
    };
    for (const PitchTrace::Point& point : trace.points) {
        if (point.hasNote) take(PitchOf(point.noteIndex, point.cents));
    }
    for (const HeldNote& note : trace.notes) take(PitchOf(note.noteIndex, note.cents));
    if (!any) low = high = kNoteA4;
    return PlotLayout(trace.seconds, low - 1, high + 1);
}

QColor Colour(const DeviationColour& c) { return QColor(c.red, c.green, c.blue); }

// A black key's lane is shaded, as on a keyboard (A0 = 0: A#, C#, D#, F#, G#).
bool IsBlackKey(int note) {
    const int fromA = (note % 12 + 12) % 12;
    return fromA == 1 || fromA == 4 || fromA == 6 || fromA == 9 || fromA == 11;
}

bool IsC(int note) { return (note % 12 + 12) % 12 == 3; }

QFont PlotFont(int pixels, bool bold = false) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

const QColor kWhiteLane(255, 255, 255);
const QColor kBlackLane(238, 238, 238);
const QColor kInTuneBand(220, 238, 220);
const QColor kTargetLine(190, 190, 190);
const QColor kOctaveLine(150, 150, 150);
const QColor kSecondLine(228, 228, 228);
const QColor kFrame(110, 110, 110);
const QColor kInk(40, 40, 40);
const QColor kTrace(20, 30, 110);

constexpr int kBarHeight = 5;
// The width of a bar that its cents fit over.
constexpr double kTextRoom = 40.0;

}  // namespace

PitchPlot::PitchPlot(const PitchTrace& trace) : m_trace(trace), m_layout(LayoutFor(trace)) {}

std::string PitchPlot::CentsText(double cents) {
    const double tenths = std::round(cents * 10.0);
    char text[32];
    if (tenths == 0.0) return "0.0";
    std::snprintf(text, sizeof text, "%+.1f", tenths / 10.0);
    return text;
}

void PitchPlot::Paint(QPainter& p) const {
    p.fillRect(QRect(0, 0, m_layout.Width(), m_layout.Height()), Qt::white);
    p.setPen(kInk);
    p.setFont(PlotFont(14, true));
    p.drawText(QRectF(PlotLayout::kNameWidth, 0, m_layout.Width() - PlotLayout::kNameWidth,
                      PlotLayout::kTitleHeight),
               Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromStdString(PrintableFileName(m_trace.file)));
    for (int row = 0; row < m_layout.Rows(); ++row) PaintRow(p, row);
    // The trace over the bars: a bar sums a note up, the trace shows how it moved.
    PaintNotes(p);
    PaintTrace(p);
}

void PitchPlot::PaintRow(QPainter& p, int row) const {
    const PlotLayout& l = m_layout;
    const double left = l.PlotLeft(), width = l.PlotWidth();
    const int top = l.RowTop(row), bottom = top + l.LanesHeight();
    const double band = DeviationColour::kInTuneCents / 100.0;
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int note = l.HighNote(); note >= l.LowNote(); --note) {
        const int laneTop = l.LaneTop(row, note);
        p.fillRect(QRectF(left, laneTop, width, l.LaneHeight()),
                   IsBlackKey(note) ? kBlackLane : kWhiteLane);
        // The window's in-tune range around the note's target.
        const double y0 = l.Y(row, note + band), y1 = l.Y(row, note - band);
        p.fillRect(QRectF(left, y0, width, y1 - y0), kInTuneBand);
    }
    // A light line every labelled second, so that a note's time reads off the axis.
    const int step = l.LabelStepSeconds();
    const double rowEnd = std::min(l.RowStart(row) + l.RowSeconds(), l.Seconds());
    const int firstLabel = int(std::ceil(l.RowStart(row) / step - 1e-9)) * step;
    p.setPen(kSecondLine);
    for (int s = firstLabel; s <= rowEnd + 1e-9; s += step) {
        const double x = std::round(l.X(row, s));
        p.drawLine(QPointF(x, top), QPointF(x, bottom));
    }
    for (int note = l.HighNote(); note >= l.LowNote(); --note) {
        const double y = std::round(l.Y(row, note));
        p.setPen(kTargetLine);
        p.drawLine(QPointF(left, y), QPointF(left + width, y));
        if (IsC(note)) {
            // The octave starts at C: the line under its lane.
            const int under = l.LaneTop(row, note) + l.LaneHeight();
            p.setPen(kOctaveLine);
            p.drawLine(QPointF(left, under), QPointF(left + width, under));
        }
    }
    p.setPen(kFrame);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(left, top, width, l.LanesHeight()));

    // Note names on both sides, so a wide row reads at either end.
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setPen(kInk);
    p.setFont(PlotFont(std::clamp(l.LaneHeight() - 6, 7, 12)));
    for (int note = l.HighNote(); note >= l.LowNote(); --note) {
        const QString name = QString::fromStdString(NoteDisplayName(note));
        const QRectF lane(0, l.LaneTop(row, note), PlotLayout::kNameWidth - 6, l.LaneHeight());
        p.drawText(lane, Qt::AlignRight | Qt::AlignVCenter, name);
        p.drawText(lane.translated(left + width + 6, 0), Qt::AlignLeft | Qt::AlignVCenter, name);
    }

    // The time axis: a tick every labelled step, its seconds under it.
    p.setFont(PlotFont(11));
    for (int s = firstLabel; s <= rowEnd + 1e-9; s += step) {
        const double x = std::round(l.X(row, s));
        p.drawLine(QPointF(x, bottom), QPointF(x, bottom + 5));
        const QString label = QString::number(s) + QStringLiteral(" s");
        p.drawText(QRectF(x - 40, bottom + 6, 80, PlotLayout::kAxisHeight - 8),
                   Qt::AlignHCenter | Qt::AlignTop, label);
    }
}

void PitchPlot::PaintTrace(QPainter& p) const {
    const PlotLayout& l = m_layout;
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(kTrace, 1.25, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // A line runs while results in a row name the same note; a result without a note, another
    // note or the next row breaks it, and a result alone is a dot.
    const double longest = 1.5 * m_trace.stepSeconds + 1e-6;
    const auto& points = m_trace.points;
    size_t i = 0;
    while (i < points.size()) {
        if (!points[i].hasNote) {
            ++i;
            continue;
        }
        const int row = l.RowOf(points[i].seconds);
        size_t end = i + 1;
        while (end < points.size() && points[end].hasNote &&
               points[end].noteIndex == points[i].noteIndex &&
               points[end].seconds - points[end - 1].seconds <= longest &&
               l.RowOf(points[end].seconds) == row) {
            ++end;
        }
        auto at = [&](const PitchTrace::Point& q) {
            return QPointF(l.X(row, q.seconds), l.Y(row, PitchOf(q.noteIndex, q.cents)));
        };
        if (end == i + 1) {
            p.drawPoint(at(points[i]));
        } else {
            QPainterPath path(at(points[i]));
            for (size_t k = i + 1; k < end; ++k) path.lineTo(at(points[k]));
            p.drawPath(path);
        }
        i = end;
    }
}

void PitchPlot::PaintNotes(QPainter& p) const {
    const PlotLayout& l = m_layout;
    p.setFont(PlotFont(11, true));
    for (const HeldNote& note : m_trace.notes) {
        const QColor colour = Colour(DeviationColour::ForCents(note.cents));
        const QString cents = QString::fromStdString(CentsText(note.cents));
        const double pitch = PitchOf(note.noteIndex, note.cents);
        // A note that goes on into the next row is drawn in both; its cents are written over
        // each piece with room for them, or over its first when none has.
        const int first = l.RowOf(note.startSeconds), last = l.RowOf(note.endSeconds);
        auto piece = [&](int row) {
            const double from = std::max(note.startSeconds, l.RowStart(row));
            const double to = std::min(note.endSeconds, l.RowStart(row) + l.RowSeconds());
            const double x0 = l.X(row, from);
            return std::pair{x0, std::max(l.X(row, to), x0 + 1.0)};
        };
        bool roomy = false;
        for (int row = first; row <= last; ++row) {
            const auto [x0, x1] = piece(row);
            roomy |= x1 - x0 >= kTextRoom;
        }
        for (int row = first; row <= last; ++row) {
            const auto [x0, x1] = piece(row);
            const bool written = roomy ? x1 - x0 >= kTextRoom : row == first;
            const double y = std::round(l.Y(row, pitch));
            p.setRenderHint(QPainter::Antialiasing, false);
            p.fillRect(QRectF(std::round(x0), y - kBarHeight / 2, std::round(x1 - x0), kBarHeight),
                       colour);
            p.setRenderHint(QPainter::Antialiasing, true);
            if (!written) continue;
            p.setPen(colour);
            p.drawText(QPointF(x0, y - kBarHeight / 2 - 3), cents);
        }
    }
}
