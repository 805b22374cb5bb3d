// The harmonics dialog as a real window rendered offscreen, owned by a real spectrum view in
// a shown main window, applying its changes through a hub whose notifications are counted.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include <memory>
#include <ostream>

#include "dialogs/CDlgHarmonics.h"
#include "displays/CGraphView.h"
#include "music/CDoreme.h"
#include "music/Language.h"
#include "platform/CTunerHub.h"
#include "support/DialogTest.h"
#include "support/KeyCase.h"
#include "support/PaintCounter.h"
#include "support/Placement.h"
#include "support/StepCase.h"
#include "support/WidgetEvents.h"

namespace {

using namespace testsupport;

// A main window with the spectrum view in it, a private profile, English texts and the
// stored defaults (C4, by order). Every harmonics notification of the hub is counted; the
// redraw flag starts cleared, so a test sees whether anything asked for a new grid.
class HarmonicsDialogTest : public testsupport::DialogTest {
protected:
    // Open() and the redraw checks work on m_view, so the owner has to be the kind that holds a
    // spectrum view.
    HarmonicsDialogTest() : DialogTest(Owner::WithView) {}

    void SetUp() override {
        // g_doreme is global and the tests change it, so note and kind are set anew for each test.
        // A test that wants other values writes them before Open(). Notes count in semitones from
        // A0 at 0: A4 is 48, and C4, nine semitones lower, is 39.
        g_doreme.m_nHarmonicsNote = 39;
        g_doreme.m_nHarmonicsKind = 0;
        DialogTest::SetUp();
        // The listener hears of each kind of setting and counts Harmonics alone. Added after the
        // base set-up, it does not count what that may have announced.
        m_hub->AddSettingListener([this](CTunerHub::Setting s) {
            if (s == CTunerHub::Setting::Harmonics) ++m_notifications;
        });
        // Cleared as the last step, so a request left over from setting up the view cannot pass
        // for one made by the dialog.
        m_view->m_bRebuildGrid = false;
    }

    // While a dialog exists this returns that one, shown again; after a close it makes a new one
    // from the values in g_doreme.
    CDlgHarmonics* Open() { return OpenHarmonicsDialog(m_view, *m_hub); }

    int m_notifications = 0;
};

TEST_F(HarmonicsDialogTest, OpensOnTheStoredDefaultsWithTheNotesInIndexOrder) {
    CDlgHarmonics* dlg = Open();
    auto* list = Control<QComboBox>(dlg, CDlgHarmonics::kNoteListId);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->currentText(), QStringLiteral("C4"));
    EXPECT_TRUE(Control<QRadioButton>(dlg, CDlgHarmonics::kByOrderId)->isChecked());
    EXPECT_FALSE(Control<QRadioButton>(dlg, CDlgHarmonics::kByIntervalId)->isChecked());
    // The position in the list is the very number kept in m_nHarmonicsNote, so the order matters
    // as much as the texts. The 88 entries run from 0 to 87, and A4 stands four octaves above A0,
    // at 4 x 12 = 48.
    ASSERT_EQ(list->count(), 88);
    EXPECT_EQ(list->itemText(0), QStringLiteral("A0"));
    EXPECT_EQ(list->itemText(1), QStringLiteral("#A/bB0"));
    EXPECT_EQ(list->itemText(48), QStringLiteral("A4"));
    EXPECT_EQ(list->itemText(87), QStringLiteral("C8"));
    // Opening applies nothing.
    EXPECT_FALSE(m_view->m_bRebuildGrid);
    EXPECT_EQ(m_notifications, 0);
}

TEST_F(HarmonicsDialogTest, OpensOnAStoredFundamentalAndKind) {
    // Both values differ from the fixture's defaults, so a dialog that ignored the stored ones
    // would fail here.
    g_doreme.m_nHarmonicsNote = 48;
    g_doreme.m_nHarmonicsKind = 1;
    CDlgHarmonics* dlg = Open();
    EXPECT_EQ(Control<QComboBox>(dlg, CDlgHarmonics::kNoteListId)->currentText(),
              QStringLiteral("A4"));
    EXPECT_FALSE(Control<QRadioButton>(dlg, CDlgHarmonics::kByOrderId)->isChecked());
    EXPECT_TRUE(Control<QRadioButton>(dlg, CDlgHarmonics::kByIntervalId)->isChecked());
    EXPECT_EQ(dlg->Kind(), 1);
}

