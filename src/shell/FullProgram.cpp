// The full program: the window and the live console modes. The light program on the path
// becomes this one for them and for a picture of a file (--plot); run directly, it does
// everything that one does too.
#include <QCoreApplication>

#include <iostream>

#include "cli/ConsoleEntry.h"
#include "cli/LiveCommands.h"
#include "cli/PlotCommand.h"
#include "shell/Application.h"

int main(int argc, char** argv) {
    return RunConsoleEntry(argc, argv, MELVANE_VERSION, [&](const CommandLine& command) {
        switch (command.mode) {
            case CommandLine::Mode::Listen:
            case CommandLine::Mode::Tone:
            case CommandLine::Mode::Play: {
                QCoreApplication app(argc, argv);
                if (command.mode == CommandLine::Mode::Listen) return RunListen(command, std::cout);
                if (command.mode == CommandLine::Mode::Tone) return RunTone(command);
                return RunPlay(command, std::cout);
            }
            case CommandLine::Mode::ListInputs:
                return RunListInputs(std::cout);
            case CommandLine::Mode::Analyze:
                return RunAnalyzeWithPlot(command, argv[0], std::cout, std::cerr);
            default:
                return RunTunerWindow(argc, argv);
        }
    });
}
