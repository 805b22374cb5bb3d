#include "analysis/Fft.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "analysis/AnalysisState.h"

namespace {

// One real-input plan for the whole run, on its own aligned buffers. Planning is not
// thread-safe in the library, so it happens once, inside a function-local static's
// initialisation; the plan is never destroyed because a detached analysis thread may
// still use it while the program ends.
struct Transform {
    double* input = nullptr;         // kFftSize real points
    fftw_complex* output = nullptr;  // kFftSize / 2 + 1 bins
    fftw_plan plan = nullptr;
    int filled = 0;  // input[filled..] are zero
    std::mutex lock;

    Transform() {
        input = fftw_alloc_real(kFftSize);
        output = fftw_alloc_complex(kFftSize / 2 + 1);
        // Estimating rather than measuring keeps start-up cheap for the console analyser;
        // the estimated plan is within a few per cent of a measured one at this size.
        std::lock_guard planner(FftPlannerLock());
        plan = fftw_plan_dft_r2c_1d(kFftSize, input, output, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
        std::fill(input, input + kFftSize, 0.0);
    }
};

Transform& TheTransform() {
    static Transform* transform = new Transform;
    return *transform;
}

}  // namespace

std::mutex& FftPlannerLock() {
    static std::mutex lock;
    return lock;
}

void BlockSpectrum(const double* samples, int count, double* re, double* im) {
    Transform& t = TheTransform();
    count = std::clamp(count, 0, kFftSize);
    std::lock_guard lock(t.lock);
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
