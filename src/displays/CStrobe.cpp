/*
 * Draws one scrolling band pattern per partial from the latest analysis result, with the cents
 * readings around them. Taking a result stores it and restarts a clock; painting then moves each
 * heard band by its beat rate times the time since, up to the lead limit. A frame's position is
 * worked out from the stored result rather than added to the previous frame, so dropped or uneven
 * frames cause no drift. The child widgets carry the accessible texts and must be placed again
 * when size, partial count or notice changes.
 */
#include "displays/CStrobe.h"

#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "displays/CMelvaneDlg.h"
#include "displays/StrobeGeometry.h"
#include "displays/UiTexts.h"

namespace {

const QColor kBackground(16, 16, 16);
const QColor kLight(255, 190, 40);
const QColor kDark(40, 22, 0);
const QColor kDimLight(96, 88, 80);
const QColor kDimDark(40, 37, 34);
const QColor kText(230, 230, 230);
const QColor kDimText(110, 110, 110);

// Enough stops that the linear pieces between them follow the cosine closely.
constexpr int kGradientStops = 16;

// An amount of 0 gives the dark colour and 1 the light one, rounded per channel: red from 40 to
// 255 at 0.5 is 147.5, which becomes 148.
QColor Mix(const QColor& dark, const QColor& light, double amount) {
    auto channel = [&](int a, int b) { return int(std::lround(a + (b - a) * amount)); };
    return QColor(channel(dark.red(), light.red()), channel(dark.green(), light.green()),
                  channel(dark.blue(), light.blue()));
}

// One band period, light in the middle of its first stop, repeated across the track and
// shifted by the phase, so the pattern sits exactly where StrobeBandPosition says.
QLinearGradient BandGradient(const QRect& pattern, double phase, bool heard) {
    // The pattern repeats every cycle, so only the fraction counts. Using floor keeps it in 0..1
    // for negative phases too: -0.25 gives 0.75.
    const double fraction = phase - std::floor(phase);
    const double start = pattern.left() + fraction * kStrobeBandPixels;
    QLinearGradient gradient(QPointF(start, 0.0), QPointF(start + kStrobeBandPixels, 0.0));
    gradient.setSpread(QGradient::RepeatSpread);
    const QColor& light = heard ? kLight : kDimLight;
    const QColor& dark = heard ? kDark : kDimDark;
    // The loop includes both ends, and the cosine is 1 at 0 and at 1, so repeats join light to
    // light without a seam; i = 8 is the darkest point.
    for (int i = 0; i <= kGradientStops; ++i) {
        const double at = double(i) / kGradientStops;
        gradient.setColorAt(at, Mix(dark, light, 0.5 + 0.5 * std::cos(2.0 * M_PI * at)));
    }
    return gradient;
}

// The sign is written even for positive values and zero: 3.24 gives "+3.2" and 0 gives "+0.0".
QString SignedTenths(double value) { return QString::asprintf("%+.1f", value); }

}  // namespace

CStrobe::CStrobe(QWidget* parent) : QWidget(parent) {
    // Qt no longer clears the background for this widget, so paintEvent has to cover its whole
    // area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(UiText(TextId::kStrobe));
    for (int k = 0; k < kMaxPartials; ++k) {
        // Named children so a screen reader (and a test) finds each track; the strobe
        // itself paints them.
        auto* item = new QWidget(this);
        item->setObjectName(QStringLiteral("strobePartial%1").arg(k + 1));
        item->setAccessibleName(UiText(TextId::kStrobePartialFormat).arg(k + 1));
        item->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_trackItems[size_t(k)] = item;
    }
    // The repaint is requested even on the tick that stops the timer, so bands that reach the lead
    // limit come to rest at the full lead.
    connect(&m_frameTimer, &QTimer::timeout, this, [this] {
        update();
        UpdateFrameTimer();
    });
    PlaceTracks();
}

QSize CStrobe::sizeHint() const { return QSize(211, 211); }

void CStrobe::SetPartials(int partials) {
    // The count bounds the loops that index the per-track arrays, so 0 becomes 1 and anything too
    // large becomes kMaxPartials.
    partials = std::clamp(partials, 1, kMaxPartials);
    if (partials == m_partials) return;
    m_partials = partials;
    PlaceTracks();
    update();
}

void CStrobe::SetNotice(bool shown) {
    if (shown == m_notice) return;
    m_notice = shown;
    PlaceTracks();
    update();
}

