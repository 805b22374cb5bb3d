#include "platform/PulseWaveIn.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>
#include <memory>

PulseWaveIn::PulseWaveIn(DataCallback onData) : m_onData(std::move(onData)) {}

PulseWaveIn::~PulseWaveIn() { Close(); }

void PulseWaveIn::ChooseInput(const std::string& name, int channel) {
    m_inputName = name;
    m_channel = channel;
}

uint8_t PulseWaveIn::InputChannels() {
    struct Answer {
        int done = 0;
        uint8_t channels = 0;
    };
    auto answer = std::make_shared<Answer>();
    const std::string name = m_inputName.empty() ? "@DEFAULT_SOURCE@" : m_inputName;
    auto* keep = new std::shared_ptr<Answer>(answer);
    pa_operation* op = pa_context_get_source_info_by_name(
        m_client.Context(), name.c_str(),
        [](pa_context*, const pa_source_info* info, int eol, void* user) {
            auto* held = static_cast<std::shared_ptr<Answer>*>(user);
            if (info) (*held)->channels = info->sample_spec.channels;
            if (eol != 0) {
                (*held)->done = 1;
                delete held;
            }
        },
        keep);
    if (!op) {
        delete keep;
        return 0;
    }
    pa_operation_unref(op);
    // The lock is given up while waiting, so the answer can come in.
    pa_threaded_mainloop_unlock(m_client.Loop());
    m_client.WaitFor([&] { return answer->done; });
    pa_threaded_mainloop_lock(m_client.Loop());
    return answer->done ? answer->channels : 0;
}

bool PulseWaveIn::ServerIsPipeWire() {
    struct Answer {
        int done = 0;
        bool pipeWire = false;
    };
    auto answer = std::make_shared<Answer>();
    auto* keep = new std::shared_ptr<Answer>(answer);
    pa_operation* op = pa_context_get_server_info(
        m_client.Context(),
        [](pa_context*, const pa_server_info* info, void* user) {
            auto* held = static_cast<std::shared_ptr<Answer>*>(user);
            (*held)->pipeWire =
                info && info->server_name && std::strstr(info->server_name, "PipeWire");
            (*held)->done = 1;
            delete held;
        },
        keep);
    if (!op) {
        delete keep;
        return false;
    }
    pa_operation_unref(op);
    pa_threaded_mainloop_unlock(m_client.Loop());
    m_client.WaitFor([&] { return answer->done; });
    pa_threaded_mainloop_lock(m_client.Loop());
    return answer->done && answer->pipeWire;
}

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

    bool started = false;
    bool missing = false;
    {
        PulseClient::Locked lock(m_client);
        m_lost = false;
        m_inputGone = false;
        m_frameBytes = 0;
        m_keptOffset = 0;
        m_frameAt = 0;
        // One channel of a mono format: the stream takes all of the input's channels and
        // keeps the chosen one. Everything else lets the server mix, as it always has.
        if (!m_inputName.empty() || m_channel > 0) {
            const uint8_t channels = InputChannels();
            missing = !m_inputName.empty() && channels == 0;
            if (format.nChannels == 1 && channels > 1 && m_channel >= 1 && m_channel <= channels) {
                sampleFormat.channels = channels;
                m_frameBytes = 2u * channels;
                m_keptOffset = 2u * uint32_t(m_channel - 1);
            }
        }
        const bool ownOrder = sampleFormat.channels != format.nChannels;
        if (!missing) {
            pa_context_set_state_callback(m_client.Context(), &PulseWaveIn::OnContextState, this);
            // Channels are taken by their place, not their name, so channel N is the
            // input's Nth whatever the input calls it.
            pa_channel_map map;
            if (ownOrder) {
                pa_channel_map_init_extend(&map, sampleFormat.channels, PA_CHANNEL_MAP_AUX);
            }
            m_stream = pa_stream_new(m_client.Context(), "Tuner input", &sampleFormat,
                                     ownOrder ? &map : nullptr);
        }
        if (m_stream) {
            // Small fragments: the analysis can start a pass within a hop of the newest
            // sample. The server may deliver in other pieces; buffers fill whatever they are.
            pa_buffer_attr attr = {};
            attr.maxlength = uint32_t(-1);
            attr.fragsize = (ownOrder ? m_frameBytes : uint32_t(format.nBlockAlign)) *
                            (ServerIsPipeWire() ? kPipeWireFragmentFrames : kFragmentFrames);
            pa_stream_set_read_callback(m_stream, &PulseWaveIn::OnRead, this);
            pa_stream_set_state_callback(m_stream, &PulseWaveIn::OnStreamState, this);
            // A named input is that input or none: the server must not move the stream to
            // another one when it goes away, or the owner could not tell.
            const pa_stream_flags_t flags =
                pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                  (m_inputName.empty() ? 0 : PA_STREAM_DONT_MOVE) |
                                  (ownOrder ? PA_STREAM_NO_REMAP_CHANNELS : 0));
            started = pa_stream_connect_record(m_stream,
                                               m_inputName.empty() ? nullptr : m_inputName.c_str(),
                                               &attr, flags) == 0;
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
    // The owner hands a filled buffer back from the data callback, on the library's thread,
    // which already holds the loop's lock.
    if (pa_threaded_mainloop_in_thread(m_client.Loop())) {
        m_queue.push_back(header);
        return;
    }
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

uint32_t PulseWaveIn::Error() const {
    if (!m_lost) return kWaveOk;
    return m_inputGone ? kWaveNoDevice : kWaveServerLost;
}

// On the server's thread, with the main loop's lock held: a connection or stream that ends
// while open means the server went away (or dropped the device); the owner is told through
// one more data callback.
void PulseWaveIn::OnContextState(pa_context* context, void* self) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) static_cast<PulseWaveIn*>(self)->Lose();
}

void PulseWaveIn::OnStreamState(pa_stream* stream, void* self) {
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) return;
    auto* in = static_cast<PulseWaveIn*>(self);
    // A server that goes away fails its connection before its streams.
    if (!in->m_lost && PA_CONTEXT_IS_GOOD(pa_context_get_state(pa_stream_get_context(stream))))
        in->m_inputGone = true;
    in->Lose();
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
    if (m_frameBytes == 0) {
        TakeBytes(data, size);
        return;
    }
    // The kept channel's two bytes of each frame, wherever the server's pieces end.
    uint8_t kept[512];
    size_t count = 0;
    for (size_t i = 0; i < size; ++i) {
        if (m_frameAt - m_keptOffset < 2) kept[count++] = data[i];
        if (++m_frameAt == m_frameBytes) m_frameAt = 0;
        if (count == sizeof kept) {
            TakeBytes(kept, count);
            count = 0;
        }
    }
    TakeBytes(kept, count);
}

void PulseWaveIn::TakeBytes(const uint8_t* data, size_t size) {
    size_t taken = 0;
    // With no buffer queued, what arrives is not kept, as with any recorder.
    while (taken < size && !m_queue.empty()) {
        WaveHeader* header = m_queue.front();
        const size_t n = std::min<size_t>(size - taken, header->length - m_filled);
        std::memcpy(header->data + m_filled, data + taken, n);
        m_filled += uint32_t(n);
        taken += n;
        if (m_filled == header->length) {
            m_queue.pop_front();
            m_filled = 0;
            header->flags |= kWhdrDone;
            if (m_onData) m_onData();
        }
    }
}
