#pragma once

#include <string>
#include <vector>

#include "cli/CommandLine.h"

// One option of the command line: how it is written, what it takes, which modes it goes
// with, how its value is read and what the usage says of it. The parser, the checks of which
// option goes with which mode and --help all read the one table, so a new option is one entry.
struct CommandLineOption {
    using Mode = CommandLine::Mode;
    // Stores the value (empty for a switch) in `command`; returns what was wrong, or nothing.
    using Parser = std::string (*)(const CommandLineOption& self, const std::string& value,
                                   CommandLine& command);

    const char* name;             // "--a4"
    const char* alias = nullptr;  // another spelling ("-h")
    const char* value = nullptr;  // what follows it, as the usage names it ("HZ"); none: a switch
    Mode selects = Mode::Window;  // the mode a mode option starts; Window: not a mode option
    // The modes the option goes with, in the order a refusal names them; none for a mode
    // option.
    std::vector<Mode> modes = {};
    std::string needs = {};  // what its value must be: "--a4 needs " + needs
    Parser parse = nullptr;
    std::string help = {};  // its paragraph in the usage, wrapped when printed
};

const std::vector<CommandLineOption>& CommandLineOptions();

// What an option says when its value is missing or cannot be read.
std::string NeedsMessage(const CommandLineOption& option);
