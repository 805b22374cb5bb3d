#include "dialogs/CDlgHarmonics.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include "dialogs/CToolDialog.h"
#include "dialogs/ToolWindowOpener.h"
#include "displays/CGraphView.h"
#include "displays/DialogUnits.h"
#include "displays/UiTexts.h"
#include "music/CDoreme.h"
#include "music/NoteTable.h"
#include "platform/CTunerHub.h"

CDlgHarmonics* g_pHarmonicsDlg = nullptr;

namespace {

// The closed list is as tall as the buttons; the rest of its 94 units is the drop-down,
// about ten rows of the dialog font.
constexpr int kListRows = 10;

}  // namespace

CDlgHarmonics::CDlgHarmonics(CGraphView* view, CTunerHub& hub)
    : CToolDialog(view),
      m_pGraphView(view),
      m_hub(hub),
      m_comboNote(new QComboBox(this)),
      m_radioOrder(new QRadioButton(UiText(TextId::kHarmonicsByOrder), this)),
      m_radioInterval(new QRadioButton(UiText(TextId::kHarmonicsByInterval), this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    const QString caption = UiText(TextId::kHarmonicsCaption);
    setWindowTitle(caption);
    // No sizing border; Qt centres a dialog over its owner's window when it first shows.
    setFixedSize(DluX(155), DluY(48));

    QPushButton* down = AddToolButton(this, kDownId, QStringLiteral("<"), DluRect(6, 4, 32, 13));
    QPushButton* up = AddToolButton(this, kUpId, QStringLiteral(">"), DluRect(117, 4, 32, 13));
    connect(down, &QPushButton::clicked, this, [this] { Step(-1); });
    connect(up, &QPushButton::clicked, this, [this] { Step(+1); });

    m_comboNote->setObjectName(QLatin1String(kNoteListId));
    m_comboNote->setGeometry(DluRect(44, 4, 67, 13));
    m_comboNote->setMaxVisibleItems(kListRows);
    // A list has no visible text of its own to be named by.
    m_comboNote->setAccessibleName(caption);
    FillNoteList(m_comboNote);
    m_comboNote->setCurrentIndex(g_doreme.m_nHarmonicsNote);
    // Connected after filling, so building the list applies nothing.
    connect(m_comboNote, &QComboBox::currentIndexChanged, this,
            [this](int index) { OnNoteChanged(index); });

    m_radioOrder->setObjectName(QLatin1String(kByOrderId));
    m_radioOrder->setGeometry(DluRect(6, 20, 143, 10));
    m_radioInterval->setObjectName(QLatin1String(kByIntervalId));
    m_radioInterval->setGeometry(DluRect(6, 32, 143, 10));
    m_nKind = g_doreme.m_nHarmonicsKind;
    (m_nKind == 1 ? m_radioInterval : m_radioOrder)->setChecked(true);
    // Clicked, not toggled: a click on the radio that is already on applies again.
    connect(m_radioOrder, &QRadioButton::clicked, this, [this] { OnKindClicked(); });
    connect(m_radioInterval, &QRadioButton::clicked, this, [this] { OnKindClicked(); });
}

void CDlgHarmonics::OnNoteChanged(int index) { Apply(index, g_doreme.m_nHarmonicsKind); }

void CDlgHarmonics::Step(int delta) {
    const int s = m_comboNote->currentIndex();
    g_doreme.m_nHarmonicsNote = s;
    const int next = s + delta;
    // At either end of the range the step does nothing, and nothing is redrawn.
    if (next < 0 || next >= kNoteCount) return;
    {
        const QSignalBlocker quiet(m_comboNote);
        m_comboNote->setCurrentIndex(next);
    }
    Apply(next, g_doreme.m_nHarmonicsKind);
}

void CDlgHarmonics::OnKindClicked() {
    m_nKind = m_radioInterval->isChecked() ? 1 : 0;
    Apply(g_doreme.m_nHarmonicsNote, m_nKind);
}

void CDlgHarmonics::Apply(int note, int kind) {
    m_hub.SetHarmonics(note, kind);
    if (m_pGraphView) m_pGraphView->viewport()->update();
}

CDlgHarmonics* OpenHarmonicsDialog(CGraphView* view, CTunerHub& hub) {
    return OpenToolWindow(g_pHarmonicsDlg, [&] { return new CDlgHarmonics(view, hub); });
}
