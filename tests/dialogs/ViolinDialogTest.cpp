// The violin tuning dialog as a real window rendered offscreen, sounding through a stand-in
// output device and keeping its size in a private profile.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSettings>

#include <memory>
#include <ostream>

#include "analysis/AnalysisState.h"
#include "audio/FakeWaveOut.h"
#include "audio/ToneGenerator.h"
#include "dialogs/CDlgViolin.h"
#include "displays/CMeter.h"
#include "music/CDoreme.h"
#include "music/Language.h"
#include "support/DialogTest.h"
#include "support/KeyCase.h"
#include "support/Placement.h"
#include "support/PublishedGlobals.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"
#include "support/WidgetEvents.h"

namespace {

using namespace testsupport;

// Each test has a main window at a known place, a private profile, an output device that
// opens without sound, a recording message box and English texts; the tone, the Pythagorean
// flag, the tone note and the language are put back afterwards.
class ViolinDialogTest : public testsupport::DialogTest {
protected:
    void TearDown() override {
        // StopTone comes last but still inside TearDown, while m_output is alive, so a tone that a
        // test left sounding ends before the factory it was opened through is destroyed with the
        // fixture.
        DialogTest::TearDown();
        StopTone();
    }

    // The caller does not own the result: the dialog is a child of m_owner, and closing it
    // destroys it once deferred deletes run. Until it is closed, further calls return the same
    // dialog.
    CDlgViolin* Open() { return OpenViolinDialog(m_owner.get(), *m_hub); }

    fakeaudio::FakeWaveOutFactory m_output;
    fakeaudio::MessageLog m_messages;
};

TEST_F(ViolinDialogTest, ControlsSitAtTheirPixelPositions) {
    CDlgViolin* dlg = Open();
    // The string buttons are 48 wide at a step of 54 (9, 63, 117, 171), which leaves gaps of 6.
    // The meter ends at 58 + 211 = 269, exactly where the note begins.
    ExpectPlacements(dlg, {{CDlgViolin::kStringG3Id, QRect(9, 8, 48, 48), "G3"},
                           {CDlgViolin::kStringD4Id, QRect(63, 8, 48, 48), "D4"},
                           {CDlgViolin::kStringA4Id, QRect(117, 8, 48, 48), "A4"},
                           {CDlgViolin::kStringE5Id, QRect(171, 8, 48, 48), "E5"},
                           {CDlgViolin::kMeterId, QRect(8, 58, 211, 211)},
                           {CDlgViolin::kNoteId, QRect(8, 269, 170, 40)},
                           {CDlgViolin::kStopId, QRect(180, 271, 38, 38), "Stop"}});
}

TEST_F(ViolinDialogTest, StringButtonsAndNoteUseTheBigFontAndStopKeepsTheDialogFont) {
    CDlgViolin* dlg = Open();
    for (const char* id : {CDlgViolin::kStringG3Id, CDlgViolin::kStringD4Id,
                           CDlgViolin::kStringA4Id, CDlgViolin::kStringE5Id, CDlgViolin::kNoteId}) {
        SCOPED_TRACE(id);
        const QFont font = Control(dlg, id)->font();
        EXPECT_EQ(font.family(), QStringLiteral("Arial"));
        EXPECT_TRUE(font.bold());
        // Qt reports -1 here for a font sized in points, so this also requires a size set in
        // pixels.
        EXPECT_EQ(font.pixelSize(), 25);  // cell height 28
    }
    EXPECT_EQ(Control(dlg, CDlgViolin::kStopId)->font(), dlg->font());
}

TEST_F(ViolinDialogTest, OwnMeterComparesWithPythagoreanTuning) {
    CDlgViolin* dlg = Open();
    auto* meter = Control<CMeter>(dlg, CDlgViolin::kMeterId);
    // Fatal, because the flag is read through this pointer below.
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter, dlg->Meter());
    EXPECT_TRUE(meter->m_bPythagoreanScale);
}

struct LanguageCase {
    int language;
    const char* caption;
    const char* stop;
};

TEST_F(ViolinDialogTest, CaptionAndStopFollowTheLanguage) {
    for (const LanguageCase& c : {LanguageCase{kLangEnglish, "Violin Pythagorean Tuning", "Stop"},
                                  LanguageCase{kLangChinese, "五度相生律定音", "停止"},
                                  LanguageCase{kLangJapanese, "ピタゴラス律調弦", "停止"}}) {
        SCOPED_TRACE(c.language);
        g_language = static_cast<int16_t>(c.language);
        // Built directly instead of through Open(), which would hand back an existing dialog with
        // its old texts. Each pass gets a fresh one that goes out of scope before the next
        // language is set.
        CDlgViolin dlg(m_owner.get(), *m_hub);
        // toStdString() gives UTF-8, so the literals above match only if this source is kept and
        // compiled as UTF-8.
        EXPECT_EQ(dlg.windowTitle().toStdString(), c.caption);
        EXPECT_EQ(Control<QPushButton>(&dlg, CDlgViolin::kStopId)->text().toStdString(), c.stop);
    }
}

