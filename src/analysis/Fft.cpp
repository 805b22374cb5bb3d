#include "analysis/Fft.h"

#include <fftw3.h>

#include <algorithm>
#include <thread>

#include "analysis/AnalysisState.h"

struct BlockTransform::Plan {
    double* input = nullptr;         // kFftSize real points
    fftw_complex* output = nullptr;  // kFftSize / 2 + 1 bins
    fftw_plan plan = nullptr;
    int filled = 0;  // input[filled..] are zero
};

BlockTransform::BlockTransform() : m_plan(new Plan) {
    std::lock_guard planner(FftPlannerLock());
    m_plan->input = fftw_alloc_real(kFftSize);
    m_plan->output = fftw_alloc_complex(kFftSize / 2 + 1);
    // Estimating rather than measuring keeps start-up cheap for the console analyser; the
    // estimated plan is within a few per cent of a measured one at this size, and the same
    // on every run, so results never depend on timing.
    m_plan->plan = fftw_plan_dft_r2c_1d(kFftSize, m_plan->input, m_plan->output,
                                        FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
    std::fill(m_plan->input, m_plan->input + kFftSize, 0.0);
}

BlockTransform::~BlockTransform() {
    {
        std::lock_guard planner(FftPlannerLock());
        fftw_destroy_plan(m_plan->plan);
        fftw_free(m_plan->output);
        fftw_free(m_plan->input);
    }
    delete m_plan;
}

void BlockTransform::Spectrum(const double* samples, int count, double* re, double* im) {
    Plan& t = *m_plan;
    count = std::clamp(count, 0, kFftSize);
    std::copy(samples, samples + count, t.input);
    if (t.filled > count) std::fill(t.input + count, t.input + t.filled, 0.0);
    t.filled = count;
    // One yield before and one after the transform let a single-core machine's interface
    // run; the transform itself takes a small fraction of a millisecond.
    std::this_thread::yield();
    fftw_execute(t.plan);
    std::this_thread::yield();
    const fftw_complex* out = t.output;
    for (int k = 0; k < kSpectrumBins; ++k) {
        re[k] = out[k][0];
        im[k] = out[k][1];
    }
}

std::mutex& FftPlannerLock() {
    static std::mutex lock;
    return lock;
}

void BlockSpectrum(const double* samples, int count, double* re, double* im) {
    // Never destroyed: a detached analysis thread may still use it while the program ends.
    static BlockTransform* shared = new BlockTransform;
    static std::mutex lock;
    std::lock_guard guard(lock);
    shared->Spectrum(samples, count, re, im);
}
