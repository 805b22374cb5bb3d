/*
 * Renders a click pattern into a loop of whole bars, then feeds the two output buffers from it,
 * wrapping at the end. Init must come first, because building and starting do nothing until the
 * loop is allocated. The free functions pass calls on to the one global engine.
 */
#include "audio/MetronomeEngine.h"

#include <algorithm>
#include <utility>

#include "audio/MetronomeClick.h"

MetronomeEngine g_metronome;

MetronomeEngine::MetronomeEngine() : DoubleBufferedOutput(kMetronomeRate) {}

void MetronomeEngine::Init(std::function<void()> forwardDone) {
    InitOutput(std::move(forwardDone));
    if (!m_loop) m_loop = std::make_unique<int16_t[]>(kMetronomeLoopCapacity);
    BuildPattern();
}

void MetronomeEngine::BuildPattern() {
    if (!m_loop) return;
    // Keeps the divisor below nonzero and the longest bar, 6 beats of 88200 samples at tempo 30,
    // exactly within the capacity, so at least one bar fits.
    tempo = std::clamp(tempo, kMetronomeMinTempo, kMetronomeMaxTempo);
    const int beat = kSamplesPerMinute / tempo;
    const MeterInfo& m = kMeters[meter >= 0 && meter < kMeterCount ? meter : 0];
    const int bar = m.beats * beat;
    // Only whole bars, so the loop point always falls on a downbeat.
    int16_t* out = m_loop.get();
    int bars = 0;
    for (int start = 0; start + bar <= kMetronomeLoopCapacity; start += bar, ++bars) {
        for (int i = 0; i < m.beats; ++i) {
            int16_t* b = out + start + i * beat;
            for (int j = 0; j < beat; ++j) {
                // The shortest beat, 8820 samples at tempo 300, outlasts the click, so no click is
                // cut off.
                b[j] = j < kMetronomeClickSamples
                           ? static_cast<int16_t>(kMetronomeClick[j] * m.accents[i])
                           : int16_t{0};
            }
        }
    }
    m_loopLength = bars * bar;
    // A position in the last buffer's length could lie past the end of a shorter loop.
    if (m_readPosition >= m_loopLength - kMetronomeBufferSamples) m_readPosition = 0;
}

void MetronomeEngine::Start() {
    if (m_playing || !m_loop) return;
    // Must precede OpenAndQueue, which renders both buffers and so moves the position to 32768.
    m_readPosition = 0;
    OpenAndQueue();
}

void MetronomeEngine::Render(int k) {
    const int16_t* loop = m_loop.get();
    int16_t* out = m_buffers[k];
    const int p = m_readPosition;
    const int length = m_loopLength;
    if (p < length - kMetronomeBufferSamples) {
        std::copy(loop + p, loop + p + kMetronomeBufferSamples, out);
        m_readPosition = p + kMetronomeBufferSamples;
    } else {
        // At most one buffer's length remains here; with exactly 16384 left the second copy is
        // empty and the position returns to 0.
        const int r = length - p;
        std::copy(loop + p, loop + length, out);
        std::copy(loop, loop + (kMetronomeBufferSamples - r), out + r);
        m_readPosition = kMetronomeBufferSamples - r;
    }
}

void MetronomeEngine::Stop() { CloseOutput(); }

void InitMetronomeEngine(std::function<void()> forwardDone) {
    g_metronome.Init(std::move(forwardDone));
}
void BuildMetronomePattern() { g_metronome.BuildPattern(); }
void StartMetronome() { g_metronome.Start(); }
void StopMetronome() { g_metronome.Stop(); }
void FillMetronomeBuffer(int k) { g_metronome.FillBuffer(k); }
int OnMetronomeBufferDone() { return g_metronome.OnBufferDone(); }
bool IsMetronomePlaying() { return g_metronome.IsPlaying(); }
