#pragma once

#include <mutex>

// Spectrum of one block padded with zeros to kFftSize (32768) points:
// X[k] = sum x[n] e^(-2 pi i kn/N), unscaled, where x is samples[0..count-1] followed by
// zeros. Writes bins 0..kSpectrumBins-1 (16384) to re and im. count is 0..kFftSize.
// Safe to call from several threads; calls run one at a time on one prepared plan.
void BlockSpectrum(const double* samples, int count, double* re, double* im);

// Making and destroying plans is not thread-safe in the transform library; every plan of
// the program is made and destroyed under this lock. Running plans needs no lock.
std::mutex& FftPlannerLock();
