#include "dialogs/CDlgNoteLock.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalBlocker>

#include "dialogs/CToolDialog.h"
#include "dialogs/ToolWindowOpener.h"
#include "displays/CGraphView.h"
#include "displays/DialogUnits.h"
#include "displays/UiTexts.h"
#include "music/CDoreme.h"
#include "music/NoteTable.h"
#include "platform/CTunerHub.h"

CDlgNoteLock* g_pNoteLockDlg = nullptr;

namespace {

// The closed list is as tall as the buttons; the rest of its 94 units is the drop-down,
// about ten rows of the dialog font.
constexpr int kListRows = 10;

}  // namespace

CDlgNoteLock::CDlgNoteLock(CGraphView* view)
    : CToolDialog(view),
      m_nNote(view->m_nHoverNameNote),
      m_hub(view->Hub()),
      m_pGraphView(view),
      m_comboNote(new QComboBox(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    const QString caption = UiText(TextId::kNoteLockCaption);
    setWindowTitle(caption);
    // No sizing border; Qt centres a dialog over its owner's window when it first shows.
    setFixedSize(DluX(98), DluY(40));

    // A widget emits destroyed before it deletes its children, while a QPointer to it is
    // cleared only later: forget the view at once, so a dialog going down with its view
    // never writes into the view's already destroyed members.
    connect(view, &QObject::destroyed, this, [this] { m_pGraphView = nullptr; });

    m_comboNote->setObjectName(QLatin1String(kNoteListId));
    m_comboNote->setGeometry(DluRect(6, 4, 86, 13));
    m_comboNote->setMaxVisibleItems(kListRows);
    // A list has no visible text of its own to be named by.
    m_comboNote->setAccessibleName(caption);
    FillNoteList(m_comboNote);
    NameWrittenNotes();
    m_comboNote->setCurrentIndex(m_nNote);
    // Connected after filling, so building the list changes no lock.
    connect(m_comboNote, &QComboBox::currentIndexChanged, this,
            [this](int index) { OnNoteChanged(index); });

    QPushButton* down = AddToolButton(this, kDownId, QStringLiteral("<"), DluRect(6, 21, 42, 13));
    QPushButton* up = AddToolButton(this, kUpId, QStringLiteral(">"), DluRect(50, 21, 42, 13));
    connect(down, &QPushButton::clicked, this, [this] { Step(-1); });
    connect(up, &QPushButton::clicked, this, [this] { Step(+1); });

    // Closing ends the lock at once; deletion, which also ends it, follows later.
    connect(this, &QDialog::finished, this, [this] { Release(); });
}

CDlgNoteLock::~CDlgNoteLock() { Release(); }

void CDlgNoteLock::NameWrittenNotes() {
    const int shift = g_doreme.m_nTransposition;
    if (shift == m_nShift) return;
    m_nShift = shift;
    for (int i = 0; i < m_comboNote->count(); ++i)
        m_comboNote->setItemText(i, QString::fromStdString(NoteDisplayName(i + shift)));
}

void CDlgNoteLock::ShowNote(int note) {
    m_nNote = note;
    const QSignalBlocker quiet(m_comboNote);
    NameWrittenNotes();
    m_comboNote->setCurrentIndex(note);
}

void CDlgNoteLock::OnNoteChanged(int index) {
    m_nNote = index;
    m_hub.SetLockedNote(m_nNote);
}

void CDlgNoteLock::Step(int delta) {
    const int s = m_comboNote->currentIndex();
    m_nNote = s;
    const int next = s + delta;
    // At either end of the range the lock stays where it is.
    if (next < 0 || next >= kNoteCount) return;
    ShowNote(next);
    m_hub.SetLockedNote(m_nNote);
}

void CDlgNoteLock::Release() {
    if (m_bReleased) return;
    m_bReleased = true;
    if (m_pGraphView) m_pGraphView->LockReleased();
    m_hub.SetLockedNote(-1);
    if (g_pNoteLockDlg == this) g_pNoteLockDlg = nullptr;
}

CDlgNoteLock* OpenNoteLockDialog(CGraphView* view) {
    if (g_pNoteLockDlg) {
        // The graph has just locked the newly clicked note; a list still showing the old
        // one would misreport the lock, so it follows.
        const int locked = view->Hub().LockedNote();
        if (locked >= 0 && locked < kNoteCount) g_pNoteLockDlg->ShowNote(locked);
    }
    return OpenToolWindow(g_pNoteLockDlg, [&] { return new CDlgNoteLock(view); });
}
