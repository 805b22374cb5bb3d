#pragma once

#include <QAbstractButton>

// The scale training's fingerboard picture. Being written.
class CViolinStrings : public QAbstractButton {
public:
    explicit CViolinStrings(QWidget* parent);

    // (12 - pitch class of the selected key) mod 12; repaint after changing it.
    int m_nKeyShift = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
};
