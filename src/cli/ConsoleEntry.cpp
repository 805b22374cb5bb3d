/*
 * Turns the arguments into one CommandLine, answers the text-only modes itself and hands the rest
 * to the caller's function, whose result becomes the exit status.
 */
#include "cli/ConsoleEntry.h"

#include <iostream>
#include <string>
#include <vector>

#include "cli/AnalyzeCommand.h"
#include "music/TemperamentArgument.h"

int RunConsoleEntry(int argc, char** argv, const char* version,
                    const std::function<int(const CommandLine&)>& other) {
    // Leaves out the program's name in argv[0]: an argc of 3 gives two strings.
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
            std::cout << "tuner-melvane " << version << '\n';
            return 0;
        case CommandLine::Mode::ListTemperaments:
            std::cout << TemperamentListText();
            return 0;
        case CommandLine::Mode::Analyze:
            // Drawing a picture needs Qt's painting and fonts, which the other side has.
            if (!command.plot.empty()) break;
            return RunAnalyze(command, std::cout, std::cerr);
        // Listed without a default, so a compiler that warns of unhandled enum values can point
        // out a mode added later.
        case CommandLine::Mode::Listen:
        case CommandLine::Mode::Tone:
        case CommandLine::Mode::Play:
        case CommandLine::Mode::ListInputs:
        case CommandLine::Mode::Window:
            break;
    }
    // `command` refers into the local `parsed`, so `other` must not keep the reference after it
    // returns.
    return other(command);
}
