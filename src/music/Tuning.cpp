#include "music/Tuning.h"

#include <cmath>

#include "music/NoteTable.h"

namespace {

// As far as any frequency reads: keeps the note index well inside an int.
constexpr double kCentsLimit = 1e7;

}  // namespace

Tuning::Tuning() : Tuning(440.0, Temperament(), 0) {}

Tuning::Tuning(double freqA4, const Temperament& temperament, int root)
    : m_freqA4(freqA4),
      m_root(((root % kPitchClasses) + kPitchClasses) % kPitchClasses),
      m_offsets(temperament.Offsets(m_root)) {}

double Tuning::TargetCents(int note) const {
    return 100.0 * (note - kNoteA4) + m_offsets[PitchClassOfNote(note)];
}

double Tuning::TargetFrequency(int note) const {
    return m_freqA4 * std::exp2(TargetCents(note) / 1200.0);
}

TunedNote Tuning::Nearest(double hz) const {
    double c = 1200.0 * std::log2(hz / m_freqA4);
    if (!(c > -kCentsLimit)) c = -kCentsLimit;
    if (c > kCentsLimit) c = kCentsLimit;
    // For each pitch class the nearest of its octaves, then the nearest of those twelve:
    // right for any offsets, even ones that cross a neighbour's equal-tempered place.
    TunedNote best{0, 0.0};
    double bestDistance = INFINITY;
    for (int k = 0; k < kPitchClasses; ++k) {
        const int first = kNoteA4 - kPitchClassA + k;  // this pitch class in A4's octave (C4..B4)
        const double firstCents = TargetCents(first);
        const int octaves = static_cast<int>(std::lround((c - firstCents) / 1200.0));
        const int note = first + 12 * octaves;
        const double d = c - TargetCents(note);
        const double distance = std::fabs(d);
        if (distance < bestDistance || (distance == bestDistance && note < best.note)) {
            best = {note, d};
            bestDistance = distance;
        }
    }
    return best;
}
