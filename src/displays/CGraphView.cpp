#include "displays/CGraphView.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QFont>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "audio/ToneGenerator.h"
#include "displays/CursorArtwork.h"
#include "displays/GraphGeometry.h"
#include "displays/MarkerArtwork.h"
#include "music/CDoreme.h"
#include "music/Instruments.h"
#include "music/Language.h"
#include "music/NoteTable.h"
#include "platform/Profile.h"
#include "platform/QueuedCall.h"

namespace {

const QColor kGridGrey(128, 128, 128);
const QColor kOutlineBlue(0, 0, 255);
const QColor kOutline3D(96, 96, 96);
const QColor kPercentColour(16, 16, 128);
const QColor kDegreeColour(0, 0, 255);
const QColor kNameColour(16, 16, 64);
const QColor kHoverText(0, 128, 128);
const QColor kHoverBackground(238, 238, 238);
const QColor kTipColour(0, 0, 128);

}  // namespace

QFont GraphFont(const char* face, int pixelHeight, bool bold) {
    QFont font(QString::fromLatin1(face));
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    // Crisp glyphs in the exact text colour, as they combine bitwise with the other layers.
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

namespace {

// Lines follow the layout's end points with the far end excluded, so the right border
// (x = 2690) and the baseline (y = 250) each stop one pixel short of their corner.
void VerticalLine(QPainter& p, int x, int y0, int y1, const QColor& c, bool dotted) {
    // A solid line takes its whole length as the step, so the loop draws one rectangle and ends; a
    // dotted one draws every second pixel. From 10 to 14 that is rows 10 to 13, or rows 10 and 12.
    // Equal ends draw nothing.
    for (int y = y0; y < y1; y += dotted ? 2 : y1 - y0)
        p.fillRect(x, y, 1, dotted ? 1 : y1 - y0, c);
}

void HorizontalLine(QPainter& p, int y, int x0, int x1, const QColor& c, bool dotted) {
    for (int x = x0; x < x1; x += dotted ? 2 : x1 - x0)
        p.fillRect(x, y, dotted ? 1 : x1 - x0, 1, c);
}

void DrawOpaqueText(QPainter& p, const QRect& r, int flags, const QString& text, const QColor& ink,
                    const QColor& ground) {
    // The opaque ground blots out whatever lies under the text, so labels have to be drawn after
    // the lines.
    p.setPen(ink);
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(ground);
    p.drawText(r, flags | Qt::TextSingleLine, text);
}

// Milliseconds cut to 32 bits wrap after about 49.7 days, so two ticks may be compared by unsigned
// subtraction only, as mouseReleaseEvent does.
uint32_t TickCount() {
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

CGraphView::CGraphView(CTunerHub& hub, QWidget* parent)
    : QAbstractScrollArea(parent),
      m_tickCount(TickCount),
      m_hNameRowCursor(CursorArtwork::Mallet()),
      m_hMarkerCursor(CursorArtwork::Hand()),
      m_hub(hub) {
    // Every pixel comes from the frame layer; nothing needs erasing first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFrameShape(QFrame::NoFrame);
    // The pointer's shape and the hovered note follow every move, not only drags.
    viewport()->setMouseTracking(true);
    // The right button does nothing on the graph, the scroll bars included.
    horizontalScrollBar()->setContextMenuPolicy(Qt::PreventContextMenu);
    verticalScrollBar()->setContextMenuPolicy(Qt::PreventContextMenu);
    setAccessibleName(QStringLiteral("Spectrum"));
    m_nMusicKey = m_hub.MusicKey();
    m_nVerticalRatio = m_hub.VerticalRatio();
    m_b3D = m_hub.Is3D() ? 1 : 0;
    m_hubListener =
        m_hub.AddSettingListener([this](CTunerHub::Setting setting) { OnSettingChanged(setting); });
}

CGraphView::~CGraphView() {
    m_hub.Remove(m_hubListener);
    m_hub.Remove(m_resultListener);
    if (m_bInitialised) StoreScrollPos(horizontalScrollBar()->value());
    StopTone();
}

void CGraphView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    OnInitialUpdate();
}

void CGraphView::OnInitialUpdate() {
    if (m_bInitialised) return;
    m_bInitialised = true;

    m_resultListener = m_hub.AddResultListener([this] { OnResult(); });

    m_dcGrid = QImage(kGraphWidth, kGraphHeight, QImage::Format_RGB32);
    m_dcFrame = QImage(kGraphWidth, kGraphHeight, QImage::Format_RGB32);
    m_dc3D = QImage(kGraphWidth, kGraphHeight, QImage::Format_RGB32);
    m_nHeight = kGraphHeight;
    m_nWidth = kGraphWidth;
    UpdateScrollRanges();

    // Queued, so it runs after the caller has finished laying the window out.
    QMetaObject::invokeMethod(
        this, [this] { RestoreScroll(); }, Qt::QueuedConnection);

    m_bRebuildGrid = true;
    m_dcGrid.fill(Qt::white);
    m_dc3D.fill(Qt::white);
    m_dcFrame.fill(Qt::white);
    // The hub read the same stored values, and may have been told newer ones since.
    m_nMusicKey = m_hub.MusicKey();
    m_nVerticalRatio = m_hub.VerticalRatio();
    // Empty forwarder: the generator refills its own buffers while the tone plays.
    InitToneGenerator({});
    m_dwPressTick = m_tickCount();
    m_strMarkerTip = MarkerTipText(CurrentUiLanguage());
}

void CGraphView::OnSettingChanged(CTunerHub::Setting setting) {
    switch (setting) {
        case CTunerHub::Setting::MusicKey:
            m_nMusicKey = m_hub.MusicKey();
            m_bRebuildGrid = true;
            break;
        case CTunerHub::Setting::VerticalRatio:
            m_nVerticalRatio = m_hub.VerticalRatio();
            m_bRebuildGrid = true;
            break;
        case CTunerHub::Setting::Display3D: {
            const int on = m_hub.Is3D() ? 1 : 0;
            // The 3D grid leaves out strings and markers.
            if (on != m_b3D) m_bRebuildGrid = true;
            m_b3D = on;
            break;
        }
        case CTunerHub::Setting::FreqA4:
        case CTunerHub::Setting::Instrument:
        case CTunerHub::Setting::Harmonics:
        case CTunerHub::Setting::Temperament:
            m_bRebuildGrid = true;
            break;
        case CTunerHub::Setting::Detector:
        case CTunerHub::Setting::Transposition:
            break;
        case CTunerHub::Setting::LockedNote:
        case CTunerHub::Setting::ToneNote:
        case CTunerHub::Setting::Pythagorean:
        case CTunerHub::Setting::History:
        case CTunerHub::Setting::Strobe:
            // Nothing the graph draws: no repaint for every note a drag passes.
            return;
    }
    viewport()->update();
}

void CGraphView::RestoreScroll() {
    horizontalScrollBar()->setValue(LoadScrollPos());
    viewport()->update();
}

void CGraphView::UpdateScrollRanges() {
    const QSize view = viewport()->size();
    // A graph 1000 wide in a view 800 wide would scroll from 0 to 200, page by 100 and step by 10.
    // A view larger than the graph gets the range 0 to 0.
    horizontalScrollBar()->setRange(0, std::max(0, m_nWidth - view.width()));
    horizontalScrollBar()->setPageStep(std::max(1, m_nWidth / 10));
    horizontalScrollBar()->setSingleStep(std::max(1, m_nWidth / 100));
    verticalScrollBar()->setRange(0, std::max(0, m_nHeight - view.height()));
    verticalScrollBar()->setPageStep(std::max(1, m_nHeight / 10));
    verticalScrollBar()->setSingleStep(std::max(1, m_nHeight / 100));
}

void CGraphView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRanges();
}

// No pixels are shifted here: the paint reads both scroll bars and places the frame anew.
void CGraphView::scrollContentsBy(int, int) { viewport()->update(); }

QPoint CGraphView::PointerPosition() const { return viewport()->mapFromGlobal(QCursor::pos()); }

// The leading :: picks the free function; without it the method would call itself without end.
int CGraphView::FrequencyX(double f) const { return ::FrequencyX(f); }

// With the horizontal bar at 500, viewport x 40 is content x 540.
QPoint CGraphView::ContentPoint(QPoint client) const {
    return client + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

MarkerLayout CGraphView::Markers() const {
    return LayoutMarkers(g_doreme.m_nHarmonicsNote, g_doreme.m_nHarmonicsKind, !m_b3D);
}

int CGraphView::NoteAt(int x, int y) const {
    return GraphNoteAt(Markers(), ContentPoint(QPoint(x, y)), y);
}

// The callback's answer wins when one is set; m_bSetBarShown stands in without it.
bool CGraphView::SettingsBarShown() const {
    return settingsBarVisible ? settingsBarVisible() : m_bSetBarShown;
}

void CGraphView::ChooseCursor(QPoint client) {
    // The bar lies over the view; the view leaves the pointer and the hovered notes alone.
    if (SettingsBarShown()) return;
    const QPoint content = ContentPoint(client);
    const MarkerLayout markers = Markers();
    const PointerTarget target = PointerTargetAt(markers, content, client.y());
    const int previousHover = m_nHoverNote;
    m_nHoverNote = target.zone == PointerZone::NoteLine ? target.note : -1;
    m_nHoverNameNote = target.zone == PointerZone::NoteName ? target.note : -1;
    if (target.zone != m_cursorZone) {
        m_cursorZone = target.zone;
        switch (target.zone) {
            case PointerZone::Marker:
                viewport()->setCursor(m_hMarkerCursor);
                break;
            case PointerZone::NoteLine:
                viewport()->setCursor(Qt::PointingHandCursor);
                break;
            case PointerZone::NoteName:
                viewport()->setCursor(m_hNameRowCursor);
                break;
            case PointerZone::Plain:
                viewport()->unsetCursor();
                break;
        }
    }
    // The hover label and the marker tip are part of the picture.
    const bool onFundamental = markers.fundamental.Contains(content.x(), content.y());
    if (m_nHoverNote != previousHover || onFundamental != m_bOnFundamental) {
        m_bOnFundamental = onFundamental;
        viewport()->update();
    }
}

// Compares the pointer's band with the bar's present state, so neither callback is repeated while
// the bar is already as wanted. Moves during a hold come here too.
void CGraphView::FollowSettingsBar(int clientY) {
    if (InSettingsBarBand(clientY)) {
        if (!SettingsBarShown() && showSettingsBar) {
            showSettingsBar();
            m_bSetBarShown = true;
        }
    } else if (SettingsBarShown()) {
        if (hideSettingsBar) hideSettingsBar();
        m_bSetBarShown = false;
        viewport()->update();
    }
}

void CGraphView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint client = event->position().toPoint();
    if (!m_bHolding) ChooseCursor(client);
    const QPoint content = ContentPoint(client);
    const bool onFundamental = Markers().fundamental.Contains(content.x(), content.y());
    m_nPressedNote = NoteAt(client.x(), client.y());
    if (m_nPressedNote != -1 && !onFundamental) {
        // A tone that already plays keeps its phase and takes the new note from its next
        // buffer.
        viewport()->grabMouse();
        m_bHolding = true;
        m_hub.SetPythagorean(false);
        m_hub.SetToneNote(m_nPressedNote);
        StartTone();
    } else {
        StopTone();
    }
    m_dwPressTick = m_tickCount();
    event->accept();
}

void CGraphView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint client = event->position().toPoint();
    if (!m_bHolding) ChooseCursor(client);
    FollowSettingsBar(client.y());
    if ((event->buttons() & Qt::LeftButton) && m_nPressedNote != -1) {
        const int n = NoteAt(client.x(), client.y());
        if (n != -1) {
            // Also on the same note: holding still is what latches, not staying on a note.
            m_hub.SetToneNote(n);
            m_nPressedNote = n;
            m_dwPressTick = m_tickCount();
        }
    }
    event->accept();
}

