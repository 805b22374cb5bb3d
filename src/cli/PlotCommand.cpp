#include "cli/PlotCommand.h"

#include <QGuiApplication>
#include <QtGlobal>

#include "cli/AnalyzeCommand.h"
#include "cli/PlotFile.h"

namespace {

QtMessageHandler g_startHandler = nullptr;

// While the platform starts, only what stops it is said: its warnings are of the desktop
// session (no runtime folder under cron or in a container), which a picture does not need,
// and on standard error they would read as a fault of the run.
void StartMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if ((type == QtCriticalMsg || type == QtFatalMsg) && g_startHandler)
        g_startHandler(type, context, message);
}

}  // namespace

int RunAnalyzeWithPlot(const CommandLine& command, const char* programName, std::ostream& out,
                       std::ostream& err) {
    // "-platform" wins over QT_QPA_PLATFORM: a caller's xcb without an X server would abort.
    char platformOption[] = "-platform";
    char offscreen[] = "offscreen";
    char* argv[] = {const_cast<char*>(programName), platformOption, offscreen, nullptr};
    int argc = 3;
    g_startHandler = qInstallMessageHandler(StartMessage);
    QGuiApplication app(argc, argv);
    qInstallMessageHandler(g_startHandler);
    if (!CanWritePlotFile(command.plot, err)) return 1;
    return RunAnalyze(command, out, err, [&](const PitchTrace& trace, std::ostream& e) {
        return WritePlotFile(trace, command.plot, e);
    });
}
