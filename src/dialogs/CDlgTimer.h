#pragma once

#include "dialogs/CToolDialog.h"

// The count-down timer window. Being written; see OpenTimerDialog.
class CDlgTimer : public CToolDialog {
public:
    explicit CDlgTimer(QWidget* parent);
};

// The one open timer window, null while none is open.
extern CDlgTimer* g_pTimerDlg;

// Creates the window owned by parent on first use; in every case shows it. Returns it.
CDlgTimer* OpenTimerDialog(QWidget* parent);
