/*
 * Computes a 32768-point transform, a one-cent frequency scan and comb scores by direct
 * arithmetic, in three independent functions. Sizes are fixed in the code: Fft needs 32768 values
 * in both vectors, FineScan 8192 samples at 44.1 kHz, and HarmonicScores 16384 spectrum values.
 */
#include "ReferenceDsp.h"

#include <cmath>

namespace reference {

void Fft(std::vector<double>& re, std::vector<double>& im) {
    const int n = 32768;
    double step = -2.0 * (4.0 * std::atan(1.0)) / n;
    for (int half = n / 2; half >= 1; half /= 2) {
        const int span = 2 * half;
        for (int j = 0; j < half; ++j) {
            const double c = std::cos(j * step);
            const double s = std::sin(j * step);
            for (int a = j; a < n; a += span) {
                const int b = a + half;
                const double dr = re[a] - re[b];
                const double di = im[a] - im[b];
                re[a] = re[a] + re[b];
                im[a] = im[a] + im[b];
                re[b] = dr * c - di * s;
                im[b] = dr * s + di * c;
            }
        }
        // Each stage halves the span, so its twiddle angles lie twice as far apart.
        step = 2 * step;
    }
    // The stages leave the output in bit-reversed order. j counts up with its bits mirrored (i =
    // 1, 2, 3 give 16384, 8192, 24576), and i < j swaps each pair once.
    int j = 0;
    for (int i = 1; i < n - 1; ++i) {
        int m = n / 2;
        j ^= m;
        while (j < m) {
            m /= 2;
            j ^= m;
        }
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
}

double FineScan(const std::vector<double>& x, double f0) {
    const double pi = 4.0 * std::atan(1.0);
    double bestF = f0;
    double bestP = 0.0;
    for (int c = -49; c <= 49; ++c) {
        const double f = std::pow(2.0, c / 1200.0) * f0;
        const double omega = f * 2.0 * pi / 44100.0;
        double re = 0.0;
        double im = 0.0;
        for (int n = 0; n < 8192; ++n) {
            const double w = std::sin(pi * n / 8192.0);
            re += std::cos(omega * n) * x[n] * w;
            im += std::sin(omega * n) * x[n] * w;
        }
        const double p = re * re + im * im;
        // Strictly greater, so silence returns f0 unchanged.
        if (p > bestP) {
            bestP = p;
            bestF = f;
        }
    }
    return bestF;
}

void HarmonicScores(const std::vector<double>& spectrum, int k, double scores[4]) {
    static std::vector<double> templates[4];
    for (int h = 1; h <= 4; ++h) {
        std::vector<double>& t = templates[h - 1];
        t.assign(32768, 0.0);
        for (int m = 1; m <= 6; ++m) {
            // Takes k as the h-th harmonic. Multiplying before dividing truncates once: k = 100, h
            // = 3 gives 33, 66, 100, 133, 166, 200.
            const int p = (m * k) / h;
            for (int d = -2; d <= 2; ++d) {
                // Set, not added, so overlapping teeth count once.
                if (p + d >= 0 && p + d <= 16383) t[p + d] = 1.0;
            }
        }
        double score = 0.0;
        for (int j = 0; j <= 16383; ++j) score += t[j] * spectrum[j];
        scores[h - 1] = score;
    }
}

}  // namespace reference
