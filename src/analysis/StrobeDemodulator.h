#pragma once

#include <array>
#include <complex>
#include <cstdint>

#include "analysis/StrobeResult.h"

// The strobe's tracks, measured from the samples: each partial k is mixed down with a
// carrier at exactly k times the target and narrow-band filtered, and the phase of what
// remains, unwrapped, is how many beats the partial has gained on its target. Carrier phases
// come from a sample counter, so an in-tune tone stands still however long it sounds. Made
// for one sample rate; allocates nothing. One stream on one thread at a time.
class StrobeDemodulator {
public:
    explicit StrobeDemodulator(int sampleRate);

    // Forgets the target: the next Tune starts the tracks afresh.
    void Reset();
    // Partials 1..count (1..kMaxPartials) of `targetHz` for `note`: a different note,
    // target or count starts every track over at phase 0.
    void Tune(int note, double targetHz, int count);
    // The stream's next samples (raw 16-bit values in doubles). Without a target they are
    // ignored.
    void Process(const double* samples, int count);

    const StrobeResult& Result() const { return m_result; }
    int SampleRate() const { return m_rate; }

private:
    struct Channel {
        std::array<std::complex<double>, 3> stages{};
        double wrapped = 0.0;  // the filtered phase last seen, in cycles, -0.5..0.5
        bool started = false;
    };

    void ProcessChunk(const double* samples, int count);

    int m_rate;
    double m_coefficient = 0.0;  // each filter stage's step
    uint64_t m_counter = 0;      // samples since the tracks were tuned
    double m_power = 0.0;        // the signal's mean square, as smooth as the tracks
    std::array<Channel, kMaxPartials> m_channels{};
    StrobeResult m_result;
};