void CGraphView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    const QPoint client = event->position().toPoint();
    if (!m_bHolding) ChooseCursor(client);
    if (static_cast<uint32_t>(m_tickCount() - m_dwPressTick) < kLatchMs) {
        m_nPressedNote = -1;
        StopTone();
    }
    if (m_bHolding) {
        viewport()->releaseMouse();
        m_bHolding = false;
    }
    event->accept();
    const QPoint content = ContentPoint(client);
    const bool onFundamental = Markers().fundamental.Contains(content.x(), content.y());
    if (m_nHoverNameNote != -1) {
        m_hub.SetLockedNote(m_nHoverNameNote);
        if (openNoteLockDialog) openNoteLockDialog(this);
    }
    if (onFundamental && openHarmonicsDialog) openHarmonicsDialog(this);
}

void CGraphView::contextMenuEvent(QContextMenuEvent* event) {
    // Taken here so no window around the graph offers a menu either.
    event->accept();
}

void CGraphView::paintEvent(QPaintEvent*) {
    QPainter window(viewport());
    Paint(window);
}

void CGraphView::Paint(QPainter& window) const {
    if (!m_bInitialised) {
        window.fillRect(viewport()->rect(), Qt::white);
        return;
    }
    if (m_bRebuildGrid) {
        DrawGrid(m_dcGrid);
        m_bRebuildGrid = false;
    }
    if (!m_b3D) {
        m_dcFrame.fill(Qt::white);
        DrawSpectrum(m_dcFrame);
    } else {
        // White AND the history is the history itself.
        m_dcFrame = m_dc3D.copy();
    }
    {
        QPainter p(&m_dcFrame);
        p.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
        p.drawImage(0, 0, m_dcGrid);
    }
    DrawOverlay(m_dcFrame);
    window.fillRect(viewport()->rect(), Qt::white);
    window.drawImage(-horizontalScrollBar()->value(), -verticalScrollBar()->value(), m_dcFrame);
}

