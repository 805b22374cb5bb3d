#include <iostream>
#include <string>
#include <vector>

#include "cli/AnalyzeCommand.h"
#include "cli/CommandLine.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ParseResult parsed = ParseCommandLine(args);
    if (!parsed.ok) {
        std::cerr << "tuner-melvane: " << parsed.error << "\n\n" << UsageText();
        return 2;
    }
    switch (parsed.command.mode) {
        case CommandLine::Mode::Help:
            std::cout << UsageText();
            return 0;
        case CommandLine::Mode::Version:
            std::cout << "tuner-melvane " << MELVANE_VERSION << '\n';
            return 0;
        case CommandLine::Mode::Analyze:
            return RunAnalyze(parsed.command, std::cout, std::cerr);
        case CommandLine::Mode::Window:
            break;
    }
    std::cerr << "tuner-melvane: this build has no tuner window yet; analyse a file with\n"
                 "  tuner-melvane --analyze FILE\n\n"
              << UsageText();
    return 2;
}
