/*
 * Makes a placed, named label that its parent owns and later deletes.
 */
#include "dialogs/LabelledControl.h"

QLabel* AddLabel(QWidget* parent, const char* id, const QString& text, const QRect& rect) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(id));
    label->setGeometry(rect);
    return label;
}
