#pragma once

#include <vector>

#include "music/VibratoFit.h"

// Fits the sinusoid to cents sampled at `times` (seconds, rising). Holds no state.
class VibratoEstimator {
public:
    struct Params {
        double minHz = 3.0;
        double maxHz = 9.0;
        // A vibrato explains most of the variance and shows at least two whole cycles.
        double minExplained = 0.6;
        double minCycles = 2.0;
        // Below this extent a "vibrato" is the detector's own jitter.
        double minCents = 1.5;
    };
    VibratoEstimator() = default;
    explicit VibratoEstimator(const Params& params) : m_params(params) {}

    VibratoFit Fit(const std::vector<double>& times, const std::vector<double>& cents) const;

private:
    Params m_params;
};
