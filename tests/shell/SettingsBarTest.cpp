// The settings bar over the spectrum view: its lists and their selections, what each choice
// changes and stores, the instrument's effect on the violin dialog and the status bar, and
// the auto-hide count.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>

#include <functional>
#include <memory>

#include "analysis/AnalysisThread.h"
#include "analysis/Capture.h"
#include "audio/MetronomeEngine.h"
#include "dialogs/CDlgMicVolume.h"
#include "dialogs/CDlgNotes.h"
#include "dialogs/CDlgPlayer.h"
#include "dialogs/CDlgTuning.h"
#include "dialogs/CDlgViolin.h"
#include "dialogs/CTempeoDlg.h"
#include "displays/CGraphView.h"
#include "displays/CHistoryView.h"
#include "music/CDoreme.h"
#include "music/Instruments.h"
#include "music/Language.h"
#include "music/NoteTable.h"
#include "platform/CTunerHub.h"
#include "shell/CDlgSetBar.h"
#include "shell/CMainFrame.h"
#include "support/GlobalsGuard.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"
#include "support/WidgetEvents.h"

namespace {

// Drives the settings bar of a real main frame through its child controls and compares the result
// in the places that must agree: the bar, the hub, the global tuning state, the spectrum view and
// the stored profile. The fixture gives each test a temporary profile, known globals and a hub;
// MakeBar then builds the frame and returns its bar. Globals that a bar should start from are
// therefore set before MakeBar, while changes made through the hub afterwards test that an
// existing bar follows. Tool windows are reached through their global pointers, and closed ones
// disappear only once deferred deletions are delivered.
constexpr int kGuitar = 1;

// Searches all descendants by object name and type. A missing control is recorded as a failure
// with its id, but the null pointer is still returned.
template <typename T>
T* Control(const QWidget* parent, const char* id) {
    T* child = parent->findChild<T*>(QLatin1String(id));
    EXPECT_NE(child, nullptr) << "control " << id;
    return child;
}

// A person's choice in a list: the selection moves, then the list says it was chosen.
void Choose(QComboBox* list, int index) {
    list->setCurrentIndex(index);
    // Qt emits activated only for a user's choice and not for setCurrentIndex, so the signal is
    // sent by hand.
    emit list->activated(index);
}

// A fresh QSettings for each read still sees values just written, because objects for the same
// organisation and application share their data within a process. A key that was not stored gives
// an invalid QVariant.
QVariant Stored(const char* key) {
    return QSettings(QStringLiteral("Vexalo"), QStringLiteral("TunerMelvane"))
        .value(QLatin1String(key));
}

class SettingsBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::UseTemporaryProfile(m_dir.path());
        g_language = kLangEnglish;
        g_doreme.m_dFreqA4 = 440.0;
        g_doreme.m_nInstrument = -1;
        BuildNoteTable(g_doreme);
        m_hub = std::make_unique<CTunerHub>();
    }
    void TearDown() override {
        for (QWidget* tool : std::initializer_list<QWidget*>{
                 g_pTempeoDlg, g_pPlayerDlg, g_pMicVolumeDlg, g_pTuningDlg, g_pNotesDlg})
            if (tool) tool->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_frame.reset();
        // The note panel of the frame started capture and the analysis on its first show.
        StopCapture();
        StopAnalysisThread();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_hub.reset();
    }
    CDlgSetBar* MakeBar() {
        m_frame = std::make_unique<CMainFrame>(
            *m_hub, [] {}, QString());
        m_frame->resize(1000, 400);
        m_frame->show();
        return m_frame->SettingsBar(true);
    }

    // Declared first and so destroyed last, after the frame, the hub and the directory.
    testsupport::GlobalsGuard m_globals;
    testsupport::TempDir m_dir;
    // Stands before the frame so that it also outlives it when members are destroyed in reverse
    // order.
    std::unique_ptr<CTunerHub> m_hub;
    std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(SettingsBarTest, ListsHoldTheirItemsAndStartFromTheSettings) {
    // The list runs from 435.0 to 445.0 in steps of 0.1, which makes 101 items. The index is the
    // distance from 435.0 in tenths: 442.5 gives 75, and the item's data is 4350 + 75 = 4425.
    const struct {
        double freqA4;
        int item;
        const char* text;
    } cases[] = {{440.0, 50, "440.0 (hz)"},
                 {435.0, 0, "435.0 (hz)"},
                 {445.0, 100, "445.0 (hz)"},
                 {442.5, 75, "442.5 (hz)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        g_doreme.m_dFreqA4 = c.freqA4;
        // Built after A4 is set, since this checks the selection a new bar starts with.
        CDlgSetBar* bar = MakeBar();
        auto* freq = Control<QComboBox>(bar, CDlgSetBar::kFreqA4ListId);
        ASSERT_EQ(freq->count(), 101);
        EXPECT_EQ(freq->currentIndex(), c.item);
        EXPECT_EQ(freq->currentText().toStdString(), c.text);
        EXPECT_EQ(freq->itemData(c.item).toInt(), 4350 + c.item);
    }
    CDlgSetBar* bar = m_frame->SettingsBar(true);
    auto* key = Control<QComboBox>(bar, CDlgSetBar::kKeyListId);
    ASSERT_EQ(key->count(), 12);
    EXPECT_EQ(key->itemText(0).toStdString(), "1 = C");
    EXPECT_EQ(key->itemText(6).toStdString(), "1 = #F/bG");
    auto* amplitude = Control<QComboBox>(bar, CDlgSetBar::kAmplitudeListId);
    ASSERT_EQ(amplitude->count(), 7);
    EXPECT_EQ(amplitude->itemText(6).toStdString(), "#######");
    auto* instrument = Control<QComboBox>(bar, CDlgSetBar::kInstrumentListId);
    EXPECT_EQ(instrument->count(), kInstrumentCount);
    EXPECT_EQ(instrument->currentIndex(), -1);  // no instrument chosen yet
    EXPECT_EQ(Control<QLabel>(bar, CDlgSetBar::kFreqA4LabelId)->text().toStdString(),
              "Frequency(A4)");
    EXPECT_EQ(Control<QPushButton>(bar, CDlgSetBar::kScaleTrainingButtonId)->text().toStdString(),
              "Violin Scale Training");
    EXPECT_EQ(key->accessibleName().toStdString(), "Key");
}

TEST_F(SettingsBarTest, ShowingSelectsTheViewsKeyAndAmplitudeAndCoversItsTop) {
    CDlgSetBar* bar = MakeBar();
    // Key and amplitude change while the bar already exists, so the selections below cannot come
    // from its construction.
    m_hub->SetMusicKey(9);
    m_hub->SetVerticalRatio(1);
    bar->ShowOverView();
    EXPECT_EQ(Control<QComboBox>(bar, CDlgSetBar::kKeyListId)->currentIndex(), 9);
    EXPECT_EQ(Control<QComboBox>(bar, CDlgSetBar::kAmplitudeListId)->currentIndex(), 1);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->height(), 80);
    EXPECT_EQ(bar->width(), m_frame->GraphView()->viewport()->width());
}

