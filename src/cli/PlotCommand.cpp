#include "cli/PlotCommand.h"

#include <QGuiApplication>

#include "cli/AnalyzeCommand.h"
#include "cli/PlotFile.h"

int RunAnalyzeWithPlot(const CommandLine& command, const char* programName, std::ostream& out,
                       std::ostream& err) {
    // "-platform" wins over QT_QPA_PLATFORM: a caller's xcb without an X server would abort.
    char platformOption[] = "-platform";
    char offscreen[] = "offscreen";
    char* argv[] = {const_cast<char*>(programName), platformOption, offscreen, nullptr};
    int argc = 3;
    QGuiApplication app(argc, argv);
    if (!CanWritePlotFile(command.plot, err)) return 1;
    return RunAnalyze(command, out, err, [&](const PitchTrace& trace, std::ostream& e) {
        return WritePlotFile(trace, command.plot, e);
    });
}
