/*
 * Names a frequency by the first rule that applies: the locked note, then the tuning's own nearest
 * note, then the table.
 */
#include "music/NameFrequency.h"

#include "music/TuningHolder.h"

double ReferenceFrequency(int note, const NoteTable& table, const Tuning& tuning) {
    return IsEqualTemperament(tuning) ? table.Frequency(note) : tuning.TargetFrequency(note);
}

TunedNote NameFrequency(double hz, const NoteTable& table, const Tuning& tuning, int lockedNote) {
    if (lockedNote != -1)
        return {lockedNote, Cents(hz, ReferenceFrequency(lockedNote, table, tuning))};
    if (!IsEqualTemperament(tuning)) return tuning.Nearest(hz);
    // Rounding by the table's own A4 keeps the note and its reference in one build.
    const int note = NearestNote(hz, table.freqA4);
    return {note, Cents(hz, table.Frequency(note))};
}
