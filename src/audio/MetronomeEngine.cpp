#include "audio/MetronomeEngine.h"

#include <algorithm>
#include <utility>

#include "audio/MetronomeClick.h"
#include "common/UiThread.h"

MetronomeEngine g_metronome;

namespace {

WAVEFORMATEX MetronomeFormat() {
    WAVEFORMATEX f;
    f.wFormatTag = kWaveFormatPcm;
    f.nChannels = 1;
    f.nSamplesPerSec = kMetronomeRate;
    f.nAvgBytesPerSec = kMetronomeRate * 2;
    f.nBlockAlign = 2;
    f.wBitsPerSample = 16;
    f.cbSize = 0;
    return f;
}

}  // namespace

MetronomeEngine::MetronomeEngine() { SetUpBuffers(); }

void MetronomeEngine::SetUpBuffers() {
    m_format = MetronomeFormat();
    for (int k = 0; k < 2; ++k) {
        std::fill(std::begin(m_buffers[k]), std::end(m_buffers[k]), int16_t{0});
        m_headers[k].data = reinterpret_cast<uint8_t*>(m_buffers[k]);
        m_headers[k].length = kMetronomeBufferSamples * sizeof(int16_t);
        m_headers[k].flags = 0;
    }
}

void MetronomeEngine::Init(std::function<void()> forwardDone) {
    m_forwardDone = std::move(forwardDone);
    SetUpBuffers();
    if (!m_loop) m_loop = std::make_unique<int16_t[]>(kMetronomeLoopCapacity);
    BuildPattern();
}

void MetronomeEngine::BuildPattern() {
    if (!m_loop) return;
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

void MetronomeEngine::OnDeviceDone() {
    PostToUiThread([this] {
        if (m_forwardDone) {
            m_forwardDone();
        } else if (m_playing) {
            OnBufferDone();
        }
    });
}

void MetronomeEngine::Start() {
    if (m_playing || !m_loop) return;
    m_readPosition = 0;
    m_playing = 1;
    m_device = OpenWaveOutOrShowError(m_format, [this] { OnDeviceDone(); });
    if (!m_device) {
        m_playing = 0;
        return;
    }
    FillBuffer(0);
    FillBuffer(1);
    for (WaveHeader& header : m_headers) {
        header.flags = 0;
        m_device->Write(&header);
    }
}

void MetronomeEngine::CopyFromLoop(int k) {
    const int16_t* loop = m_loop.get();
    int16_t* out = m_buffers[k];
    const int p = m_readPosition;
    const int length = m_loopLength;
    if (p < length - kMetronomeBufferSamples) {
        std::copy(loop + p, loop + p + kMetronomeBufferSamples, out);
        m_readPosition = p + kMetronomeBufferSamples;
    } else {
        const int r = length - p;
        std::copy(loop + p, loop + length, out);
        std::copy(loop, loop + (kMetronomeBufferSamples - r), out + r);
        m_readPosition = kMetronomeBufferSamples - r;
    }
}

void MetronomeEngine::FillBuffer(int k) {
    if (!m_playing || k < 0 || k > 1) return;
    CopyFromLoop(k);
}

int MetronomeEngine::OnBufferDone() {
    if (!m_playing) return 1;
    for (int k = 0; k < 2; ++k) {
        if (m_headers[k].flags & kWhdrDone) {
            CopyFromLoop(k);
            m_headers[k].flags = 0;
            m_device->Write(&m_headers[k]);
            break;
        }
    }
    return 1;
}

void MetronomeEngine::Stop() {
    if (!m_playing) return;
    m_device->Reset();
    m_device->Close();
    m_device.reset();
    m_playing = 0;
}

void InitMetronomeEngine(std::function<void()> forwardDone) {
    g_metronome.Init(std::move(forwardDone));
}
void BuildMetronomePattern() { g_metronome.BuildPattern(); }
void StartMetronome() { g_metronome.Start(); }
void StopMetronome() { g_metronome.Stop(); }
void FillMetronomeBuffer(int k) { g_metronome.FillBuffer(k); }
int OnMetronomeBufferDone() { return g_metronome.OnBufferDone(); }
bool IsMetronomePlaying() { return g_metronome.IsPlaying(); }