TEST_F(SettingsBarTest, KeyAmplitudeAndA4AreStoredAtOnce) {
    CDlgSetBar* bar = MakeBar();
    Choose(Control<QComboBox>(bar, CDlgSetBar::kKeyListId), 4);
    EXPECT_EQ(Stored("Setting/MusicKey").toInt(), 4);
    EXPECT_EQ(m_frame->GraphView()->m_nMusicKey, 4);
    Choose(Control<QComboBox>(bar, CDlgSetBar::kAmplitudeListId), 6);
    EXPECT_EQ(Stored("Setting/VerticalRatioKey").toInt(), 6);
    EXPECT_EQ(m_frame->GraphView()->m_nVerticalRatio, 6);

    // Item 75 is 435.0 + 7.5 = 442.5 Hz, stored as the whole number 4425 in tenths of a hertz.
    Choose(Control<QComboBox>(bar, CDlgSetBar::kFreqA4ListId), 75);
    EXPECT_EQ(double(g_doreme.m_dFreqA4), 442.5);
    // Row 48 holds A4, so its frequency equals the new reference only if the table was rebuilt by
    // the choice.
    EXPECT_EQ(g_noteTable.Snapshot()->rows[48].frequency, 442.5);
    EXPECT_EQ(Stored("Setting/FreqOfA4").toInt(), 4425);
}

