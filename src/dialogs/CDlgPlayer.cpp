#include "dialogs/CDlgPlayer.h"

#include "dialogs/ToolWindowOpener.h"

CDlgPlayer* g_pPlayerDlg = nullptr;

CDlgPlayer::CDlgPlayer(QWidget* parent) : CToolDialog(parent) {}

CDlgPlayer* OpenPlayerDialog(QWidget* parent) {
    return OpenToolWindow(g_pPlayerDlg, [&] { return new CDlgPlayer(parent); });
}