// 155 x 48 dialog units at 6 x 13 pixels per 4 x 8 units, edges rounded.
TEST_F(HarmonicsDialogTest, LayoutIsTheDialogUnitLayoutInPixelsCentredOverTheOwner) {
    CDlgHarmonics* dlg = Open();
    // Width 155 x 6 / 4 = 232.5, rounded to 233; height 48 x 13 / 8 = 78.
    EXPECT_EQ(dlg->size(), QSize(233, 78));
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    EXPECT_EQ(dlg->minimumSize(), dlg->maximumSize());
    // The top row leaves 9 pixels at each side and between controls: "<" covers 9 to 57, the list
    // 66 to 167 and ">" 176 to 224, out of a width of 233.
    ExpectPlacements(
        dlg,
        {{CDlgHarmonics::kDownId, QRect(9, 7, 48, 21), "<"},
         {CDlgHarmonics::kNoteListId, QRect(66, 7, 101, 21)},
         {CDlgHarmonics::kUpId, QRect(176, 7, 48, 21), ">"},
         {CDlgHarmonics::kByOrderId, QRect(9, 33, 215, 16), "Display Harmonics By Order"},
         {CDlgHarmonics::kByIntervalId, QRect(9, 52, 215, 16), "Display Harmonics By Interval"}});
    ExpectCentredOver(dlg, m_owner.get());
}

using HarmonicsStepTest = testsupport::StepTest<HarmonicsDialogTest>;

// Each step moves the list and the fundamental, keeps the kind and asks for one new grid.
TEST_P(HarmonicsStepTest, StepMovesTheFundamentalAndRedraws) {
    const StepCase& c = GetParam();
    g_doreme.m_nHarmonicsNote = c.from;
    // Kind 1 is not the default, so a step that put the kind back to 0 would be noticed.
    g_doreme.m_nHarmonicsKind = 1;
    CDlgHarmonics* dlg = Open();
    Click(Control(dlg, c.button));
    EXPECT_EQ(Control<QComboBox>(dlg, CDlgHarmonics::kNoteListId)->currentIndex(), c.to);
    EXPECT_EQ(g_doreme.m_nHarmonicsNote, c.to);
    EXPECT_EQ(g_doreme.m_nHarmonicsKind, 1);
    EXPECT_TRUE(m_view->m_bRebuildGrid);
    // A step changes both the list's selection and the stored note, yet listeners must hear of it
    // once, not once for each.
    EXPECT_EQ(m_notifications, 1);
}

// Two steps from the middle, then the last step onto each end: 86 to 87 and 1 to 0 must still
// work.
INSTANTIATE_TEST_SUITE_P(Steps, HarmonicsStepTest,
                         ::testing::Values(StepCase{CDlgHarmonics::kUpId, 39, 40},
                                           StepCase{CDlgHarmonics::kDownId, 39, 38},
                                           StepCase{CDlgHarmonics::kUpId, 86, 87},
                                           StepCase{CDlgHarmonics::kDownId, 1, 0}));

using HarmonicsEndTest = testsupport::StepTest<HarmonicsDialogTest>;

// ">" on C8 and "<" on A0, pressed again and again: nothing moves and nothing is redrawn.
TEST_P(HarmonicsEndTest, StepPastTheEndChangesNothingAndAsksNoRedraw) {
    const StepCase& c = GetParam();
    g_doreme.m_nHarmonicsNote = c.from;
    CDlgHarmonics* dlg = Open();
    // Three presses also catch a value that wraps round or creeps past the end only after the
    // first one.
    for (int i = 0; i < 3; ++i) Click(Control(dlg, c.button));
    EXPECT_EQ(Control<QComboBox>(dlg, CDlgHarmonics::kNoteListId)->currentIndex(), c.to);
    EXPECT_EQ(g_doreme.m_nHarmonicsNote, c.to);
    EXPECT_FALSE(m_view->m_bRebuildGrid);
    EXPECT_EQ(m_notifications, 0);
}

// Here from and to are equal: 87 is the last entry of the list and 0 the first.
INSTANTIATE_TEST_SUITE_P(Ends, HarmonicsEndTest,
                         ::testing::Values(StepCase{CDlgHarmonics::kUpId, 87, 87},
                                           StepCase{CDlgHarmonics::kDownId, 0, 0}));

