// The spectrum graph under the pointer: which note a point selects, the pointer's shape, the
// tone a press sounds and when it latches (on an injected clock), the note lock and harmonics
// hooks, the settings bar hooks, and the settings that arrive through the hub. Tones go to a
// stand-in output device.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/AnalysisState.h"
#include "audio/FakeWaveOut.h"
#include "audio/ToneGenerator.h"
#include "displays/CGraphView.h"
#include "displays/CursorArtwork.h"
#include "displays/GraphGeometry.h"
#include "music/CDoreme.h"
#include "music/NoteTable.h"
#include "platform/CTunerHub.h"
#include "support/GlobalsGuard.h"
#include "support/PaintCountingView.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"

namespace {

constexpr int kFundamental = 39;  // C4: its marker spans content x 1214..1228, y 38..53
constexpr int kMarkerY = 45;

enum class Shape { Arrow, Hand, Mallet, Marker };

const char* ShapeName(Shape s) {
    switch (s) {
        case Shape::Arrow:
            return "arrow";
        case Shape::Hand:
            return "hand";
        case Shape::Mallet:
            return "mallet";
        case Shape::Marker:
            return "marker";
    }
    return "?";
}

using testsupport::PaintCountingView;

// A shown view whose window shows the whole picture unless a test resizes it, a clock the
// test sets, the fundamental marker drawn on C4, a silent output device and a private
// profile. The globals the view writes are put back afterwards. Nothing is painted first:
// the pointer must be judged right before any paint.
class GraphInteractionTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::UseTemporaryProfile(m_dir.path());
        m_hub = std::make_unique<CTunerHub>();
        g_doreme.m_nHarmonicsNote = kFundamental;
        g_doreme.m_nHarmonicsKind = 0;
        g_doreme.m_nInstrument = -1;
        g_lockedNote = -1;
        MakeView(QSize(kGraphWidth, kGraphHeight));
    }
    void TearDown() override {
        m_view.reset();
        m_host.reset();
        StopTone();
    }

    // In a window of its own, or as a child of m_host.
    PaintCountingView& MakeView(QSize size, bool inHost = false) {
        m_view.reset();
        m_view = std::make_unique<PaintCountingView>(*m_hub);
        if (inHost) {
            m_host = std::make_unique<QWidget>();
            m_host->resize(900, 400);
            m_view->setParent(m_host.get());
            m_view->move(100, 20);
            m_host->show();
        }
        m_view->m_tickCount = [this] { return m_now; };
        m_view->resize(size);
        m_view->show();
        Flush();  // exposes the window; the queued scroll restore
        return *m_view;
    }

    // Delivers what is queued: window exposure, repaint requests, the view's own messages.
    static void Flush() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }

    // Shows content x in the window and returns its client x.
    int ScrollTo(int contentX) {
        QScrollBar* bar = m_view->horizontalScrollBar();
        bar->setValue(contentX - m_view->viewport()->width() / 2);
        return contentX - bar->value();
    }

    void Send(QEvent::Type type, QPoint client, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QWidget* target = m_view->viewport();
        QMouseEvent e(type, QPointF(client), QPointF(target->mapToGlobal(client)), button, buttons,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(target, &e);
    }
    void Move(QPoint client) { Send(QEvent::MouseMove, client, Qt::NoButton, Qt::NoButton); }
    void Drag(QPoint client) { Send(QEvent::MouseMove, client, Qt::NoButton, Qt::LeftButton); }
    void Press(QPoint client) {
        Send(QEvent::MouseButtonPress, client, Qt::LeftButton, Qt::LeftButton);
    }
    void Release(QPoint client) {
        Send(QEvent::MouseButtonRelease, client, Qt::LeftButton, Qt::NoButton);
    }
    // A pointer arriving and clicking, as the window system delivers it.
    void Click(QPoint client) {
        Move(client);
        Press(client);
        Release(client);
    }

    // A tone that some earlier press left sounding.
    void StartOtherTone() {
        g_toneNote = 5;
        StartTone();
        ASSERT_TRUE(IsTonePlaying());
    }

    Shape CursorShape() const {
        QWidget* w = m_view->viewport();
        if (!w->testAttribute(Qt::WA_SetCursor)) return Shape::Arrow;
        const QCursor c = w->cursor();
        if (c.shape() == Qt::PointingHandCursor) return Shape::Hand;
        if (c.shape() == Qt::BitmapCursor && c.hotSpot() == CursorArtwork::kMalletHotSpot)
            return Shape::Mallet;
        if (c.shape() == Qt::BitmapCursor && c.hotSpot() == CursorArtwork::kHandHotSpot)
            return Shape::Marker;
        return Shape::Arrow;
    }

    testsupport::GlobalsGuard m_globals;
    testsupport::TempDir m_dir;
    std::unique_ptr<CTunerHub> m_hub;  // made on the private profile, before any view
    fakeaudio::FakeWaveOutFactory m_output;
    fakeaudio::MessageLog m_messages;
    std::unique_ptr<QWidget> m_host;  // ends after the view it may hold
    std::unique_ptr<PaintCountingView> m_view;
    uint32_t m_now = 0;
};

