#pragma once

#include "dialogs/CToolDialog.h"

// The metronome window. Being written; see OpenTempoDialog.
class CTempeoDlg : public CToolDialog {
public:
    explicit CTempeoDlg(QWidget* mainWindow);
};

// The one open metronome window, null while none is open.
extern CTempeoDlg* g_pTempeoDlg;

// Creates the window owned by the main window on first use (the engine starts from
// g_metronome's tempo and meter); in every case shows it. Returns it.
CTempeoDlg* OpenTempoDialog(QWidget* mainWindow);
