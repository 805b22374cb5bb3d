// The note panel as a real widget rendered offscreen: layout, note text and colour, title,
// version line, cursors, swallowed keys, the one capture start and the violin dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QSettings>

#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <vector>

#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "analysis/Capture.h"
#include "audio/FakeWaveOut.h"
#include "audio/WaveDevice.h"
#include "dialogs/CDlgViolin.h"
#include "displays/CMelvaneDlg.h"
#include "displays/CMeter.h"
#include "displays/UiTexts.h"
#include "music/CDoreme.h"
#include "music/Instruments.h"
#include "music/Language.h"
#include "platform/CTunerHub.h"
#include "support/GlobalsGuard.h"
#include "support/Placement.h"
#include "support/PublishedGlobals.h"
#include "support/QtWait.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"
#include "support/TestAudio.h"
#include "support/WaitUntil.h"
#include "support/WidgetEvents.h"

namespace {

// An instrument other than the violin, for the cases where the meter must stay inert.
constexpr int kGuitar = 1;

// An input that opens and starts but never delivers, counting what the panel asked of it.
struct InputLog {
    // Counted when the factory is called, so a device that is made but not opened still shows up.
    int created = 0;
    int opened = 0;
    int started = 0;
};

// Capture owns the device through the pointer the factory returns, while the counts stay in the
// fixture. The log is held by reference and must outlive the device.
class FakeWaveIn : public WaveIn {
public:
    explicit FakeWaveIn(InputLog& log) : m_log(log) {}
    // Reporting success lets the start-up go on to Start, which the tests count.
    uint32_t Open(const WAVEFORMATEX&) override {
        ++m_log.opened;
        return kWaveOk;
    }
    // Buffers are neither filled nor handed back, so no audio arrives and a test's own values for
    // the globals are not overwritten by results.
    void AddBuffer(WaveHeader*) override {}
    void Start() override { ++m_log.started; }
    void Reset() override {}
    void Close() override {}

private:
    InputLog& m_log;
};

using testsupport::Click;
using testsupport::PressKey;

// Looks a child up by its object name. The check is an EXPECT because the ASSERT macros return
// without a value and cannot be used here; a missing control is named in the failure and the
// caller receives null.
template <typename T = QWidget>
T* Control(const QWidget& parent, const char* id) {
    T* child = parent.findChild<T*>(QLatin1String(id));
    EXPECT_NE(child, nullptr) << "control " << id;
    return child;
}

// Each test starts in English with a settled result, no instrument, a private profile, a
// recording message box and a panel that will be the first shown; it leaves the globals,
// the capture and the analysis thread as it found them.
class NotePanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::UseTemporaryProfile(m_dir.path());
        g_language = kLangEnglish;
        g_doreme.m_nInstrument = -1;
        g_centsDeviation = 0.0;
        g_noteIndex = 48;
        testsupport::PublishGlobals();
        CMelvaneDlg::ResetFirstShowForTesting();
        m_hub = std::make_unique<CTunerHub>();
    }

    // As the main frame sets a panel up: results through the hub, the violin dialog from
    // the meter.
    void Wire(CMelvaneDlg& panel) {
        // The hub is handed over as a raw pointer and the hook below uses it again at each click,
        // so the fixture's hub must live as long as the panel.
        panel.SetHub(m_hub.get());
        panel.openViolinDialog = [this, &panel] { OpenViolinDialog(&panel, *m_hub); };
    }
    void TearDown() override {
        // The dialog is a child of the panel, which has already gone with the test body, so this
        // is normally a delete of null. It comes before the hub is released because the dialog was
        // opened with that hub.
        delete g_pViolinDlg;
        m_hub.reset();
        // The producer stops before the thread that analyses its blocks.
        StopCapture();
        StopAnalysisThread();
        // The installed factory captures the fixture, so it must not stay behind after the test.
        SetWaveInFactory(nullptr);
        g_captureLost = false;
    }

    void InstallFakeInput() {
        // The data callback is dropped, since this input has nothing to deliver.
        SetWaveInFactory([this](WaveIn::DataCallback) -> std::unique_ptr<WaveIn> {
            ++m_input.created;
            return std::make_unique<FakeWaveIn>(m_input);
        });
    }

    // Members are destroyed in reverse order, so the guard, declared first, restores the globals
    // after the hub and the other helpers are gone.
    testsupport::GlobalsGuard m_globals;
    testsupport::TempDir m_dir;
    fakeaudio::MessageLog m_messages;
    InputLog m_input;
    std::unique_ptr<CTunerHub> m_hub;
};

