#include "dialogs/CDlgScaleTrain.h"

#include "dialogs/ToolWindowOpener.h"

CDlgScaleTrain* g_pScaleTrainDlg = nullptr;

CDlgScaleTrain::CDlgScaleTrain(QWidget* parent, CTunerHub*) : CToolDialog(parent) {}

CDlgScaleTrain* OpenScaleTrainDialog(QWidget* parent, CTunerHub* hub) {
    return OpenToolWindow(g_pScaleTrainDlg, [&] { return new CDlgScaleTrain(parent, hub); });
}
