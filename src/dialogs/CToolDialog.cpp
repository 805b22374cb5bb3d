/*
 * Gives tool windows a dialog base that swallows Enter and Escape, a maker of buttons that stay
 * out of default handling, and a filler for note lists.
 */
#include "dialogs/CToolDialog.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>

#include "music/NoteTable.h"

CToolDialog::CToolDialog(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint) {}

void CToolDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            event->accept();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

QPushButton* AddToolButton(QWidget* parent, const char* id, const QString& text,
                           const QRect& rect) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(id));
    button->setGeometry(rect);
    // QPushButton turns auto-default on by itself inside a QDialog, so it has to be cleared here.
    button->setAutoDefault(false);
    return button;
}

void FillNoteList(QComboBox* list) {
    // Items are appended without clearing, so an index matches its note only in a list that starts
    // empty.
    const auto table = g_noteTable.Snapshot();
    for (int i = 0; i < kNoteCount; ++i)
        list->addItem(QString::fromLatin1(table->rows[i].fullName));
}