TEST_F(NotePanelTest, ControlsSitAtTheirPixelPositions) {
    CMelvaneDlg panel;
    // The meter fills rows 8 to 218 and the note name follows at 219 with no gap.
    testsupport::ExpectPlacements(&panel, {{CMelvaneDlg::kMeterId, QRect(8, 8, 211, 211)},
                                           {CMelvaneDlg::kNoteNameId, QRect(8, 219, 211, 40)},
                                           {CMelvaneDlg::kTitleId, QRect(8, 267, 211, 40)},
                                           {CMelvaneDlg::kVersionId, QRect(8, 299, 211, 20)}});
    // The meter can take the focus from a click but is not a stop for the Tab key.
    EXPECT_EQ(panel.Meter()->focusPolicy(), Qt::ClickFocus);
}

struct FontCase {
    const char* id;
    int cellHeight;  // ascent plus descent; 0 = the character height is given instead
    int pixelSize;
    bool underline;
};

TEST_F(NotePanelTest, FontsAreArialBoldOfTheirHeights) {
    g_language = kLangJapanese;  // its title fits the box at the full height
    CMelvaneDlg panel;
    // The first two fonts are chosen by cell height, so their pixel size comes out smaller: 29 for
    // a cell of 32 and 27 for 30. The version line gives its character height of 18 directly.
    for (const FontCase& c : {FontCase{CMelvaneDlg::kNoteNameId, 32, 29, false},
                              FontCase{CMelvaneDlg::kTitleId, 30, 27, false},
                              FontCase{CMelvaneDlg::kVersionId, 0, 18, true}}) {
        SCOPED_TRACE(c.id);
        const QFont font = Control(panel, c.id)->font();
        // QFont reports the family that was asked for, even where the system draws another face in
        // its place.
        EXPECT_EQ(font.family(), QStringLiteral("Arial"));
        EXPECT_TRUE(font.bold());
        EXPECT_EQ(font.pixelSize(), c.pixelSize);
        EXPECT_EQ(font.underline(), c.underline);
        if (c.cellHeight) {
            const QFontMetrics metrics(font);
            // Pixel sizes are whole numbers, so the cell height can be met only to within a pixel.
            EXPECT_NEAR(metrics.ascent() + metrics.descent(), c.cellHeight, 1);
        }
    }
}

TEST_F(NotePanelTest, TextsAndAlignmentsBeforeTheFirstBlock) {
    CMelvaneDlg panel;
    auto* note = Control<QLabel>(panel, CMelvaneDlg::kNoteNameId);
    auto* title = Control<QLabel>(panel, CMelvaneDlg::kTitleId);
    auto* version = Control<QLabel>(panel, CMelvaneDlg::kVersionId);
    // The fixture has already published A4, yet a new panel shows the placeholder until it is told
    // to refresh.
    EXPECT_EQ(note->text().toStdString(), "スタティック");
    EXPECT_EQ(note->alignment(), Qt::AlignCenter);
    EXPECT_EQ(note->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(title->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(version->text(), QStringLiteral("Version 1.48"));
    EXPECT_EQ(version->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
}

struct TitleCase {
    int language;
    const char* title;
};

TEST_F(NotePanelTest, TitleReadsOstrelOnlyInJapanese) {
    for (const TitleCase& c :
         {TitleCase{kLangEnglish, "TUNER MELVANE"}, TitleCase{kLangChinese, "TUNER MELVANE"},
          TitleCase{kLangJapanese, "TUNER OSTREL"}}) {
        SCOPED_TRACE(c.language);
        // Set before the panel is built, so the title is already in this language when its font is
        // fitted to the box.
        g_language = static_cast<int16_t>(c.language);
        CMelvaneDlg panel;
        auto* title = Control<QLabel>(panel, CMelvaneDlg::kTitleId);
        EXPECT_EQ(title->text().toStdString(), c.title);
        // A longer name is set smaller rather than cut off at the panel's edge.
        EXPECT_LE(QFontMetrics(title->font()).horizontalAdvance(title->text()), title->width());
        // The full size is 27 pixels; fitting may shrink the title, but not below 22.
        EXPECT_GE(title->font().pixelSize(), 22);
    }
}

struct ColourCase {
    double cents;
    QColor colour;
};

const QColor kGreen(0, 128, 0);
const QColor kOrange(196, 96, 0);
const QColor kRed(255, 0, 0);

void PrintTo(const ColourCase& c, std::ostream* os) {
    *os << c.cents << " cents -> " << c.colour.name().toStdString();
}

// NotePanelTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class NoteColourTest : public NotePanelTest, public ::testing::WithParamInterface<ColourCase> {};

// Counts exact matches only: the blended pixels at the edges of smoothed letters are left out, and
// only the solid parts of the strokes count.
int CountPixels(const QImage& image, const QColor& colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == colour) ++n;
        }
    }
    return n;
}

