#pragma once

#include <array>

#include "music/Temperament.h"

// The pitch of the nearest note of a tuning and how far a frequency is from it.
struct TunedNote {
    int note;      // note index (A4 = 48); not limited to the table's 0..87
    double cents;  // from that note's target; positive is sharp
};

// A temperament laid on a root key with a reference A4: the target frequency of every note
// and the nearest note of a sounding frequency. Holds no allocated memory, so the analysis
// can keep one by value and replace it whole.
class Tuning {
public:
    Tuning();  // equal temperament, root C, A4 = 440 Hz
    Tuning(double freqA4, const Temperament& temperament, int root);

    double FreqA4() const { return m_freqA4; }
    int Root() const { return m_root; }
    // Cents from equal temperament of each pitch class (C = 0); A's is 0.
    const std::array<double, kPitchClasses>& Offsets() const { return m_offsets; }

    // The target of any note index (the tuning repeats every octave beyond 0..87); note 48
    // is A4 itself.
    double TargetFrequency(int note) const;
    // The target's distance from A4 in cents.
    double TargetCents(int note) const;
    // The note whose target is nearest to `hz` in cents (ties go to the lower note), and the
    // cents from it. A zero, negative or absurd frequency gives a note far outside the table
    // rather than overflowing.
    TunedNote Nearest(double hz) const;

private:
    double m_freqA4;
    int m_root;
    std::array<double, kPitchClasses> m_offsets;
};