TEST_F(HarmonicsDialogTest, ChoosingInTheListSetsTheFundamentalAndRedraws) {
    CDlgHarmonics* dlg = Open();
    auto* list = Control<QComboBox>(dlg, CDlgHarmonics::kNoteListId);
    // A selection made from code has to count like the user's own, so the dialog must react to the
    // index changing and not only to a click in the list. Were the text missing, findText would
    // give -1 and the check for 48 would fail.
    list->setCurrentIndex(list->findText(QStringLiteral("A4")));
    EXPECT_EQ(g_doreme.m_nHarmonicsNote, 48);
    EXPECT_EQ(g_doreme.m_nHarmonicsKind, 0);
    EXPECT_TRUE(m_view->m_bRebuildGrid);
    EXPECT_EQ(m_notifications, 1);

    // From the keyboard as well, one note at a time.
    m_view->m_bRebuildGrid = false;
    PressKey(list, Qt::Key_Down);
    EXPECT_EQ(list->currentText(), QStringLiteral("#A/bB4"));
    EXPECT_EQ(g_doreme.m_nHarmonicsNote, 49);
    EXPECT_TRUE(m_view->m_bRebuildGrid);
    // The count is not reset between the two changes, so it runs on from 1 to 2, one for each.
    EXPECT_EQ(m_notifications, 2);
}

TEST_F(HarmonicsDialogTest, RadioButtonsSetTheKindAndRedrawAndKeepTheFundamental) {
    // A note other than the default 39 shows that choosing a kind does not reset the fundamental.
    g_doreme.m_nHarmonicsNote = 50;
    CDlgHarmonics* dlg = Open();
    Click(Control(dlg, CDlgHarmonics::kByIntervalId));
    EXPECT_EQ(g_doreme.m_nHarmonicsKind, 1);
    EXPECT_EQ(dlg->Kind(), 1);
    EXPECT_EQ(g_doreme.m_nHarmonicsNote, 50);
    EXPECT_TRUE(m_view->m_bRebuildGrid);
    EXPECT_EQ(m_notifications, 1);

    // Cleared by hand, so the second click has to raise the flag itself.
    m_view->m_bRebuildGrid = false;
    Click(Control(dlg, CDlgHarmonics::kByOrderId));
    EXPECT_EQ(g_doreme.m_nHarmonicsKind, 0);
    EXPECT_FALSE(Control<QRadioButton>(dlg, CDlgHarmonics::kByIntervalId)->isChecked());
    EXPECT_TRUE(m_view->m_bRebuildGrid);
    EXPECT_EQ(m_notifications, 2);
}

TEST_F(HarmonicsDialogTest, ChangesRepaintTheView) {
    CDlgHarmonics* dlg = Open();
    // Let the first paint happen, then see whether a change brings another.
    QCoreApplication::processEvents();
    PaintCounter paints(m_view->viewport());
    Click(Control(dlg, CDlgHarmonics::kUpId));
    // Qt queues repaint requests and may merge several into one paint, so the events must run
    // before counting, and the check asks for at least one paint rather than an exact number.
    QCoreApplication::processEvents();
    EXPECT_GE(paints.Count(), 1);
}

TEST_F(HarmonicsDialogTest, OpeningAgainShowsTheSameDialogWithItsSelections) {
    CDlgHarmonics* first = Open();
    ASSERT_EQ(g_pHarmonicsDlg, first);
    Click(Control(first, CDlgHarmonics::kUpId));
    Click(Control(first, CDlgHarmonics::kByIntervalId));
    // Hiding, unlike closing, keeps the dialog alive and g_pHarmonicsDlg set, so the next Open()
    // finds it.
    first->hide();
    CDlgHarmonics* second = Open();
    EXPECT_EQ(second, first);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(Control<QComboBox>(second, CDlgHarmonics::kNoteListId)->currentText(),
              QStringLiteral("#C/bD4"));
    EXPECT_TRUE(Control<QRadioButton>(second, CDlgHarmonics::kByIntervalId)->isChecked());
    // The dialog is a child of the view; a second one made by mistake would be found here as well.
    EXPECT_EQ(m_view->findChildren<CDlgHarmonics*>().size(), 1);
}

