/*
 * Keeps the current tuning behind a lock and hands it out as an immutable shared object. Each
 * setter stores its part of the settings and builds a whole new Tuning, so a snapshot already
 * taken stays consistent while it is in use.
 */
#include "music/TuningHolder.h"

#include <utility>

#include "music/CDoreme.h"
#include "music/NoteTable.h"

TuningHolder g_tuning;

TuningHolder::TuningHolder() : m_current(std::make_shared<const Tuning>()) {}

std::shared_ptr<const Tuning> TuningHolder::Snapshot() const {
    std::lock_guard lock(m_lock);
    return m_current;
}

Temperament TuningHolder::CurrentTemperament() const {
    std::lock_guard lock(m_lock);
    return m_temperament;
}

int TuningHolder::CurrentRoot() const {
    std::lock_guard lock(m_lock);
    return m_root;
}

void TuningHolder::SetTemperament(const Temperament& temperament, int root) {
    std::lock_guard lock(m_lock);
    m_temperament = temperament;
    m_root = root;
    Rebuild();
}

void TuningHolder::SetFreqA4(double freqA4) {
    std::lock_guard lock(m_lock);
    m_freqA4 = freqA4;
    Rebuild();
}

// Takes no lock: both setters call it while holding m_lock.
void TuningHolder::Rebuild() {
    m_current = std::make_shared<const Tuning>(m_freqA4, m_temperament, m_root);
}

bool IsEqualTemperament(const Tuning& tuning) {
    for (double offset : tuning.Offsets()) {
        // An exact test works because equal temperament's degrees are 100.0 * k and Offsets
        // subtracts the same products, leaving true zeros for any root.
        if (offset != 0.0) return false;
    }
    return true;
}

double TunedNoteFrequency(int note) {
    // G3, D4 and E5, the open strings other than A4 (48).
    const bool violinString = note == 34 || note == 41 || note == 55;
    if (g_doreme.m_bPythagorean && violinString) return NoteFrequency(note);
    const auto tuning = g_tuning.Snapshot();
    if (IsEqualTemperament(*tuning)) return NoteFrequency(note);
    return tuning->TargetFrequency(note);
}
