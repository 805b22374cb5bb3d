/*
 * Shows a session's notes as a table, one row per note, and saves the session to files. The shared
 * collector holds the data; the window keeps no copy and builds its rows from a fresh tally on
 * each refresh. A listener on the collector merely marks the list as out of date, and a repeating
 * timer refills it if the mark is set, so a burst of new notes costs one refill. Changing the
 * order or clearing refills at once.
 */
#include "dialogs/CDlgNotes.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <utility>

#include "common/ShowMessage.h"
#include "dialogs/LabelledControl.h"
#include "dialogs/SessionFiles.h"
#include "dialogs/ToolWindowOpener.h"
#include "displays/DialogUnits.h"
#include "displays/NoteTally.h"
#include "displays/SessionCollector.h"
#include "displays/UiTexts.h"
#include "music/NoteTable.h"

CDlgNotes* g_pNotesDlg = nullptr;

namespace {

constexpr int kRefreshMs = 250;

// The item has no owner until setItem() hands it to the table, which deletes the item it replaces.
// The flags leave out editing, so a cell can be selected but not changed.
QTableWidgetItem* Cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

}  // namespace

// Members are initialised in the order the class declares them, so m_orderLabel must stay declared
// before m_order, which is built with it.
CDlgNotes::CDlgNotes(QWidget* parent, std::shared_ptr<SessionCollector> collector)
    : CToolDialog(parent),
      m_collector(std::move(collector)),
      m_table(new QTableWidget(0, kColumns, this)),
      m_orderLabel(
          AddLabel(this, kOrderLabelId, UiText(TextId::kNotesOrder), DluRect(7, 164, 40, 10))),
      m_order(AddLabelled<QComboBox>(this, kOrderId, m_orderLabel, DluRect(50, 162, 100, 13))),
      m_clear(
          AddToolButton(this, kClearId, UiText(TextId::kNotesClear), DluRect(160, 162, 50, 14))),
      m_save(AddToolButton(this, kSaveId, UiText(TextId::kNotesSave), DluRect(216, 162, 50, 14))),
      m_saved(AddLabel(this, kSavedId, QString(), DluRect(7, 180, 259, 10))) {
    setWindowTitle(UiText(TextId::kNotesCaption));
    setFixedSize(DluX(273), DluY(194));

    m_table->setObjectName(QLatin1String(kTableId));
    m_table->setAccessibleName(UiText(TextId::kNotesCaption));
    m_table->setGeometry(DluRect(7, 7, 259, 150));
    QStringList heads;
    // The headings must follow the order of the Column enum, since Refresh places cells by those
    // numbers.
    for (TextId id :
         {TextId::kNotesNote, TextId::kNotesCount, TextId::kNotesMean, TextId::kNotesSpread,
          TextId::kNotesVibratoRate, TextId::kNotesVibratoExtent}) {
        heads << UiText(id);
    }
    m_table->setHorizontalHeaderLabels(heads);
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Must come after the call for all columns, which would otherwise set this one back to
    // Stretch.
    m_table->horizontalHeader()->setSectionResizeMode(kNote, QHeaderView::ResizeToContents);

    // Refresh reads the choice by position: index 1 is note order, anything else worst first.
    m_order->addItem(UiText(TextId::kNotesWorstFirst));
    m_order->addItem(UiText(TextId::kNotesNoteOrder));
    m_clear->setAccessibleName(m_clear->text());
    m_save->setAccessibleName(m_save->text());

    // Connected after the items are added, because the first item moves the index from -1 to 0 and
    // would already trigger a refill.
    connect(m_order, &QComboBox::currentIndexChanged, this, [this] { Refresh(); });
    connect(m_clear, &QPushButton::clicked, this, [this] { OnClear(); });
    connect(m_save, &QPushButton::clicked, this, [this] { OnSave(); });
    m_listener = m_collector->AddListener([this] { m_changed = true; });
    connect(&m_refresh, &QTimer::timeout, this, [this] {
        if (m_changed) Refresh();
    });
    m_refresh.start(kRefreshMs);
    Refresh();
}

