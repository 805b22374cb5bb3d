#include "displays/CMeter.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "displays/DialArtwork.h"
#include "music/CDoreme.h"
#include "music/Language.h"
#include "music/TuningHolder.h"

namespace {

const QColor kNeedleGrey(160, 160, 160);
const QColor kLabelColour(224, 224, 224);
// The needle and the unit while no note is heard: no white anywhere, so the resting needle
// never reads as a note played exactly in tune.
const QColor kIdleNeedleEdge(96, 96, 96);
const QColor kIdleNeedleCore(128, 128, 128);

// About one frame of a 60 Hz screen.
constexpr int kFrameMilliseconds = 16;
// A stalled event loop must not make the needle jump as if it had been moving all along.
constexpr double kLongestFrameSeconds = 0.1;

struct BevelOutline {
    QColor leftTop;
    QColor rightBottom;
};

// Outermost first.
const BevelOutline kBevel[kMeterFrameWidth] = {
    {QColor(192, 192, 192), QColor(0, 0, 0)},       {QColor(255, 255, 255), QColor(96, 96, 96)},
    {QColor(192, 192, 192), QColor(192, 192, 192)}, {QColor(96, 96, 96), QColor(255, 255, 255)},
    {QColor(0, 0, 0), QColor(192, 192, 192)},
};

QFont MeterFont(int pixelHeight) {
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPixelSize(pixelHeight);
    return font;
}

// One-pixel edges filled directly, so each corner's owner is fixed: the left/top colour
// stops one pixel short of the far corners, which belong to the right/bottom colour.
void DrawBevel(QPainter& p, const QRect& item) {
    const int right = item.left() + item.width() - 1;
    const int bottom = item.top() + item.height() - 1;
    for (int i = 0; i < kMeterFrameWidth; ++i) {
        const int l = item.left() + i;
        const int t = item.top() + i;
        const int r = right - i;
        const int b = bottom - i;
        p.fillRect(QRect(l, t, r - l, 1), kBevel[i].leftTop);
        p.fillRect(QRect(l, t, 1, b - t), kBevel[i].leftTop);
        p.fillRect(QRect(r, t, 1, b - t + 1), kBevel[i].rightBottom);
        p.fillRect(QRect(l, b, r - l + 1, 1), kBevel[i].rightBottom);
    }
}

}  // namespace

CMeter::CMeter(QWidget* parent) : QAbstractButton(parent) {
    // Every pixel is painted from the composition image; nothing needs erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_frameTimer.setInterval(kFrameMilliseconds);
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_frameTimer, &QTimer::timeout, this, [this] {
        const double seconds = double(m_frameClock.restart()) / 1000.0;
        FrameStep(std::min(seconds, kLongestFrameSeconds));
    });
}

bool CMeter::Settled() const { return m_dNeedle == m_dReading && m_dReading == m_dLatest; }

void CMeter::TakePreciseResult(bool heard, double cents) {
    if (!heard) {
        m_bReadingValid = false;
        m_dNeedle = 0.0;
        m_frameTimer.stop();
        return;
    }
    // Smoothing from a stale reading would show a value nobody played; Fast shows each
    // result as it comes.
    if (!m_bReadingValid || ResponseSeconds(m_response) == 0.0) {
        m_dReading = cents;
        m_bReadingValid = true;
    }
    m_dLatest = cents;
    if (!Settled() && !m_frameTimer.isActive()) {
        m_frameClock.start();
        m_frameTimer.start();
    }
}

bool CMeter::FrameStep(double seconds) {
    if (!m_bReadingValid) {
        m_frameTimer.stop();
        return false;
    }
    const double reading = SmoothReading(m_dReading, m_dLatest, seconds, m_response);
    const double needle = GlideNeedle(m_dNeedle, reading, seconds);
    const bool moved = reading != m_dReading || needle != m_dNeedle;
    m_dReading = reading;
    m_dNeedle = needle;
    if (moved) update();
    if (Settled()) m_frameTimer.stop();
    return moved;
}

QSize CMeter::sizeHint() const { return {kMeterSize, kMeterSize}; }

void CMeter::resizeEvent(QResizeEvent* event) {
    m_bSurfacesReady = false;
    QAbstractButton::resizeEvent(event);
}

