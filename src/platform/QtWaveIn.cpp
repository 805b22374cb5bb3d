#include "platform/QtWaveIn.h"

#include <QAudioSource>
#include <QIODevice>
#include <QObject>

#include <cstring>
#include <deque>

#include "platform/AudioDevices.h"
#include "platform/QtAudioThread.h"

namespace {
// Audio arrives in pieces of about this length; longer pieces wake the process less often.
constexpr qint64 kSourceBufferUs = 250000;
}  // namespace

// Lives on the audio thread; every member is used there only.
class QtWaveInWorker : public QObject {
public:
    explicit QtWaveInWorker(WaveIn::DataCallback onData) : m_onData(std::move(onData)) {}

    uint32_t Open(const WAVEFORMATEX& format) {
        Close();
        uint32_t error = kWaveOk;
        const QAudioDevice device = DefaultInputDevice(&error);
        if (device.isNull()) return error;
        const QAudioFormat qformat = ToQAudioFormat(format);
        if (!qformat.isValid() || !device.isFormatSupported(qformat)) return kWaveBadFormat;
        m_source = new QAudioSource(device, qformat, this);
        m_source->setBufferSize(qformat.bytesForDuration(kSourceBufferUs));
        return kWaveOk;
    }

    void AddBuffer(WaveHeader* header) {
        header->flags &= ~kWhdrDone;
        m_queue.push_back(header);
    }

    void Start() {
        if (!m_source || m_io) return;
        m_io = m_source->start();
        if (!m_io) return;
        QObject::connect(m_io, &QIODevice::readyRead, this, [this] { Drain(); });
    }

    void Reset() {
        StopSource();
        for (WaveHeader* h : m_queue) h->flags |= kWhdrDone;
        m_queue.clear();
        m_filled = 0;
    }

    void Close() {
        Reset();
        delete m_source;
        m_source = nullptr;
    }

private:
    void StopSource() {
        if (m_io) QObject::disconnect(m_io, nullptr, this, nullptr);
        if (m_source) m_source->stop();
        m_io = nullptr;
    }

    void Drain() {
        if (!m_io) return;
        char scratch[4096];
        for (;;) {
            if (m_queue.empty()) {
                // No buffer queued: what arrives now is not kept, as with any recorder.
                if (m_io->read(scratch, sizeof scratch) <= 0) return;
                continue;
            }
            WaveHeader* header = m_queue.front();
            const qint64 n = m_io->read(reinterpret_cast<char*>(header->data) + m_filled,
                                        header->length - m_filled);
            if (n <= 0) return;
            m_filled += uint32_t(n);
            if (m_filled == header->length) {
                m_queue.pop_front();
                m_filled = 0;
                header->flags |= kWhdrDone;
                if (m_onData) m_onData();
            }
        }
    }

    WaveIn::DataCallback m_onData;
    QAudioSource* m_source = nullptr;
    QIODevice* m_io = nullptr;
    std::deque<WaveHeader*> m_queue;
    uint32_t m_filled = 0;
};

QtWaveIn::QtWaveIn(DataCallback onData) {
    RunOnAudioThread([&] { m_worker = new QtWaveInWorker(std::move(onData)); });
}

QtWaveIn::~QtWaveIn() {
    RunOnAudioThread([this] {
        m_worker->Close();
        delete m_worker;
    });
}

uint32_t QtWaveIn::Open(const WAVEFORMATEX& format) {
    uint32_t result = kWaveOk;
    RunOnAudioThread([&] { result = m_worker->Open(format); });
    return result;
}

void QtWaveIn::AddBuffer(WaveHeader* header) {
    RunOnAudioThread([&] { m_worker->AddBuffer(header); });
}

void QtWaveIn::Start() {
    RunOnAudioThread([&] { m_worker->Start(); });
}

void QtWaveIn::Reset() {
    RunOnAudioThread([&] { m_worker->Reset(); });
}

void QtWaveIn::Close() {
    RunOnAudioThread([&] { m_worker->Close(); });
}
