#pragma once

#include <ostream>
#include <string>

#include "cli/PitchTrace.h"

// Writes the picture of a trace to `path`, SVG or PNG by the name's ending, whole or not at
// all: into a file beside it that takes its name only once complete, so a failure (a full
// disk, a folder that is not writable) leaves whatever was there before. A failure is said
// on `err` with the file's name and its reason. Needs a QGuiApplication (fonts), not a
// display.
bool WritePlotFile(const PitchTrace& trace, const std::string& path, std::ostream& err);

// Whether a picture could be written there at all, said on `err` as above when not; to know
// before a long analysis whose picture would be lost. Leaves nothing behind.
bool CanWritePlotFile(const std::string& path, std::ostream& err);
