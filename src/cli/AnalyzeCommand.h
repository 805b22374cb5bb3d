#pragma once

#include <ostream>

#include "cli/CommandLine.h"

// Decodes each file as the player does, converts it to the mono 44100 Hz feed, and runs every
// complete 8192-sample block through the live analysis pass in order, printing one result
// per block (with --hop, one for the newest 8192 samples every hop), or with --summary one
// row per file. A file that cannot be read is reported on `err` and the others go on. Returns the
// exit status: 0 all analysed, 1 any file could not be read or was refused.
int RunAnalyze(const CommandLine& command, std::ostream& out, std::ostream& err);
