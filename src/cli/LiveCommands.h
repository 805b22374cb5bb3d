#pragma once

#include <ostream>

#include "cli/CommandLine.h"

// Console front ends over the live engines. Each needs a QCoreApplication and runs its
// event loop until the time is up, the file has played, or SIGINT, SIGTERM or SIGHUP arrives.
// They return the exit status.
int RunListen(const CommandLine& command, std::ostream& out);
int RunTone(const CommandLine& command);
int RunPlay(const CommandLine& command, std::ostream& out);
// Prints the sound server's inputs, the default first: "NAME<tab>DESCRIPTION" a line. Without
// a server it says so as the other live modes do and returns 1.
int RunListInputs(std::ostream& out);
