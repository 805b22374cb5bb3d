#pragma once

#include <QAbstractButton>
#include <QFont>
#include <QPixmap>

// The timer's large face: the time left as "hh:mm:ss" in red over a white ground, and a
// cyan bar growing from the left over the part already counted. A finished count shows its
// whole duration on a cyan face, so the user sees what has just run out. Clicking it is an
// ordinary button click (the timer silences its alarm with it); it takes focus, so Space
// does the same.
//
// It is drawn into a pixmap kept from paint to paint (made again only when its size
// changes) and put on screen in one copy. Screen readers get "Count down Indicator" as its
// name and the shown time as its value.
class CTimerIndicator : public QAbstractButton {
public:
    explicit CTimerIndicator(QWidget* parent = nullptr);

    // The count to show, in seconds; repaints.
    void SetCount(int total, int remaining);

    int Total() const { return m_nTotal; }
    int Remaining() const { return m_nRemaining; }

    // The time the face shows: what is left while the count runs, the whole duration once
    // nothing is left.
    QString ShownText() const;
    // The face's font: Arial bold with a 96-pixel cell, or smaller if the box could not
    // hold the widest time in it.
    QFont TimeFont() const;

    // "%02d:%02d:%02d" of seconds as hours, minutes and seconds.
    static QString TimeText(int seconds);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void DrawFace(QPainter& p, int w, int h) const;

    int m_nTotal = 3600;
    int m_nRemaining = 3600;
    QPixmap m_surface;
    QFont m_timeFont;
};