TEST_P(NoteColourTest, NoteTextIsDrawnInTheColourOfTheDeviation) {
    const ColourCase& c = GetParam();
    EXPECT_EQ(NoteTextColour(c.cents), c.colour);

    CMelvaneDlg panel;
    panel.show();
    g_centsDeviation = c.cents;
    g_noteIndex = 48;
    testsupport::PublishGlobals();
    panel.RefreshDisplays();
    const QImage image = panel.NoteText()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_GT(CountPixels(image, c.colour), 20);
    for (const QColor& other : {kGreen, kOrange, kRed}) {
        if (other != c.colour) {
            EXPECT_EQ(CountPixels(image, other), 0) << other.name().toStdString();
        }
    }
}

// The limits apply to the size of the deviation and belong to the upper band: 14.9 is green, 15
// orange, 29.99 orange and 30 red. NaN fails every ordered comparison, so red must be what remains
// when neither limit matches.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, NoteColourTest,
    ::testing::Values(ColourCase{0.0, kGreen}, ColourCase{14.9, kGreen}, ColourCase{-14.9, kGreen},
                      ColourCase{15.0, kOrange}, ColourCase{-15.0, kOrange},
                      ColourCase{29.99, kOrange}, ColourCase{30.0, kRed}, ColourCase{-30.0, kRed},
                      ColourCase{80.0, kRed},
                      ColourCase{std::numeric_limits<double>::quiet_NaN(), kRed},
                      ColourCase{std::numeric_limits<double>::infinity(), kRed}));

struct NoteCase {
    int index;
    const char* text;
};

TEST_F(NotePanelTest, CaptureNotificationShowsThePublishedNoteHereAndInTheViolinDialog) {
    CMelvaneDlg panel;
    Wire(panel);
    OpenViolinDialog(&panel, *m_hub);
    ASSERT_NE(g_pViolinDlg, nullptr);
    for (const NoteCase& c :
         {NoteCase{-1, "#G0"}, NoteCase{0, "A0"}, NoteCase{48, "A4"}, NoteCase{49, "#A/bB4"},
          NoteCase{87, "C8"}, NoteCase{88, "#C8"}, NoteCase{200, "F17"}}) {
        SCOPED_TRACE(c.index);
        g_noteIndex = c.index;
        testsupport::PublishGlobals();
        panel.OnCaptureNotification();
        EXPECT_EQ(panel.NoteText()->text().toStdString(), c.text);
        EXPECT_EQ(g_pViolinDlg->NoteText()->text().toStdString(), c.text);
    }
}

