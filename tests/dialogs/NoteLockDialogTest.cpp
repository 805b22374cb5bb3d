// The note lock dialog as a real window rendered offscreen, owned by a real spectrum view in
// a shown main window. The tests play the graph's part: it locks the clicked note and
// records it as the view's locked name, then calls the opener.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>

#include <memory>
#include <ostream>
#include <set>

#include "analysis/AnalysisState.h"
#include "dialogs/CDlgNoteLock.h"
#include "displays/CGraphView.h"
#include "music/CDoreme.h"
#include "music/Language.h"
#include "music/NoteTable.h"
#include "support/DialogTest.h"
#include "support/KeyCase.h"
#include "support/Placement.h"
#include "support/StepCase.h"
#include "support/WidgetEvents.h"

namespace {

using namespace testsupport;

class NoteLockDialogTest : public testsupport::DialogTest {
protected:
    NoteLockDialogTest() : DialogTest(Owner::WithView) {}

    void SetUp() override {
        g_lockedNote = -1;
        DialogTest::SetUp();
    }

    // What a release over a note name under the graph does.
    CDlgNoteLock* ClickName(int note) {
        g_lockedNote = note;
        m_view->m_nHoverNameNote = note;
        return OpenNoteLockDialog(m_view);
    }
    static QString Shown(const CDlgNoteLock* dlg) {
        return Control<QComboBox>(dlg, CDlgNoteLock::kNoteListId)->currentText();
    }
};

TEST_F(NoteLockDialogTest, OpensOnTheClickedNoteAndKeepsItsLock) {
    CDlgNoteLock* dlg = ClickName(48);
    ASSERT_EQ(g_pNoteLockDlg, dlg);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(Shown(dlg), QStringLiteral("A4"));
    EXPECT_EQ(dlg->Note(), 48);
    EXPECT_EQ(g_lockedNote, 48);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Lock"));
    auto* list = Control<QComboBox>(dlg, CDlgNoteLock::kNoteListId);
    ASSERT_EQ(list->count(), 88);
    EXPECT_EQ(list->itemText(0), QStringLiteral("A0"));
    EXPECT_EQ(list->itemText(41), QStringLiteral("D4"));
    EXPECT_EQ(list->itemText(87), QStringLiteral("C8"));
}

// 98 x 40 dialog units at 6 x 13 pixels per 4 x 8 units, edges rounded.
TEST_F(NoteLockDialogTest, LayoutIsTheDialogUnitLayoutInPixelsCentredOverTheOwner) {
    CDlgNoteLock* dlg = ClickName(48);
    EXPECT_EQ(dlg->size(), QSize(147, 65));
    EXPECT_EQ(dlg->minimumSize(), dlg->maximumSize());
    ExpectPlacements(dlg, {{CDlgNoteLock::kNoteListId, QRect(9, 7, 129, 21)},
                           {CDlgNoteLock::kDownId, QRect(9, 34, 63, 21), "<"},
                           {CDlgNoteLock::kUpId, QRect(75, 34, 63, 21), ">"}});
    ExpectCentredOver(dlg, m_owner.get());
}

using NoteLockStepTest = testsupport::StepTest<NoteLockDialogTest>;

// Pressed three times: the lock moves a note at a time and stays at the end of the range.
TEST_P(NoteLockStepTest, StepsMoveTheLockAndStopAtTheEnds) {
    const StepCase& c = GetParam();
    CDlgNoteLock* dlg = ClickName(c.from);
    for (int i = 0; i < 3; ++i) Click(Control(dlg, c.button));
    EXPECT_EQ(g_lockedNote, c.to);
    EXPECT_EQ(dlg->Note(), c.to);
    EXPECT_EQ(Control<QComboBox>(dlg, CDlgNoteLock::kNoteListId)->currentIndex(), c.to);
}

INSTANTIATE_TEST_SUITE_P(Steps, NoteLockStepTest,
                         ::testing::Values(StepCase{CDlgNoteLock::kUpId, 48, 51},
                                           StepCase{CDlgNoteLock::kDownId, 48, 45},
                                           StepCase{CDlgNoteLock::kUpId, 86, 87},
                                           StepCase{CDlgNoteLock::kDownId, 1, 0},
                                           StepCase{CDlgNoteLock::kUpId, 87, 87},
                                           StepCase{CDlgNoteLock::kDownId, 0, 0}));

TEST_F(NoteLockDialogTest, ChoosingInTheListLocksThatNote) {
    CDlgNoteLock* dlg = ClickName(48);
    auto* list = Control<QComboBox>(dlg, CDlgNoteLock::kNoteListId);
    list->setCurrentIndex(list->findText(QStringLiteral("D4")));
    EXPECT_EQ(g_lockedNote, 41);
    EXPECT_EQ(dlg->Note(), 41);
    PressKey(list, Qt::Key_Up);
    EXPECT_EQ(list->currentText(), QStringLiteral("#C/bD4"));
    EXPECT_EQ(g_lockedNote, 40);
}

TEST_F(NoteLockDialogTest, ClosingReleasesTheLockAndTheNextOpeningIsFresh) {
    QPointer<CDlgNoteLock> dlg = ClickName(48);
    Click(Control(dlg.data(), CDlgNoteLock::kUpId));
    ASSERT_EQ(g_lockedNote, 49);
    EXPECT_TRUE(dlg->close());
    EXPECT_EQ(g_lockedNote, -1);
    EXPECT_EQ(m_view->m_nHoverNameNote, -1);
    EXPECT_EQ(g_pNoteLockDlg, nullptr);
    RunDeferredDeletes();
    EXPECT_TRUE(dlg.isNull());
    EXPECT_EQ(g_lockedNote, -1);

    CDlgNoteLock* next = ClickName(51);
    EXPECT_EQ(g_pNoteLockDlg, next);
    EXPECT_EQ(Shown(next), QStringLiteral("C5"));
    EXPECT_EQ(g_lockedNote, 51);
}

// The window must not misreport the lock: after a click on another name it shows the note
// the graph has just locked, and steps from there.
TEST_F(NoteLockDialogTest, ClickingAnotherNameWhileOpenShowsTheNewLockInTheSameWindow) {
    CDlgNoteLock* first = ClickName(48);
    CDlgNoteLock* again = ClickName(41);
    EXPECT_EQ(again, first);
    EXPECT_EQ(m_view->findChildren<CDlgNoteLock*>().size(), 1);
    EXPECT_EQ(Shown(again), QStringLiteral("D4"));
    EXPECT_EQ(again->Note(), 41);
    EXPECT_EQ(g_lockedNote, 41);
    Click(Control(again, CDlgNoteLock::kDownId));
    EXPECT_EQ(g_lockedNote, 40);
}

TEST_F(NoteLockDialogTest, OpeningAgainBringsBackAHiddenWindow) {
    CDlgNoteLock* first = ClickName(48);
    first->hide();
    EXPECT_EQ(g_lockedNote, 48);
    CDlgNoteLock* again = ClickName(48);
    EXPECT_EQ(again, first);
    EXPECT_TRUE(again->isVisible());
}

// Destroying the view also destroys the window it owns: the lock ends all the same, and
// nothing is written into the view on its way out (the sanitizer build checks the latter).
TEST_F(NoteLockDialogTest, GoingWithTheViewReleasesTheLock) {
    ClickName(48);
    m_owner.reset();
    EXPECT_EQ(g_pNoteLockDlg, nullptr);
    EXPECT_EQ(g_lockedNote, -1);
}

TEST_F(NoteLockDialogTest, EnterAndEscapeNeitherCloseNorReleaseNorStep) {
    CDlgNoteLock* dlg = ClickName(48);
    for (const KeyCase& k : kEnterAndEscape) {
        SCOPED_TRACE(k.name);
        PressOnEachControl(
            dlg, {CDlgNoteLock::kNoteListId, CDlgNoteLock::kDownId, CDlgNoteLock::kUpId}, k.key);
        EXPECT_EQ(g_pNoteLockDlg, dlg);
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(g_lockedNote, 48);
        EXPECT_EQ(Shown(dlg), QStringLiteral("A4"));
    }
}

struct LanguageCase {
    int language;
    const char* caption;
};

TEST_F(NoteLockDialogTest, CaptionAndAccessibleNamesFollowTheLanguage) {
    m_view->m_nHoverNameNote = 48;
    for (const LanguageCase& c :
         {LanguageCase{kLangEnglish, "Lock"}, LanguageCase{kLangChinese, "锁定"},
          LanguageCase{kLangJapanese, "ロック"}}) {
        SCOPED_TRACE(c.language);
        g_language = static_cast<int16_t>(c.language);
        auto* dlg = new CDlgNoteLock(m_view);
        EXPECT_EQ(dlg->windowTitle().toStdString(), c.caption);
        EXPECT_EQ(AccessibleName(dlg).toStdString(), c.caption);
        // Qt names a list on Linux by its shown entry; elsewhere by this property.
        EXPECT_EQ(Control(dlg, CDlgNoteLock::kNoteListId)->accessibleName().toStdString(),
                  c.caption);
        EXPECT_EQ(AccessibleName(Control(dlg, CDlgNoteLock::kDownId)).toStdString(), "<");
        EXPECT_EQ(AccessibleName(Control(dlg, CDlgNoteLock::kUpId)).toStdString(), ">");
        delete dlg;
    }
}

// A transposing instrument locks the notes its part writes: the list names them written
// while the lock itself stays on the concert note.
TEST_F(NoteLockDialogTest, ListNamesTheWrittenNotesOfTheTransposition) {
    g_doreme.m_nTransposition = 2;
    CDlgNoteLock* dlg = ClickName(37);  // concert Bb3
    auto* list = Control<QComboBox>(dlg, CDlgNoteLock::kNoteListId);
    EXPECT_EQ(Shown(dlg), QStringLiteral("C4"));
    EXPECT_EQ(list->itemText(86), QStringLiteral("#C8"));  // written beyond the table
    Click(Control<QPushButton>(dlg, CDlgNoteLock::kUpId));
    EXPECT_EQ(g_lockedNote, 38);
    EXPECT_EQ(Shown(dlg), QStringLiteral("#C/bD4"));
    // Back to concert pitch: the next opening names the sounding notes again.
    g_doreme.m_nTransposition = 0;
    g_lockedNote = 48;
    OpenNoteLockDialog(m_view);
    EXPECT_EQ(Shown(dlg), QStringLiteral("A4"));
    EXPECT_EQ(list->itemText(37), QStringLiteral("#A/bB3"));
}

// Two octaves up the top of the list is written past C8, and every entry still names a
// note of its own, so the one shown is always the one locked.
TEST_F(NoteLockDialogTest, TwoOctavesUpEveryEntryNamesADifferentNote) {
    g_doreme.m_nTransposition = 24;
    CDlgNoteLock* dlg = ClickName(86);  // concert B7
    auto* list = Control<QComboBox>(dlg, CDlgNoteLock::kNoteListId);
    EXPECT_EQ(Shown(dlg), QStringLiteral("B9"));
    EXPECT_EQ(list->itemText(63), QStringLiteral("C8"));
    EXPECT_EQ(list->itemText(64), QStringLiteral("#C8"));
    EXPECT_EQ(list->itemText(87), QStringLiteral("C10"));
    std::set<QString> names;
    for (int i = 0; i < list->count(); ++i) names.insert(list->itemText(i));
    EXPECT_EQ(names.size(), size_t(kNoteCount));
    Click(Control<QPushButton>(dlg, CDlgNoteLock::kUpId));
    EXPECT_EQ(g_lockedNote, 87);
    EXPECT_EQ(Shown(dlg), QStringLiteral("C10"));
}

}  // namespace
