#pragma once

#include <QPaintEvent>

#include "displays/CGraphView.h"

namespace testsupport {

// The spectrum view counting the paints it made, so a change that never reached the screen,
// or a repaint Qt skipped, cannot pass for one that did.
class PaintCountingView : public CGraphView {
public:
    using CGraphView::CGraphView;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override {
        CGraphView::paintEvent(event);
        ++paints;
    }
};

}  // namespace testsupport
