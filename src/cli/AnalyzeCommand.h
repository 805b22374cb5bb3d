#pragma once

#include <ostream>

#include "cli/CommandLine.h"

// Decodes the file as the player does, converts it to the mono 44100 Hz feed, and runs every
// complete 8192-sample block through the live analysis pass in order, printing one result
// per block. Returns the exit status: 0 done, 1 the file could not be read or was refused.
int RunAnalyze(const CommandLine& command, std::ostream& out, std::ostream& err);
