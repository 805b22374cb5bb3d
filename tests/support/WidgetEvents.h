#pragma once

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWidget>

#include <initializer_list>

namespace testsupport {

// A window's control by its id (its object name); a missing one fails the test.
template <typename T = QWidget>
T* Control(const QWidget* parent, const char* id) {
    T* child = parent->findChild<T*>(QLatin1String(id));
    EXPECT_NE(child, nullptr) << "control " << id;
    return child;
}

// Closing a window hands it to deferred deletion; this runs it.
inline void RunDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A left click in the middle of a widget, delivered as the window system would.
inline void Click(QWidget* w) {
    const QPointF c = QRectF(w->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, c, w->mapToGlobal(c), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, c, w->mapToGlobal(c), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
}

inline void PressKey(QWidget* w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
}

// Presses key on each of a window's controls in turn, each given the focus first, then on
// the window itself, and lets a close that asked for happen.
inline void PressOnEachControl(QWidget* window, std::initializer_list<const char*> ids, int key) {
    for (const char* id : ids) {
        SCOPED_TRACE(id);
        QWidget* control = Control(window, id);
        control->setFocus();
        PressKey(control, key);
    }
    PressKey(window, key);
    RunDeferredDeletes();
}

// What a screen reader speaks for the object.
inline QString AccessibleName(QObject* object) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// Where a slider's handle is drawn now, in the slider's coordinates.
inline QRect SliderHandleRect(const QSlider* slider) {
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.orientation = slider->orientation();
    if (slider->orientation() == Qt::Horizontal) opt.state |= QStyle::State_Horizontal;
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = slider->sliderPosition();
    opt.sliderValue = slider->value();
    opt.singleStep = slider->singleStep();
    opt.pageStep = slider->pageStep();
    opt.tickPosition = slider->tickPosition();
    opt.tickInterval = slider->tickInterval();
    opt.subControls = QStyle::SC_All;
    return slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle,
                                           slider);
}

}  // namespace testsupport
