#pragma once

#include <functional>
#include <ostream>

#include "cli/CommandLine.h"
#include "cli/PitchTrace.h"

// Draws the picture --plot asks for; returns false, having said why on `err`, when it could
// not be written.
using PlotWriter = std::function<bool(const PitchTrace& trace, std::ostream& err)>;

// Decodes each file as the player does, converts it to the mono 44100 Hz feed, and runs every
// complete 8192-sample block through the live analysis pass in order, printing one result
// per block (with --hop, one for the newest 8192 samples every hop), or with --summary one
// row per file. A file that cannot be read is reported on `err` and the others go on. Returns the
// exit status: 0 all analysed, 1 any file could not be read or was refused, or the picture
// not written. With --plot the one file's pitch trace and held notes go to `plot` once its
// rows are written: taken from the rows' own analysis when it is the one the picture needs,
// from a pass of its own otherwise.
int RunAnalyze(const CommandLine& command, std::ostream& out, std::ostream& err,
               const PlotWriter& plot = {});