TEST_F(SettingsBarTest, ViolinOpensItsDialogAndAnotherInstrumentClosesIt) {
    CDlgSetBar* bar = MakeBar();
    auto* instrument = Control<QComboBox>(bar, CDlgSetBar::kInstrumentListId);
    Choose(instrument, kInstrumentViolin);
    EXPECT_EQ(int(g_doreme.m_nInstrument), kInstrumentViolin);
    ASSERT_NE(g_pViolinDlg, nullptr);
    EXPECT_TRUE(g_pViolinDlg->isVisible());
    EXPECT_EQ(m_frame->InstrumentPane()->text(), instrument->itemText(kInstrumentViolin));

    Choose(instrument, kGuitar);
    // Checked without delivering deferred deletions: the global pointer has to be null as soon as
    // the other instrument is chosen.
    EXPECT_EQ(g_pViolinDlg, nullptr);
    EXPECT_EQ(m_frame->InstrumentPane()->text(), instrument->itemText(kGuitar));
    EXPECT_FALSE(Stored("Setting/Instrument").isValid());  // stored at exit
}

TEST_F(SettingsBarTest, HidesOnTheEleventhTickOutsideAndCountsAgainFromInside) {
    CDlgSetBar* bar = MakeBar();
    bar->ShowOverView();
    // Leave and enter are sent directly, so the count does not depend on where the real pointer
    // is.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(bar, &leave);
    // Ten ticks outside bring the count to 10 with the bar still visible; only the next one would
    // hide it.
    for (int i = 1; i <= 10; ++i) bar->OnTick();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->HideCount(), 10);
    // Back inside before the eleventh: the count starts again and the bar stays.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(bar, &enter);
    // With the pointer inside, a tick sets the count from 10 back to 0, so a full eleven ticks are
    // needed again after the next leave.
    bar->OnTick();
    EXPECT_EQ(bar->HideCount(), 0);
    QCoreApplication::sendEvent(bar, &leave);
    for (int i = 1; i <= 10; ++i) bar->OnTick();
    EXPECT_TRUE(bar->isVisible());
    bar->OnTick();
    EXPECT_FALSE(bar->isVisible());
    // Hidden: the next tick resets the count.
    bar->OnTick();
    EXPECT_EQ(bar->HideCount(), 0);
}