struct StringCase {
    const char* id;
    int note;
};

// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// StringCase. Without it a failing parameter is printed as raw bytes, pointer included.
void PrintTo(const StringCase& c, std::ostream* os) { *os << c.id << " -> " << c.note; }

class ViolinStringTest : public ViolinDialogTest,
                         public ::testing::WithParamInterface<StringCase> {};

TEST_P(ViolinStringTest, ButtonSoundsItsStringInPythagoreanTuning) {
    // Starting from 0 means the 1 expected below cannot be left over from an earlier test.
    g_doreme.m_bPythagorean = 0;
    CDlgViolin* dlg = Open();
    Click(Control(dlg, GetParam().id));
    EXPECT_EQ(g_toneNote, GetParam().note);
    EXPECT_EQ(g_doreme.m_bPythagorean, 1);
    EXPECT_TRUE(IsTonePlaying());
    EXPECT_EQ(m_output.Created(), 1u);
}

// A violin's strings are fifths apart, 7 semitones each: from A4 at 48, D4 is 48 - 7 = 41, G3 is
// 41 - 7 = 34 and E5 is 48 + 7 = 55.
INSTANTIATE_TEST_SUITE_P(Strings, ViolinStringTest,
                         ::testing::Values(StringCase{CDlgViolin::kStringG3Id, 34},
                                           StringCase{CDlgViolin::kStringD4Id, 41},
                                           StringCase{CDlgViolin::kStringA4Id, 48},
                                           StringCase{CDlgViolin::kStringE5Id, 55}));

TEST_F(ViolinDialogTest, AnotherStringWhileSoundingGlidesOnTheSameTone) {
    CDlgViolin* dlg = Open();
    Click(Control(dlg, CDlgViolin::kStringG3Id));
    Click(Control(dlg, CDlgViolin::kStringD4Id));
    EXPECT_EQ(g_toneNote, 41);
    // Still the one device from the first click; opening another for D4 would make this 2.
    EXPECT_EQ(m_output.Created(), 1u);
    EXPECT_TRUE(IsTonePlaying());
}

TEST_F(ViolinDialogTest, StopSilencesTheToneAndKeepsThePythagoreanFlag) {
    CDlgViolin* dlg = Open();
    Click(Control(dlg, CDlgViolin::kStringA4Id));
    ASSERT_TRUE(IsTonePlaying());
    Click(Control(dlg, CDlgViolin::kStopId));
    EXPECT_FALSE(IsTonePlaying());
    EXPECT_EQ(g_doreme.m_bPythagorean, 1);
    EXPECT_EQ(g_pViolinDlg, dlg);
}

TEST_F(ViolinDialogTest, AnOutputThatWillNotOpenIsReportedAndTheDialogStays) {
    // Set before the click, since the device is opened when a string is pressed, not when the
    // dialog opens.
    m_output.SetOpenResult(kWaveNoDevice);
    CDlgViolin* dlg = Open();
    Click(Control(dlg, CDlgViolin::kStringG3Id));
    EXPECT_FALSE(IsTonePlaying());
    // Fatal, because the next line indexes the first message.
    ASSERT_EQ(m_messages.Messages().size(), 1u);
    EXPECT_EQ(m_messages.Messages()[0].text, WaveErrorMessage(kWaveNoDevice));
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(g_pViolinDlg, dlg);
}

TEST_F(ViolinDialogTest, OpeningAgainShowsTheSameDialog) {
    CDlgViolin* first = Open();
    ASSERT_EQ(g_pViolinDlg, first);
    // Hiding, unlike closing, leaves the dialog and g_pViolinDlg in place, so the next opening has
    // something to show again.
    first->hide();
    CDlgViolin* second = Open();
    EXPECT_EQ(second, first);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(m_owner->findChildren<CDlgViolin*>().size(), 1);
}

