#pragma once

#include <vector>

#include "music/HeldNote.h"

// The held notes of a session gathered by note name: how often each was played, the mean
// and standard deviation of their centres, and the mean vibrato of those that had one.
struct NoteTally {
    int noteIndex = 0;
    int count = 0;
    double meanCents = 0.0;
    double spreadCents = 0.0;  // population standard deviation: one note gives 0
    int vibratoCount = 0;      // the notes with a vibrato; the two below are 0 without one
    double vibratoHz = 0.0;
    double vibratoCents = 0.0;
};

enum class TallyOrder {
    WorstFirst,  // the largest mean deviation either way first; ties low note first
    NoteOrder,   // low to high
};

std::vector<NoteTally> TallyNotes(const std::vector<HeldNote>& notes, TallyOrder order);
