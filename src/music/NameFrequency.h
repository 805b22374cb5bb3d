#pragma once

#include "music/NoteTable.h"
#include "music/Tuning.h"

// The one way a sounding frequency gets its note and cents, so the blocks, the summaries and
// every detector agree. A locked note (0..87) is the note named, its cents counted from its
// reference; -1 names the nearest note. In equal temperament the table alone names the
// note, so its results stay bit for bit what they always were; another tuning names the
// nearest of its own notes and counts from its targets. The note is not limited to 0..87:
// the caller decides what lies beyond A0 and C8.
TunedNote NameFrequency(double hz, const NoteTable& table, const Tuning& tuning,
                        int lockedNote = -1);

// The frequency a note's cents are counted from: the table's in equal temperament, the
// tuning's target otherwise.
double ReferenceFrequency(int note, const NoteTable& table, const Tuning& tuning);