void CGraphView::OnResult() {
    const AnalysisSnapshot published = LivePublication().Latest();
    if (published->sequence == m_drawnSequence) return;
    const bool later = published->endSample >= m_drawnEnd;
    if (published->hop > 0 && later && published->endSample < m_drawnEnd + kBlockSamples / 2)
        return;
    m_drawnSequence = published->sequence;
    m_drawnEnd = published->endSample;
    OnSpectrumReady();
}

void CGraphView::OnSpectrumReady() {
    if (m_bInitialised && m_b3D) AddToLandscape();
    viewport()->update();
}

void CGraphView::AddToLandscape() {
    // Rows 6..300 move to 0..294; the bottom six rows keep their content.
    const qsizetype line = m_dc3D.bytesPerLine();
    uchar* bits = m_dc3D.bits();
    std::memmove(bits, bits + k3DRise * line, (kGraphHeight - k3DRise) * line);

    const SpectrumTransform transform = SpectrumTransform::Current(m_nVerticalRatio);
    QPoint outline[kMaxOutlineVertices];
    const int count = SpectrumOutline(outline, transform, *LivePublication().Latest());
    m_d3DColourPhase += k3DPhaseStep;
    QPainter p(&m_dc3D);
    p.setPen(QPen(kOutline3D, 0));
    p.setBrush(LandscapeColour(m_d3DColourPhase));
    p.drawPolygon(outline, count);
}

