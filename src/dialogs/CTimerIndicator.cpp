#include "dialogs/CTimerIndicator.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

#include "displays/CMelvaneDlg.h"

namespace {

const QColor kFace(255, 255, 255);
const QColor kElapsed(0, 255, 255);
const QColor kDigits(255, 0, 0);

// The face's text is sized for a 96-pixel cell, as tall as the box allows at the dialog's
// normal scale.
constexpr int kTimeCellHeight = 96;

// Every time has this shape; Arial's digits share one width, so this is as wide as any.
const QString kWidestTime = QStringLiteral("00:00:00");

// A button to assistive technology, named by its own text and valued by the time it shows.
class TimerIndicatorAccessible : public QAccessibleWidget {
public:
    explicit TimerIndicatorAccessible(CTimerIndicator* indicator)
        : QAccessibleWidget(indicator, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return Indicator()->ShownText();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override {
        return QStringList(pressAction()) + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == pressAction())
            Indicator()->click();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    CTimerIndicator* Indicator() const { return static_cast<CTimerIndicator*>(widget()); }
};

// Qt asks installed factories first, with each class name up the chain; this class has no
// meta-object of its own, so the object itself is what tells it apart.
QAccessibleInterface* IndicatorAccessibleFactory(const QString&, QObject* object) {
    if (auto* indicator = dynamic_cast<CTimerIndicator*>(object))
        return new TimerIndicatorAccessible(indicator);
    return nullptr;
}

}  // namespace

CTimerIndicator::CTimerIndicator(QWidget* parent) : QAbstractButton(parent) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&IndicatorAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    setAccessibleName(QStringLiteral("Count down Indicator"));
    setFocusPolicy(Qt::StrongFocus);
    // Every pixel is painted each time, so nothing needs erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CTimerIndicator::SetCount(int total, int remaining) {
    const QString before = ShownText();
    m_nTotal = total;
    m_nRemaining = remaining;
    update();
    const QString after = ShownText();
    if (after != before && QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, after);
        QAccessible::updateAccessibility(&event);
    }
}

QString CTimerIndicator::ShownText() const {
    return TimeText(m_nRemaining > 0 ? m_nRemaining : m_nTotal);
}

QString CTimerIndicator::TimeText(int seconds) {
    return QString::asprintf("%02d:%02d:%02d", seconds / 3600, seconds % 3600 / 60, seconds % 60);
}

QFont CTimerIndicator::TimeFont() const {
    QFont font = ArialBoldForCellHeight(kTimeCellHeight);
    // A box smaller than the layout's, or a stand-in face wider than Arial, would cut the
    // time off; it shrinks until the whole time fits.
    while (font.pixelSize() > 1) {
        const QFontMetrics metrics(font);
        if (metrics.height() <= height() && metrics.horizontalAdvance(kWidestTime) <= width())
            break;
        font.setPixelSize(font.pixelSize() - 1);
    }
    return font;
}

QSize CTimerIndicator::sizeHint() const {
    const QFontMetrics metrics(ArialBoldForCellHeight(kTimeCellHeight));
    return QSize(metrics.horizontalAdvance(kWidestTime), metrics.height());
}

void CTimerIndicator::paintEvent(QPaintEvent*) {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_surface.size() != pixels || m_surface.devicePixelRatioF() != ratio) {
        m_surface = QPixmap(pixels);
        m_surface.setDevicePixelRatio(ratio);
        m_timeFont = TimeFont();
    }
    {
        QPainter p(&m_surface);
        DrawFace(p, width(), height());
    }
    QPainter(this).drawPixmap(0, 0, m_surface);
}

void CTimerIndicator::DrawFace(QPainter& p, int w, int h) const {
    const QRect all(0, 0, w, h);
    p.fillRect(all, kFace);
    if (m_nRemaining > 0 && m_nRemaining < m_nTotal) {
        // Worked in 64 bits, so no face is too wide for twelve hours of seconds.
        int elapsed = int(qint64(m_nTotal - m_nRemaining) * w / m_nTotal);
        // The first second of an hour is less than a pixel; it still shows the count runs.
        elapsed = std::max(elapsed, 1);
        p.fillRect(QRect(0, 0, elapsed, h), kElapsed);
    }
    if (m_nRemaining <= 0) p.fillRect(all, kElapsed);
    p.setFont(m_timeFont);
    p.setPen(kDigits);
    p.drawText(all, Qt::AlignCenter | Qt::TextSingleLine, ShownText());
}