// A screen reader reaches the bar and its lists through the window's accessibility tree,
// and the pointer over the bar stays with the bar instead of reaching the graph beneath.
TEST_F(SettingsBarTest, BarIsInTheAccessibilityTreeAndKeepsThePointerFromTheGraph) {
    CDlgSetBar* bar = MakeBar();
    bar->ShowOverView();
    // A std::function, because the lambda calls itself by name. The depth limit of 12 bounds the
    // search, and a null node counts as not found.
    std::function<bool(QAccessibleInterface*, int)> contains = [&](QAccessibleInterface* node,
                                                                   int depth) {
        if (!node || depth > 12) return false;
        if (node->object() == bar) return true;
        for (int i = 0; i < node->childCount(); ++i) {
            if (contains(node->child(i), depth + 1)) return true;
        }
        return false;
    };
    EXPECT_TRUE(contains(QAccessible::queryAccessibleInterface(m_frame.get()), 0));

    int hides = 0;
    CGraphView* view = m_frame->GraphView();
    // The original callback is kept and still called from the counting wrapper, so the view
    // behaves as before while the calls are counted.
    const auto hide = view->hideSettingsBar;
    view->hideSettingsBar = [&] {
        ++hides;
        hide();
    };
    // Both points lie inside the bar's height of 80. Qt passes a mouse event that a widget ignores
    // on to its parent, so the bar has to accept the move, the press and the release for the graph
    // to see none of them.
    for (const QPoint at : {QPoint(300, 60), QPoint(600, 20)}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(bar->mapToGlobal(at)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &move);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(bar->mapToGlobal(at)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(bar->mapToGlobal(at)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &release);
    }
    EXPECT_EQ(hides, 0);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(view->m_nPressedNote, -1);  // no note sounded through the bar
}

// The metronome button loads the stored tempo and meter into the engine, clamped, opens the
// window on them and writes the clamped values back at once.
TEST_F(SettingsBarTest, MetronomeButtonLoadsClampsAndWritesBackTheStoredSettings) {
    // Tempo is held to 30..300 and meter to 0..6: 500 becomes 300, 29 becomes 30, -2 becomes 0 and
    // 7 becomes 6. With nothing stored the values are 120 and 0, and the limits themselves pass
    // unchanged.
    const struct {
        const char* tempo;  // null: not stored
        const char* rhythm;
        int engineTempo;
        int engineMeter;
    } cases[] = {{"500", "-2", 300, 0}, {nullptr, nullptr, 120, 0}, {"29", "7", 30, 6},
                 {"150", "3", 150, 3},  {"30", "6", 30, 6},         {"300", "0", 300, 0}};
    CDlgSetBar* bar = MakeBar();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tempo ? c.tempo : "nothing stored");
        {
            QSettings profile(QStringLiteral("Vexalo"), QStringLiteral("TunerMelvane"));
            // The previous case wrote its clamped values back, so the group is cleared; otherwise
            // the case with nothing stored would find them.
            profile.remove(QStringLiteral("Metronome"));
            if (c.tempo)
                profile.setValue(QStringLiteral("Metronome/Tempo"), QString::fromLatin1(c.tempo));
            if (c.rhythm)
                profile.setValue(QStringLiteral("Metronome/Rhythm"), QString::fromLatin1(c.rhythm));
        }
        Control<QPushButton>(bar, CDlgSetBar::kMetronomeButtonId)->click();
        ASSERT_NE(g_pTempeoDlg, nullptr);
        EXPECT_TRUE(g_pTempeoDlg->isVisible());
        EXPECT_EQ(g_pTempeoDlg->parentWidget(), m_frame.get());
        EXPECT_EQ(g_metronome.tempo, c.engineTempo);
        EXPECT_EQ(g_metronome.meter, c.engineMeter);
        EXPECT_EQ(Control<QLineEdit>(g_pTempeoDlg, CTempeoDlg::kTempoId)->text().toInt(),
                  c.engineTempo);
        EXPECT_EQ(Stored("Metronome/Tempo").toInt(), c.engineTempo);
        EXPECT_EQ(Stored("Metronome/Rhythm").toInt(), c.engineMeter);
        g_pTempeoDlg->close();
        // Delivers the deletion that close() left pending, so that the next case opens a new
        // window and loads the settings again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(g_pTempeoDlg, nullptr);
    }
}

// A second press while the window is open must not bring back an older tempo: a change still
// waiting for its render is stored first, so engine, window and settings agree.
TEST_F(SettingsBarTest, MetronomePressedAgainKeepsTheWindowsChange) {
    CDlgSetBar* bar = MakeBar();
    auto* button = Control<QPushButton>(bar, CDlgSetBar::kMetronomeButtonId);
    button->click();
    CTempeoDlg* window = g_pTempeoDlg;
    ASSERT_NE(window, nullptr);
    Control<QPushButton>(window, CTempeoDlg::kUpId)->click();  // "+": 121, rendered 200 ms later
    // Makes sure that the second press comes while the change is still waiting; after the render
    // the test would prove nothing.
    ASSERT_TRUE(window->RenderPending());
    button->click();
    EXPECT_EQ(g_pTempeoDlg, window);
    EXPECT_FALSE(window->RenderPending());
    // The default 120 plus one step. Reloading the stored tempo before saving the change would
    // bring back 120 here.
    EXPECT_EQ(g_metronome.tempo, 121);
    EXPECT_EQ(Control<QLineEdit>(window, CTempeoDlg::kTempoId)->text().toInt(), 121);
    EXPECT_EQ(Stored("Metronome/Tempo").toInt(), 121);
}