// A transposing instrument reads the note its part writes: a concert Bb3 is a B-flat
// instrument's C4. The violin dialog, tuned to concert strings, keeps the sounding name.
TEST_F(NotePanelTest, NotePanelNamesTheWrittenNoteOfTheTransposition) {
    CMelvaneDlg panel;
    Wire(panel);
    OpenViolinDialog(&panel, *m_hub);
    ASSERT_NE(g_pViolinDlg, nullptr);
    g_noteHeard = 1;
    testsupport::PublishGlobals();
    const struct {
        int shift;
        int concert;
        const char* written;
        const char* sounding;
    } cases[] = {{2, 37, "C4", "#A/bB3"}, {9, 39, "A4", "C4"},  {-12, 48, "A3", "A4"},
                 {2, 87, "D8", "C8"},     {-3, 0, "#F0", "A0"}, {0, 37, "#A/bB3", "#A/bB3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        m_hub->SetTransposition(c.shift);
        g_noteIndex = c.concert;
        testsupport::PublishGlobals();
        panel.OnCaptureNotification();
        EXPECT_EQ(panel.NoteText()->text().toStdString(), c.written);
        EXPECT_EQ(g_pViolinDlg->NoteText()->text().toStdString(), c.sounding);
    }
}

// A pass that names no note leaves the last note published; neither the panel nor the violin
// dialog may show it, nor draw any of its colour. A lost input still shows its placeholder.
TEST_F(NotePanelTest, WithoutANoteHeardThePanelAndTheViolinDialogShowNoName) {
    CMelvaneDlg panel;
    Wire(panel);
    panel.show();
    OpenViolinDialog(&panel, *m_hub);
    g_noteIndex = 48;
    g_centsDeviation = 3.0;
    testsupport::PublishGlobals();
    panel.OnCaptureNotification();
    ASSERT_EQ(panel.NoteText()->text().toStdString(), "A4");

    g_noteHeard = 0;
    testsupport::PublishGlobals();
    panel.OnCaptureNotification();
    EXPECT_TRUE(panel.NoteText()->text().isEmpty());
    EXPECT_TRUE(g_pViolinDlg->NoteText()->text().isEmpty());
    EXPECT_TRUE(DisplayedNoteName().isEmpty());
    const QImage image = panel.NoteText()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (const QColor& colour : {kGreen, kOrange, kRed}) {
        EXPECT_EQ(CountPixels(image, colour), 0) << colour.name().toStdString();
    }
    EXPECT_TRUE(testsupport::AccessibleName(panel.NoteText()).isEmpty());

    g_captureLost = true;
    panel.OnCaptureNotification();
    EXPECT_EQ(panel.NoteText()->text(), UiText(TextId::kNotePlaceholder));
    g_captureLost = false;

    g_noteHeard = 1;
    testsupport::PublishGlobals();
    panel.OnCaptureNotification();
    EXPECT_EQ(panel.NoteText()->text().toStdString(), "A4");
    EXPECT_EQ(g_pViolinDlg->NoteText()->text().toStdString(), "A4");
}

TEST_F(NotePanelTest, EveryNotificationRepaintsBothMeters) {
    CMelvaneDlg panel;
    Wire(panel);
    panel.show();
    OpenViolinDialog(&panel, *m_hub);
    QCoreApplication::processEvents();
    g_centsDeviation = 20.0;
    testsupport::PublishGlobals();
    panel.OnCaptureNotification();
    QCoreApplication::processEvents();
    // Each paint moves the needle a quarter of the way, so one repaint shows 5 cents.
    EXPECT_DOUBLE_EQ(panel.Meter()->m_dNeedle, 5.0);
    EXPECT_DOUBLE_EQ(g_pViolinDlg->Meter()->m_dNeedle, 5.0);
}

// With the precise detector the panel's meter reads with the hub's Response: the stored one
// from the start, a new choice from the next result. Fast shows a new result at once, Steady
// still shows most of the old one.
TEST_F(NotePanelTest, PreciseMeterFollowsTheHubsResponse) {
    g_doreme.m_bPreciseDetection = 1;
    m_hub->SetResponse(0);
    m_hub = std::make_unique<CTunerHub>();
    CMelvaneDlg panel;
    Wire(panel);
    panel.show();
    g_noteHeard = 1;
    testsupport::PublishGlobals();
    ASSERT_EQ(m_hub->Response(), 0);
    for (const auto& [response, shown] : {std::pair{0, 20.0}, std::pair{2, 0.0}}) {
        SCOPED_TRACE(response);
        if (response != m_hub->Response()) m_hub->SetResponse(response);
        g_centsDeviation = 0.0;
        testsupport::PublishGlobals();
        panel.OnCaptureNotification();
        QCoreApplication::processEvents();
        g_centsDeviation = 20.0;
        testsupport::PublishGlobals();
        panel.OnCaptureNotification();
        QCoreApplication::processEvents();
        EXPECT_EQ(int(panel.Meter()->Response()), response);
        EXPECT_NEAR(panel.Meter()->Reading(), shown, 5.0);
        // The needle only sets off once the frames come.
        EXPECT_TRUE(panel.Meter()->Gliding());
        g_noteHeard = 0;
        testsupport::PublishGlobals();
        panel.OnCaptureNotification();
        QCoreApplication::processEvents();
        g_noteHeard = 1;
        testsupport::PublishGlobals();
    }
}

// The panel follows the analysis itself: a pass's result shows as soon as it is published,
// with no capture notification at all, for the classic detector's blocks and for the precise
// detector's results every hop alike.
TEST_F(NotePanelTest, APublishedResultShowsWithoutACaptureNotification) {
    // The input's own callback is called for every fragment, as a device that delivers does,
    // so the device watch sees a live input; the samples come from the test.
    WaveIn::DataCallback delivered;
    SetWaveInFactory([this, &delivered](WaveIn::DataCallback onData) -> std::unique_ptr<WaveIn> {
        delivered = std::move(onData);
        return std::make_unique<FakeWaveIn>(m_input);
    });
    CMelvaneDlg panel;
    Wire(panel);
    panel.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(IsAnalysisThreadRunning());
    const struct {
        bool precise;
        double hz;
        const char* note;
    } cases[] = {
        {false, 523.25, "C5"}, {false, 329.63, "E4"}, {true, 392.0, "G4"}, {true, 587.33, "D5"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        g_doreme.m_bPreciseDetection = c.precise ? 1 : 0;
        const std::vector<double> tone = testsupport::Sine(c.hz, 9000, 4 * kBlockSamples);
        // Fed in fragments, as the capture writes them, each once the pass it makes due has
        // been published (the precise detector names a new note once found for a few hops).
        SampleRing& ring = LiveAnalysisSession().Ring();
        for (int at = 0; at < 4 * kBlockSamples; at += 1024) {
            ring.Write(tone.data() + at, 1024, kSampleRate);
            g_blockReadyEvent.Set();
            if (delivered) delivered();
            const uint64_t written = ring.Written();
            if (written % (c.precise ? 1024 : kBlockSamples) != 0 || written < kBlockSamples)
                continue;
            ASSERT_TRUE(testsupport::WaitUntil(
                [&] { return LivePublication().Latest()->endSample == written; }));
        }
        // The input keeps delivering meanwhile: no stall of it refreshes the panel instead.
        EXPECT_TRUE(testsupport::PumpUntil(
            [&] {
                if (delivered) delivered();
                return panel.NoteText()->text() == QLatin1String(c.note);
            },
            std::chrono::seconds(10)))
            << panel.NoteText()->text().toStdString();
    }
}

TEST_F(NotePanelTest, FirstShowStartsCaptureOnceForTheWholeProcess) {
    InstallFakeInput();
    {
        CMelvaneDlg panel;
        // Building a panel does not touch the input; only showing it does.
        EXPECT_EQ(m_input.created, 0);
        panel.show();
        // The start is left to the event loop, so it has to run before the counts are read.
        QCoreApplication::processEvents();
        EXPECT_EQ(m_input.opened, 1);
        EXPECT_EQ(m_input.started, 1);
        EXPECT_TRUE(g_capturing);
        panel.hide();
        panel.show();
        QCoreApplication::processEvents();
    }
    // The first panel has been destroyed by now, which shows that the memory of the first show
    // belongs to the process and not to a panel.
    CMelvaneDlg second;
    second.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_input.created, 1);
    EXPECT_EQ(m_input.started, 1);
    EXPECT_TRUE(m_messages.Messages().empty());
}

TEST_F(NotePanelTest, WithoutAnInputTheErrorIsShownOnceAndThePanelStaysUsable) {
    SetWaveInFactory(nullptr);
    CMelvaneDlg panel;
    // A modal box run from inside show() crashes a real window once it is answered: the
    // error must come after show() has returned.
    bool showing = false;
    int shownDuringShow = 0;
    // Setting a handler returns the previous one, so this call fetches the fixture's recorder for
    // the wrapper below to pass messages on to.
    const MessageHandler recorder = SetMessageHandler(nullptr);
    SetMessageHandler([&](const std::string& text, MessageIcon icon) {
        if (showing) ++shownDuringShow;
        recorder(text, icon);
    });
    showing = true;
    panel.show();
    showing = false;
    QCoreApplication::processEvents();
    // Showing the panel again must neither retry the input nor repeat the error.
    panel.hide();
    panel.show();
    QCoreApplication::processEvents();
    // The wrapper refers to local variables, so it is taken out before they go.
    SetMessageHandler(recorder);
    EXPECT_EQ(shownDuringShow, 0);
    const auto messages = m_messages.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, WaveErrorMessage(kWaveNoDevice));
    EXPECT_FALSE(g_capturing);
    EXPECT_EQ(panel.NoteText()->text().toStdString(), "スタティック");
    EXPECT_EQ(panel.Meter()->geometry(), QRect(8, 8, 211, 211));
}

