#pragma once

#include <QAbstractScrollArea>
#include <QCursor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QString>

#include <array>
#include <cstdint>

class QPainter;
class SpectrumTransform;

// The spectrum graph (right pane): one fixed 2701 x 301 picture of the last spectrum over
// the note grid, shown through a scrolling window whose horizontal position is kept in the
// profile.
//
// Layers, all 2701 x 301 on white and combined with a bitwise AND (white is neutral):
// - grid: everything that changes only with a setting; rebuilt on a paint only while
//   g_doreme.m_bRedrawGrid is set, which the paint then clears;
// - 3D history: successive spectra, moved up 6 rows per paint; kept for the view's life,
//   also while the normal display shows, so switching back resumes the landscape;
// - frame: composed afresh on every paint (spectrum or history, AND grid, then the
//   hover label and marker tip) and copied to the window shifted by the scroll position.
class CGraphView : public QAbstractScrollArea {
public:
    explicit CGraphView(QWidget* parent = nullptr);
    ~CGraphView() override;

    // One-time set-up: layers, scroll sizes, stored key and ratio, registration for new
    // spectra, the tone generator; queues the restore of the stored scroll position. Runs
    // when the view is first shown; later calls do nothing.
    void OnInitialUpdate();
    bool IsInitialised() const { return m_bInitialised; }

    int FrequencyX(double f) const;

    // Written from outside (settings bar, microphone volume dialog).
    int m_nMusicKey = 0;
    int m_nVerticalRatio = 3;  // limited to 0..6 wherever it indexes kAmplitudeRatios
    int m_b3D = 0;

    // Set by the pointer handling.
    int m_nHoverNote = -1;
    int m_nPressedNote = -1;
    uint32_t m_dwPressTick = 0;
    int m_nHoverNameNote = -1;
    QString m_strMarkerTip;
    // The pointer over the note-name row and over the harmonic markers.
    QCursor m_hNameRowCursor;
    QCursor m_hMarkerCursor;

    int m_nWidth = 0;
    int m_nHeight = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

    // The pointer in viewport coordinates; a separate step so the tip can be shown without
    // moving the real pointer.
    virtual QPoint PointerPosition() const;

    void DrawGrid(QImage& layer);
    void DrawSpectrum(QImage& layer);
    void DrawOverlay(QImage& layer);

private:
    void RestoreScroll();
    void UpdateScrollRanges();
    void DrawStrings(QPainter& p);
    void DrawMarkers(QPainter& p);
    void DrawTrail(QPainter& p, const SpectrumTransform& transform);
    void Rise3D();

    bool m_bInitialised = false;
    QImage m_dcGrid;
    QImage m_dcFrame;
    QImage m_dc3D;
    std::array<QPoint, 2692> m_outline{};
};

// The graph's text font: pixel height, crisp glyphs.
QFont GraphFont(const char* face, int pixelHeight, bool bold);

// Colour phase of the 3D fill in radians: advanced on every 3D paint, never reset.
extern double g_3dColourPhase;