struct PointCase {
    const char* name;
    int contentX;
    int y;
    Shape shape;
    int hoverNote;
    int hoverNameNote;
    int noteAt;
    bool sounds;  // a press there sounds noteAt; otherwise it stops the tone
};

void PrintTo(const PointCase& c, std::ostream* os) { *os << c.name; }

const PointCase kPointCases[] = {
    {"A4 line", NoteX(48), 100, Shape::Hand, 48, -1, 48, true},
    {"17 px right of A4", NoteX(48) + 17, 100, Shape::Hand, 48, -1, 48, true},
    // Left of a line the one below is within reach from 13 px on, and the lower note wins.
    {"12 px left of A4", NoteX(48) - 12, 100, Shape::Hand, 48, -1, 48, true},
    {"13 px left of A4", NoteX(48) - 13, 100, Shape::Hand, 47, -1, 47, true},
    {"17 px left of A4", NoteX(48) - 17, 100, Shape::Hand, 47, -1, 47, true},
    {"18 px right of A4", NoteX(48) + 18, 100, Shape::Hand, 49, -1, 49, true},
    {"18 px left of A4", NoteX(48) - 18, 100, Shape::Hand, 47, -1, 47, true},
    {"near A4 and A#4: the lower wins", NoteX(48) + 15, 100, Shape::Hand, 48, -1, 48, true},
    {"just inside the plot band", NoteX(48), 11, Shape::Hand, 48, -1, 48, true},
    {"top line y = 10", NoteX(48), 10, Shape::Arrow, -1, -1, -1, false},
    {"baseline y = 250", NoteX(48), 250, Shape::Arrow, -1, -1, -1, false},
    {"left of the first line", NoteX(0) - 18, 100, Shape::Arrow, -1, -1, -1, false},
    {"border line 88", NoteX(88), 100, Shape::Arrow, -1, -1, 88, true},
    {"name of A5", NoteX(57), 280, Shape::Mallet, -1, 57, -1, false},
    {"name band, between lines", NoteX(57) + 15, 251, Shape::Mallet, -1, 57, -1, false},
    {"below the name band", NoteX(57), 300, Shape::Arrow, -1, -1, -1, false},
    {"no name under the border", NoteX(88), 280, Shape::Arrow, -1, -1, -1, false},
    {"marker 4 above the fundamental", NoteX(kFundamental + 4), kMarkerY, Shape::Marker, -1, -1,
     kFundamental + 28, true},
    {"last pixel of the octave marker", NoteX(kFundamental + 12) + 8, 53, Shape::Marker, -1, -1,
     kFundamental + 12, true},
    {"right of a marker's bitmap", NoteX(kFundamental + 4) + 9, kMarkerY, Shape::Hand,
     kFundamental + 4, -1, kFundamental + 4, true},
    {"fundamental marker", NoteX(kFundamental), kMarkerY, Shape::Marker, -1, -1, kFundamental,
     false},
};

