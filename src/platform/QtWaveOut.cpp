#include "platform/QtWaveOut.h"

#include <QAudioSink>
#include <QIODevice>
#include <QObject>
#include <QTimer>

#include <deque>

#include "platform/AudioDevices.h"
#include "platform/QtAudioThread.h"

namespace {
constexpr int kPumpMs = 10;
constexpr int kSinkBufferMs = 100;
}  // namespace

// Lives on the audio thread; every member is used there only.
class QtWaveOutWorker : public QObject {
public:
    explicit QtWaveOutWorker(WaveOut::DoneCallback onDone) : m_onDone(std::move(onDone)) {
        m_pump.setInterval(kPumpMs);
        QObject::connect(&m_pump, &QTimer::timeout, this, [this] { Pump(); });
    }

    uint32_t Open(const WAVEFORMATEX& format) {
        Close();
        uint32_t error = kWaveOk;
        const QAudioDevice device = DefaultOutputDevice(&error);
        if (device.isNull()) return error;
        m_format = ToQAudioFormat(format);
        if (!m_format.isValid() || !device.isFormatSupported(m_format)) return kWaveBadFormat;
        m_sink = new QAudioSink(device, m_format, this);
        m_sink->setBufferSize(m_format.bytesForDuration(kSinkBufferMs * 1000));
        m_io = m_sink->start();
        if (!m_io || m_sink->error() != QAudio::NoError) {
            delete m_sink;
            m_sink = nullptr;
            m_io = nullptr;
            return kWaveStartFailed;
        }
        m_written = 0;
        m_playedBase = 0;
        m_pump.start();
        return kWaveOk;
    }

    void Write(WaveHeader* header) {
        header->flags &= ~kWhdrDone;
        if (!m_sink) {
            Finish(header);
            return;
        }
        if (m_sink->state() == QAudio::StoppedState && m_sink->error() == QAudio::NoError) {
            m_io = m_sink->start();  // writing again after a reset
        }
        m_queue.push_back({header, 0});
        Pump();
    }

    bool Pause() {
        if (!m_sink) return false;
        m_sink->suspend();
        return m_sink->state() == QAudio::SuspendedState;
    }

    bool Restart() {
        if (!m_sink) return false;
        m_sink->resume();
        return m_sink->state() != QAudio::SuspendedState && m_sink->error() == QAudio::NoError;
    }

    void Reset() {
        if (m_sink) {
            m_playedBase = Played();
            m_sink->reset();
            m_sink->stop();
            m_written = 0;
        }
        FailAll();
    }

    uint64_t PositionBytes() { return m_sink ? uint64_t(Played()) : 0; }

    void Close() {
        m_pump.stop();
        m_queue.clear();
        if (m_sink) {
            m_sink->stop();
            delete m_sink;
            m_sink = nullptr;
            m_io = nullptr;
        }
    }

private:
    struct Pending {
        WaveHeader* header;
        uint32_t written;  // bytes of it handed to the sink
        qint64 end = 0;    // stream offset just past it, once completely written
    };

    // Bytes the sink has played since it was opened.
    qint64 Played() const {
        if (!m_sink) return m_playedBase;
        const qint64 buffered = m_sink->state() == QAudio::StoppedState
                                    ? 0
                                    : qMax<qint64>(0, m_sink->bufferSize() - m_sink->bytesFree());
        return m_playedBase + qMax<qint64>(0, m_written - buffered);
    }

    void Pump() {
        if (!m_sink) return;
        if (m_sink->error() != QAudio::NoError && m_sink->error() != QAudio::UnderrunError) {
            // The server went away: nothing more will play; hand every buffer back.
            FailAll();
            return;
        }
        if (m_io && m_sink->state() != QAudio::SuspendedState) {
            for (Pending& p : m_queue) {
                while (p.written < p.header->length) {
                    const qint64 room = m_sink->bytesFree();
                    if (room <= 0) break;
                    const qint64 chunk = qMin<qint64>(room, p.header->length - p.written);
                    const qint64 n = m_io->write(reinterpret_cast<const char*>(p.header->data) + p.written, chunk);
                    if (n <= 0) break;
                    p.written += uint32_t(n);
                    m_written += n;
                }
                if (p.written < p.header->length) break;
                if (p.end == 0) p.end = m_playedBase + m_written;
            }
        }
        const qint64 played = Played();
        while (!m_queue.empty() && m_queue.front().end != 0 && m_queue.front().end <= played) {
            WaveHeader* header = m_queue.front().header;
            m_queue.pop_front();
            Finish(header);
        }
    }

    void FailAll() {
        std::deque<Pending> queue;
        queue.swap(m_queue);
        for (Pending& p : queue) p.header->flags |= kWhdrDone;
        for (size_t i = 0; i < queue.size(); ++i) {
            if (m_onDone) m_onDone();
        }
    }

    void Finish(WaveHeader* header) {
        header->flags |= kWhdrDone;
        if (m_onDone) m_onDone();
    }

    WaveOut::DoneCallback m_onDone;
    QTimer m_pump;
    QAudioFormat m_format;
    QAudioSink* m_sink = nullptr;
    QIODevice* m_io = nullptr;
    std::deque<Pending> m_queue;
    qint64 m_written = 0;
    qint64 m_playedBase = 0;
};

QtWaveOut::QtWaveOut(DoneCallback onDone) {
    RunOnAudioThread([&] {
        m_worker = new QtWaveOutWorker(std::move(onDone));
    });
}

QtWaveOut::~QtWaveOut() {
    RunOnAudioThread([this] {
        m_worker->Close();
        delete m_worker;
    });
}

uint32_t QtWaveOut::Open(const WAVEFORMATEX& format) {
    uint32_t result = kWaveOk;
    RunOnAudioThread([&] { result = m_worker->Open(format); });
    return result;
}

void QtWaveOut::Write(WaveHeader* header) {
    RunOnAudioThread([&] { m_worker->Write(header); });
}

bool QtWaveOut::Pause() {
    bool ok = false;
    RunOnAudioThread([&] { ok = m_worker->Pause(); });
    return ok;
}

bool QtWaveOut::Restart() {
    bool ok = false;
    RunOnAudioThread([&] { ok = m_worker->Restart(); });
    return ok;
}

void QtWaveOut::Reset() {
    RunOnAudioThread([&] { m_worker->Reset(); });
}

uint64_t QtWaveOut::PositionBytes() {
    uint64_t position = 0;
    RunOnAudioThread([&] { position = m_worker->PositionBytes(); });
    return position;
}

void QtWaveOut::Close() {
    RunOnAudioThread([&] { m_worker->Close(); });
}
