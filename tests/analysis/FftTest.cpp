#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "ReferenceDsp.h"
#include "analysis/AnalysisState.h"
#include "analysis/Fft.h"

namespace {

double LargestMagnitude(const std::vector<double>& re, const std::vector<double>& im) {
    double m = 0.0;
    for (size_t k = 0; k < re.size(); ++k) m = std::max(m, std::hypot(re[k], im[k]));
    return m;
}

// Against the radix-2 transform written out stage by stage: the same spectrum up to
// rounding, for a pass's padded block, for a fully filled input, and for a short block
// after a long one (the padding must be zeros again, not the earlier samples).
TEST(BlockSpectrum, AgreesWithTheRadix2TransformForEveryFill) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> sample(-32768.0, 32767.0);
    for (int filled : {kBlockSamples, kFftSize, kBlockSamples, 1, 0}) {
        SCOPED_TRACE(filled);
        std::vector<double> x(kFftSize, 0.0);
        for (int n = 0; n < filled; ++n) x[n] = std::round(sample(rng));
        std::vector<double> re(kSpectrumBins), im(kSpectrumBins);
        BlockSpectrum(x.data(), filled, re.data(), im.data());
        std::vector<double> refRe = x, refIm(kFftSize, 0.0);
        reference::Fft(refRe, refIm);
        refRe.resize(kSpectrumBins);
        refIm.resize(kSpectrumBins);
        // Rounding of either transform is a few ulps of the largest bin, never more.
        const double tolerance = 1e-12 * std::max(1.0, LargestMagnitude(refRe, refIm));
        double worst = 0.0;
        for (int k = 0; k < kSpectrumBins; ++k)
            worst = std::max({worst, std::abs(re[k] - refRe[k]), std::abs(im[k] - refIm[k])});
        EXPECT_LE(worst, tolerance);
    }
}

TEST(BlockSpectrum, MatchesTheDefinitionAtSampledBins) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> sample(-1000.0, 1000.0);
    std::vector<double> x(kBlockSamples);
    for (double& v : x) v = sample(rng);
    std::vector<double> re(kSpectrumBins), im(kSpectrumBins);
    BlockSpectrum(x.data(), kBlockSamples, re.data(), im.data());
    const double pi = std::acos(-1.0);
    for (int k : {0, 1, 7, 1000, 8192, 16383}) {
        double sr = 0.0, si = 0.0;
        for (int n = 0; n < kBlockSamples; ++n) {
            const double a = -2.0 * pi * double(k) * n / double(kFftSize);
            sr += x[n] * std::cos(a);
            si += x[n] * std::sin(a);
        }
        EXPECT_NEAR(re[k], sr, 1e-4) << k;
        EXPECT_NEAR(im[k], si, 1e-4) << k;
    }
}

}  // namespace