class PointerPointTest : public GraphInteractionTest,
                         public ::testing::WithParamInterface<PointCase> {};

// Once in a window that shows the whole picture and once in a narrow one scrolled to the
// point: lines and markers are found on the picture's x, the bands on the window's y.
TEST_P(PointerPointTest, ShapeHoverAndPress) {
    const PointCase& c = GetParam();
    for (const int width : {kGraphWidth, 600}) {
        SCOPED_TRACE(width);
        MakeView(QSize(width, kGraphHeight));
        const QPoint client(width == kGraphWidth ? c.contentX : ScrollTo(c.contentX), c.y);
        EXPECT_EQ(m_view->NoteAt(client.x(), client.y()), c.noteAt);
        Move(client);
        EXPECT_EQ(CursorShape(), c.shape) << ShapeName(CursorShape());
        EXPECT_EQ(m_view->m_nHoverNote, c.hoverNote);
        EXPECT_EQ(m_view->m_nHoverNameNote, c.hoverNameNote);

        StartOtherTone();
        g_doreme.m_bPythagorean = 1;
        Press(client);
        if (c.sounds) {
            EXPECT_TRUE(IsTonePlaying());
            EXPECT_EQ(g_toneNote, c.noteAt);
            EXPECT_EQ(m_view->m_nPressedNote, c.noteAt);
            EXPECT_EQ(g_doreme.m_bPythagorean, 0);
            EXPECT_EQ(QWidget::mouseGrabber(), m_view->viewport());
        } else {
            EXPECT_FALSE(IsTonePlaying());
            EXPECT_EQ(g_toneNote, 5);
            EXPECT_EQ(g_doreme.m_bPythagorean, 1);
            EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
        }
        Release(client);
        EXPECT_FALSE(IsTonePlaying());
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Points, PointerPointTest, ::testing::ValuesIn(kPointCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// In a window lower than the picture, scrolled down: the bands follow the window's y, the
// markers the picture's.
TEST_F(GraphInteractionTest, BandsUseTheWindowYAndMarkersThePictures) {
    MakeView(QSize(kGraphWidth, 200));
    m_view->verticalScrollBar()->setValue(20);
    ASSERT_EQ(m_view->verticalScrollBar()->value(), 20);
    Move(QPoint(NoteX(kFundamental + 4), kMarkerY - 20));
    EXPECT_EQ(CursorShape(), Shape::Marker);
    EXPECT_EQ(m_view->NoteAt(NoteX(kFundamental + 4), kMarkerY - 20), kFundamental + 28);
    // Picture y 265 is in the name row, but the window's y 245 is in the plot band.
    Move(QPoint(NoteX(30), 245));
    EXPECT_EQ(CursorShape(), Shape::Hand);
    EXPECT_EQ(m_view->m_nHoverNote, 30);
}

TEST_F(GraphInteractionTest, HoverLabelFollowsThePointerAndStaysWhenItLeaves) {
    const int paints = m_view->paints;
    Move(QPoint(NoteX(48) + 3, 100));
    Flush();
    EXPECT_GT(m_view->paints, paints);
    const QImage image = m_view->viewport()->grab().toImage();
    int labelInk = 0;
    const QRect label = HoverLabelRect(48);
    for (int y = label.top(); y <= label.bottom(); ++y)
        for (int x = label.left(); x <= label.right(); ++x)
            labelInk += image.pixelColor(x, y) == QColor(0, 128, 128);
    EXPECT_GT(labelInk, 20);

    // Moving along the same line asks for no new picture.
    const int afterHover = m_view->paints;
    Move(QPoint(NoteX(48) - 3, 120));
    Flush();
    EXPECT_EQ(m_view->paints, afterHover);

    Move(QPoint(NoteX(57), 280));
    EXPECT_EQ(m_view->m_nHoverNameNote, 57);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(m_view->viewport(), &leave);
    EXPECT_EQ(m_view->m_nHoverNameNote, 57);
    Move(QPoint(NoteX(20), 100));
    QCoreApplication::sendEvent(m_view->viewport(), &leave);
    EXPECT_EQ(m_view->m_nHoverNote, 20);
    EXPECT_EQ(m_view->m_nHoverNameNote, -1);
}

struct HoldCase {
    uint32_t pressedAt;
    uint32_t heldMs;
    bool latched;
};

TEST_F(GraphInteractionTest, APressHeldStillForOneAndAHalfSecondsLatches) {
    const HoldCase cases[] = {
        {0, 0, false},
        {0, 1499, false},
        {0, 1500, true},
        {0, 2000, true},
        {0xFFFFFF00u, 1000, false},  // the tick count wraps meanwhile
        {0xFFFFFF00u, 2000, true},
    };
    const QPoint a4(NoteX(48), 100);
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(c.heldMs);
        SCOPED_TRACE(c.pressedAt);
        m_now = c.pressedAt;
        Press(a4);
        m_now = c.pressedAt + c.heldMs;
        Release(a4);
        EXPECT_EQ(IsTonePlaying(), c.latched);
        EXPECT_EQ(m_view->m_nPressedNote, c.latched ? 48 : -1);
        StopTone();
    }
}

TEST_F(GraphInteractionTest, ALatchedToneEndsAtTheNextPressOffTheLinesOrTheNextShortPress) {
    const QPoint a4(NoteX(48), 100);
    auto latch = [&] {
        m_now = 0;
        Press(a4);
        m_now = 2000;
        Release(a4);
        ASSERT_TRUE(IsTonePlaying());
    };
    // A click on a note name.
    latch();
    Click(QPoint(NoteX(57), 280));
    EXPECT_FALSE(IsTonePlaying());
    // A short press on another note switches to it, then its release stops it.
    latch();
    Press(QPoint(NoteX(50), 100));
    EXPECT_TRUE(IsTonePlaying());
    EXPECT_EQ(g_toneNote, 50);
    m_now += 300;
    Release(QPoint(NoteX(50), 100));
    EXPECT_FALSE(IsTonePlaying());
    // A press on the fundamental marker.
    latch();
    Press(QPoint(NoteX(kFundamental), kMarkerY));
    EXPECT_FALSE(IsTonePlaying());
    Release(QPoint(NoteX(kFundamental), kMarkerY));
    // Destroying the view.
    latch();
    m_view.reset();
    EXPECT_FALSE(IsTonePlaying());
}

TEST_F(GraphInteractionTest, DraggingMovesTheToneAndRestartsTheCount) {
    const size_t devices = m_output.Created();
    m_now = 0;
    Press(QPoint(NoteX(48), 100));
    m_now = 1000;
    Drag(QPoint(NoteX(50) + 10, 100));
    EXPECT_EQ(g_toneNote, 50);
    EXPECT_EQ(m_view->m_nPressedNote, 50);
    EXPECT_EQ(m_view->m_dwPressTick, 1000u);
    // Staying on the same note still counts as moving.
    m_now = 2400;
    Drag(QPoint(NoteX(50) - 10, 100));
    EXPECT_EQ(m_view->m_dwPressTick, 2400u);
    // Off the lines the tone keeps its note and the count goes on.
    m_now = 2500;
    Drag(QPoint(NoteX(50), 5));
    EXPECT_EQ(g_toneNote, 50);
    EXPECT_EQ(m_view->m_dwPressTick, 2400u);
    // The generator plays on through every step: one device, never reopened.
    EXPECT_TRUE(IsTonePlaying());
    EXPECT_EQ(m_output.Created(), devices + 1);
    m_now = 3899;
    Release(QPoint(NoteX(50), 5));
    EXPECT_FALSE(IsTonePlaying());

    // Held still after the last step, it latches.
    m_now = 10000;
    Press(QPoint(NoteX(48), 100));
    m_now = 10500;
    Drag(QPoint(NoteX(47), 100));
    m_now = 12000;
    Release(QPoint(NoteX(47), 100));
    EXPECT_TRUE(IsTonePlaying());
    EXPECT_EQ(g_toneNote, 47);
}

// Through the window, as the window system delivers it: once a press sounds, moves and the
// release reach the view also where the pointer has left it.
TEST_F(GraphInteractionTest, TheHeldPointerStaysWithTheViewOutsideIt) {
    PaintCountingView& view = MakeView(QSize(500, kGraphHeight), true);
    view.horizontalScrollBar()->setValue(0);
    QWindow* window = m_host->windowHandle();
    ASSERT_NE(window, nullptr);
    auto send = [&](QEvent::Type type, QPoint inHost, Qt::MouseButton button,
                    Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(inHost), QPointF(inHost), QPointF(m_host->mapToGlobal(inHost)),
                      button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &e);
    };
    const QPoint offset = view.pos();
    m_now = 0;
    send(QEvent::MouseButtonPress, offset + QPoint(NoteX(2), 100), Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(IsTonePlaying());
    ASSERT_EQ(g_toneNote, 2);
    // 50 px right of the view: picture x 550 is within reach of line 17.
    m_now = 100;
    send(QEvent::MouseMove, offset + QPoint(550, 100), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(g_toneNote, 17);
    m_now = 200;
    send(QEvent::MouseButtonRelease, offset + QPoint(550, 100), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(IsTonePlaying());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST_F(GraphInteractionTest, ReleaseOnANoteNameLocksItAndCallsTheLockHook) {
    std::vector<CGraphView*> opened;
    m_view->openNoteLockDialog = [&](CGraphView* v) {
        opened.push_back(v);
        EXPECT_EQ(g_lockedNote, 57);  // locked before the window opens
        EXPECT_EQ(v->m_nHoverNameNote, 57);
    };
    Click(QPoint(NoteX(57) - 10, 280));
    EXPECT_EQ(g_lockedNote, 57);
    EXPECT_EQ(opened, std::vector<CGraphView*>{m_view.get()});

    // Without the pointer on a name nothing is locked; a tone dragged into the name row
    // does not lock either, as the held pointer records no hover.
    g_lockedNote = -1;
    Click(QPoint(NoteX(57), 100));
    Press(QPoint(NoteX(30), 100));
    Drag(QPoint(NoteX(30), 280));
    Release(QPoint(NoteX(30), 280));
    EXPECT_EQ(g_lockedNote, -1);
    EXPECT_EQ(opened.size(), 1u);

    // No hook set: the note is still locked.
    m_view->openNoteLockDialog = nullptr;
    Click(QPoint(NoteX(12), 280));
    EXPECT_EQ(g_lockedNote, 12);
}

TEST_F(GraphInteractionTest, ReleaseOnTheFundamentalMarkerCallsTheHarmonicsHook) {
    int opened = 0;
    m_view->openHarmonicsDialog = [&](CGraphView* v) {
        EXPECT_EQ(v, m_view.get());
        ++opened;
    };
    const QPoint marker(NoteX(kFundamental), kMarkerY);
    Click(marker);
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(IsTonePlaying());
    EXPECT_EQ(g_lockedNote, -1);
    // Pressed on it and released beside it, or the other way round.
    Press(marker);
    Release(QPoint(NoteX(kFundamental) + 9, kMarkerY));
    Press(QPoint(NoteX(kFundamental) + 9, kMarkerY));
    Release(marker);
    EXPECT_EQ(opened, 2);
    // Another marker opens nothing.
    Click(QPoint(NoteX(kFundamental + 4), kMarkerY));
    EXPECT_EQ(opened, 2);
}

TEST_F(GraphInteractionTest, SettingsBarShowsAtTheTopEdgeAndHidesBelowIt) {
    bool visible = false;
    std::vector<std::string> calls;
    m_view->showSettingsBar = [&] {
        calls.push_back("show");
        visible = true;
    };
    m_view->hideSettingsBar = [&] {
        calls.push_back("hide");
        visible = false;
    };
    m_view->settingsBarVisible = [&] { return visible; };

    Move(QPoint(NoteX(48), 100));
    ASSERT_EQ(m_view->m_nHoverNote, 48);
    // While the bar shows, the view leaves the pointer's shape and the hover alone; the move
    // that hides it is still one of those.
    visible = true;
    Move(QPoint(NoteX(20), 100));
    EXPECT_EQ(calls, std::vector<std::string>{"hide"});
    EXPECT_EQ(m_view->m_nHoverNote, 48);
    Move(QPoint(NoteX(20), 100));
    EXPECT_EQ(m_view->m_nHoverNote, 20);

    calls.clear();
    Move(QPoint(NoteX(20), 9));
    Move(QPoint(800, 0));
    EXPECT_EQ(calls, std::vector<std::string>{"show"});
    EXPECT_EQ(CursorShape(), Shape::Arrow);
    Move(QPoint(NoteX(30), 100));
    EXPECT_EQ(CursorShape(), Shape::Arrow);
    EXPECT_EQ(calls, (std::vector<std::string>{"show", "hide"}));
    // At y = 10 it hides again; after hiding itself it shows again on the next touch.
    Move(QPoint(500, 5));
    Move(QPoint(500, 10));
    Move(QPoint(500, 5));
    visible = false;
    Move(QPoint(500, 5));
    EXPECT_EQ(calls, (std::vector<std::string>{"show", "hide", "show", "hide", "show", "show"}));

    // Hiding repaints the view, which the bar covered.
    Flush();
    const int paints = m_view->paints;
    Move(QPoint(500, 200));
    Flush();
    EXPECT_GT(m_view->paints, paints);

    // Without a visibility hook the view goes by what it asked for.
    m_view->settingsBarVisible = nullptr;
    calls.clear();
    Move(QPoint(500, 5));
    Move(QPoint(500, 5));
    Move(QPoint(500, 50));
    Move(QPoint(500, 60));
    EXPECT_EQ(calls, (std::vector<std::string>{"show", "hide"}));
}

TEST_F(GraphInteractionTest, NoContextMenuAnywhereOnTheGraph) {
    MakeView(QSize(600, kGraphHeight), true);
    int menusAbove = 0;
    struct Counter : QObject {
        int* count;
        explicit Counter(int* c) : count(c) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::ContextMenu) ++*count;
            return false;
        }
    } counter(&menusAbove);
    m_host->installEventFilter(&counter);
    for (QWidget* w : {m_view->viewport(), static_cast<QWidget*>(m_view->horizontalScrollBar())}) {
        SCOPED_TRACE(w->metaObject()->className());
        // A menu would run its own loop; this closes it there, so the test cannot hang.
        bool menuShown = false;
        QTimer::singleShot(0, [&] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                menuShown = true;
                popup->close();
            }
        });
        QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), w->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(w, &e);
        QCoreApplication::processEvents();
        EXPECT_FALSE(menuShown);
    }
    EXPECT_EQ(menusAbove, 0);
    m_host->removeEventFilter(&counter);
}

