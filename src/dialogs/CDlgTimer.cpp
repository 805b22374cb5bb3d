#include "dialogs/CDlgTimer.h"

#include "dialogs/ToolWindowOpener.h"

CDlgTimer* g_pTimerDlg = nullptr;

CDlgTimer::CDlgTimer(QWidget* parent) : CToolDialog(parent) {}

CDlgTimer* OpenTimerDialog(QWidget* parent) {
    return OpenToolWindow(g_pTimerDlg, [&] { return new CDlgTimer(parent); });
}