// "Set", "MP3" and "Notes" open their windows over the spectrum view, once each.
TEST_F(SettingsBarTest, SetAndMp3OpenOneWindowEachOverTheView) {
    CDlgSetBar* bar = MakeBar();
    const struct {
        const char* id;
        std::function<QWidget*()> window;
    } buttons[] = {{CDlgSetBar::kMicVolumeButtonId, [] { return g_pMicVolumeDlg; }},
                   {CDlgSetBar::kPlayerButtonId, [] { return g_pPlayerDlg; }},
                   {CDlgSetBar::kNotesButtonId, [] { return g_pNotesDlg; }}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.id);
        Control<QPushButton>(bar, b.id)->click();
        QWidget* first = b.window();
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(first->isVisible());
        EXPECT_EQ(first->parentWidget(), m_frame->GraphView());
        first->hide();
        Control<QPushButton>(bar, b.id)->click();
        EXPECT_EQ(b.window(), first);
        EXPECT_TRUE(first->isVisible());
    }
}

// The Notes button sits right of "Tuning", clear of every other control of the bar, named by
// its text; "History" puts the History view under the spectrum, as wide as it, the window
// growing to make its room so the spectrum keeps its height, and takes it away again.
TEST_F(SettingsBarTest, NotesButtonBesideTuningAndHistoryUnderTheSpectrum) {
    CDlgSetBar* bar = MakeBar();
    auto* notes = Control<QPushButton>(bar, CDlgSetBar::kNotesButtonId);
    EXPECT_EQ(notes->text(), QStringLiteral("Notes"));
    EXPECT_EQ(notes->accessibleName(), QStringLiteral("Notes"));
    EXPECT_LE(QFontMetrics(notes->font()).horizontalAdvance(notes->text()) + 4, notes->width());
    EXPECT_GT(notes->geometry().left(),
              Control<QPushButton>(bar, CDlgSetBar::kTuningButtonId)->geometry().right());
    for (QWidget* other : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other == notes) continue;
        EXPECT_FALSE(other->geometry().intersects(notes->geometry()))
            << other->objectName().toStdString();
    }

    CHistoryView* history = m_frame->HistoryView();
    CGraphView* graph = m_frame->GraphView();
    EXPECT_FALSE(history->isVisible());
    const int graphHeight = graph->height();
    const int windowHeight = m_frame->height();
    m_hub->SetHistory(true);
    QCoreApplication::processEvents();
    ASSERT_TRUE(history->isVisible());
    const QRect g = graph->geometry();
    const QRect h = history->geometry();
    EXPECT_EQ(h.top(), g.bottom() + 1);
    EXPECT_EQ(h.left(), g.left());
    EXPECT_EQ(h.width(), g.width());
    EXPECT_EQ(g.height(), graphHeight);
    EXPECT_EQ(m_frame->height(), windowHeight + h.height());
    m_hub->SetHistory(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(history->isVisible());
    EXPECT_EQ(graph->height(), graphHeight);
    EXPECT_EQ(m_frame->height(), windowHeight);
}