void CGraphView::DrawGrid(QImage& layer) const {
    layer.fill(Qt::white);
    QPainter p(&layer);
    for (int k = 0; k < kGridLineCount; ++k) {
        const bool border = k == 0 || k == kGridLineCount - 1;
        VerticalLine(p, NoteX(k), kPlotTop, kPlotBottom, kGridGrey, !border);
    }
    if (!m_b3D) {
        DrawStrings(p);
        DrawMarkers(p);
    }
    for (int j = 0; j < kScaleLineCount; ++j) {
        const bool border = j == 0 || j == kScaleLineCount - 1;
        HorizontalLine(p, ScaleLineY(j), kPlotLeft, kPlotRight, kGridGrey, !border);
    }

    const int ratio = AmplitudeRatio(m_nVerticalRatio);
    p.setFont(GraphFont("Arial", 14, false));
    for (int j = 0; j < kScaleLineCount; ++j)
        DrawOpaqueText(p, PercentLabelRect(j), Qt::AlignRight | Qt::AlignTop,
                       PercentLabel(ratio, j), kPercentColour, Qt::white);

    p.setFont(GraphFont("Arial", 18, true));
    for (int k = 0; k < kGridLineCount; ++k)
        DrawOpaqueText(p, DegreeCellRect(k), Qt::AlignHCenter | Qt::AlignTop,
                       QString::fromLatin1(DegreeName(m_nMusicKey, k)), kDegreeColour, Qt::white);

    p.setFont(GraphFont("Arial", 16, true));
    const auto table = g_noteTable.Snapshot();
    for (int k = 0; k < kNoteCount; ++k)
        DrawOpaqueText(p, NameCellRect(k), Qt::AlignHCenter | Qt::AlignTop,
                       QString::fromLatin1((*table)[k].shortName), kNameColour, Qt::white);
}