struct KeyCase {
    int key;
    const char* name;
};

TEST_F(NotePanelTest, EnterAndSpaceNeitherPressTheMeterNorOpenTheDialog) {
    // With the violin selected, a press that got through would open the dialog and be noticed.
    g_doreme.m_nInstrument = kInstrumentViolin;
    CMelvaneDlg panel;
    Wire(panel);
    panel.show();
    int clicks = 0;
    QObject::connect(panel.Meter(), &CMeter::clicked, [&clicks] { ++clicks; });
    for (const KeyCase& k : {KeyCase{Qt::Key_Return, "Return"}, KeyCase{Qt::Key_Enter, "Enter"},
                             KeyCase{Qt::Key_Space, "Space"}}) {
        SCOPED_TRACE(k.name);
        // Each key goes to the meter and to the panel, since either could otherwise turn it into a
        // press.
        PressKey(panel.Meter(), k.key);
        PressKey(&panel, k.key);
        EXPECT_EQ(clicks, 0);
        EXPECT_EQ(g_pViolinDlg, nullptr);
    }
    // The same meter does answer a click, so the silence above is the keys being swallowed.
    Click(panel.Meter());
    EXPECT_EQ(clicks, 1);
}

struct InstrumentCase {
    int instrument;
    bool opensDialog;
};

