#pragma once

#include <ostream>

#include "cli/CommandLine.h"

// --analyze with --plot: the rows as --analyze prints them, then the picture. Painting text
// needs Qt's font database and so an application object, made here on the offscreen
// platform whatever the caller's environment names, so that it needs no display. The
// picture's place is tried first, before a long analysis whose picture would be lost.
// Returns the exit status of --analyze; 1 as well when the picture could not be written.
int RunAnalyzeWithPlot(const CommandLine& command, const char* programName, std::ostream& out,
                       std::ostream& err);
