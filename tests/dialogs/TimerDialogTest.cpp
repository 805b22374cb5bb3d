// The count-down timer as a real window rendered offscreen, sounding its alarm through a
// stand-in output device. Ticks are delivered by calling OnTick (or by firing the window's
// own timer), so no test waits for a count to run down in real time.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>

#include "audio/FakeWaveOut.h"
#include "audio/ToneGenerator.h"
#include "dialogs/CDlgTimer.h"
#include "dialogs/CTimerIndicator.h"
#include "displays/DialogUnits.h"
#include "music/Language.h"
#include "support/DialogTest.h"
#include "support/KeyCase.h"
#include "support/Placement.h"
#include "support/QtWait.h"
#include "support/WidgetEvents.h"

using namespace std::chrono_literals;

namespace {

using namespace testsupport;

const QColor kWhite(255, 255, 255);
const QColor kCyan(0, 255, 255);
const QColor kRed(255, 0, 0);

// The indicator's box, 259 x 66 dialog units.
constexpr int kFaceWidth = 388;
constexpr int kFaceHeight = 108;

QString AccessibleText(QObject* object, QAccessible::Text t) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(t) : QString();
}

std::string Text(const QString& s) { return s.toStdString(); }

// What the indicator shows, rendered as it would be on screen.
QImage Face(CDlgTimer* dlg) {
    return dlg->Indicator()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QColor At(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

// A row above the digits: how far the cyan bar reaches from the left, and whether all the
// rest of the row is white.
struct BarRow {
    int cyan = 0;
    bool restWhite = true;
};

BarRow ReadBar(const QImage& face, int y) {
    BarRow row;
    int x = 0;
    while (x < face.width() && At(face, x, y) == kCyan) ++x;
    row.cyan = x;
    for (; x < face.width(); ++x) {
        if (At(face, x, y) != kWhite) row.restWhite = false;
    }
    return row;
}

// Every pixel of a column is cyan.
bool ColumnCyan(const QImage& face, int x) {
    for (int y = 0; y < face.height(); ++y) {
        if (At(face, x, y) != kCyan) return false;
    }
    return true;
}

// The face of a finished count: cyan edge to edge around the digits.
bool AllCyanAroundTheDigits(const QImage& face) {
    return ReadBar(face, 1).cyan == face.width() &&
           ReadBar(face, face.height() - 2).cyan == face.width() && ColumnCyan(face, 0) &&
           ColumnCyan(face, face.width() - 1);
}

// The smallest rectangle holding every pure red pixel.
QRect RedBox(const QImage& face) {
    QRect box;
    for (int y = 0; y < face.height(); ++y) {
        for (int x = 0; x < face.width(); ++x) {
            if (At(face, x, y) == kRed) box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// Each test has an owner window standing for the spectrum view, English texts, an output
// device that opens without sound and a recording message box. The tone, its note and the
// language are put back afterwards.
class TimerDialogTest : public testsupport::DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        g_toneNote = 48;
    }
    void TearDown() override {
        DialogTest::TearDown();
        StopTone();
    }

    CDlgTimer* Open() { return OpenTimerDialog(m_owner.get(), *m_hub); }

    // Picks the three lists and presses Start.
    static void StartWith(CDlgTimer* dlg, int h, int m, int s) {
        Control<QComboBox>(dlg, CDlgTimer::kHoursId)->setCurrentIndex(h);
        Control<QComboBox>(dlg, CDlgTimer::kMinutesId)->setCurrentIndex(m);
        Control<QComboBox>(dlg, CDlgTimer::kSecondsId)->setCurrentIndex(s);
        Click(Control(dlg, CDlgTimer::kStartId));
    }
    static void Tick(CDlgTimer* dlg, int n = 1) {
        for (int i = 0; i < n; ++i) dlg->OnTick();
    }
    static QString PauseText(CDlgTimer* dlg) {
        return Control<QPushButton>(dlg, CDlgTimer::kPauseId)->text();
    }

    fakeaudio::FakeWaveOutFactory m_output;
    fakeaudio::MessageLog m_messages;
};

TEST_F(TimerDialogTest, OpensReadyForOneHourWithItsControlsInPlace) {
    CDlgTimer* dlg = Open();
    EXPECT_EQ(dlg->size(), QSize(DluX(273), DluY(100)));
    EXPECT_EQ(dlg->minimumSize(), dlg->maximumSize());
    EXPECT_EQ(Text(dlg->windowTitle()), "Timer");
    ExpectPlacements(dlg, {{CDlgTimer::kIndicatorId, DluRect(7, 7, 259, 66)},
                           {CDlgTimer::kHoursId, DluRect(7, 80, 36, 12)},
                           {CDlgTimer::kHoursLabelId, DluRect(48, 81, 8, 9)},
                           {CDlgTimer::kMinutesId, DluRect(58, 80, 36, 12)},
                           {CDlgTimer::kMinutesLabelId, DluRect(100, 81, 8, 9)},
                           {CDlgTimer::kSecondsId, DluRect(111, 80, 36, 12)},
                           {CDlgTimer::kSecondsLabelId, DluRect(152, 81, 8, 9)},
                           {CDlgTimer::kStartId, DluRect(194, 80, 33, 12)},
                           {CDlgTimer::kPauseId, DluRect(233, 80, 33, 12)}});
    EXPECT_EQ(dlg->Indicator()->size(), QSize(kFaceWidth, kFaceHeight));

    // Each list offers its numbers in order, so an index is the number it shows.
    for (const auto& [id, last, selected] :
         {std::tuple{CDlgTimer::kHoursId, 11, 1}, std::tuple{CDlgTimer::kMinutesId, 59, 0},
          std::tuple{CDlgTimer::kSecondsId, 59, 0}}) {
        SCOPED_TRACE(id);
        auto* list = Control<QComboBox>(dlg, id);
        ASSERT_EQ(list->count(), last + 1);
        for (int n = 0; n <= last; ++n) EXPECT_EQ(list->itemText(n), QString::number(n));
        EXPECT_EQ(list->currentIndex(), selected);
    }

    // Ready: one hour on a white face, nothing counting, Pause shown but with nothing to do.
    EXPECT_EQ(dlg->Total(), 3600);
    EXPECT_EQ(dlg->Remaining(), 3600);
    EXPECT_FALSE(dlg->TickTimer().isActive());
    EXPECT_EQ(Text(dlg->Indicator()->ShownText()), "01:00:00");
    const QImage face = Face(dlg);
    EXPECT_EQ(ReadBar(face, 1).cyan, 0);
    EXPECT_TRUE(ReadBar(face, 1).restWhite);
    Click(Control(dlg, CDlgTimer::kPauseId));
    EXPECT_EQ(Text(PauseText(dlg)), "Pause");
    EXPECT_FALSE(dlg->TickTimer().isActive());
}

struct CountCase {
    int h, m, s;
    int ticks;
    const char* shown;  // the time on the face afterwards
    int bar;            // cyan pixels from the left on a row above the digits
    bool alarm;
};

void PrintTo(const CountCase& c, std::ostream* os) {
    *os << c.h << ":" << c.m << ":" << c.s << " after " << c.ticks << " ticks";
}

class TimerCountTest : public TimerDialogTest, public ::testing::WithParamInterface<CountCase> {};

// The face is 388 pixels wide; the bar covers (total - remaining) / total of it, rounded
// down, but at least one pixel once the count has begun; a finished count is all cyan and
// shows its full duration.
TEST_P(TimerCountTest, FaceShowsTimeLeftOverTheElapsedPart) {
    const CountCase& c = GetParam();
    CDlgTimer* dlg = Open();
    StartWith(dlg, c.h, c.m, c.s);
    Tick(dlg, c.ticks);

    EXPECT_EQ(Text(dlg->Indicator()->ShownText()), c.shown);
    EXPECT_EQ(Text(AccessibleText(dlg->Indicator(), QAccessible::Value)), c.shown);
    const QImage face = Face(dlg);
    ASSERT_EQ(face.size(), QSize(kFaceWidth, kFaceHeight));
    for (int y : {1, kFaceHeight - 2}) {
        SCOPED_TRACE(y);
        const BarRow row = ReadBar(face, y);
        EXPECT_EQ(row.cyan, c.bar);
        EXPECT_TRUE(row.restWhite);
    }
    if (c.bar == kFaceWidth) {
        EXPECT_TRUE(AllCyanAroundTheDigits(face));
    }

    EXPECT_EQ(IsTonePlaying(), c.alarm);
    EXPECT_EQ(m_output.Created(), c.alarm ? 1u : 0u);
    EXPECT_EQ(dlg->TickTimer().isActive(), !c.alarm);
    if (c.alarm) {
        EXPECT_EQ(g_toneNote, kAlarmNote);
        EXPECT_EQ(dlg->Remaining(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Counts, TimerCountTest,
    ::testing::Values(CountCase{0, 0, 5, 1, "00:00:04", 77, false},         // one fifth
                      CountCase{0, 0, 5, 4, "00:00:01", 310, false},        // four fifths
                      CountCase{0, 0, 5, 5, "00:00:05", kFaceWidth, true},  // over: full face
                      CountCase{1, 0, 0, 1, "00:59:59", 1, false},          // 1/3600: one pixel
                      CountCase{11, 59, 59, 1, "11:59:58", 1, false},       // the longest count
                      CountCase{0, 1, 0, 30, "00:00:30", 194, false},       // half
                      CountCase{0, 2, 5, 0, "00:02:05", 0, false},          // started, no tick
                      CountCase{0, 0, 1, 1, "00:00:01", kFaceWidth, true}));

TEST_F(TimerDialogTest, DigitsAreArialBoldRedAndCentred) {
    CDlgTimer* dlg = Open();
    StartWith(dlg, 0, 0, 5);
    Tick(dlg);
    const QFont font = dlg->Indicator()->TimeFont();
    EXPECT_EQ(font.family(), QStringLiteral("Arial"));
    EXPECT_TRUE(font.bold());
    // A 96-pixel cell fits the 108-pixel face, so the size is not reduced.
    EXPECT_EQ(font.pixelSize(), 86);
    const QFontMetrics metrics(font);
    EXPECT_LE(metrics.height(), kFaceHeight);

    const QImage face = Face(dlg);
    const QRect red = RedBox(face);
    ASSERT_FALSE(red.isEmpty());
    const QRect ink = metrics.tightBoundingRect(QStringLiteral("00:00:04"));
    EXPECT_NEAR(red.width(), ink.width(), 3);
    EXPECT_NEAR(red.height(), ink.height(), 3);
    // Centred both ways, within the rounding of the glyphs' edges.
    EXPECT_NEAR(red.left(), kFaceWidth - 1 - red.right(), 4);
    const int textTop = (kFaceHeight - metrics.height()) / 2;
    EXPECT_NEAR(red.bottom(), textTop + metrics.ascent() - 1, 2);
}

TEST_F(TimerDialogTest, PauseFreezesTheCountAndRestartResumesIt) {
    CDlgTimer* dlg = Open();
    StartWith(dlg, 0, 0, 5);
    // No tick yet: nothing to pause.
    Click(Control(dlg, CDlgTimer::kPauseId));
    EXPECT_EQ(Text(PauseText(dlg)), "Pause");
    EXPECT_FALSE(dlg->IsPaused());
    EXPECT_TRUE(dlg->TickTimer().isActive());

    Tick(dlg);
    Click(Control(dlg, CDlgTimer::kPauseId));
    EXPECT_EQ(Text(PauseText(dlg)), "Restart");
    EXPECT_TRUE(dlg->IsPaused());
    EXPECT_FALSE(dlg->TickTimer().isActive());
    // Whatever a late timeout might do, a paused count stays where it is.
    Tick(dlg, 3);
    EXPECT_EQ(Text(dlg->Indicator()->ShownText()), "00:00:04");
    EXPECT_EQ(ReadBar(Face(dlg), 1).cyan, 77);

    Click(Control(dlg, CDlgTimer::kPauseId));
    EXPECT_EQ(Text(PauseText(dlg)), "Pause");
    EXPECT_FALSE(dlg->IsPaused());
    // Resumed with a fresh second: the next tick is a whole second after the press.
    ASSERT_TRUE(dlg->TickTimer().isActive());
    EXPECT_EQ(dlg->TickTimer().interval(), 1000);
    EXPECT_GT(dlg->TickTimer().remainingTime(), 700);
    Tick(dlg);
    EXPECT_EQ(Text(dlg->Indicator()->ShownText()), "00:00:03");
}

TEST_F(TimerDialogTest, StartWhilePausedCountsTheNewDurationAtOnce) {
    CDlgTimer* dlg = Open();
    StartWith(dlg, 0, 0, 5);
    Tick(dlg);
    Click(Control(dlg, CDlgTimer::kPauseId));
    ASSERT_EQ(Text(PauseText(dlg)), "Restart");

    StartWith(dlg, 0, 0, 10);
    EXPECT_EQ(Text(PauseText(dlg)), "Pause");
    EXPECT_FALSE(dlg->IsPaused());
    EXPECT_TRUE(dlg->TickTimer().isActive());
    EXPECT_EQ(dlg->Total(), 10);
    EXPECT_EQ(Text(dlg->Indicator()->ShownText()), "00:00:10");
    EXPECT_EQ(ReadBar(Face(dlg), 1).cyan, 0);
    Tick(dlg);
    EXPECT_EQ(Text(dlg->Indicator()->ShownText()), "00:00:09");
    // The new count can be paused again after its first tick.
    Click(Control(dlg, CDlgTimer::kPauseId));
    EXPECT_EQ(Text(PauseText(dlg)), "Restart");
}

// The window's own timer drives the count: its timeouts are the ticks, and Start restarts
// it even while it runs, so the first tick is always a whole second after the press.
TEST_F(TimerDialogTest, TheTickTimerCountsAndStartRestartsIt) {
    CDlgTimer* dlg = Open();
    StartWith(dlg, 0, 0, 2);
    auto* timer = const_cast<QTimer*>(&dlg->TickTimer());
    ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection));
    EXPECT_EQ(Text(dlg->Indicator()->ShownText()), "00:00:01");

    // Let part of the second pass, then press Start again.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return timer->remainingTime() <= 500; }, 5s));
    Click(Control(dlg, CDlgTimer::kStartId));
    EXPECT_GT(timer->remainingTime(), 700);
    EXPECT_EQ(Text(dlg->Indicator()->ShownText()), "00:00:02");
}

TEST_F(TimerDialogTest, AlarmSoundsTheReferenceToneOfA5UntilTheIndicatorIsClicked) {
    CDlgTimer* dlg = Open();
    // Nothing sounds: a click changes nothing.
    Click(dlg->Indicator());
    EXPECT_EQ(m_output.Created(), 0u);
    EXPECT_EQ(dlg->Remaining(), 3600);
    EXPECT_FALSE(dlg->TickTimer().isActive());

    StartWith(dlg, 0, 0, 3);
    Tick(dlg);
    Click(dlg->Indicator());
    EXPECT_EQ(m_output.Created(), 0u);
    EXPECT_TRUE(dlg->TickTimer().isActive());
    EXPECT_EQ(dlg->Remaining(), 2);

    Tick(dlg, 2);
    ASSERT_TRUE(IsTonePlaying());
    EXPECT_EQ(g_toneNote, kAlarmNote);
    ASSERT_EQ(m_output.Created(), 1u);
    EXPECT_EQ(m_output.Last().Writes().size(), 2u);
    EXPECT_TRUE(m_messages.Messages().empty());

    // A new Start leaves the alarm sounding.
    StartWith(dlg, 0, 0, 3);
    EXPECT_TRUE(IsTonePlaying());

    Click(dlg->Indicator());
    EXPECT_FALSE(IsTonePlaying());
    EXPECT_EQ(m_output.Last().Calls().back(), "Close");
    // The click silences, nothing else: the new count goes on.
    EXPECT_TRUE(dlg->TickTimer().isActive());
    EXPECT_EQ(Text(dlg->Indicator()->ShownText()), "00:00:03");
}

TEST_F(TimerDialogTest, TheFaceOfAFinishedCountStaysAfterTheClick) {
    CDlgTimer* dlg = Open();
    StartWith(dlg, 0, 0, 2);
    Tick(dlg, 2);
    ASSERT_TRUE(IsTonePlaying());
    // Space on the focused indicator is a click too.
    dlg->Indicator()->setFocus();
    PressKey(dlg->Indicator(), Qt::Key_Space);
    EXPECT_FALSE(IsTonePlaying());
    EXPECT_EQ(Text(dlg->Indicator()->ShownText()), "00:00:02");
    EXPECT_TRUE(AllCyanAroundTheDigits(Face(dlg)));
}

// A count never goes below zero.
TEST_F(TimerDialogTest, StartWithNothingChosenIsIgnored) {
    CDlgTimer* dlg = Open();
    StartWith(dlg, 0, 0, 0);
    EXPECT_FALSE(dlg->TickTimer().isActive());
    EXPECT_EQ(dlg->Total(), 3600);
    EXPECT_EQ(Text(dlg->Indicator()->ShownText()), "01:00:00");

    // Nor does it disturb a count that runs.
    StartWith(dlg, 0, 0, 5);
    Tick(dlg);
    StartWith(dlg, 0, 0, 0);
    EXPECT_TRUE(dlg->TickTimer().isActive());
    EXPECT_EQ(dlg->Total(), 5);
    EXPECT_EQ(dlg->Remaining(), 4);
}

TEST_F(TimerDialogTest, ACountStopsAtZeroAndSoundsOnce) {
    CDlgTimer* dlg = Open();
    StartWith(dlg, 0, 0, 2);
    Tick(dlg, 2);
    ASSERT_EQ(m_output.Created(), 1u);
    EXPECT_FALSE(dlg->TickTimer().isActive());
    Click(dlg->Indicator());
    ASSERT_FALSE(IsTonePlaying());

    // A timeout still on its way when the count ended changes nothing.
    Tick(dlg, 3);
    auto* timer = const_cast<QTimer*>(&dlg->TickTimer());
    ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection));
    EXPECT_EQ(dlg->Remaining(), 0);
    EXPECT_FALSE(IsTonePlaying());
    EXPECT_EQ(m_output.Created(), 1u);
    EXPECT_EQ(Text(dlg->Indicator()->ShownText()), "00:00:02");
}

TEST_F(TimerDialogTest, PauseTwiceAfterTheAlarmLeavesTheCountAtZero) {
    CDlgTimer* dlg = Open();
    StartWith(dlg, 0, 0, 2);
    Tick(dlg, 2);
    Click(dlg->Indicator());
    ASSERT_FALSE(IsTonePlaying());

    Click(Control(dlg, CDlgTimer::kPauseId));
    Click(Control(dlg, CDlgTimer::kPauseId));
    EXPECT_FALSE(dlg->TickTimer().isActive());
    EXPECT_EQ(Text(PauseText(dlg)), "Pause");
    Tick(dlg, 2);
    EXPECT_EQ(dlg->Remaining(), 0);
    EXPECT_FALSE(IsTonePlaying());
    EXPECT_EQ(m_output.Created(), 1u);
    EXPECT_TRUE(AllCyanAroundTheDigits(Face(dlg)));
}

struct LanguageCase {
    int language;
    const char* caption;
    const char* h;
    const char* m;
    const char* s;
    const char* start;
    const char* pause;
    const char* restart;
};

TEST_F(TimerDialogTest, TextsFollowTheLanguage) {
    for (const LanguageCase& c :
         {LanguageCase{kLangEnglish, "Timer", "H", "M", "S", "Start", "Pause", "Restart"},
          LanguageCase{kLangChinese, "定时器", "时", "分", "秒", "开始", "暂停", "再开"},
          LanguageCase{kLangJapanese, "タイマー", "時", "分", "秒", "開始", "ポーズ", "再開"}}) {
        SCOPED_TRACE(c.language);
        g_language = static_cast<int16_t>(c.language);
        CDlgTimer dlg(m_owner.get(), *m_hub);
        EXPECT_EQ(Text(dlg.windowTitle()), c.caption);
        EXPECT_EQ(Text(Control<QLabel>(&dlg, CDlgTimer::kHoursLabelId)->text()), c.h);
        EXPECT_EQ(Text(Control<QLabel>(&dlg, CDlgTimer::kMinutesLabelId)->text()), c.m);
        EXPECT_EQ(Text(Control<QLabel>(&dlg, CDlgTimer::kSecondsLabelId)->text()), c.s);
        // Qt names a list on Linux by its shown entry; elsewhere by this property.
        EXPECT_EQ(Text(Control(&dlg, CDlgTimer::kHoursId)->accessibleName()), c.h);
        EXPECT_EQ(Text(Control(&dlg, CDlgTimer::kMinutesId)->accessibleName()), c.m);
        EXPECT_EQ(Text(Control(&dlg, CDlgTimer::kSecondsId)->accessibleName()), c.s);
        EXPECT_EQ(Text(Control<QPushButton>(&dlg, CDlgTimer::kStartId)->text()), c.start);
        EXPECT_EQ(Text(AccessibleText(Control(&dlg, CDlgTimer::kStartId), QAccessible::Name)),
                  c.start);
        EXPECT_EQ(Text(PauseText(&dlg)), c.pause);
        StartWith(&dlg, 0, 0, 5);
        Tick(&dlg);
        Click(Control(&dlg, CDlgTimer::kPauseId));
        EXPECT_EQ(Text(PauseText(&dlg)), c.restart);
        EXPECT_EQ(Text(AccessibleText(Control(&dlg, CDlgTimer::kPauseId), QAccessible::Name)),
                  c.restart);
        Click(Control(&dlg, CDlgTimer::kPauseId));
        EXPECT_EQ(Text(PauseText(&dlg)), c.pause);
    }
}

TEST_F(TimerDialogTest, IndicatorIsAnAccessibleButtonValuedByItsTime) {
    CDlgTimer* dlg = Open();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(dlg->Indicator());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Button);
    EXPECT_EQ(Text(iface->text(QAccessible::Name)), "Count down Indicator");
    EXPECT_EQ(Text(iface->text(QAccessible::Value)), "01:00:00");
    EXPECT_TRUE(iface->state().focusable);
    StartWith(dlg, 0, 1, 0);
    Tick(dlg);
    EXPECT_EQ(Text(iface->text(QAccessible::Value)), "00:00:59");

    // Its press action is a click: it silences the alarm.
    StartWith(dlg, 0, 0, 1);
    Tick(dlg);
    ASSERT_TRUE(IsTonePlaying());
    QAccessibleActionInterface* actions = iface->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(IsTonePlaying());
}

TEST_F(TimerDialogTest, EnterAndEscapeNeitherCloseNorPressAButton) {
    CDlgTimer* dlg = Open();
    StartWith(dlg, 0, 0, 5);
    Tick(dlg);
    for (const KeyCase& k : kEnterAndEscape) {
        SCOPED_TRACE(k.name);
        PressOnEachControl(dlg,
                           {CDlgTimer::kIndicatorId, CDlgTimer::kHoursId, CDlgTimer::kStartId,
                            CDlgTimer::kPauseId},
                           k.key);
        EXPECT_EQ(g_pTimerDlg, dlg);
        EXPECT_TRUE(dlg->isVisible());
        // Neither Start (a fresh 5 s) nor Pause (paused) took the key.
        EXPECT_EQ(dlg->Remaining(), 4);
        EXPECT_FALSE(dlg->IsPaused());
        EXPECT_TRUE(dlg->TickTimer().isActive());
    }
}

TEST_F(TimerDialogTest, OpeningAgainShowsTheSameWindow) {
    CDlgTimer* first = Open();
    StartWith(first, 0, 0, 5);
    first->hide();
    CDlgTimer* second = Open();
    EXPECT_EQ(second, first);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->Total(), 5);
    EXPECT_EQ(m_owner->findChildren<CDlgTimer*>().size(), 1);
}

