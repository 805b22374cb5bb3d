#pragma once

#include <array>
#include <cstddef>
#include <limits>

#include "analysis/PartialMeasurement.h"

// One published analysis result. Without a note (the precise detector heard none) the
// frequency, note and cents fields are written empty, or null in JSON.
struct AnalysisRow {
    long block;
    double timeSeconds;
    double frequency;
    int noteIndex;
    double cents;
    bool hasNote = true;
    // Results every hop: the time of the newest sample the result used, when a live tuner
    // could have shown it (`timeSeconds` is the oldest).
    double endSeconds = 0.0;
    // With --partials, what the row's block says of partials 1..8 of its note: partial k's
    // deviation in cents from k times the fundamental at [k - 1], and the inharmonicity B.
    // NaN where a partial does not sound, and B with fewer than three partials.
    static constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    std::array<double, 8> partialCents = {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone};
    double inharmonicity = kNone;

    void SetPartials(const PartialsResult& p) {
        for (int k = 1; k <= kMaxPartials; ++k) {
            if (p.Sounds(k)) partialCents[size_t(k - 1)] = p.cents[size_t(k - 1)];
        }
        if (p.hasInharmonicity) inharmonicity = p.inharmonicity;
    }
};
