#pragma once

#include "analysis/PitchAnalyser.h"
#include "music/NoteSegmenter.h"

// How the results of each detector are cut into held notes, for a file and live alike.
NoteSegmenter::Params HeldNoteParams(Detector detector);
