#include "analysis/PartialMeasurement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "analysis/AnalysisState.h"
#include "analysis/PitchAnalyser.h"
#include "music/NoteTable.h"

namespace {

constexpr double kC2 = 65.40639, kC4 = 261.62557, kC6 = 1046.50226;

// Partial k of a stiff string whose first partial sounds at `first`.
double StretchedPartial(double first, double inharmonicity, int k) {
    return k * first / std::sqrt(1.0 + inharmonicity) * std::sqrt(1.0 + inharmonicity * k * k);
}

// A steady stiff-string tone rounded to 16 bits: the partials listed, each at 1/k of the
// first's level and a phase of its own.
std::vector<double> StretchedTone(double first, double inharmonicity,
                                  const std::vector<int>& partials, int samples) {
    std::vector<double> out(samples, 0.0);
    for (int n = 0; n < samples; ++n) {
        double v = 0.0;
        for (int k : partials) {
            const double hz = StretchedPartial(first, inharmonicity, k);
            v += std::sin(2.0 * std::numbers::pi * hz * n / kSampleRate + 0.7 * k) / k;
        }
        out[n] = std::round(9000.0 * v);
    }
    return out;
}

// The tone's last block measured on the fundamental the precise detector names in it, as the
// console does.
PartialsResult MeasureLastBlock(const std::vector<double>& tone, double sourceRate = 0.0) {
    PitchAnalyser analyser;
    PartialMeasurement measurement;
    if (sourceRate > 0.0) {
        analyser.SetSourceRate(sourceRate);
        measurement.SetSourceRate(sourceRate);
    }
    const auto table = MakeNoteTable(440.0);
    PitchResult result;
    for (size_t at = 0; at + kBlockSamples <= tone.size(); at += kBlockSamples)
        result = analyser.Analyse(tone.data() + at, *table, -1, Detector::Precise);
    EXPECT_TRUE(result.hasNote);
    return measurement.Measure(tone.data() + tone.size() - kBlockSamples, result.frequency);
}

struct StretchCase {
    const char* note;
    double first;
    double inharmonicity;
};

class StretchedToneTest : public ::testing::TestWithParam<StretchCase> {};

// Every partial to within 0.2 cent of where it lies and B to 5 % (to 0.00002 near 0).
TEST_P(StretchedToneTest, EveryPartialAndTheInharmonicityAreMeasured) {
    const StretchCase c = GetParam();
    const std::vector<int> all = {1, 2, 3, 4, 5, 6, 7, 8};
    const PartialsResult r =
        MeasureLastBlock(StretchedTone(c.first, c.inharmonicity, all, 3 * kBlockSamples));
    ASSERT_EQ(r.heard, 8);
    // Partial 1 is what the cents are taken from.
    EXPECT_NEAR(1200.0 * std::log2(r.fundamental / c.first), 0.0, 0.05);
    for (int k = 1; k <= kMaxPartials; ++k) {
        SCOPED_TRACE("partial " + std::to_string(k));
        ASSERT_TRUE(r.Sounds(k));
        const double truth =
            1200.0 * std::log2(StretchedPartial(c.first, c.inharmonicity, k) / (k * c.first));
        EXPECT_NEAR(r.cents[k - 1], truth, 0.2);
    }
    ASSERT_TRUE(r.hasInharmonicity);
    EXPECT_NEAR(r.inharmonicity, c.inharmonicity, std::max(0.05 * c.inharmonicity, 0.00002));
}

std::vector<StretchCase> StretchCases() {
    std::vector<StretchCase> cases;
    for (double b : {0.0, 0.0001, 0.0005, 0.002, 0.005}) {
        cases.push_back({"C2", kC2, b});
        cases.push_back({"C4", kC4, b});
        cases.push_back({"C6", kC6, b});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(NotesAndStiffness, StretchedToneTest, ::testing::ValuesIn(StretchCases()),
                         [](const auto& info) {
                             return std::string(info.param.note) + "_B" +
                                    std::to_string(
                                        int(std::lround(info.param.inharmonicity * 1e4)));
                         });

// Partials that are not there are not made up, and B needs three that are.
TEST(PartialMeasurementTest, OnlyThePartialsThatSoundAreMeasured) {
    struct Case {
        const char* name;
        std::vector<int> partials;
        double sourceRate;
        std::vector<int> heard;
        bool inharmonicity;
    } cases[] = {
        {"no 4th", {1, 2, 3, 5}, 0.0, {1, 2, 3, 5}, true},
        {"two", {1, 2}, 0.0, {1, 2}, false},
        // Recorded at 8000 Hz: partials 4.. would lie above the recording's band.
        {"8 kHz file", {1, 2, 3, 4, 5, 6, 7, 8}, 8000.0, {1, 2, 3}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double first = c.sourceRate > 0.0 ? kC6 : kC4;
        const PartialsResult r = MeasureLastBlock(
            StretchedTone(first, 0.0005, c.partials, 3 * kBlockSamples), c.sourceRate);
        for (int k = 1; k <= kMaxPartials; ++k) {
            const bool listed = std::find(c.heard.begin(), c.heard.end(), k) != c.heard.end();
            EXPECT_EQ(r.Sounds(k), listed) << "partial " << k;
        }
        EXPECT_EQ(r.heard, int(c.heard.size()));
        EXPECT_EQ(r.hasInharmonicity, c.inharmonicity);
        if (c.inharmonicity) {
            EXPECT_NEAR(r.inharmonicity, 0.0005, 0.000025);
        }
    }
}

// Without partial 1 the cents are taken from the fundamental given.
TEST(PartialMeasurementTest, WithoutTheFirstPartialCentsAreFromTheGivenFundamental) {
    const std::vector<double> tone = StretchedTone(kC4, 0.0, {2, 3, 4}, kBlockSamples);
    PartialMeasurement measurement;
    const PartialsResult& r = measurement.Measure(tone.data(), kC4 * std::pow(2.0, 5.0 / 1200.0));
    EXPECT_FALSE(r.Sounds(1));
    EXPECT_EQ(r.fundamental, kC4 * std::pow(2.0, 5.0 / 1200.0));
    for (int k : {2, 3, 4}) EXPECT_NEAR(r.cents[k - 1], -5.0, 0.05) << "partial " << k;
}

TEST(PartialMeasurementTest, SilenceAndNoFundamentalHaveNoPartials) {
    const std::vector<double> silence(kBlockSamples, 0.0);
    const std::vector<double> tone = StretchedTone(kC4, 0.0, {1, 2, 3}, kBlockSamples);
    PartialMeasurement measurement;
    for (double fundamental : {kC4, 0.0}) {
        const PartialsResult& r =
            measurement.Measure(fundamental > 0.0 ? silence.data() : tone.data(), fundamental);
        EXPECT_EQ(r.heard, 0);
        EXPECT_FALSE(r.hasInharmonicity);
    }
}

}  // namespace
