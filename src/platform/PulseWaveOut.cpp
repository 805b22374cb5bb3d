#include "platform/PulseWaveOut.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <vector>

namespace {

// The server keeps this much buffered ahead of what sounds. A buffer is done once the server
// has read past it, and the owner refills it while the server still holds this much (at most
// the next buffer): the tone's and the metronome's buffers last 186 and 372 ms, so a busy
// interface thread has that long before a gap. Stopping and pausing act at once whatever it
// holds.
constexpr pa_usec_t kBufferUsec = 200 * 1000;
constexpr pa_usec_t kTimerUsec = 100 * 1000;
constexpr auto kAskEvery = std::chrono::milliseconds(500);
constexpr auto kAnswerLimit = std::chrono::milliseconds(2000);
// A timer this much later than armed means this process itself was held (stopped, in a
// debugger, starved), not the server: the answer it waits for has simply not been read yet.
constexpr auto kHeldLimit = std::chrono::milliseconds(1000);

bool SampleFormatOf(const WAVEFORMATEX& format, pa_sample_spec* sample) {
    if (format.wFormatTag != kWaveFormatPcm || format.nChannels == 0 ||
        format.nChannels > PA_CHANNELS_MAX) {
        return false;
    }
    switch (format.wBitsPerSample) {
        case 8:
            sample->format = PA_SAMPLE_U8;
            break;
        case 16:
            sample->format = PA_SAMPLE_S16LE;
            break;
        case 32:
            sample->format = PA_SAMPLE_S32LE;
            break;
        default:
            return false;
    }
    sample->rate = format.nSamplesPerSec;
    sample->channels = uint8_t(format.nChannels);
    return pa_sample_spec_valid(sample) &&
           format.nBlockAlign == format.nChannels * (format.wBitsPerSample / 8);
}

}  // namespace

PulseWaveOut::PulseWaveOut(DoneCallback onDone) : m_onDone(std::move(onDone)) {}

PulseWaveOut::~PulseWaveOut() { Close(); }

uint32_t PulseWaveOut::Open(const WAVEFORMATEX& format) {
    Close();
    m_lost = false;
    pa_sample_spec sample{};
    if (!SampleFormatOf(format, &sample)) return kWaveBadFormat;
    pa_channel_map map;
    pa_channel_map_init_extend(&map, sample.channels, PA_CHANNEL_MAP_DEFAULT);

    if (!m_client.Connect("Tuner Melvane")) return kWaveNoServer;

    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(pa_usec_to_bytes(kBufferUsec, &sample));
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(-1);
    bool started = false;
    {
        PulseClient::Locked lock(m_client);
        pa_context_set_state_callback(m_client.Context(), &PulseWaveOut::OnContextState, this);
        m_stream = pa_stream_new(m_client.Context(), "Tuner output", &sample, &map);
        if (m_stream) {
            pa_stream_set_write_callback(m_stream, &PulseWaveOut::OnWrite, this);
            pa_stream_set_state_callback(m_stream, &PulseWaveOut::OnStreamState, this);
            started = pa_stream_connect_playback(m_stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY,
                                                 nullptr, nullptr) == 0;
        }
    }
    const bool ready = started && m_client.WaitFor([this] { return StreamReadiness(m_stream); });
    if (!ready || m_lost) {
        Close();
        m_lost = false;
        return kWaveNoDevice;
    }

    PulseClient::Locked lock(m_client);
    m_silence = sample.format == PA_SAMPLE_U8 ? 0x80 : 0;
    m_frameBytes = uint32_t(pa_frame_size(&sample));
    // Before anything is written the server asks for exactly what it keeps buffered.
    const pa_buffer_attr* granted = pa_stream_get_buffer_attr(m_stream);
    m_bufferBytes = uint32_t(std::max<size_t>(pa_stream_writable_size(m_stream),
                                              granted ? granted->tlength : attr.tlength));
    m_written = 0;
    m_playedMax = 0;
    m_clock.Start(uint64_t(sample.rate) * m_frameBytes, m_frameBytes);
    m_allWritten = true;
    m_pads.clear();
    m_lastReadIndex = -1;
    m_stalledAnswers = 0;
    m_questionOut = false;
    m_askedAt = Clock::now();
    m_lastTimer = m_askedAt;
    ArmTimer();
    return kWaveOk;
}

