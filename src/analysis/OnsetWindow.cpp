/*
 * Cuts a block into equal frames, dates the latest rise in loudness from their mean squares, and
 * prepares the samples after it for a transform. The constructor converts seconds and decibels to
 * samples, frames and energy ratios once, so the const methods share only fixed values. Sample
 * counts run back from the block's end, so they must not exceed the window.
 */
#include "analysis/OnsetWindow.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

constexpr int kMaxFrames = 1024;

}  // namespace

// Doubling the frame keeps the frame count within the fixed energy array; m_context stays a count
// of frames, so it then spans twice the time.
OnsetWindow::OnsetWindow(int rate, int window, const PreciseDetectorParams& p)
    : m_rate(rate),
      m_window(window),
      m_frame(std::clamp(int(std::lround(p.onsetFrameSeconds * rate)), 1, window)),
      m_context(std::max(1, int(std::lround(p.onsetContextSeconds * rate / m_frame)))),
      m_shortest(int(std::lround(p.onsetShortestSeconds * rate))),
      m_rise(std::pow(10.0, p.onsetRiseDb / 10.0)),
      m_gate(std::pow(32768.0 * std::pow(10.0, p.gateDb / 20.0), 2.0)) {
    while (m_window / m_frame > kMaxFrames) m_frame *= 2;
}

int OnsetWindow::SamplesSinceOnset(const double* block) const {
    std::array<double, kMaxFrames> energy{};
    const int frames = m_window / m_frame;
    const int unused = m_window - frames * m_frame;  // the oldest samples, left out
    for (int i = 0; i < frames; ++i) {
        const double* x = block + unused + i * m_frame;
        double sum = 0.0;
        for (int n = 0; n < m_frame; ++n) sum += x[n] * x[n];
        energy[i] = sum / m_frame;
    }
    // From the newest frame back: the first rise is the onset the newest samples follow.
    for (int i = frames - 1; i >= m_context; --i) {
        // Without the gate, a faint frame after digital silence would pass the ratio test, as
        // before is then 0.
        if (energy[i] < m_gate) continue;
        double before = 0.0;
        for (int j = i - m_context; j < i; ++j) before = std::max(before, energy[j]);
        // The loud frame itself counts: with 8 frames of 256 samples, a rise at i = 6 gives 512.
        if (energy[i] >= m_rise * before) return (frames - i) * m_frame;
    }
    return m_window;
}

double OnsetWindow::LowestSupported(int samples, double periods) const {
    return periods * m_rate / std::max(samples, 1);
}

void OnsetWindow::Taper(const double* block, int samples, double* tapered,
                        double* derivative) const {
    const double* x = block + (m_window - samples);
    // The taper's cosine and sine by rotation: one pair of products a sample, not two calls.
    const double step = 2.0 * std::numbers::pi / samples;
    const double c1 = std::cos(step);
    const double s1 = std::sin(step);
    double c = 1.0;
    double s = 0.0;
    for (int n = 0; n < samples; ++n) {
        tapered[n] = x[n] * (0.5 - 0.5 * c);
        derivative[n] = x[n] * s;
        // The sine's update still needs the old cosine, so the new one waits in next.
        const double next = c * c1 - s * s1;
        s = s * c1 + c * s1;
        c = next;
    }
    std::fill(tapered + samples, tapered + m_window, 0.0);
    std::fill(derivative + samples, derivative + m_window, 0.0);
}
