#pragma once

#include <atomic>
#include <deque>
#include <string>

#include "audio/WaveDevice.h"
#include "platform/PulseClient.h"

// The sound server's default input (or one chosen by name, or one channel of it), recorded through
// the server's own client library. The server is asked for small fragments (below), so a
// fragment reaches the owner soon after it was recorded; the owner's callback runs on the
// library's thread and may hand buffers back (AddBuffer) from there.
class PulseWaveIn : public WaveIn {
public:
    // Fragments of 512 frames: PulseAudio then keeps less back, and a note reached the
    // console sooner than with 1024 (median 70 against 87 ms, played into the virtual
    // microphone). PipeWire's pulse server, asked for fragments under its graph's quantum,
    // kept more back instead (134 against 94-97 ms): there they are of 1024.
    static constexpr uint32_t kFragmentFrames = 512;
    static constexpr uint32_t kPipeWireFragmentFrames = 1024;

    explicit PulseWaveIn(DataCallback onData);
    ~PulseWaveIn() override;

    void ChooseInput(const std::string& name, int channel) override;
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
    void TakeBytes(const uint8_t* data, size_t size);
    // With the loop's lock held: asks for the chosen input's channel count; 0 when it is
    // not there (or the server does not say).
    uint8_t InputChannels();
    // With the loop's lock held: whether the server is PipeWire's pulse server, by the name
    // it gives.
    bool ServerIsPipeWire();

    DataCallback m_onData;
    PulseClient m_client;
    pa_stream* m_stream = nullptr;
    // Guarded by the main loop's lock: the server's thread fills, the owner queues.
    std::deque<WaveHeader*> m_queue;
    uint32_t m_filled = 0;
    std::atomic<bool> m_lost{false};
    // The stream ended while the connection stayed: the input itself went away.
    std::atomic<bool> m_inputGone{false};
    std::string m_inputName;
    int m_channel = 0;
    // While one channel is kept: bytes per frame of the stream, and where in a frame the kept
    // channel's sample starts. 0 keeps everything the stream delivers.
    uint32_t m_frameBytes = 0;
    uint32_t m_keptOffset = 0;
    uint32_t m_frameAt = 0;  // position in the current frame of the next byte that arrives
};