void CGraphView::DrawStrings(QPainter& p) const {
    const int instrument = g_doreme.m_nInstrument;
    if (instrument < 0 || instrument >= kInstrumentCount) return;
    const std::vector<int> strings = OpenStrings(g_instruments[instrument]);
    const int n = static_cast<int>(strings.size());
    p.setFont(GraphFont("Arial", 16, true));
    for (int i = 0; i < n; ++i) {
        const QColor c = StringColour(i);
        VerticalLine(p, NoteX(strings[i]), kPlotTop, kPlotBottom, c, false);
        DrawOpaqueText(p, StringLabelRect(strings[i]), Qt::AlignCenter, StringLabel(n - i), c,
                       Qt::white);
    }
}

void CGraphView::DrawMarkers(QPainter& p) const {
    const MarkerLayout markers = Markers();
    const HitRect& f = markers.fundamental;
    if (f.right > f.left)
        p.drawImage(QPoint(f.left, f.top), MarkerArtwork::Image(kFundamentalBitmap));
    for (int i = 0; i < markers.harmonicCount; ++i) {
        const PlacedMarker& m = markers.harmonics[i];
        if (m.bitmap) p.drawImage(QPoint(m.hit.left, m.hit.top), MarkerArtwork::Image(m.bitmap));
    }
}

int CGraphView::SpectrumOutline(QPoint* outline, const SpectrumTransform& transform,
                                const AnalysisRecord& published) const {
    int count = 0;
    outline[count++] = QPoint(kPlotLeft, kPlotBottom);
    int previousX = 0;
    for (int i = 0; i < kSpectrumBins && count < kMaxOutlineVertices; ++i) {
        const int x = transform.X(i * kBinHz);
        if (x >= kPlotRight) break;
        if (x != previousX)
            outline[count++] = QPoint(x, transform.Y(published.spectrum[size_t(i)]));
        previousX = x;
    }
    outline[count - 1].setY(kPlotBottom);
    return count;
}

void CGraphView::DrawSpectrum(QImage& layer) const {
    const SpectrumTransform transform = SpectrumTransform::Current(m_nVerticalRatio);
    QPoint outline[kMaxOutlineVertices];
    // One publication for the outline and the trail.
    const AnalysisSnapshot published = LivePublication().Latest();
    const int count = SpectrumOutline(outline, transform, *published);
    QPainter p(&layer);
    p.setPen(QPen(kOutlineBlue, 0));
    p.setBrush(Qt::white);
    p.drawPolygon(outline, count);
    DrawTrail(p, transform, *published);
}

void CGraphView::DrawTrail(QPainter& p, const SpectrumTransform& transform,
                           const AnalysisRecord& published) const {
    for (int k = 0; k < kHistoryLength; ++k) {
        const double f = published.history[size_t(k)];
        // 0 Hz is a pass that heard no note: a gap in the trail.
        if (!(f > 0.0)) continue;
        p.fillRect(TrailBlock(f, k, transform.F0(), transform.CentsPerPixel()),
                   TrailColour(f, k, transform.F0()));
    }
}

void CGraphView::DrawOverlay(QImage& layer) const {
    QPainter p(&layer);
    const int hover = m_nHoverNote;
    if (hover >= 0 && hover < kNoteCount) {
        p.setFont(GraphFont("Arial", 12, true));
        DrawOpaqueText(p, HoverLabelRect(hover), Qt::AlignCenter,
                       HoverLabel(g_noteTable.Snapshot()->rows[hover].frequency), kHoverText,
                       kHoverBackground);
    }
    const QPoint pointer =
        PointerPosition() + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const HitRect tipAnchor = Markers().fundamental;
    if (tipAnchor.Contains(pointer.x(), pointer.y())) {
        p.setFont(GraphFont("MS UI Gothic", 12, true));
        p.setPen(kTipColour);
        p.setBackgroundMode(Qt::TransparentMode);
        p.drawText(QRect(tipAnchor.left, tipAnchor.top - 20, kGraphWidth - tipAnchor.left, 20),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_strMarkerTip);
    }
}