// An A4 chosen in the tuning window outside 435.0..445.0 shows as one more item, in order,
// for as long as it is chosen; the bar's own items stay as they are.
TEST_F(SettingsBarTest, A4OutsideTheListShowsAsOneExtraItemWhileChosen) {
    CDlgSetBar* bar = MakeBar();
    auto* freq = Control<QComboBox>(bar, CDlgSetBar::kFreqA4ListId);
    // A value below the list goes in at index 0 and one above it at 101, with 102 items in all.
    // Going from 415.0 straight to 466.0 keeps 102, so the old extra item is replaced and not
    // added to. 435.0 is the list's own first item and needs no extra.
    const struct {
        double freqA4;
        int count;
        int current;
        const char* text;
    } steps[] = {{415.0, 102, 0, "415.0 (hz)"},  {466.0, 102, 101, "466.0 (hz)"},
                 {440.0, 101, 50, "440.0 (hz)"}, {400.0, 102, 0, "400.0 (hz)"},
                 {435.0, 101, 0, "435.0 (hz)"},  {480.0, 102, 101, "480.0 (hz)"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.text);
        // Set through the hub and not through the list, as a change made elsewhere would be.
        m_hub->SetFreqA4(step.freqA4);
        EXPECT_EQ(freq->count(), step.count);
        EXPECT_EQ(freq->currentIndex(), step.current);
        EXPECT_EQ(freq->currentText().toStdString(), step.text);
        EXPECT_NE(freq->findText(QStringLiteral("435.0 (hz)")), -1);
        EXPECT_NE(freq->findText(QStringLiteral("445.0 (hz)")), -1);
    }
    // A bar made while such a value is chosen starts with its item.
    m_hub->SetFreqA4(415.0);
    // The old bar goes first, so the next one can learn of 415.0 only from the current state and
    // not from a change notice.
    m_frame.reset();
    CDlgSetBar* again = MakeBar();
    EXPECT_EQ(Control<QComboBox>(again, CDlgSetBar::kFreqA4ListId)->currentText().toStdString(),
              "415.0 (hz)");
    // Choosing a listed value from the bar drops the extra item.
    Choose(Control<QComboBox>(again, CDlgSetBar::kFreqA4ListId), 51);
    // With 415.0 at index 0 the regular items are shifted by one, so index 51 was 440.0. Once the
    // extra item is gone the same value is at 50.
    EXPECT_EQ(double(g_doreme.m_dFreqA4), 440.0);
    EXPECT_EQ(Control<QComboBox>(again, CDlgSetBar::kFreqA4ListId)->count(), 101);
    EXPECT_EQ(Control<QComboBox>(again, CDlgSetBar::kFreqA4ListId)->currentIndex(), 50);
}

// The sixth button opens the tuning window once; its text fits in every language, and the
// status bar names a transposing instrument beside the chosen one.
TEST_F(SettingsBarTest, TuningButtonOpensItsWindowAndTheStatusBarNamesTheTransposition) {
    for (int language : {kLangEnglish, kLangChinese, kLangJapanese}) {
        SCOPED_TRACE(language);
        g_language = int16_t(language);
        CDlgSetBar* bar = MakeBar();
        auto* tuning = Control<QPushButton>(bar, CDlgSetBar::kTuningButtonId);
        EXPECT_FALSE(tuning->text().isEmpty());
        EXPECT_EQ(testsupport::AccessibleName(tuning), tuning->text());
        EXPECT_LT(tuning->fontMetrics().horizontalAdvance(tuning->text()), tuning->width() - 4);
        // Beside the others, overlapping none.
        for (QPushButton* other : bar->findChildren<QPushButton*>()) {
            if (other != tuning) {
                EXPECT_FALSE(other->geometry().intersects(tuning->geometry()));
            }
        }
        m_frame.reset();
    }
    g_language = kLangEnglish;
    CDlgSetBar* bar = MakeBar();
    Control<QPushButton>(bar, CDlgSetBar::kTuningButtonId)->click();
    CDlgTuning* first = g_pTuningDlg;
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    Control<QPushButton>(bar, CDlgSetBar::kTuningButtonId)->click();
    EXPECT_EQ(g_pTuningDlg, first);

    EXPECT_TRUE(m_frame->InstrumentPane()->text().isEmpty());
    m_hub->SetTransposition(2);
    EXPECT_EQ(m_frame->InstrumentPane()->text().toStdString(), "B♭ instrument");
    m_hub->SetInstrument(kGuitar);
    EXPECT_TRUE(m_frame->InstrumentPane()->text().endsWith(QStringLiteral("  B♭ instrument")));
    m_hub->SetTransposition(-3);
    EXPECT_TRUE(m_frame->InstrumentPane()->text().endsWith(QStringLiteral("  -3")));
    m_hub->SetTransposition(0);
    m_hub->SetInstrument(-1);
    EXPECT_TRUE(m_frame->InstrumentPane()->text().isEmpty());
}

}  // namespace
