#pragma once

#include <mutex>

// Spectrum of one block padded with zeros to kFftSize (32768) points:
// X[k] = sum x[n] e^(-2 pi i kn/N), unscaled, where x is samples[0..count-1] followed by
// zeros. Writes bins 0..kSpectrumBins-1 (16384) to re and im. count is 0..kFftSize.
//
// Each object owns its buffers and plan, so analysers on several threads transform at the
// same time; one object is used by one thread at a time.
class BlockTransform {
public:
    BlockTransform();
    ~BlockTransform();
    BlockTransform(const BlockTransform&) = delete;
    BlockTransform& operator=(const BlockTransform&) = delete;

    void Spectrum(const double* samples, int count, double* re, double* im);

private:
    struct Plan;
    Plan* m_plan;
};

// The same through one shared transform; safe to call from several threads (calls run one
// at a time).
void BlockSpectrum(const double* samples, int count, double* re, double* im);

// Making and destroying plans is not thread-safe in the transform library; every plan of
// the program is made and destroyed under this lock. Running plans needs no lock.
std::mutex& FftPlannerLock();