TEST_F(GraphInteractionTest, SettingsFromTheHubReachTheViewAndRepaintIt) {
    CTunerHub& hub = *m_hub;
    struct Change {
        const char* name;
        std::function<void()> apply;
        std::function<bool()> arrived;
    };
    const Change changes[] = {
        {"key", [&] { hub.SetMusicKey(5); }, [&] { return m_view->m_nMusicKey == 5; }},
        {"ratio", [&] { hub.SetVerticalRatio(1); }, [&] { return m_view->m_nVerticalRatio == 1; }},
        {"3D on", [&] { hub.Set3D(true); }, [&] { return m_view->m_b3D == 1; }},
        {"3D off", [&] { hub.Set3D(false); }, [&] { return m_view->m_b3D == 0; }},
        {"A4", [&] { hub.SetFreqA4(442.0); },
         [&] { return g_noteTable.Snapshot()->rows[48].frequency == 442.0; }},
        {"instrument", [&] { hub.SetInstrument(1); }, [] { return true; }},
        {"harmonics", [&] { hub.SetHarmonics(kFundamental, 1); }, [] { return true; }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        const int paints = m_view->paints;
        c.apply();
        EXPECT_TRUE(c.arrived());
        // Every change rebuilds the grid at the repaint it asks for.
        EXPECT_TRUE(m_view->m_bRebuildGrid);
        Flush();
        EXPECT_EQ(m_view->paints, paints + 1);
        EXPECT_FALSE(m_view->m_bRebuildGrid);
    }

    // Gone: the hub no longer reaches it.
    m_view.reset();
    hub.SetMusicKey(3);  // would touch a destroyed view if it were still listening
}

TEST_F(GraphInteractionTest, AutomationFindsTheViewByName) {
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(m_view.get());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->text(QAccessible::Name), QStringLiteral("Spectrum"));
}