void CMeter::BuildSurfaces() {
    m_background = QImage(size(), QImage::Format_RGB32);
    m_composition = QImage(size(), QImage::Format_RGB32);
    m_background.fill(Qt::white);
    QPainter p(&m_background);
    DrawBevel(p, rect());
    const MeterFace d = MeterFaceOf(rect());
    p.drawImage(QPoint(d.left, d.top), DialArtwork::Image());
    m_bSurfacesReady = true;
}

void CMeter::paintEvent(QPaintEvent*) {
    if (rect().isEmpty()) return;
    if (!m_bSurfacesReady) BuildSurfaces();
    {
        QPainter p(&m_composition);
        p.drawImage(0, 0, m_background);
        DrawMovingParts(p);
    }
    QPainter(this).drawImage(0, 0, m_composition);
}

void CMeter::DrawMovingParts(QPainter& p) {
    // One publication, so the label and needle agree on the note.
    const AnalysisSnapshot published = LivePublication().Latest();
    const double cents = published->cents;
    const int note = published->noteIndex;
    const bool heard = published->noteHeard;
    const bool precise = g_doreme.m_bPreciseDetection != 0;

    if (precise) {
        TakePreciseResult(heard, CorrectedDeviation(cents, note, m_bPythagoreanScale));
    } else {
        m_bReadingValid = false;
        m_frameTimer.stop();
        // Nothing measured: the needle rests upright at once instead of easing toward a stale
        // deviation.
        m_dNeedle =
            heard ? SmoothNeedle(m_dNeedle, CorrectedDeviation(cents, note, m_bPythagoreanScale))
                  : 0.0;
    }

    const QRect item = rect();
    p.setBackgroundMode(Qt::TransparentMode);
    p.setPen(kLabelColour);
    const QRect labelRect = MeterLabelRect(item);
    const QString name =
        MeterLabel(note, m_bPythagoreanScale, CurrentUiLanguage(), g_tuning.CurrentTemperament());
    // A temperament's name is set smaller to fit; a Scala file's description, which can be a
    // whole sentence, is cut short after that.
    int pixels = kMeterLabelPixels;
    p.setFont(MeterFont(pixels));
    while (pixels > kMeterLabelLeastPixels &&
           p.fontMetrics().horizontalAdvance(name) > labelRect.width()) {
        p.setFont(MeterFont(--pixels));
    }
    const QString label = p.fontMetrics().elidedText(name, Qt::ElideRight, labelRect.width());
    if (label != m_label) {
        m_label = label;
        // A screen reader hears the meter by the tuning system it compares with.
        setAccessibleName(m_label);
    }
    p.drawText(labelRect, Qt::AlignCenter | Qt::TextSingleLine, m_label);

    const NeedleEnds ends = NeedleEndsFor(item, m_dNeedle);
    const QPen edgePen(heard ? kNeedleGrey : kIdleNeedleEdge, 3, Qt::SolidLine, Qt::RoundCap,
                       Qt::RoundJoin);
    const QPen corePen(heard ? QColor(Qt::white) : kIdleNeedleCore, 1, Qt::SolidLine,
                       Qt::SquareCap);
    p.setPen(edgePen);
    p.drawLine(ends.tip, ends.tail);
    p.setPen(corePen);
    p.drawLine(ends.tip, ends.tail);

    // The hub: a 16 px grey disc with a 14 px white one on it, covering the needle's pivot.
    const QPoint c = MeterFaceOf(item).centre();
    p.setPen(QPen(kNeedleGrey, 1));
    p.setBrush(kNeedleGrey);
    p.drawEllipse(QRect(c.x() - 8, c.y() - 8, 15, 15));
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(Qt::white);
    p.drawEllipse(QRect(c.x() - 7, c.y() - 7, 13, 13));
    p.setBrush(Qt::NoBrush);

    // Without a note the number is left out and the unit greyed.
    const QString number =
        heard ? NeedleText(precise ? m_dReading : m_dNeedle, precise) : QString();
    p.setFont(MeterFont(22));
    p.drawText(MeterNumberRect(item), Qt::AlignCenter | Qt::TextSingleLine, number);
    if (!heard) p.setPen(QPen(kIdleNeedleCore, 1));
    p.setFont(MeterFont(12));
    p.drawText(MeterUnitRect(item), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
               QStringLiteral("cents"));

    // A screen reader hears the number as drawn, and nothing while nothing is measured.
    const QString description = number.isEmpty() ? QString() : number + QStringLiteral(" cents");
    if (accessibleDescription() != description) setAccessibleDescription(description);
}