TEST_F(TimerDialogTest, ClosingSilencesTheAlarmEndsTheCountAndDestroys) {
    QPointer<CDlgTimer> dlg = Open();
    StartWith(dlg, 0, 0, 2);
    Tick(dlg, 2);
    ASSERT_TRUE(IsTonePlaying());
    StartWith(dlg, 0, 0, 1);  // counting again, alarm still on
    ASSERT_TRUE(dlg->TickTimer().isActive());

    EXPECT_TRUE(dlg->close());
    EXPECT_FALSE(IsTonePlaying());
    EXPECT_EQ(g_pTimerDlg, nullptr);
    // Until the deferred deletion, no tick may sound the alarm again.
    EXPECT_FALSE(dlg->TickTimer().isActive());
    dlg->OnTick();
    EXPECT_FALSE(IsTonePlaying());
    EXPECT_EQ(m_output.Created(), 1u);
    RunDeferredDeletes();
    EXPECT_TRUE(dlg.isNull());

    CDlgTimer* next = Open();
    EXPECT_EQ(g_pTimerDlg, next);
    EXPECT_EQ(next->Remaining(), 3600);
}

TEST_F(TimerDialogTest, GoingWithTheOwnerAlsoSilencesTheAlarm) {
    CDlgTimer* dlg = Open();
    StartWith(dlg, 0, 0, 1);
    Tick(dlg);
    ASSERT_TRUE(IsTonePlaying());
    m_owner.reset();
    EXPECT_EQ(g_pTimerDlg, nullptr);
    EXPECT_FALSE(IsTonePlaying());
}

}  // namespace
