#include "dialogs/CViolinStrings.h"

CViolinStrings::CViolinStrings(QWidget* parent) : QAbstractButton(parent) {}

void CViolinStrings::paintEvent(QPaintEvent*) {}
