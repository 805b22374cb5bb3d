#pragma once

#include <functional>

#include "cli/CommandLine.h"

// The start of both programs: parses the arguments and runs what needs neither a display nor
// a sound server (the usage, the version, the temperament list, file analysis without
// --plot). Any other mode, and --analyze with --plot, goes to `other`. Returns the exit status; 2
// for arguments that do not parse.
int RunConsoleEntry(int argc, char** argv, const char* version,
                    const std::function<int(const CommandLine&)>& other);
