/*
 * Records 16-bit PCM from the server's default source into buffers the owner queues. Open connects
 * and prepares a paused stream, AddBuffer queues headers and Start lets the data flow. From then
 * on OnRead, on the server's thread, passes each piece to Take, which fills the front header,
 * marks it done and calls m_onData. The queue and fill position are shared between the two threads
 * under the main loop's lock.
 */
#include "platform/PulseWaveIn.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>

PulseWaveIn::PulseWaveIn(DataCallback onData) : m_onData(std::move(onData)) {}

PulseWaveIn::~PulseWaveIn() { Close(); }

uint32_t PulseWaveIn::Open(const WAVEFORMATEX& format) {
    Close();
    if (format.wFormatTag != 1 || format.wBitsPerSample != 16 || format.nChannels == 0 ||
        format.nSamplesPerSec == 0 || format.nBlockAlign != format.nChannels * 2) {
        return kWaveBadFormat;
    }
    pa_sample_spec sampleFormat = {PA_SAMPLE_S16LE, format.nSamplesPerSec,
                                   uint8_t(format.nChannels)};
    if (!pa_sample_spec_valid(&sampleFormat)) return kWaveBadFormat;

    if (!m_client.Connect("Tuner Melvane")) return kWaveNoServer;

    // One fragment is one buffer: the server hands over whole blocks.
    pa_buffer_attr attr = {};
    attr.maxlength = uint32_t(-1);
    // 8192 frames: for 16-bit stereo that is 4 * 8192 = 32768 bytes, about 186 ms at 44100 Hz.
    attr.fragsize = uint32_t(format.nBlockAlign) * 8192;
    bool started = false;
    {
        PulseClient::Locked lock(m_client);
        // Cleared before the callbacks are installed, so a loss they report is kept. Nothing else
        // clears it, so Error() still tells of a loss after Close().
        m_lost = false;
        pa_context_set_state_callback(m_client.Context(), &PulseWaveIn::OnContextState, this);
        m_stream = pa_stream_new(m_client.Context(), "Tuner input", &sampleFormat, nullptr);
        if (m_stream) {
            pa_stream_set_read_callback(m_stream, &PulseWaveIn::OnRead, this);
            pa_stream_set_state_callback(m_stream, &PulseWaveIn::OnStreamState, this);
            // Corked, the stream delivers nothing until Start, which gives the owner time to queue
            // buffers. The null device name selects the default source.
            started = pa_stream_connect_record(m_stream, nullptr, &attr,
                                               pa_stream_flags_t(PA_STREAM_START_CORKED |
                                                                 PA_STREAM_ADJUST_LATENCY)) == 0;
        }
    }
    const bool ready = started && m_client.WaitFor([this] { return StreamReadiness(m_stream); });
    if (!ready) {
        Close();
        return kWaveNoDevice;
    }
    return kWaveOk;
}

void PulseWaveIn::AddBuffer(WaveHeader* header) {
    header->flags &= ~kWhdrDone;
    if (!m_client.Connected()) return;
    PulseClient::Locked lock(m_client);
    m_queue.push_back(header);
}

void PulseWaveIn::Start() {
    if (!m_stream) return;
    PulseClient::Locked lock(m_client);
    // Dropping the reference does not cancel the request; it is simply not waited for.
    if (pa_operation* op = pa_stream_cork(m_stream, 0, nullptr, nullptr)) pa_operation_unref(op);
}

void PulseWaveIn::Reset() {
    if (!m_client.Connected()) return;
    PulseClient::Locked lock(m_client);
    if (m_stream) {
        if (pa_operation* op = pa_stream_cork(m_stream, 1, nullptr, nullptr))
            pa_operation_unref(op);
    }
    // Buffers go back unfilled or partly filled, marked done but without a call to m_onData.
    for (WaveHeader* h : m_queue) h->flags |= kWhdrDone;
    m_queue.clear();
    m_filled = 0;
}

void PulseWaveIn::Close() {
    if (!m_client.Connected()) return;
    Reset();
    {
        PulseClient::Locked lock(m_client);
        // Removed before the teardown, so a connection ended on purpose does not reach Lose().
        pa_context_set_state_callback(m_client.Context(), nullptr, nullptr);
        EndStream(m_stream);
    }
    m_client.Disconnect();
}

uint32_t PulseWaveIn::Error() const { return m_lost ? kWaveServerLost : kWaveOk; }

// On the server's thread, with the main loop's lock held: a connection or stream that ends
// while open means the server went away (or dropped the device); the owner is told through
// one more data callback.
void PulseWaveIn::OnContextState(pa_context* context, void* self) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) static_cast<PulseWaveIn*>(self)->Lose();
}

void PulseWaveIn::OnStreamState(pa_stream* stream, void* self) {
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) static_cast<PulseWaveIn*>(self)->Lose();
}

void PulseWaveIn::Lose() {
    // A dying connection can fail both the context and the stream; the exchange lets only the
    // first report call the owner.
    if (m_lost.exchange(true)) return;
    if (m_onData) m_onData();
}

// On the server's thread, with the main loop's lock held.
void PulseWaveIn::OnRead(pa_stream* stream, size_t, void* self) {
    auto* in = static_cast<PulseWaveIn*>(self);
    const void* data = nullptr;
    size_t size = 0;
    while (pa_stream_readable_size(stream) > 0) {
        // Size 0 means nothing is there to drop, so this returns before pa_stream_drop. Null data
        // with a size above 0 is a hole.
        if (pa_stream_peek(stream, &data, &size) < 0 || size == 0) return;
        if (data) {
            in->Take(static_cast<const uint8_t*>(data), size);
        }
        pa_stream_drop(stream);  // a hole (no data) is dropped too
    }
}

void PulseWaveIn::Take(const uint8_t* data, size_t size) {
    size_t taken = 0;
    // With no buffer queued, what arrives is not kept, as with any recorder.
    while (taken < size && !m_queue.empty()) {
        WaveHeader* header = m_queue.front();
        // A piece may span headers: with length 32768, 30000 filled and 4000 arriving, 2768 bytes
        // complete this header and 1232 start the next.
        const size_t n = std::min<size_t>(size - taken, header->length - m_filled);
        std::memcpy(header->data + m_filled, data + taken, n);
        m_filled += uint32_t(n);
        taken += n;
        if (m_filled == header->length) {
            // Queue and fill position are settled before the callback, which finds the header
            // already released.
            m_queue.pop_front();
            m_filled = 0;
            header->flags |= kWhdrDone;
            if (m_onData) m_onData();
        }
    }
}
