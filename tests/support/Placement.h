#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRect>
#include <QWidget>

#include <initializer_list>

#include "support/WidgetEvents.h"

namespace testsupport {

// Where a window's control sits, and what it shows when that is text (null: not checked).
struct Placement {
    const char* id;
    QRect rect;
    const char* text = nullptr;
};

// Every control is found under parent at its rectangle, showing its text: a group box's
// title, an edit's or a label's text, a button's caption.
inline void ExpectPlacements(const QWidget* parent, std::initializer_list<Placement> placements) {
    for (const Placement& p : placements) {
        SCOPED_TRACE(p.id);
        QWidget* control = Control(parent, p.id);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->geometry(), p.rect);
        if (!p.text) continue;
        QString shown;
        if (auto* box = qobject_cast<QGroupBox*>(control)) {
            shown = box->title();
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            shown = edit->text();
        } else if (auto* label = qobject_cast<QLabel*>(control)) {
            shown = label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            shown = button->text();
        } else {
            ADD_FAILURE() << "control " << p.id << " shows no text";
        }
        EXPECT_EQ(shown.toStdString(), p.text);
    }
}

// A window Qt placed over its owner: their frames share their centre, to a pixel or two.
inline void ExpectCentredOver(const QWidget* window, const QWidget* owner) {
    const QPoint offset = window->frameGeometry().center() - owner->frameGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 2);
}

}  // namespace testsupport
