#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>

#include "audio/WaveDevice.h"
#include "audio/WaveFormat.h"
#include "common/UiThread.h"

// 16-bit mono PCM at the given rate.
inline WAVEFORMATEX MonoPcm16Format(uint32_t rate) {
    WAVEFORMATEX f;
    f.wFormatTag = kWaveFormatPcm;
    f.nChannels = 1;
    f.nSamplesPerSec = rate;
    f.nAvgBytesPerSec = rate * 2;
    f.nBlockAlign = 2;
    f.wBitsPerSample = 16;
    f.cbSize = 0;
    return f;
}

// The output side shared by the synthesised sounds (reference tone, metronome): two buffers
// of kSamples 16-bit mono samples played alternately. Everything runs on the user-interface
// thread; the device's completions are posted there before anything touches the buffers.
// A derived engine says how a buffer is rendered and when playing starts and stops.
template <int kSamples>
class DoubleBufferedOutput {
public:
    DoubleBufferedOutput(const DoubleBufferedOutput&) = delete;
    DoubleBufferedOutput& operator=(const DoubleBufferedOutput&) = delete;

    // Renders buffer k (0 or 1) while playing; otherwise nothing.
    void FillBuffer(int k) {
        if (!m_playing || k < 0 || k > 1)
            return;
        Render(k);
    }
    // Refills and requeues at most one finished buffer. Always returns 1.
    int OnBufferDone() {
        if (!m_playing)
            return 1;
        for (int k = 0; k < 2; ++k) {
            if (m_headers[k].flags & kWhdrDone) {
                Render(k);
                m_headers[k].flags = 0;
                m_device->Write(&m_headers[k]);
                break;
            }
        }
        return 1;
    }

    bool IsPlaying() const { return m_playing != 0; }
    const int16_t* Buffer(int k) const { return m_buffers[k]; }
    const WaveHeader& Header(int k) const { return m_headers[k]; }
    const WAVEFORMATEX& Format() const { return m_format; }

protected:
    explicit DoubleBufferedOutput(uint32_t rate) : m_format(MonoPcm16Format(rate)) {
        SetUpBuffers();
    }
    ~DoubleBufferedOutput() = default;

    virtual void Render(int k) = 0;

    // forwardDone receives every completed buffer on the user-interface thread; empty means
    // OnBufferDone is called while playing. Does not open the device.
    void InitOutput(std::function<void()> forwardDone) {
        m_forwardDone = std::move(forwardDone);
        SetUpBuffers();
    }

    // Opens the device (showing its error on failure), renders both buffers and queues
    // them in order. False when the device could not be opened; nothing plays then.
    bool OpenAndQueue() {
        m_playing = 1;
        m_device = OpenWaveOutOrShowError(m_format, [this] { OnDeviceDone(); });
        if (!m_device) {
            m_playing = 0;
            return false;
        }
        FillBuffer(0);
        FillBuffer(1);
        for (WaveHeader& header : m_headers) {
            header.flags = 0;
            m_device->Write(&header);
        }
        return true;
    }

    // Drops what is queued and closes the device, if playing.
    void CloseOutput() {
        if (!m_playing)
            return;
        m_device->Reset();
        m_device->Close();
        m_device.reset();
        m_playing = 0;
    }

    int m_playing = 0;
    int16_t m_buffers[2][kSamples]{};

private:
    void SetUpBuffers() {
        for (int k = 0; k < 2; ++k) {
            std::fill(std::begin(m_buffers[k]), std::end(m_buffers[k]), int16_t{0});
            m_headers[k].data = reinterpret_cast<uint8_t*>(m_buffers[k]);
            m_headers[k].length = kSamples * sizeof(int16_t);
            m_headers[k].flags = 0;
        }
    }

    void OnDeviceDone() {
        PostToUiThread([this] {
            if (m_forwardDone) {
                m_forwardDone();
            } else if (m_playing) {
                OnBufferDone();
            }
        });
    }

    std::function<void()> m_forwardDone;
    std::unique_ptr<WaveOut> m_device;
    WAVEFORMATEX m_format{};
    WaveHeader m_headers[2]{};
};
