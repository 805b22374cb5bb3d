#pragma once

#include <QDialog>

class QComboBox;
class QKeyEvent;
class QPushButton;
class QRect;

// What every tool window shares: a caption and a close box but no other frame controls, and
// Enter and Escape are not dialog keys, so they neither press a button nor close the window.
class CToolDialog : public QDialog {
public:
    explicit CToolDialog(QWidget* owner);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// A push button named by its control id that, unlike a dialog's default, does not answer
// Enter.
QPushButton* AddToolButton(QWidget* parent, const char* id, const QString& text, const QRect& rect);

// The 88 note names A0..C8 in index order, so a list index is a note index.
void FillNoteList(QComboBox* list);
