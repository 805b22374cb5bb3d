#pragma once

#include "dialogs/CToolDialog.h"

class CGraphView;
class CTunerHub;

// The recording-level window with the "3D" switch. Being written; see OpenMicVolumeDialog.
class CDlgMicVolume : public CToolDialog {
public:
    CDlgMicVolume(CGraphView* view, CTunerHub* hub);
};

// The one open recording-level window, null while none is open.
extern CDlgMicVolume* g_pMicVolumeDlg;

// Creates the window owned by view on first use; in every case shows it. Returns it.
CDlgMicVolume* OpenMicVolumeDialog(CGraphView* view, CTunerHub* hub);