void PulseWaveOut::Write(WaveHeader* header) {
    header->flags &= ~kWhdrDone;
    PulseClient::Locked lock(m_client);
    if (!m_stream || m_lost) {
        // Nothing will play it: handed back at once, so the owner looks at Error().
        header->flags |= kWhdrDone;
        if (m_onDone) m_onDone();
        return;
    }
    m_queue.push_back({header});
    Pump();
    FinishPlayed();
}

bool PulseWaveOut::Pause() { return Cork(true); }

bool PulseWaveOut::Restart() { return Cork(false); }

bool PulseWaveOut::Cork(bool corked) {
    PulseClient::Locked lock(m_client);
    if (!m_stream || m_lost) return false;
    pa_operation* op = pa_stream_cork(m_stream, corked ? 1 : 0, nullptr, nullptr);
    if (op) pa_operation_unref(op);
    return op != nullptr;
}

void PulseWaveOut::Reset() {
    PulseClient::Locked lock(m_client);
    if (m_stream && !m_lost) {
        if (pa_operation* op = pa_stream_flush(m_stream, nullptr, nullptr)) pa_operation_unref(op);
    }
    HandBackAll();
}

uint64_t PulseWaveOut::PositionBytes() {
    PulseClient::Locked lock(m_client);
    if (!m_stream || m_lost) return 0;
    const bool running = pa_stream_is_corked(m_stream) == 0;
    return OwnBytes(m_clock.Position(Played(), m_written, running, Clock::now()));
}

void PulseWaveOut::Close() {
    if (!m_client.Connected()) return;
    {
        PulseClient::Locked lock(m_client);
        pa_context_set_state_callback(m_client.Context(), nullptr, nullptr);
        if (m_timer) {
            pa_threaded_mainloop_get_api(m_client.Loop())->time_free(m_timer);
            m_timer = nullptr;
        }
        EndStream(m_stream);
        m_queue.clear();
    }
    m_client.Disconnect();
}

uint32_t PulseWaveOut::Error() const { return m_lost ? kWaveServerLost : kWaveOk; }

// Bytes the server has taken in since Open. Between its answers on where it reads, what was
// written less what it still asks for is the nearer figure; the server asks only in steps,
// so only its answers reach the end.
uint64_t PulseWaveOut::Played() const {
    const size_t writable = std::min<size_t>(pa_stream_writable_size(m_stream), m_bufferBytes);
    const uint64_t held = std::min<uint64_t>(m_bufferBytes - writable, m_written);
    uint64_t played = std::max(m_playedMax, m_written - held);
    const pa_timing_info* timing = pa_stream_get_timing_info(m_stream);
    if (timing && !timing->read_index_corrupt && timing->read_index > 0) {
        played = std::max(played, std::min(uint64_t(timing->read_index), m_written));
    }
    return played;
}

void PulseWaveOut::Pump() {
    if (m_lost || !m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY) return;
    size_t room = pa_stream_writable_size(m_stream);
    bool wrote = false;
    bool allWritten = true;
    for (Pending& p : m_queue) {
        // The server refuses a write that ends inside a frame; a file cut short has such a
        // tail, which is left out.
        const uint32_t whole = p.header->length - p.header->length % m_frameBytes;
        while (p.written < whole && room >= m_frameBytes) {
            size_t chunk = std::min<size_t>(room, whole - p.written);
            chunk -= chunk % m_frameBytes;
            if (pa_stream_write(m_stream, p.header->data + p.written, chunk, nullptr, 0,
                                PA_SEEK_RELATIVE) < 0) {
                return;
            }
            p.written += uint32_t(chunk);
            m_written += chunk;
            room -= chunk;
            wrote = true;
        }
        if (p.written < whole) {
            allWritten = false;
            break;
        }
        if (p.end == 0) p.end = m_written;
    }
    // Everything queued is in: a tail shorter than the server's prebuffering plays too.
    if (wrote && allWritten) {
        if (pa_operation* op = pa_stream_trigger(m_stream, nullptr, nullptr))
            pa_operation_unref(op);
    }
    m_allWritten = allWritten;
}

