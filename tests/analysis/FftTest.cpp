#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "ReferenceDsp.h"
#include "analysis/Fft.h"

namespace {

TEST(Fft, BitIdenticalToPerStageTwiddles) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> sample(-32768.0, 32767.0);
    for (int trial = 0; trial < 3; ++trial) {
        std::vector<double> re(32768, 0.0), im(32768, 0.0);
        // Like a pass: 8192 samples followed by zeros; the last trial fills all of it.
        const int filled = trial == 2 ? 32768 : 8192;
        for (int n = 0; n < filled; ++n) re[n] = std::round(sample(rng));
        std::vector<double> refRe = re, refIm = im;
        Fft32768(re.data(), im.data());
        reference::Fft(refRe, refIm);
        EXPECT_EQ(std::memcmp(re.data(), refRe.data(), re.size() * sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(im.data(), refIm.data(), im.size() * sizeof(double)), 0);
    }
}

TEST(Fft, MatchesTheDefinitionAtSampledBins) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> sample(-1000.0, 1000.0);
    std::vector<double> x(32768, 0.0);
    for (int n = 0; n < 8192; ++n) x[n] = sample(rng);
    std::vector<double> re = x, im(32768, 0.0);
    Fft32768(re.data(), im.data());
    const double pi = std::acos(-1.0);
    for (int k : {0, 1, 7, 1000, 16384, 32767}) {
        double sr = 0.0, si = 0.0;
        for (int n = 0; n < 8192; ++n) {
            const double a = -2.0 * pi * double(k) * n / 32768.0;
            sr += x[n] * std::cos(a);
            si += x[n] * std::sin(a);
        }
        EXPECT_NEAR(re[k], sr, 1e-4) << k;
        EXPECT_NEAR(im[k], si, 1e-4) << k;
    }
}

}  // namespace
