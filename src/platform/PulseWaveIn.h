#pragma once

#include <atomic>
#include <deque>

#include "audio/WaveDevice.h"
#include "platform/PulseClient.h"

// The sound server's default input, recorded through the server's own client library. The
// server hands over one block at a time (its fragment is the block size), so recording
// wakes the program about five times a second; a general-purpose audio source would poll
// every 20 ms whatever its buffer size.
class PulseWaveIn : public WaveIn {
public:
    explicit PulseWaveIn(DataCallback onData);
    ~PulseWaveIn() override;

    uint32_t Open(const WAVEFORMATEX& format) override;
    void AddBuffer(WaveHeader* header) override;
    void Start() override;
    void Reset() override;
    void Close() override;
    uint32_t Error() const override;

private:
    static void OnRead(pa_stream* stream, size_t bytes, void* self);
    static void OnContextState(pa_context* context, void* self);
    static void OnStreamState(pa_stream* stream, void* self);
    void Lose();
    void Take(const uint8_t* data, size_t size);

    DataCallback m_onData;
    PulseClient m_client;
    pa_stream* m_stream = nullptr;
    // Guarded by the main loop's lock: the server's thread fills, the owner queues.
    std::deque<WaveHeader*> m_queue;
    uint32_t m_filled = 0;
    std::atomic<bool> m_lost{false};
};