// The collector is shared and can outlive the window; a listener left behind would write to a
// destroyed m_changed.
CDlgNotes::~CDlgNotes() { m_collector->Remove(m_listener); }

void CDlgNotes::Refresh() {
    // Reset before the notes are read, so a notice arriving after this point keeps its mark for
    // the next tick.
    m_changed = false;
    const TallyOrder order =
        m_order->currentIndex() == 1 ? TallyOrder::NoteOrder : TallyOrder::WorstFirst;
    const std::vector<NoteTally> tallies = TallyNotes(m_collector->Notes(), order);
    // Shrinking deletes the surplus rows with their items; an empty session leaves no rows.
    m_table->setRowCount(int(tallies.size()));
    for (int row = 0; row < int(tallies.size()); ++row) {
        const NoteTally& t = tallies[size_t(row)];
        auto* note = Cell(QString::fromStdString(NoteDisplayName(t.noteIndex)));
        note->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_table->setItem(row, kNote, note);
        m_table->setItem(row, kCount, Cell(QString::number(t.count)));
        // The sign is always printed: a mean of 4.26 reads "+4.3". The spread below goes without
        // one.
        m_table->setItem(row, kMean, Cell(QString::asprintf("%+.1f", t.meanCents)));
        m_table->setItem(row, kSpread, Cell(QString::asprintf("%.1f", t.spreadCents)));
        // Without vibrato both cells stay blank, rather than showing a 0.0 that would look
        // measured.
        const bool vibrato = t.vibratoCount > 0;
        m_table->setItem(row, kVibratoHz,
                         Cell(vibrato ? QString::asprintf("%.1f", t.vibratoHz) : QString()));
        m_table->setItem(row, kVibratoCents,
                         Cell(vibrato ? QString::asprintf("%.1f", t.vibratoCents) : QString()));
    }
}

void CDlgNotes::OnClear() {
    m_collector->Clear();
    m_saved->clear();
    m_saved->setAccessibleName(QString());
    Refresh();
}

bool CDlgNotes::SaveTo(const QString& chosen, bool jsonChosen) {
    // The newest results belong in the files too.
    m_collector->Collect();
    const SessionFiles files = SessionFiles::ForChosenName(chosen, jsonChosen);
    QString error;
    if (!files.Write(*m_collector, &error)) {
        // Removes the line of an earlier successful save, which would contradict the warning.
        m_saved->clear();
        m_saved->setAccessibleName(QString());
        ShowMessage(error.toStdString(), MessageIcon::Warning);
        return false;
    }
    // Both names go in with one arg() call, so a "%1" or "%2" inside a file name is not replaced
    // in turn.
    m_saved->setText(
        UiText(TextId::kNotesSavedFormat)
            .arg(QFileInfo(files.results).fileName(), QFileInfo(files.notes).fileName()));
    m_saved->setAccessibleName(m_saved->text());
    return true;
}

void CDlgNotes::OnSave() {
    const QStringList filters = UiText(TextId::kNotesSaveFilters).split(QStringLiteral(";;"));
    QString filter = filters.value(0);
    // The chooser names one file; the two written come from it, and replacing them is said
    // under the list, so its own question about one of them would mislead.
    const QString chosen = QFileDialog::getSaveFileName(
        this, UiText(TextId::kNotesSaveCaption), QString(), filters.join(QStringLiteral(";;")),
        &filter, QFileDialog::DontConfirmOverwrite | QFileDialog::DontUseNativeDialog);
    if (chosen.isEmpty()) return;
    // The chooser writes the picked filter back into `filter`; the second entry of the filter text
    // has to be the JSON one.
    SaveTo(chosen, filter == filters.value(1));
}

CDlgNotes* OpenNotesDialog(QWidget* parent, std::shared_ptr<SessionCollector> collector) {
    return OpenToolWindow(g_pNotesDlg, [&] { return new CDlgNotes(parent, std::move(collector)); });
}
