#pragma once

#include <QPointer>

#include "dialogs/CToolDialog.h"

class CGraphView;
class CTunerHub;
class QComboBox;

// Keeps the analysis locked to one note (through the view's hub) while it is open: the list
// and the "<" and ">" buttons move the lock; closing the window ends it. The graph sets the
// lock and then opens this window through OpenNoteLockDialog; it exists at most once
// (g_pNoteLockDlg) and closing destroys it.
//
// Controls are children named by their ids: "1041" the 88 notes (list index = note index),
// "1034" "<", "1035" ">". Enter and Escape do nothing, so Escape never releases the lock.
class CDlgNoteLock : public CToolDialog {
public:
    // Control ids (object names).
    static constexpr char kNoteListId[] = "1041";
    static constexpr char kDownId[] = "1034";
    static constexpr char kUpId[] = "1035";

    // Owned by view (not null), and locks through its hub; the list shows the note under the
    // view's pointer (m_nHoverNameNote).
    explicit CDlgNoteLock(CGraphView* view);
    ~CDlgNoteLock() override;

    // The note the list shows, -1 if none.
    int Note() const { return m_nNote; }
    // Shows note in the list without touching the lock (the caller has set it already).
    void ShowNote(int note);

private:
    // The list names the written notes of the current transposition; the index stays the
    // concert note.
    void NameWrittenNotes();
    void OnNoteChanged(int index);
    void Step(int delta);
    // Ends the lock and clears the view's locked name; the first call does it.
    void Release();

    int m_nNote = -1;
    CTunerHub& m_hub;  // outlives the view, and so this window
    QPointer<CGraphView> m_pGraphView;
    QComboBox* m_comboNote;
    bool m_bReleased = false;
    int m_nShift = 0;
};

// The one open note lock dialog, null while none is open.
extern CDlgNoteLock* g_pNoteLockDlg;

// Creates the dialog owned by view on first use; in every case shows it. When it is open
// already, its list moves to the note now locked. Returns it.
CDlgNoteLock* OpenNoteLockDialog(CGraphView* view);
