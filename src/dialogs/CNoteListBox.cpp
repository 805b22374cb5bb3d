#include "dialogs/CNoteListBox.h"

CNoteListBox::CNoteListBox(QWidget* parent) : QListWidget(parent) {}