// A server may read only whole periods of its own and leave a shorter last piece unread
// until more comes (PipeWire's does); nothing more comes when the owner waits for that very
// piece. Once the server's reading has stood still over two answers with everything
// written and nothing paused, the tail is followed by silence, so it plays and is done.
void PulseWaveOut::PadStalledTail() {
    const pa_timing_info* timing = pa_stream_get_timing_info(m_stream);
    if (!timing || timing->read_index_corrupt) return;
    const int64_t read = timing->read_index;
    const bool waiting = !m_queue.empty() && m_allWritten && pa_stream_is_corked(m_stream) == 0 &&
                         read >= 0 && uint64_t(read) < m_written;
    const bool stalled = waiting && read == m_lastReadIndex;
    m_lastReadIndex = read;
    m_stalledAnswers = stalled ? m_stalledAnswers + 1 : 0;
    if (m_stalledAnswers < 2) return;
    m_stalledAnswers = 0;
    const size_t bytes =
        std::max<size_t>(m_bufferBytes - m_bufferBytes % m_frameBytes, m_frameBytes);
    const std::vector<uint8_t> silence(bytes, m_silence);
    if (pa_stream_write(m_stream, silence.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
    m_pads.emplace_back(m_written, bytes);
    m_written += bytes;
}

uint64_t PulseWaveOut::OwnBytes(uint64_t offset) const {
    uint64_t own = offset;
    for (const auto& [start, bytes] : m_pads) {
        if (offset > start) own -= std::min(offset - start, bytes);
    }
    return own;
}

void PulseWaveOut::FinishPlayed() {
    if (m_lost || !m_stream) return;
    m_playedMax = Played();
    while (!m_queue.empty() && m_queue.front().end != 0 && m_queue.front().end <= m_playedMax) {
        WaveHeader* header = m_queue.front().header;
        m_queue.pop_front();
        header->flags |= kWhdrDone;
        if (m_onDone) m_onDone();
    }
}

void PulseWaveOut::HandBackAll() {
    std::deque<Pending> queue;
    queue.swap(m_queue);
    for (Pending& p : queue) p.header->flags |= kWhdrDone;
    for (size_t i = 0; i < queue.size(); ++i) {
        if (m_onDone) m_onDone();
    }
}

void PulseWaveOut::Lose() {
    if (m_lost.exchange(true)) return;
    HandBackAll();
}

void PulseWaveOut::ArmTimer() {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_client.Loop());
    timeval when;
    pa_timeval_add(pa_gettimeofday(&when), kTimerUsec);
    if (m_timer) {
        api->time_restart(m_timer, &when);
    } else {
        m_timer = api->time_new(api, &when, &PulseWaveOut::OnTimer, this);
    }
}

void PulseWaveOut::OnWrite(pa_stream*, size_t, void* self) {
    auto* out = static_cast<PulseWaveOut*>(self);
    out->Pump();
    out->FinishPlayed();
}

void PulseWaveOut::OnContextState(pa_context* context, void* self) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
        static_cast<PulseWaveOut*>(self)->Lose();
}

void PulseWaveOut::OnStreamState(pa_stream* stream, void* self) {
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) static_cast<PulseWaveOut*>(self)->Lose();
}

// A frozen server writes nothing and asks for nothing; only a question left unanswered
// tells it from one that is simply not playing.
void PulseWaveOut::OnTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto* out = static_cast<PulseWaveOut*>(self);
    if (out->m_lost || !out->m_stream) return;
    const Clock::time_point now = Clock::now();
    // After a hold the question gets its whole time again, counted from now.
    if (now - out->m_lastTimer > kHeldLimit) out->m_askedAt = now;
    out->m_lastTimer = now;
    if (out->m_questionOut && now - out->m_askedAt > kAnswerLimit) {
        out->Lose();
        return;
    }
    // While something is queued the answers also say how far the server has read.
    if (!out->m_questionOut && (!out->m_queue.empty() || now - out->m_askedAt >= kAskEvery)) {
        if (pa_operation* op =
                pa_stream_update_timing_info(out->m_stream, &PulseWaveOut::OnAnswer, out)) {
            pa_operation_unref(op);
            out->m_questionOut = true;
            out->m_askedAt = now;
        }
    }
    out->Pump();
    out->FinishPlayed();
    out->ArmTimer();
}

void PulseWaveOut::OnAnswer(pa_stream*, int, void* self) {
    auto* out = static_cast<PulseWaveOut*>(self);
    out->m_questionOut = false;
    if (out->m_lost || !out->m_stream) return;
    out->FinishPlayed();
    out->PadStalledTail();
}
