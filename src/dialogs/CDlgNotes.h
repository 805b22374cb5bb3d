#pragma once

#include <QTimer>

#include <memory>

#include "dialogs/CToolDialog.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class SessionCollector;

// The notes of the session: every note held since the window opened (or since Clear), one
// row per note name with how many times it was played, the mean and the spread (standard
// deviation) of their centres in cents, and their vibrato's mean rate and extent where they
// had one; the worst tuned first or in note order. The list follows the playing four times
// a second. "Save…" writes the session's results and notes (SessionFiles) where the file
// chooser says; a failure is said in a message box, a success under the list.
// It exists at most once (g_pNotesDlg), opened through OpenNotesDialog; closing it destroys
// it, not the session.
//
// Controls are children named by their ids: "notes" the table, "order" the order list with
// its label "orderLabel", "clear", "save", "saved" the line under the list.
class CDlgNotes : public CToolDialog {
public:
    static constexpr char kTableId[] = "notes";
    static constexpr char kOrderId[] = "order";
    static constexpr char kOrderLabelId[] = "orderLabel";
    static constexpr char kClearId[] = "clear";
    static constexpr char kSaveId[] = "save";
    static constexpr char kSavedId[] = "saved";

    enum Column { kNote, kCount, kMean, kSpread, kVibratoHz, kVibratoCents, kColumns };

    CDlgNotes(QWidget* parent, std::shared_ptr<SessionCollector> collector);
    ~CDlgNotes() override;

    // Fills the list from the session as it is now.
    void Refresh();
    void OnClear();
    // Saves beside `chosen` as SessionFiles names the files; false (said) on failure.
    bool SaveTo(const QString& chosen, bool jsonChosen);

private:
    void OnSave();

    std::shared_ptr<SessionCollector> m_collector;
    QTableWidget* m_table;
    QLabel* m_orderLabel;
    QComboBox* m_order;
    QPushButton* m_clear;
    QPushButton* m_save;
    QLabel* m_saved;
    QTimer m_refresh;
    bool m_changed = true;
    int m_listener = 0;
};

// The one open Notes window, null while none is open.
extern CDlgNotes* g_pNotesDlg;

CDlgNotes* OpenNotesDialog(QWidget* parent, std::shared_ptr<SessionCollector> collector);
