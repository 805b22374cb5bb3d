#include "audio/ToneGenerator.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "music/NoteTable.h"
#include "music/TuningHolder.h"

int g_toneNote = kNoteA4;
ToneGenerator g_toneGenerator;

namespace {

// Attack: each sample closes 1/5000 of the gap to full level, so the tone reaches about
// 63 % after 5000 samples (0.11 s) and starts without a click.
constexpr double kAttackSamples = 5000.0;

// Octave, fundamental and twelfth: a rounder, easier to match sound than a sine. The
// sample is 0.5 sin(2p) + 0.4 sin(p) + 0.1 sin(3p), summed in that order, scaled and
// truncated, but three library sines per sample take most of a buffer's time budget. One
// sine and cosine with the double- and triple-angle identities agree with that sum to about
// 1e-10 of a 16-bit step, so the truncated values can differ only when the scaled value
// lies almost exactly on an integer; those rare samples are worked out the long way.
int16_t ToneSample(double phase, double envelope) {
    constexpr double kSafeMargin = 1e-6;
    const double s = std::sin(phase);
    const double c = std::cos(phase);
    const double quick = 0.5 * (2.0 * s * c) + 0.4 * s + 0.1 * (s * (3.0 - 4.0 * s * s));
    const double x = quick * kTonePeak * envelope;
    const int truncated = static_cast<int>(x);
    const double fraction = std::abs(x - truncated);
    if (fraction > kSafeMargin && fraction < 1.0 - kSafeMargin) {
        return static_cast<int16_t>(truncated);
    }
    const double v =
        0.5 * std::sin(2.0 * phase) + 0.4 * std::sin(phase) + 0.1 * std::sin(3.0 * phase);
    return static_cast<int16_t>(v * kTonePeak * envelope);
}

}  // namespace

double AdvanceTonePhase(double phase, double step, double twoPi) {
    phase += step;
    if (phase > twoPi) phase -= twoPi;
    return phase;
}

ToneGenerator::ToneGenerator() : DoubleBufferedOutput(kToneRate) {}

void ToneGenerator::Init(std::function<void()> forwardDone) { InitOutput(std::move(forwardDone)); }

void ToneGenerator::Start() {
    if (m_playing) return;
    m_phase = 0.0;
    m_envelope = 0.0;
    OpenAndQueue();
}

void ToneGenerator::Render(int k) {
    const double twoPi = 8.0 * std::atan(1.0);
    // The windows keep the note in range; a stray value must not read outside the table.
    const double f = TunedNoteFrequency(std::clamp(g_toneNote, 0, kNoteCount - 1));
    const double step = f * twoPi / double(kToneRate);
    int16_t* out = m_buffers[k];
    for (int i = 0; i < kToneBufferSamples; ++i) {
        m_envelope = (m_envelope * (kAttackSamples - 1.0) + 1.0) / kAttackSamples;
        out[i] = ToneSample(m_phase, m_envelope);
        m_phase = AdvanceTonePhase(m_phase, step, twoPi);
    }
}

void ToneGenerator::Stop() {
    CloseOutput();
    m_phase = 0.0;
}

void InitToneGenerator(std::function<void()> forwardDone) {
    g_toneGenerator.Init(std::move(forwardDone));
}
void StartTone() { g_toneGenerator.Start(); }
void StopTone() { g_toneGenerator.Stop(); }
void FillToneBuffer(int k) { g_toneGenerator.FillBuffer(k); }
bool IsTonePlaying() { return g_toneGenerator.IsPlaying(); }
