#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <utility>
#include <vector>

#include "audio/WaveDevice.h"
#include "platform/PlayedClock.h"
#include "platform/PulseClient.h"

// The sound server's default output, played through the server's own client library. Queued
// buffers are written as the server asks for data, whole frames only, and a buffer is
// reported done once the server has taken in everything up to its end.
//
// Nothing the owner calls waits for the server, except Open (bounded). A server that stops
// answering (frozen) is noticed by a question sent every half second: unanswered for two
// seconds, the device is lost; a pause of this process itself (stopped, in a debugger) is
// not counted against the server. A lost device says so in Error(), hands every queued buffer
// back marked done, and plays nothing more.
class PulseWaveOut : public WaveOut {
public:
    explicit PulseWaveOut(DoneCallback onDone);
    ~PulseWaveOut() override;

    uint32_t Open(const WAVEFORMATEX& format) override;
    void Write(WaveHeader* header) override;
    bool Pause() override;
    bool Restart() override;
    void Reset() override;
    uint64_t PositionBytes() override;
    void Close() override;
    uint32_t Error() const override;

private:
    struct Pending {
        WaveHeader* header;
        uint32_t written = 0;  // bytes of it handed to the server
        uint64_t end = 0;      // stream offset just past it, once completely written
    };
    using Clock = std::chrono::steady_clock;

    bool Cork(bool corked);

    // Everything below runs with the loop's lock held.
    static void OnWrite(pa_stream* stream, size_t bytes, void* self);
    static void OnContextState(pa_context* context, void* self);
    static void OnStreamState(pa_stream* stream, void* self);
    static void OnTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval*,
                        void* self);
    static void OnAnswer(pa_stream* stream, int success, void* self);
    void Pump();
    void PadStalledTail();
    // The owner's own bytes up to stream offset `offset` (the silence added is left out).
    uint64_t OwnBytes(uint64_t offset) const;
    uint64_t Played() const;
    void FinishPlayed();
    void HandBackAll();
    void Lose();
    void ArmTimer();

    DoneCallback m_onDone;
    PulseClient m_client;
    pa_stream* m_stream = nullptr;
    pa_time_event* m_timer = nullptr;
    uint8_t m_silence = 0;  // the byte of a silent sample in the open format
    uint32_t m_frameBytes = 1;
    uint32_t m_bufferBytes = 0;  // what the server keeps buffered ahead of playing
    std::deque<Pending> m_queue;
    uint64_t m_written = 0;    // bytes handed to the server since Open, silence added too
    uint64_t m_playedMax = 0;  // never goes back, whatever the server's requests say
    PlayedClock m_clock;       // the position told to the owner, between the server's steps
    bool m_allWritten = true;  // nothing queued is left to write
    // Silence added after tails the server held back: stream offset and length of each (it
    // happens at the end of what an owner plays, so there are few).
    std::vector<std::pair<uint64_t, uint64_t>> m_pads;
    int64_t m_lastReadIndex = -1;
    int m_stalledAnswers = 0;
    bool m_questionOut = false;
    Clock::time_point m_askedAt{};
    Clock::time_point m_lastTimer{};
    std::atomic<bool> m_lost{false};
};
