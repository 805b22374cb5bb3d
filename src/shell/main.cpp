/*
 * Turns the command line into one mode and carries it out. The text modes print and return from
 * here, while the others hand over to a Run function whose return value becomes the exit status.
 * Arguments that do not parse end with status 2, with the error and the usage text on stderr.
 */
#include <QCoreApplication>

#include <iostream>
#include <string>
#include <vector>

#include "cli/AnalyzeCommand.h"
#include "cli/CommandLine.h"
#include "cli/LiveCommands.h"
#include "music/TemperamentArgument.h"
#include "shell/Application.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ParseResult parsed = ParseCommandLine(args);
    if (!parsed.ok) {
        std::cerr << "tuner-melvane: " << parsed.error << "\n\n" << UsageText();
        return 2;
    }
    const CommandLine& command = parsed.command;
    switch (command.mode) {
        case CommandLine::Mode::Help:
            std::cout << UsageText();
            return 0;
        case CommandLine::Mode::Version:
            std::cout << "tuner-melvane " << MELVANE_VERSION << '\n';
            return 0;
        case CommandLine::Mode::ListTemperaments:
            std::cout << TemperamentListText();
            return 0;
        case CommandLine::Mode::Analyze:
            return RunAnalyze(command, std::cout, std::cerr);
        case CommandLine::Mode::Listen:
        case CommandLine::Mode::Tone:
        case CommandLine::Mode::Play: {
            // The three live commands share this one application object, which exists before any
            // of them starts and outlives the call. The modes handled above return without
            // creating one.
            QCoreApplication app(argc, argv);
            if (command.mode == CommandLine::Mode::Listen) return RunListen(command, std::cout);
            if (command.mode == CommandLine::Mode::Tone) return RunTone(command);
            return RunPlay(command, std::cout);
        }
        case CommandLine::Mode::Window:
            break;
    }
    return RunTunerWindow(argc, argv);
}
