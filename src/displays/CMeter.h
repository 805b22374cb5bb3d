#pragma once

#include <QAbstractButton>
#include <QImage>

class QPainter;

// The needle gauge: how far the published pitch lies from its note, in cents. It keeps only
// a smoothed needle position and reads the analysis result on every paint, so its owner
// repaints it after each capture block (about 5.4 times a second); clicking it is an
// ordinary button click.
//
// Caching: the background (frame and dial) is drawn once per widget size into its own
// image; each paint copies it into the composition image, adds the needle and texts there
// and puts the result on screen in one copy. Every paint advances the smoothing by one step,
// so a paint is also the meter's clock.
class CMeter : public QAbstractButton {
public:
    explicit CMeter(QWidget* parent = nullptr);

    QSize sizeHint() const override;

    // Both surfaces exist for the current size.
    bool SurfacesReady() const { return m_bSurfacesReady; }
    // The label as the last paint drew it, elided to the label's width.
    const QString& LabelText() const { return m_label; }

    // Smoothed value shown by the needle and the number, in cents.
    double m_dNeedle = 0.0;
    // Compare the violin strings with Pythagorean tuning instead of equal temperament; the
    // violin tuning dialog sets it on its own meter.
    bool m_bPythagoreanScale = false;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildSurfaces();
    void DrawMovingParts(QPainter& p);

    bool m_bSurfacesReady = false;
    QImage m_background;
    QImage m_composition;
    QString m_label;
};
