#pragma once

#include <cstdint>

#include "analysis/AnalysisState.h"
#include "audio/MetronomeEngine.h"
#include "audio/ToneGenerator.h"
#include "music/CDoreme.h"
#include "music/Language.h"
#include "music/NoteTable.h"
#include "music/Temperament.h"
#include "music/TuningHolder.h"

namespace testsupport {

// Snapshots the program-wide settings a test may change (the music settings, the language,
// the tuning, the note table's A4, the heard note, the lock, the tone's note and the
// metronome) and puts them back when it goes, so no test leaves its choices to the next.
class GlobalsGuard {
public:
    GlobalsGuard()
        : m_harmonicsNote(g_doreme.m_nHarmonicsNote),
          m_harmonicsKind(g_doreme.m_nHarmonicsKind),
          m_pythagorean(g_doreme.m_bPythagorean),
          m_instrument(g_doreme.m_nInstrument),
          m_freqA4(g_doreme.m_dFreqA4),
          m_preciseDetection(g_doreme.m_bPreciseDetection),
          m_transposition(g_doreme.m_nTransposition),
          m_language(g_language),
          m_temperament(g_tuning.CurrentTemperament()),
          m_root(g_tuning.CurrentRoot()),
          m_noteIndex(g_noteIndex),
          m_centsDeviation(g_centsDeviation),
          m_noteHeard(g_noteHeard),
          m_lockedNote(g_lockedNote),
          m_toneNote(g_toneNote),
          m_tempo(g_metronome.tempo),
          m_meter(g_metronome.meter) {}

    ~GlobalsGuard() {
        g_doreme.m_nHarmonicsNote = m_harmonicsNote;
        g_doreme.m_nHarmonicsKind = m_harmonicsKind;
        g_doreme.m_bPythagorean = m_pythagorean;
        g_doreme.m_nInstrument = m_instrument;
        g_doreme.m_dFreqA4 = m_freqA4;
        g_doreme.m_bPreciseDetection = m_preciseDetection;
        g_doreme.m_nTransposition = m_transposition;
        g_language = m_language;
        g_tuning.SetTemperament(m_temperament, m_root);
        // The table and the tuning share their A4 again.
        BuildNoteTable(g_doreme);
        g_noteIndex = m_noteIndex;
        g_centsDeviation = m_centsDeviation;
        g_noteHeard = m_noteHeard;
        g_lockedNote = m_lockedNote;
        g_toneNote = m_toneNote;
        g_metronome.tempo = m_tempo;
        g_metronome.meter = m_meter;
    }

    GlobalsGuard(const GlobalsGuard&) = delete;
    GlobalsGuard& operator=(const GlobalsGuard&) = delete;

private:
    int m_harmonicsNote;
    int m_harmonicsKind;
    int m_pythagorean;
    int m_instrument;
    double m_freqA4;
    int m_preciseDetection;
    int m_transposition;
    int16_t m_language;
    Temperament m_temperament;
    int m_root;
    int m_noteIndex;
    double m_centsDeviation;
    int m_noteHeard;
    int m_lockedNote;
    int m_toneNote;
    int m_tempo;
    int m_meter;
};

}  // namespace testsupport
