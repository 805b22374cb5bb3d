#include "dialogs/CTempeoDlg.h"

#include "dialogs/ToolWindowOpener.h"

CTempeoDlg* g_pTempeoDlg = nullptr;

CTempeoDlg::CTempeoDlg(QWidget* mainWindow) : CToolDialog(mainWindow) {}

CTempeoDlg* OpenTempoDialog(QWidget* mainWindow) {
    return OpenToolWindow(g_pTempeoDlg, [&] { return new CTempeoDlg(mainWindow); });
}
