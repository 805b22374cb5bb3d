/*
 * Draws the recent pitch trace of a session and keeps it scrolling while it is on screen. The
 * collector's listener and a frame timer drive it: OnResults notes when the newest result ended
 * and restarts a clock, and Now adds that clock's time to the end. While the timer runs, OnFrame
 * asks for repaints; otherwise OnResults does. Paint is static and takes its moment and results as
 * arguments, so it can draw without a view.
 */
#include "displays/CHistoryView.h"

#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "displays/CMelvaneDlg.h"
#include "displays/HistoryGeometry.h"
#include "displays/SessionCollector.h"
#include "displays/UiTexts.h"
#include "music/NoteTable.h"

namespace {

// Between results the time shown runs on at most this far past the newest: a stalled input
// stops the trace rather than scrolling it away.
constexpr double kMaxRunOn = 0.25;
// Two named results of one note further apart than this are not joined (a classic block is
// 0.19 s).
constexpr double kMaxJoin = 0.3;
constexpr double kGridSeconds = 5.0;

}  // namespace

CHistoryView::CHistoryView(std::shared_ptr<SessionCollector> collector, QWidget* parent)
    : QWidget(parent), m_collector(std::move(collector)) {
    setObjectName(QLatin1String(kId));
    setAccessibleName(UiText(TextId::kHistory));
    // Qt need not erase the background first, because Paint begins by filling the whole area
    // white.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_frames.setTimerType(Qt::PreciseTimer);
    connect(&m_frames, &QTimer::timeout, this, [this] { OnFrame(); });
    m_listener = m_collector->AddListener([this] { OnResults(); });
    m_sinceResult.start();
}

// The collector is shared and may outlive the view, and the listener captures this, so it has to
// be removed here.
CHistoryView::~CHistoryView() { m_collector->Remove(m_listener); }

QSize CHistoryView::sizeHint() const { return {600, 160}; }
QSize CHistoryView::minimumSizeHint() const { return {200, 100}; }

void CHistoryView::ShowUntil(double seconds) {
    m_frozen = seconds;
    update();
}

// A time set by ShowUntil wins over the clock. Otherwise, with the newest result ending at 12.0 s,
// the answer is 12.1 after 100 ms and stays at 12.25 from 250 ms on.
double CHistoryView::Now() const {
    if (m_frozen) return *m_frozen;
    const double runOn = std::min(kMaxRunOn, double(m_sinceResult.elapsed()) / 1000.0);
    return m_lastEnd + runOn;
}

void CHistoryView::OnResults() {
    const auto& results = m_collector->Results();
    const double end = results.empty() ? 0.0 : results.back().endSeconds;
    // The clock restarts only when the end time changes; a call that brings nothing new must not
    // extend the run-on.
    if (end != m_lastEnd) {
        m_lastEnd = end;
        m_sinceResult.restart();
    }
    if (!m_frames.isActive()) update();
}

void CHistoryView::OnFrame() {
    // Results come ten times a second by themselves; a frame takes the newest at once.
    m_collector->Collect();
    // A stalled input stops the time shown: nothing to draw again.
    const double now = Now();
    if (now == m_paintedNow) return;
    m_paintedNow = now;
    update();
}

void CHistoryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    const QScreen* s = screen();
    const double rate = s && s->refreshRate() > 1.0 ? s->refreshRate() : 60.0;
    // The interval is in whole milliseconds: 60 Hz gives 17, 144 Hz gives 7. The lower bound of 1
    // keeps a very high rate from rounding to 0.
    m_frames.start(std::max(1, int(std::lround(1000.0 / rate))));
}

void CHistoryView::hideEvent(QHideEvent* event) {
    m_frames.stop();
    QWidget::hideEvent(event);
}

void CHistoryView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Paint(p, rect(), *m_collector, Now());
}

void CHistoryView::Paint(QPainter& p, const QRectF& area, const SessionCollector& collector,
                         double now) {
    const auto& results = collector.Results();
    const HistoryGeometry g(area, now, HistoryGeometry::LanesOf(results, now));
    p.fillRect(area, Qt::white);
    const QRectF plot = g.Plot();

    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(224, 224, 224));
    // Lines stand at multiples of 5 s of session time, so they scroll with the trace. At 12.3 s
    // with a 15 s window they fall at 10, 5 and 0.
    for (double t = std::floor(now / kGridSeconds) * kGridSeconds; t > now - g.kSeconds;
         t -= kGridSeconds) {
        p.drawLine(QPointF(g.X(t), plot.top()), QPointF(g.X(t), plot.bottom()));
    }
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    font.setBold(true);
    p.setFont(font);
    for (int lane = 0; lane < int(g.Lanes().size()); ++lane) {
        const QRectF r = g.LaneRect(lane);
        p.setPen(QColor(192, 192, 192));
        if (lane > 0) p.drawLine(QPointF(area.left(), r.top()), QPointF(r.right(), r.top()));
        p.setPen(QPen(QColor(96, 96, 96), 1, Qt::DashLine));
        p.drawLine(QPointF(plot.left(), g.Y(lane, 0.0)), QPointF(plot.right(), g.Y(lane, 0.0)));
        p.setPen(Qt::black);
        const QRectF label(area.left() + 2, r.top(), g.kLabelWidth - 4, r.height());
        p.drawText(label, Qt::AlignVCenter | Qt::AlignLeft,
                   QString::fromStdString(NoteDisplayName(g.Lanes()[size_t(lane)])));
    }
    p.setPen(QColor(160, 160, 160));
    p.drawLine(QPointF(plot.left(), area.top()), QPointF(plot.left(), area.bottom()));

    p.setRenderHint(QPainter::Antialiasing, true);
    p.setClipRect(plot);
    const SessionResult* previous = nullptr;
    // Walks back from the newest result, relying on ascending end times, to slightly before the
    // window, so a segment crossing the left edge still has its starting point; the clip trims the
    // rest.
    auto it = results.end();
    while (it != results.begin() && std::prev(it)->endSeconds >= now - g.kSeconds - kMaxJoin) --it;
    for (; it != results.end() && it->endSeconds <= now; ++it) {
        const SessionResult& r = *it;
        if (!IsNamed(r)) {
            previous = nullptr;
            continue;
        }
        const int lane = g.LaneOf(r.noteIndex);
        if (lane < 0) {
            previous = nullptr;
            continue;
        }
        const QPointF here(g.X(r.endSeconds), g.Y(lane, r.cents));
        const QColor colour = NoteTextColour(r.cents);
        // Results of one note at 10.0 and 10.2 s are joined by a line in the newer one's colour.
        // After a gap, a note change or a longer pause a dot marks the new start, so even a lone
        // result is visible.
        if (previous && previous->noteIndex == r.noteIndex &&
            r.endSeconds - previous->endSeconds <= kMaxJoin) {
            p.setPen(QPen(colour, 2.0, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(g.X(previous->endSeconds), g.Y(lane, previous->cents)), here);
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(here, 1.5, 1.5);
        }
        previous = &r;
    }
}
