#pragma once

#include <array>
#include <memory>

inline constexpr int kMaxPartials = 8;

// What one block says about the partials of its note.
struct PartialsResult {
    // Hz of partial k at [k - 1]; 0 where it does not sound.
    std::array<double, kMaxPartials> frequency{};
    // The deviation of partial k from k times `fundamental`, in cents; meaningful only where
    // the partial sounds.
    std::array<double, kMaxPartials> cents{};
    // What the cents are taken from: partial 1's own frequency where it sounds (so its
    // cents are 0), or the fundamental the measurement was given where it does not.
    double fundamental = 0.0;
    int heard = 0;  // how many of partials 1..8 sound
    // B of f_k = k f1' sqrt(1 + B k^2), fitted over every partial heard, as measured (a
    // harmonic tone can give a value a hair below 0); only with at least three partials.
    bool hasInharmonicity = false;
    double inharmonicity = 0.0;

    bool Sounds(int partial) const { return frequency[partial - 1] > 0.0; }
};

// Measures partials 1..8 of a block whose fundamental is known (a detector's result), each to
// hundredths of a cent, and the string's inharmonicity from them. It allocates everything
// at construction and nothing per call; one object serves one stream on one thread at a time.
class PartialMeasurement {
public:
    PartialMeasurement();
    ~PartialMeasurement();
    PartialMeasurement(const PartialMeasurement&) = delete;
    PartialMeasurement& operator=(const PartialMeasurement&) = delete;

    // The rate the stream had before it reached 44100 Hz: nothing above half of it is a
    // partial, as only the conversion's images lie there. 0: the whole band.
    void SetSourceRate(double hz);

    // One block of kBlockSamples samples at 44100 Hz, raw 16-bit values in doubles, and the
    // fundamental found in it. Valid until the next call.
    const PartialsResult& Measure(const double* block, double fundamentalHz);

private:
    struct Work;
    std::unique_ptr<Work> m_work;
};
