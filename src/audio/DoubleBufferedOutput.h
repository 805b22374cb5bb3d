#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>

#include "audio/WaveDevice.h"
#include "audio/WaveFormat.h"
#include "common/DeviceWatch.h"
#include "common/UiThread.h"

// The output side shared by the synthesised sounds (reference tone, metronome): two buffers
// of kSamples 16-bit mono samples played alternately. Everything runs on the user-interface
// thread; the device's completions are posted there before anything touches the buffers.
// A derived engine says how a buffer is rendered and when playing starts and stops.
// When the device is lost while playing (the sound server went away or froze) that is shown
// once, and playing goes on by itself on a new device once the server is back.
template <int kSamples>
class DoubleBufferedOutput {
public:
    DoubleBufferedOutput(const DoubleBufferedOutput&) = delete;
    DoubleBufferedOutput& operator=(const DoubleBufferedOutput&) = delete;

    // Renders buffer k (0 or 1) while playing; otherwise nothing.
    void FillBuffer(int k) {
        if (!m_playing || k < 0 || k > 1) return;
        Render(k);
    }
    // Refills and requeues at most one finished buffer. Always returns 1.
    int OnBufferDone() {
        if (!m_playing || !m_device) return 1;
        if (m_device->Error() != kWaveOk) {
            OnDeviceLost();
            return 1;
        }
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
    // Playing, but the device was lost (the sound server went away or froze); it comes back
    // by itself when the server does.
    bool IsLost() const { return m_lost; }
    const int16_t* Buffer(int k) const { return m_buffers[k]; }
    const WaveHeader& Header(int k) const { return m_headers[k]; }
    const WAVEFORMATEX& Format() const { return m_format; }

protected:
    explicit DoubleBufferedOutput(uint32_t rate) : m_format(Pcm16Format(1, rate)) {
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
        m_lost = false;
        ++m_generation;
        QueueBoth();
        // The reopening holds the format and the generation by value: the watch's thread
        // never touches this object, and the hand-over runs only while the watch does.
        m_watch.Start({[this] { OnDeviceLost(); },
                       [this, format = m_format, generation = int(m_generation)] {
                           return Reopen(format, generation);
                       }});
        return true;
    }

    // Drops what is queued and closes the device, if playing.
    void CloseOutput() {
        if (!m_playing) return;
        m_watch.Stop();
        ++m_generation;
        if (m_device) {
            m_device->Reset();
            m_device->Close();
            m_device.reset();
        }
        m_playing = 0;
        m_lost = false;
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

    void QueueBoth() {
        FillBuffer(0);
        FillBuffer(1);
        for (WaveHeader& header : m_headers) {
            header.flags = 0;
            m_device->Write(&header);
        }
    }

    // On the interface thread: said once, then the watch tries to reopen.
    void OnDeviceLost() {
        if (!m_playing || m_lost) return;
        m_lost = true;
        m_watch.SetLost(true);
        if (m_device) {
            m_device->Reset();
            m_device->Close();
            m_device.reset();
        }
        ShowWaveOutError(kWaveServerLost);
    }

    // On the watch's thread while lost: opens a new device there and returns its hand-over.
    // The device calls back only for buffers it was given, which happens after the hand-over.
    std::function<void()> Reopen(const WAVEFORMATEX& format, int generation) {
        auto device = CreateWaveOut([this] { OnDeviceDone(); });
        if (device->Open(format) != kWaveOk) return {};
        auto handOver = std::make_shared<std::unique_ptr<WaveOut>>(std::move(device));
        return [this, handOver, generation] {
            if (!m_playing || !m_lost || generation != m_generation) return;
            m_device = std::move(*handOver);
            m_lost = false;
            m_watch.SetLost(false);
            QueueBoth();
        };
    }

    void OnDeviceDone() {
        m_watch.Alive();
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
    DeviceWatch m_watch;
    bool m_lost = false;
    // Counts opens, so a device reopened for an earlier one is not taken over.
    std::atomic<int> m_generation{0};
    WAVEFORMATEX m_format{};
    WaveHeader m_headers[2]{};
};
