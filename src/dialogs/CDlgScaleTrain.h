#pragma once

#include "dialogs/CToolDialog.h"

class CTunerHub;

// The violin scale training window. Being written; see OpenScaleTrainDialog.
class CDlgScaleTrain : public CToolDialog {
public:
    CDlgScaleTrain(QWidget* parent, CTunerHub* hub);
};

// The one open scale training window, null while none is open.
extern CDlgScaleTrain* g_pScaleTrainDlg;

// Creates the window owned by parent on first use; in every case shows it. Returns it.
CDlgScaleTrain* OpenScaleTrainDialog(QWidget* parent, CTunerHub* hub);