TEST_F(HarmonicsDialogTest, ClosingKeepsTheSettingsAndTheNextOpeningIsFresh) {
    // A QPointer turns null when its object is deleted, which lets the test see the deletion
    // without touching a dead dialog.
    QPointer<CDlgHarmonics> dlg = Open();
    Click(Control(dlg.data(), CDlgHarmonics::kByIntervalId));
    Click(Control(dlg.data(), CDlgHarmonics::kUpId));
    EXPECT_TRUE(dlg->close());
    // The global is cleared by the close itself, before the deferred delete is run, so nobody can
    // pick up a dialog that is about to go.
    EXPECT_EQ(g_pHarmonicsDlg, nullptr);
    RunDeferredDeletes();
    EXPECT_TRUE(dlg.isNull());
    // One step up from 39 gives 40. The settings live in g_doreme and not in the dialog, which is
    // why the next one opens on them.
    EXPECT_EQ(g_doreme.m_nHarmonicsNote, 40);
    EXPECT_EQ(g_doreme.m_nHarmonicsKind, 1);
    CDlgHarmonics* next = Open();
    EXPECT_EQ(g_pHarmonicsDlg, next);
    EXPECT_EQ(Control<QComboBox>(next, CDlgHarmonics::kNoteListId)->currentIndex(), 40);
    EXPECT_TRUE(Control<QRadioButton>(next, CDlgHarmonics::kByIntervalId)->isChecked());
}

TEST_F(HarmonicsDialogTest, GoingWithTheViewClearsTheGlobal) {
    Open();
    // The view goes with its window and takes the dialog along, with no call to close() here. The
    // global must be cleared on this path too, or it would point at a deleted dialog.
    m_owner.reset();
    EXPECT_EQ(g_pHarmonicsDlg, nullptr);
}

TEST_F(HarmonicsDialogTest, EnterAndEscapeNeitherCloseNorPressAButton) {
    CDlgHarmonics* dlg = Open();
    for (const KeyCase& k : kEnterAndEscape) {
        SCOPED_TRACE(k.name);
        // A plain QDialog lets Enter click a push button and Escape close the dialog, so the keys
        // are tried on all five controls.
        PressOnEachControl(
            dlg,
            {CDlgHarmonics::kDownId, CDlgHarmonics::kNoteListId, CDlgHarmonics::kUpId,
             CDlgHarmonics::kByOrderId, CDlgHarmonics::kByIntervalId},
            k.key);
        EXPECT_EQ(g_pHarmonicsDlg, dlg);
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(g_doreme.m_nHarmonicsNote, 39);
        EXPECT_EQ(g_doreme.m_nHarmonicsKind, 0);
        // The note alone could mislead: "<" and then ">" would bring it back to 39. The count
        // would still show two changes.
        EXPECT_EQ(m_notifications, 0);
    }
}

// The texts expected in one language, as UTF-8, which is also what toStdString() gives.
struct LanguageCase {
    int language;
    const char* caption;
    const char* byOrder;
    const char* byInterval;
};

// Every control is named for assistive technology by what it shows; the list, which shows
// no text of its own, by the caption.
TEST_F(HarmonicsDialogTest, TextsAndAccessibleNamesFollowTheLanguage) {
    for (const LanguageCase& c :
         {LanguageCase{kLangEnglish, "Select Fundamental Tone", "Display Harmonics By Order",
                       "Display Harmonics By Interval"},
          LanguageCase{kLangChinese, "选择泛音基音", "用倍率显示泛音", "用音程显示泛音"},
          LanguageCase{kLangJapanese, "ハーモニクス基音選択", "倍率でハーモニクス表示",
                       "音程でハーモニクス表示"}}) {
        SCOPED_TRACE(c.language);
        // Set before the dialog is built, since each language is checked on a newly made dialog.
        g_language = static_cast<int16_t>(c.language);
        // Built directly, because Open() would return a dialog that already exists. It is
        // destroyed at the end of each round, before its parent view, so the view never deletes
        // it.
        CDlgHarmonics dlg(m_view, *m_hub);
        EXPECT_EQ(dlg.windowTitle().toStdString(), c.caption);
        EXPECT_EQ(AccessibleName(&dlg).toStdString(), c.caption);
        // Qt names a list on Linux by its shown entry; elsewhere by this property.
        EXPECT_EQ(Control(&dlg, CDlgHarmonics::kNoteListId)->accessibleName().toStdString(),
                  c.caption);
        for (const auto& [id, text] :
             {std::pair{CDlgHarmonics::kDownId, "<"}, std::pair{CDlgHarmonics::kUpId, ">"},
              std::pair{CDlgHarmonics::kByOrderId, c.byOrder},
              std::pair{CDlgHarmonics::kByIntervalId, c.byInterval}}) {
            SCOPED_TRACE(id);
            // QAbstractButton is the common base of push and radio buttons, so one loop covers all
            // four.
            EXPECT_EQ(Control<QAbstractButton>(&dlg, id)->text().toStdString(), text);
            EXPECT_EQ(AccessibleName(Control(&dlg, id)).toStdString(), text);
        }
    }
}

}  // namespace
