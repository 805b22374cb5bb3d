#pragma once

#include <QAbstractScrollArea>
#include <QCursor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <functional>

#include "analysis/AnalysisRecord.h"
#include "displays/GraphGeometry.h"
#include "platform/CTunerHub.h"

class QPainter;

// The spectrum graph (right pane): one fixed 2701 x 301 picture of the last spectrum over
// the note grid, shown through a scrolling window whose horizontal position is kept in the
// profile.
//
// Layers, all 2701 x 301 on white and combined with a bitwise AND (white is neutral):
// - grid: everything that changes only with a setting; a cache that a paint rebuilds only
//   while m_bRebuildGrid is set (by the view itself when the hub tells it of a setting the
//   grid shows), which the paint then clears;
// - 3D history: successive spectra, moved up 6 rows for each new spectrum while the 3D
//   display shows; kept for the view's life, also while the normal display shows, so
//   switching back resumes the landscape;
// - frame: composed afresh on every paint (spectrum or history, AND grid, then the
//   hover label and marker tip) and copied to the window shifted by the scroll position.
//
// A paint changes nothing but its own grid cache and frame: painting again shows the same
// picture, and the pointer is judged against the marker places the geometry gives for the
// current settings, whether or not the view has painted, and with any number of views.
//
// The pointer plays it like a keyboard: a press on a note line sounds that note, dragging
// moves the tone, a press held still for 1.5 s keeps sounding after the release (latched).
// A press on a harmonic marker sounds the harmonic it stands for. The pointer's shape shows
// what a click would do; it is chosen on every pointer event the view gets while it does
// not hold the pointer for a tone, and records the hovered notes on the way.
class CGraphView : public QAbstractScrollArea {
public:
    // Settings changes (key, vertical ratio, 3D, A4, instrument, harmonics) arrive through
    // the hub and repaint the view. The hub must outlive the view.
    explicit CGraphView(CTunerHub& hub, QWidget* parent = nullptr);
    ~CGraphView() override;

    // The hub the view was made with, for the windows it opens.
    CTunerHub& Hub() const { return m_hub; }

    // Where the harmonic markers lie for the current settings (none in 3D).
    MarkerLayout Markers() const;
    // The note a press or drag at client point (x, y) selects, or -1.
    int NoteAt(int x, int y) const;

    // What the view leaves to the windows around it; empty = nothing happens.
    // After a release that locked the analysis to m_nHoverNameNote.
    std::function<void(CGraphView*)> openNoteLockDialog;
    // After a release on the fundamental marker.
    std::function<void(CGraphView*)> openHarmonicsDialog;
    // The pointer touched the top edge while the bar was hidden: sync it with the view and
    // show it over the top of the view.
    std::function<void()> showSettingsBar;
    // The pointer moved below the edge while the bar showed.
    std::function<void()> hideSettingsBar;

    // The lock the view started has ended: no note name is marked as locked any more.
    void LockReleased() { m_nHoverNameNote = -1; }
    // Whether the bar shows; empty = what the view last asked of the two hooks above.
    std::function<bool()> settingsBarVisible;

    // Milliseconds for the 1.5 s latch, compared as an unsigned 32-bit difference so the
    // count may wrap; a steady clock unless a test sets its own.
    std::function<uint32_t()> m_tickCount;
    static constexpr uint32_t kLatchMs = 1500;

    // One-time set-up: layers, scroll sizes, stored key and ratio, registration for new
    // spectra, the tone generator; queues the restore of the stored scroll position. Runs
    // when the view is first shown; later calls do nothing.
    void OnInitialUpdate();
    bool IsInitialised() const { return m_bInitialised; }

    int FrequencyX(double f) const;

    // A new spectrum was published: in 3D it joins the landscape (the older spectra move up
    // 6 rows) in the next colour of the cycle; in every case the view repaints.
    void OnSpectrumReady();
    // A result went out through the hub: a publication the view has not drawn becomes its
    // new spectrum, the precise detector's at most every half block of stream time, so the
    // landscape climbs at about the classic pace and the view does not repaint 43 times a
    // second.
    void OnResult();
    // Colour phase of the 3D fill in radians: advanced for every spectrum the landscape
    // takes, never reset.
    double ColourPhase3D() const { return m_d3DColourPhase; }

    // Followed from the hub.
    int m_nMusicKey = 0;
    int m_nVerticalRatio = 3;  // limited to 0..6 wherever it indexes kAmplitudeRatios
    int m_b3D = 0;
    // The note grid is drawn again at the next paint.
    mutable bool m_bRebuildGrid = true;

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
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

    // The pointer in viewport coordinates; a separate step so the tip can be shown without
    // moving the real pointer.
    virtual QPoint PointerPosition() const;

    // The whole picture into the view's window. Const: only the grid cache and the frame
    // buffer, which are the paint's own, may change.
    void Paint(QPainter& window) const;
    void DrawGrid(QImage& layer) const;
    // The normal display's spectrum: blue outline on white, and the pitch trail.
    void DrawSpectrum(QImage& layer) const;
    void DrawOverlay(QImage& layer) const;

private:
    QPoint ContentPoint(QPoint client) const;
    void ChooseCursor(QPoint client);
    bool SettingsBarShown() const;
    void FollowSettingsBar(int clientY);
    void OnSettingChanged(CTunerHub::Setting setting);
    void RestoreScroll();
    void UpdateScrollRanges();
    void DrawStrings(QPainter& p) const;
    void DrawMarkers(QPainter& p) const;
    void DrawTrail(QPainter& p, const SpectrumTransform& transform,
                   const AnalysisRecord& published) const;
    // The spectrum's closed outline in content pixels; returns the vertex count.
    int SpectrumOutline(QPoint* outline, const SpectrumTransform& transform,
                        const AnalysisRecord& published) const;
    void AddToLandscape();

    bool m_bInitialised = false;
    CTunerHub& m_hub;
    int m_hubListener = 0;
    int m_resultListener = 0;
    uint64_t m_drawnSequence = 0;  // the publication last taken as the new spectrum
    uint64_t m_drawnEnd = 0;       // and the stream position it ended at
    // Held for a sounding press until the release, so moves and the release reach the view
    // wherever the pointer goes; no shape is chosen meanwhile.
    bool m_bHolding = false;
    bool m_bSetBarShown = false;  // what the view last asked of the settings bar hooks
    PointerZone m_cursorZone = PointerZone::Plain;
    bool m_bOnFundamental = false;  // the pointer was on the fundamental marker (tip shown)
    mutable QImage m_dcGrid;
    mutable QImage m_dcFrame;
    QImage m_dc3D;
    double m_d3DColourPhase = 0.0;
};

// The graph's text font: pixel height, crisp glyphs.
QFont GraphFont(const char* face, int pixelHeight, bool bold);
