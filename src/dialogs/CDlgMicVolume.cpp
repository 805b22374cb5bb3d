#include "dialogs/CDlgMicVolume.h"

#include "dialogs/ToolWindowOpener.h"
#include "displays/CGraphView.h"

CDlgMicVolume* g_pMicVolumeDlg = nullptr;

CDlgMicVolume::CDlgMicVolume(CGraphView* view, CTunerHub*) : CToolDialog(view) {}

CDlgMicVolume* OpenMicVolumeDialog(CGraphView* view, CTunerHub* hub) {
    return OpenToolWindow(g_pMicVolumeDlg, [&] { return new CDlgMicVolume(view, hub); });
}
