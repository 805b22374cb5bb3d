#pragma once

#include "dialogs/CToolDialog.h"

// The file player window. Being written; see OpenPlayerDialog.
class CDlgPlayer : public CToolDialog {
public:
    explicit CDlgPlayer(QWidget* parent);
};

// The one open player window, null while none is open.
extern CDlgPlayer* g_pPlayerDlg;

// Creates the window (and its playback thread) owned by parent on first use; in every case
// shows it. Returns it.
CDlgPlayer* OpenPlayerDialog(QWidget* parent);
