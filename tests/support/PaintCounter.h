/*
 * Counts paints from outside the widget through a Qt event filter, installed at construction and
 * removed at destruction.
 */
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace testsupport {

// Counts the paint events a widget gets while the counter lives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) : m_widget(widget) { widget->installEventFilter(this); }
    ~PaintCounter() override {
        if (m_widget) m_widget->removeEventFilter(this);
    }
    PaintCounter(const PaintCounter&) = delete;
    PaintCounter& operator=(const PaintCounter&) = delete;

    int Count() const { return m_count; }
    void Reset() { m_count = 0; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++m_count;
        // False passes the event on, so the widget still paints.
        return false;
    }

private:
    // Turns null if the widget dies first, so the destructor skips it.
    QPointer<QWidget> m_widget;
    int m_count = 0;
};

}  // namespace testsupport