// Two views on one hub, neither painted since the harmonics moved: each judges a press on a
// marker by where the markers now stand, not by where some view last drew them.
TEST_F(GraphInteractionTest, APressIsJudgedRightBeforeAnyPaintAndWithTwoViews) {
    CTunerHub& hub = *m_hub;
    hub.SetHarmonics(kFundamental, 0);
    m_view->m_bRebuildGrid = true;
    m_view->viewport()->grab();  // one view has drawn the markers of C4

    // Hidden views never paint.
    CGraphView first(hub);
    CGraphView second(hub);
    int harmonicsOpened = 0;
    for (CGraphView* view : {&first, &second}) {
        view->resize(kGraphWidth, kGraphHeight);
        view->m_tickCount = [this] { return m_now; };
        view->openHarmonicsDialog = [&](CGraphView*) { ++harmonicsOpened; };
    }
    const auto press = [](CGraphView& view, QPoint at) {
        QWidget* target = view.viewport();
        for (QEvent::Type type :
             {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            const bool down = type == QEvent::MouseButtonPress;
            QMouseEvent e(type, QPointF(at), QPointF(target->mapToGlobal(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &e);
        }
        return g_toneNote;
    };
    const auto marker = [](int line) { return QPoint(NoteX(line), kMarkerY); };

    hub.SetHarmonics(20, 0);
    const struct {
        const char* name;
        CGraphView* view;
        QPoint at;
        int sounds;
    } cases[] = {
        {"fifth above the new fundamental", &first, marker(27), 39},  // offset 7: +12
        {"the same on the other view", &second, marker(27), 39},
        {"octave above the new fundamental", &second, marker(32), 32},  // offset 12: +0
        {"where C4's fifth was drawn", &first, marker(kFundamental + 7), kFundamental + 7},
        {"below the marker row", &second, QPoint(NoteX(27), 100), 27},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_toneNote = 0;
        EXPECT_EQ(press(*c.view, c.at), c.sounds);
    }
    StopTone();

    // The fundamental marker is where the new fundamental is, on both views.
    press(first, marker(20));
    press(second, marker(20));
    press(first, marker(kFundamental));
    EXPECT_EQ(harmonicsOpened, 2);

    // The 3D display draws no markers, and nothing is hit where they would be.
    hub.Set3D(true);
    g_toneNote = 0;
    EXPECT_EQ(press(second, marker(27)), 27);
    StopTone();
}

}  // namespace
