#pragma once

#include "dialogs/CToolDialog.h"

class CMeter;
class CTunerHub;
class QLabel;
class QPushButton;

// The violin tuning dialog: four buttons sound the open strings in Pythagorean tuning (pure
// fifths from A4), a meter of its own measures against the same targets, a text names the
// detected note and Stop silences the tone. It exists at most once (g_pViolinDlg), opened
// through OpenViolinDialog; closing it destroys it.
//
// Controls are children named by their ids: "1034".."1037" the strings G3, D4, A4, E5,
// "1047" the meter, "1038" the note name, "1008" Stop. Enter and Escape do nothing here.
class CDlgViolin : public CToolDialog {
public:
    // Control ids (object names).
    static constexpr char kStringG3Id[] = "1034";
    static constexpr char kStringD4Id[] = "1035";
    static constexpr char kStringA4Id[] = "1036";
    static constexpr char kStringE5Id[] = "1037";
    static constexpr char kMeterId[] = "1047";
    static constexpr char kNoteId[] = "1038";
    static constexpr char kStopId[] = "1008";

    // Placed on the main window's top-left corner with the size stored in "DlgViolin". It
    // shows every result the hub publishes while it is open.
    CDlgViolin(QWidget* mainWindow, CTunerHub& hub);
    ~CDlgViolin() override;

    CMeter* Meter() const { return m_meter; }
    QLabel* NoteText() const { return m_stNote; }

    // After a capture notification: the detected note's name, and a repaint of the meter
    // from the published result.
    void ShowAnalysis(const QString& noteName);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void PlayString(int note);
    // Stores the size, silences the tone, clears the Pythagorean flag and the global
    // reference; the first call does it, later calls nothing.
    void Finish();

    CTunerHub& m_hub;
    int m_resultListener = 0;
    CMeter* m_meter;
    QLabel* m_stNote;
    bool m_bFinished = false;
};

// The one open violin tuning dialog, null while none is open.
extern CDlgViolin* g_pViolinDlg;

// Creates the dialog owned by mainWindow on first use; in every case shows it. Returns it.
CDlgViolin* OpenViolinDialog(QWidget* mainWindow, CTunerHub& hub);