void CStrobe::Take(const AnalysisRecord& record) {
    m_strobe = record.strobe;
    m_partialsMeasured = record.partials;
    m_cents = record.cents;
    m_noteHeard = record.noteHeard;
    m_endSample = record.endSample;
    // The lead is counted from the moment the result arrives here, not from the end of its
    // capture.
    m_sinceTaken.start();
    for (int k = 0; k < kMaxPartials; ++k) {
        // The array index k starts at 0 while Sounds takes the partial's number from 1. A silent
        // partial gets an empty description, so no old reading lingers.
        const bool sounds = k < m_strobe.partials && m_strobe.tracks[size_t(k)].heard &&
                            m_partialsMeasured.Sounds(k + 1);
        m_trackItems[size_t(k)]->setAccessibleDescription(
            sounds ? SignedTenths(m_partialsMeasured.cents[size_t(k)]) : QString());
    }
    update();
    UpdateFrameTimer();
}

double CStrobe::Lead() const {
    // Before the first result the clock has not been started and has no elapsed time to give.
    if (!m_sinceTaken.isValid()) return 0.0;
    // With the default limit of 0.05 s, a result 80 ms old still leads by 0.05 s: a beat of 2
    // cycles per second has moved 0.1 cycle and waits there.
    return std::min(m_sinceTaken.nsecsElapsed() * 1e-9, m_leadLimit);
}

void CStrobe::UpdateFrameTimer() {
    bool moving = false;
    if (isVisible() && m_leadLimit > 0.0 && Lead() < m_leadLimit) {
        // Only tracks both shown and present in the result count. A heard band with zero beat
        // stands still and needs no frames.
        for (int k = 0; k < std::min(m_partials, m_strobe.partials); ++k) {
            const StrobeTrack& track = m_strobe.tracks[size_t(k)];
            if (track.heard && track.beat != 0.0) moving = true;
        }
    }
    // A running timer is left alone; restarting it on every result would put off its next tick
    // each time.
    if (moving && !m_frameTimer.isActive()) {
        const double rate = screen() ? screen()->refreshRate() : 60.0;
        // At 60 Hz this is 16.7 ms, rounded to 17. The inner limit avoids dividing by a zero rate,
        // the outer one an interval of 0, which would fire continuously.
        m_frameTimer.start(std::max(1, int(std::lround(1000.0 / std::max(rate, 1.0)))));
    } else if (!moving) {
        m_frameTimer.stop();
    }
}

void CStrobe::PlaceTracks() {
    for (int k = 0; k < kMaxPartials; ++k) {
        QWidget* item = m_trackItems[size_t(k)];
        if (k < m_partials) {
            const StrobeRow row = StrobeRowOf(size(), m_partials, k, m_notice);
            item->setGeometry(row.number.united(row.cents));
            item->show();
        } else {
            item->hide();
        }
    }
}

void CStrobe::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    UpdateFrameTimer();
}

void CStrobe::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_frameTimer.stop();
}

void CStrobe::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceTracks();
}

void CStrobe::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kBackground);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    p.setFont(font);

    const QRect header = StrobeHeaderOf(size());
    QFont big = ArialBoldForCellHeight(header.height() - 4);
    p.setFont(big);
    p.setPen(m_noteHeard ? NoteTextColour(m_cents) : kDimText);
    p.drawText(header, Qt::AlignCenter, SignedTenths(m_cents) + QStringLiteral(" ¢"));
    p.setFont(font);

    // Read once, so that all tracks in this frame are drawn for the same instant.
    const double lead = Lead();
    for (int k = 0; k < m_partials; ++k) {
        const StrobeRow row = StrobeRowOf(size(), m_partials, k, m_notice);
        const bool tuned = k < m_strobe.partials;
        const StrobeTrack track = tuned ? m_strobe.tracks[size_t(k)] : StrobeTrack{};
        const bool heard = tuned && track.heard;
        // Phase 3.2 with a beat of -2 and a lead of 0.05 s gives 3.1, drawn a tenth of a band
        // along. An unheard track gets no lead and stays put.
        const double phase = track.phase + (heard ? track.beat * lead : 0.0);
        m_drawn[size_t(k)] = phase;
        p.fillRect(row.pattern, BandGradient(row.pattern, phase, heard));

        p.setPen(heard ? kText : kDimText);
        p.drawText(row.number, Qt::AlignCenter, QString::number(k + 1));
        if (heard && m_partialsMeasured.Sounds(k + 1)) {
            p.drawText(row.cents, Qt::AlignRight | Qt::AlignVCenter,
                       SignedTenths(m_partialsMeasured.cents[size_t(k)]));
        }
    }
    if (m_notice) {
        p.setPen(kText);
        const QRect notice = StrobeNoticeOf(size());
        QFont small = font;
        small.setPixelSize(11);
        // The smaller font must be set before the metrics are read, or the text would be elided
        // for the wrong size.
        p.setFont(small);
        p.drawText(notice, Qt::AlignCenter | Qt::TextWordWrap,
                   p.fontMetrics().elidedText(UiText(TextId::kStrobeUsesPrecise), Qt::ElideRight,
                                              notice.width()));
    }
}
