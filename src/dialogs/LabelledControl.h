#pragma once

#include <QLabel>
#include <QRect>
#include <QString>
#include <QWidget>

// The windows' labels and the lists and fields beside them, named by their control ids.

// A label named by its control id.
QLabel* AddLabel(QWidget* parent, const char* id, const QString& text, const QRect& rect);

// A control of type Control named by its id. A screen reader names it by what its label
// says, and the label's mnemonic reaches it.
template <class Control>
Control* AddLabelled(QWidget* parent, const char* id, QLabel* label, const QRect& rect) {
    auto* control = new Control(parent);
    control->setObjectName(QString::fromLatin1(id));
    control->setGeometry(rect);
    control->setAccessibleName(label->text());
    label->setBuddy(control);
    return control;
}
