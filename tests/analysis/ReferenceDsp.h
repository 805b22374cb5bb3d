#pragma once

#include <vector>

// Straightforward implementations of the transform, the fine scan and the comb scores,
// written the slow way: the fast code must give the same answers.
namespace reference {

// Per-j cosine and sine in every stage, butterflies in j-major order, reordering at the end.
void Fft(std::vector<double>& re, std::vector<double>& im);
// Direct cos/sin per sample with the window applied per product.
double FineScan(const std::vector<double>& block, double f0);
// Full 4 x 32768 template arrays multiplied with the spectrum.
void HarmonicScores(const std::vector<double>& spectrum, int k, double scores[4]);

}  // namespace reference
