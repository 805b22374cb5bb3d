#pragma once

#include <memory>
#include <mutex>

#include "music/Temperament.h"
#include "music/Tuning.h"

// Holds the current tuning as g_noteTable holds the table: a change builds a new Tuning and
// swaps it in whole, so an analysis pass that took a snapshot reads one consistent tuning.
// One writer (the user-interface thread, or the console before it starts a mode).
class TuningHolder {
public:
    TuningHolder();  // equal temperament, root C, A4 = 440.0

    std::shared_ptr<const Tuning> Snapshot() const;
    // The temperament last set (its name labels the meter) and its root key.
    Temperament CurrentTemperament() const;
    int CurrentRoot() const;
    // Another temperament or root; A4 stays.
    void SetTemperament(const Temperament& temperament, int root);
    // Another A4; the temperament and root stay. BuildNoteTable calls this, so the table and
    // the tuning always share their A4.
    void SetFreqA4(double freqA4);

private:
    void Rebuild();  // with m_lock held

    mutable std::mutex m_lock;
    Temperament m_temperament;
    int m_root = 0;
    double m_freqA4 = 440.0;
    std::shared_ptr<const Tuning> m_current;
};

extern TuningHolder g_tuning;

// True when every pitch class sits on its equal-tempered place: the analysis then keeps its
// table-based results bit for bit.
bool IsEqualTemperament(const Tuning& tuning);

// The reference tone's frequency for a note: the violin strings' Pythagorean override when
// it is on, otherwise the current tuning's target (the note table's own value in equal
// temperament, so the default tone stays identical).
double TunedNoteFrequency(int note);
