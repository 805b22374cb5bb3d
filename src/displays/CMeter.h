#pragma once

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>

#include "displays/MeterGeometry.h"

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
//
// With the precise detector, results may come far more often or far less evenly than the
// classic blocks, so time drives the needle instead: a paint only takes the latest result,
// and a frame timer glides the needle toward the reading at the screen's rate while it is
// on its way, stopping once it has arrived so an idle meter costs nothing. The number shows
// the reading: the latest result smoothed as the response says, not the gliding needle.
class CMeter : public QAbstractButton {
public:
    explicit CMeter(QWidget* parent = nullptr);

    QSize sizeHint() const override;

    // Both surfaces exist for the current size.
    bool SurfacesReady() const { return m_bSurfacesReady; }
    // The label as the last paint drew it, elided to the label's width.
    const QString& LabelText() const { return m_label; }

    // How much the precise detector's readings are smoothed; Normal until the owner says.
    void SetResponse(MeterResponse response) { m_response = response; }
    MeterResponse Response() const { return m_response; }
    // The precise detector's frame: smooths the reading and glides the needle by `seconds`,
    // repaints if either moved and stops the frame timer once both are at rest. Returns
    // whether anything moved. The timer calls it with the time since its last frame.
    bool FrameStep(double seconds);
    // The frame timer is running: the precise needle or reading is still on its way.
    bool Gliding() const { return m_frameTimer.isActive(); }
    // What the precise number shows, in cents.
    double Reading() const { return m_dReading; }

    // Smoothed value shown by the needle (and by the number with the classic detector), in
    // cents.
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
    void TakePreciseResult(bool heard, double cents);
    bool Settled() const;

    bool m_bSurfacesReady = false;
    QImage m_background;
    QImage m_composition;
    QString m_label;

    MeterResponse m_response = MeterResponse::kNormal;
    // The precise path's state is valid while notes are heard in precise mode; a note's
    // onset or a change of detector starts the reading at the latest result.
    bool m_bReadingValid = false;
    double m_dLatest = 0.0;
    double m_dReading = 0.0;
    QTimer m_frameTimer;
    QElapsedTimer m_frameClock;
};
