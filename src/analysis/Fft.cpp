#include "analysis/Fft.h"

#include <cmath>
#include <thread>

#include "analysis/AnalysisState.h"

namespace {

constexpr int kHalf = kFftSize / 2;
constexpr int kReorderYieldEvery = 4096;

// Twiddles of the first stage, cos and sin of j * (-2 pi / N). Every later stage's angle
// j * step (step doubled per stage) equals (j * 2^s) * (-2 pi / N) exactly, since scaling
// by a power of two is exact, so looking them up gives bit for bit what computing them
// for every j of every stage gives.
struct Twiddles {
    double cosine[kHalf];
    double sine[kHalf];
    Twiddles() {
        const double pi = 4.0 * std::atan(1.0);
        const double step = -2.0 * pi / double(kFftSize);
        for (int j = 0; j < kHalf; ++j) {
            cosine[j] = std::cos(double(j) * step);
            sine[j] = std::sin(double(j) * step);
        }
    }
};

const Twiddles& TwiddleTable() {
    static const Twiddles table;
    return table;
}

}  // namespace

void Fft32768(double* re, double* im) {
    const Twiddles& tw = TwiddleTable();
    for (int half = kHalf; half >= 1; half /= 2) {
        std::this_thread::yield();
        const int span = 2 * half;
        const int stride = kHalf / half;
        for (int group = 0; group < kFftSize; group += span) {
            double* reA = re + group;
            double* imA = im + group;
            double* reB = reA + half;
            double* imB = imA + half;
            for (int j = 0; j < half; ++j) {
                const double c = tw.cosine[j * stride];
                const double s = tw.sine[j * stride];
                const double dr = reA[j] - reB[j];
                const double di = imA[j] - imB[j];
                reA[j] = reA[j] + reB[j];
                imA[j] = imA[j] + imB[j];
                reB[j] = dr * c - di * s;
                imB[j] = dr * s + di * c;
            }
        }
    }
    int j = 0;
    for (int i = 1; i < kFftSize - 1; ++i) {
        if (i % kReorderYieldEvery == 0) std::this_thread::yield();
        int m = kHalf;
        j ^= m;
        while (j < m) {
            m >>= 1;
            j ^= m;
        }
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
}