TEST_F(NotePanelTest, MeterOpensTheViolinDialogOnlyWithTheViolinAndShowsTheHandThere) {
    for (const InstrumentCase& c : {InstrumentCase{kInstrumentViolin, true},
                                    InstrumentCase{kGuitar, false}, InstrumentCase{-1, false}}) {
        SCOPED_TRACE(c.instrument);
        g_doreme.m_nInstrument = c.instrument;
        CMelvaneDlg panel;
        Wire(panel);
        panel.show();
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(panel.Meter(), &enter);
        // The attribute tells a cursor set on the meter itself from one inherited from its parent,
        // which the shape alone would not.
        EXPECT_EQ(panel.Meter()->testAttribute(Qt::WA_SetCursor), c.opensDialog);
        if (c.opensDialog) {
            EXPECT_EQ(panel.Meter()->cursor().shape(), Qt::PointingHandCursor);
        }

        Click(panel.Meter());
        // The dialog of the violin case dies with its panel at the end of that pass, so the later
        // cases start from null again.
        EXPECT_EQ(g_pViolinDlg != nullptr, c.opensDialog);
        if (g_pViolinDlg) {
            EXPECT_TRUE(g_pViolinDlg->isVisible());
            EXPECT_EQ(g_pViolinDlg->parentWidget(), &panel);
            CDlgViolin* first = g_pViolinDlg;
            Click(panel.Meter());
            // A second click must reuse the open dialog; the child count below rules out a hidden
            // duplicate.
            EXPECT_EQ(g_pViolinDlg, first);
            EXPECT_EQ(panel.findChildren<CDlgViolin*>().size(), 1);
        }
    }
}

TEST_F(NotePanelTest, MeterCursorFollowsTheInstrumentChosenWhileThePanelIsOpen) {
    CMelvaneDlg panel;
    panel.show();
    QEvent enter(QEvent::Enter);
    g_doreme.m_nInstrument = kInstrumentViolin;
    QCoreApplication::sendEvent(panel.Meter(), &enter);
    EXPECT_EQ(panel.Meter()->cursor().shape(), Qt::PointingHandCursor);
    g_doreme.m_nInstrument = kGuitar;
    // The cursor is chosen when the pointer enters, so a change of instrument takes effect at the
    // next enter event, which is sent here by hand.
    QCoreApplication::sendEvent(panel.Meter(), &enter);
    EXPECT_FALSE(panel.Meter()->testAttribute(Qt::WA_SetCursor));
}

TEST_F(NotePanelTest, VersionLineIsAHelpCursorLinkToTheHomePage) {
    CMelvaneDlg panel;
    panel.show();
    int opened = 0;
    panel.openHomePage = [&opened] { ++opened; };
    QWidget* version = Control(panel, CMelvaneDlg::kVersionId);
    EXPECT_EQ(version->cursor().shape(), Qt::WhatsThisCursor);
    Click(version);
    EXPECT_EQ(opened, 1);
    // Neighbouring labels must not act as links, so the count stays at 1.
    Click(Control(panel, CMelvaneDlg::kTitleId));
    Click(panel.NoteText());
    EXPECT_EQ(opened, 1);
    // The title's box overlaps the version line; the link must be the one on top there.
    EXPECT_EQ(panel.childAt(QPoint(110, 305)), version);
}

TEST_F(NotePanelTest, VersionLineWithoutAHookDoesNothing) {
    CMelvaneDlg panel;
    panel.show();
    // The hook is left unset, so the click must pass without calling it; getting past this line is
    // the whole test.
    Click(Control(panel, CMelvaneDlg::kVersionId));
    SUCCEED();
}

}  // namespace
