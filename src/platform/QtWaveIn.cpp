/*
 * Records from the default input into buffers lent by the caller. QtWaveIn passes its calls to a
 * QtWaveInWorker on the audio thread; there the source hands recorded bytes to writeData(), which
 * fills the front buffer of the queue, flags it done when full and calls m_onData. Open() gives
 * back whatever is still queued, so buffers are added after it, and Start() does nothing until
 * Open() has succeeded.
 */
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

// Lives on the audio thread; every member is used there only. The source writes what it
// records straight into this device (pull mode), which costs less than being told to read.
class QtWaveInWorker : public QIODevice {
public:
    explicit QtWaveInWorker(WaveIn::DataCallback onData) : m_onData(std::move(onData)) {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

    uint32_t Open(const WAVEFORMATEX& format) {
        Close();
        uint32_t error = kWaveOk;
        const QAudioDevice device = DefaultInputDevice(&error);
        if (device.isNull()) return error;
        const QAudioFormat qformat = ToQAudioFormat(format);
        if (!qformat.isValid() || !device.isFormatSupported(qformat)) return kWaveBadFormat;
        m_source = new QAudioSource(device, qformat, this);
        // Set before start(), since a running source ignores a new size. For 44100 Hz, 16-bit
        // stereo this gives 44100 bytes.
        m_source->setBufferSize(qformat.bytesForDuration(kSourceBufferUs));
        return kWaveOk;
    }

    void AddBuffer(WaveHeader* header) {
        header->flags &= ~kWhdrDone;
        m_queue.push_back(header);
    }

    void Start() {
        if (!m_source || m_started) return;
        m_source->start(this);
        m_started = true;
    }

    void Reset() {
        // Stopped first, so no more data arrives while the buffers go back. A partly filled buffer
        // is flagged done as well, without a call to m_onData.
        if (m_source) m_source->stop();
        m_started = false;
        for (WaveHeader* h : m_queue) h->flags |= kWhdrDone;
        m_queue.clear();
        m_filled = 0;
    }

    void Close() {
        Reset();
        delete m_source;
        m_source = nullptr;
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }

    qint64 writeData(const char* data, qint64 size) override {
        qint64 taken = 0;
        // With no buffer queued, what arrives is not kept, as with any recorder.
        while (taken < size && !m_queue.empty()) {
            WaveHeader* header = m_queue.front();
            // A piece may span buffers: with 1000-byte buffers, 1500 bytes fill the first and
            // leave m_filled at 500 in the second.
            const qint64 n = qMin<qint64>(size - taken, header->length - m_filled);
            std::memcpy(header->data + m_filled, data + taken, size_t(n));
            m_filled += uint32_t(n);
            taken += n;
            if (m_filled == header->length) {
                // The queue and the count are settled before the callback, so they are consistent
                // if it queues another buffer.
                m_queue.pop_front();
                m_filled = 0;
                header->flags |= kWhdrDone;
                if (m_onData) m_onData();
            }
        }
        return size;
    }

private:
    WaveIn::DataCallback m_onData;
    QAudioSource* m_source = nullptr;
    bool m_started = false;
    std::deque<WaveHeader*> m_queue;
    uint32_t m_filled = 0;
};

QtWaveIn::QtWaveIn(DataCallback onData) {
    RunOnAudioThread([&] { m_worker = new QtWaveInWorker(std::move(onData)); });
}

QtWaveIn::~QtWaveIn() {
    RunOnAudioThread([this] {
        // The source is a child that writes into this worker, so it must be gone before the
        // worker's own members are destroyed.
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