TEST_F(ViolinDialogTest, ClosingStopsTheToneClearsTheFlagAndTheGlobalAndDestroys) {
    // A QPointer turns null when its object is destroyed, so the deletion can be checked without
    // touching a dangling pointer.
    QPointer<CDlgViolin> dlg = Open();
    Click(Control(dlg.data(), CDlgViolin::kStringE5Id));
    ASSERT_TRUE(IsTonePlaying());
    EXPECT_TRUE(dlg->close());
    // The globals and the tone are checked before the deferred delete runs: they must be settled
    // by close() itself, not by the later destruction.
    EXPECT_EQ(g_pViolinDlg, nullptr);
    EXPECT_EQ(g_doreme.m_bPythagorean, 0);
    EXPECT_FALSE(IsTonePlaying());
    RunDeferredDeletes();
    EXPECT_TRUE(dlg.isNull());
    // The next opening makes a fresh dialog.
    CDlgViolin* next = Open();
    // Not compared with the old address, which the allocator may reuse for the new dialog.
    EXPECT_NE(next, nullptr);
    EXPECT_EQ(g_pViolinDlg, next);
}

TEST_F(ViolinDialogTest, GoingWithTheMainWindowAlsoClearsTheFlagAndTheGlobal) {
    Click(Control(Open(), CDlgViolin::kStringG3Id));
    // Destroys the dialog as a child, with no close() call on it, so the same cleanup has to
    // happen on this path too.
    m_owner.reset();
    EXPECT_EQ(g_pViolinDlg, nullptr);
    EXPECT_EQ(g_doreme.m_bPythagorean, 0);
    EXPECT_FALSE(IsTonePlaying());
}

TEST_F(ViolinDialogTest, EnterAndEscapeNeitherCloseNorPressAButton) {
    CDlgViolin* dlg = Open();
    auto* string = Control<QPushButton>(dlg, CDlgViolin::kStringG3Id);
    for (const KeyCase& k : kEnterAndEscape) {
        SCOPED_TRACE(k.name);
        PressKey(dlg, k.key);
        // The key also goes straight to a button, because a stock QPushButton in a dialog can take
        // Enter as a click.
        PressKey(string, k.key);
        RunDeferredDeletes();
        EXPECT_EQ(g_pViolinDlg, dlg);
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_FALSE(IsTonePlaying());
        // Also catches a tone that started and stopped again, which IsTonePlaying() alone would
        // miss.
        EXPECT_EQ(m_output.Created(), 0u);
    }
}

TEST_F(ViolinDialogTest, FirstOpeningIsTheDefaultSizeOnTheMainWindowsCorner) {
    CDlgViolin* dlg = Open();
    EXPECT_EQ(dlg->size(), QSize(246, 360));
    EXPECT_EQ(dlg->frameGeometry().topLeft(), m_owner->frameGeometry().topLeft());
}

TEST_F(ViolinDialogTest, SizeSurvivesClosingAndThePositionFollowsTheMainWindow) {
    CDlgViolin* dlg = Open();
    dlg->resize(300, 400);
    dlg->close();
    RunDeferredDeletes();
    {
        // The inner block ends this settings object before the dialog is opened again.
        QSettings settings(QStringLiteral("Vexalo"), QStringLiteral("TunerMelvane"));
        EXPECT_EQ(settings.value(QStringLiteral("DlgViolin/Width")).toInt(), 300);
        EXPECT_EQ(settings.value(QStringLiteral("DlgViolin/Height")).toInt(), 400);
    }
    // Moving the main window between the openings shows that the position comes from it and not
    // from the profile.
    m_owner->move(200, 150);
    CDlgViolin* again = Open();
    EXPECT_EQ(again->size(), QSize(300, 400));
    EXPECT_EQ(again->frameGeometry().topLeft(), m_owner->frameGeometry().topLeft());
    // The controls stay at their fixed pixels even in the larger 300 x 400 window.
    EXPECT_EQ(Control(again, CDlgViolin::kStopId)->geometry(), QRect(180, 271, 38, 38));
}

TEST_F(ViolinDialogTest, ShowAnalysisSetsTheNoteAndRepaintsTheMeter) {
    CDlgViolin* dlg = Open();
    // Lets the paints from opening finish first, so they cannot move the needle after it is set to
    // 0.
    QCoreApplication::processEvents();
    dlg->Meter()->m_dNeedle = 0.0;
    const double saved = g_centsDeviation;
    g_centsDeviation = 8.0;
    testsupport::PublishGlobals();
    dlg->ShowAnalysis(QStringLiteral("#A/bB4"));
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg->NoteText()->text(), QStringLiteral("#A/bB4"));
    // From 0 with a deviation of 8.0, the needle stands at 2.0 after this one update, a quarter of
    // the way, so an extra repaint could change the result.
    EXPECT_DOUBLE_EQ(dlg->Meter()->m_dNeedle, 2.0);
    // Restored and published again, or later tests would still see the deviation of 8.0.
    g_centsDeviation = saved;
    testsupport::PublishGlobals();
}

}  // namespace
