/*
 * Plays queued buffers through the default output, fed by a timer on the audio thread. Write()
 * queues a header and pumps at once; Pump() copies bytes to the sink, notes the stream offset
 * where each buffer ends and finishes those that Played() has passed. QtWaveOut sends its calls
 * through Call(), which gives up for good after one goes unanswered. Tasks carry the worker
 * pointer and shared_ptr results instead of references to the caller, because a late task may run
 * after the caller has returned.
 */
#include "platform/QtWaveOut.h"

#include <QAudioSink>
#include <QIODevice>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <deque>
#include <mutex>

#include "platform/AudioDevices.h"
#include "platform/QtAudioThread.h"

namespace {
// The sink holds 100 ms and is refilled every 10 ms, so about ten ticks can pass before it runs
// dry.
constexpr int kPumpMs = 10;
constexpr int kSinkBufferMs = 100;
}  // namespace

// What the owner and the worker share. The lock covers every touch of the owner's buffers
// and every callback, so once `abandoned` is set under it neither happens again.
struct QtWaveOutShared {
    // Not recursive, and held while onDone runs: the callback must not take it again or wait for a
    // thread that needs it.
    std::mutex lock;
    bool abandoned = false;
    // Atomic because Error() reads it without the lock while the worker may be writing it.
    std::atomic<uint32_t> error{kWaveOk};
    WaveOut::DoneCallback onDone;
};

// Lives on the audio thread; every member is used there only.
class QtWaveOutWorker : public QObject {
public:
    // The timer is a child so that it moves to the audio thread with its worker.
    explicit QtWaveOutWorker(std::shared_ptr<QtWaveOutShared> shared)
        : m_shared(std::move(shared)), m_pump(this) {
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
        // At least 1, because Pump() divides by it.
        m_frameBytes = qMax(1, m_format.bytesPerFrame());
        m_sink = new QAudioSink(device, m_format, this);
        m_sink->setBufferSize(m_format.bytesForDuration(kSinkBufferMs * 1000));
        m_io = m_sink->start();
        if (!m_io || m_sink->error() != QAudio::NoError) {
            // A null m_sink means "not open" to every other method, so a sink that failed to start
            // is not kept.
            delete m_sink;
            m_sink = nullptr;
            m_io = nullptr;
            return kWaveStartFailed;
        }
        m_shared->error = kWaveOk;
        m_written = 0;
        m_playedBase = 0;
        m_pump.start();
        return kWaveOk;
    }

    void Write(WaveHeader* header) {
        {
            std::lock_guard lock(m_shared->lock);
            if (m_shared->abandoned) return;
            header->flags &= ~kWhdrDone;
        }
        // Without a sink the buffer is reported done unplayed, so the owner does not wait for it.
        if (!m_sink) {
            Finish(header);
            return;
        }
        // A sink stopped by an error is not started again; Pump() below finds the error and hands
        // the buffer back.
        if (m_sink->state() == QAudio::StoppedState && m_sink->error() == QAudio::NoError) {
            m_io = m_sink->start();  // writing again after a reset
        }
        m_queue.push_back({header, 0});
        Pump();
    }

    bool Pause() {
        if (!m_sink) return false;
        m_sink->suspend();
        // suspend() returns nothing, so success is read from the state. While suspended, Pump()
        // writes nothing.
        return m_sink->state() == QAudio::SuspendedState;
    }

    bool Restart() {
        if (!m_sink) return false;
        m_sink->resume();
        return m_sink->state() != QAudio::SuspendedState && m_sink->error() == QAudio::NoError;
    }

    void Reset() {
        if (m_sink) {
            // Taken before the sink drops its data, since Played() reads the fill level. With
            // 50000 bytes written and 17640 still buffered, the base becomes 32360, and the
            // position goes on from there instead of from zero.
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
        // Queued buffers are forgotten here, neither flagged nor reported; Reset() is the call
        // that returns them. As no owner memory is touched, this can run after Abandon().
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
        // Zero means not yet completely written.
        qint64 end = 0;    // stream offset just past it, once completely written
    };

    // Bytes the sink has played since it was opened.
    qint64 Played() const {
        if (!m_sink) return m_playedBase;
        const qint64 buffered = m_sink->state() == QAudio::StoppedState
                                    ? 0
                                    : qMax<qint64>(0, m_sink->bufferSize() - m_sink->bytesFree());
        // What was written minus what still waits: 30000 written with 10000 buffered is 20000
        // played, on top of the base.
        return m_playedBase + qMax<qint64>(0, m_written - buffered);
    }

    void Pump() {
        if (!m_sink) return;
        // An underrun only means the sink ran dry, and the next write goes on from there.
        if (m_sink->error() != QAudio::NoError && m_sink->error() != QAudio::UnderrunError) {
            // The server went away: nothing more will play; hand every buffer back.
            m_shared->error = kWaveServerLost;
            FailAll();
            return;
        }
        if (m_io && m_sink->state() != QAudio::SuspendedState) {
            // Held for the whole copy, because the data belongs to the owner, who may take it back
            // once Abandon() has returned.
            std::lock_guard lock(m_shared->lock);
            if (m_shared->abandoned) return;
            for (Pending& p : m_queue) {
                // The server refuses a write that ends inside a frame, and its stream is
                // broken after that; a file cut short has such a tail, which is left out.
                const uint32_t whole = p.header->length - p.header->length % uint32_t(m_frameBytes);
                // With 4-byte frames a buffer of 1003 bytes is written up to 1000. The rest may
                // take several ticks, and p.written remembers how far it got.
                while (p.written < whole) {
                    qint64 chunk = qMin<qint64>(m_sink->bytesFree(), whole - p.written);
                    chunk -= chunk % m_frameBytes;
                    if (chunk <= 0) break;
                    const qint64 n = m_io->write(
                        reinterpret_cast<const char*>(p.header->data) + p.written, chunk);
                    if (n <= 0) break;
                    p.written += uint32_t(n);
                    m_written += n;
                }
                // Later buffers must wait, or their sound would come before the end of this one.
                if (p.written < whole) break;
                // Set once, right after the last byte went out, when the total written is this
                // buffer's end. Later passes meet the buffer again while it plays and must not
                // move it.
                if (p.end == 0) p.end = m_playedBase + m_written;
            }
        }
        const qint64 played = Played();
        // Ends rise along the queue, so checking the front is enough: with ends at 1000 and 2500
        // and 2000 played, only the first is done. The lock is free again here because Finish()
        // takes it.
        while (!m_queue.empty() && m_queue.front().end != 0 && m_queue.front().end <= played) {
            WaveHeader* header = m_queue.front().header;
            m_queue.pop_front();
            Finish(header);
        }
    }

    void FailAll() {
        std::deque<Pending> queue;
        queue.swap(m_queue);
        std::lock_guard lock(m_shared->lock);
        if (m_shared->abandoned) return;
        // All flags are set before the first callback, so a callback that looks at the flags finds
        // every returned buffer done. onDone still runs once per buffer.
        for (Pending& p : queue) p.header->flags |= kWhdrDone;
        for (size_t i = 0; i < queue.size(); ++i) {
            if (m_shared->onDone) m_shared->onDone();
        }
    }

    void Finish(WaveHeader* header) {
        std::lock_guard lock(m_shared->lock);
        if (m_shared->abandoned) return;
        header->flags |= kWhdrDone;
        if (m_shared->onDone) m_shared->onDone();
    }

    std::shared_ptr<QtWaveOutShared> m_shared;
    QTimer m_pump;
    QAudioFormat m_format;
    int m_frameBytes = 1;
    QAudioSink* m_sink = nullptr;
    QIODevice* m_io = nullptr;
    std::deque<Pending> m_queue;
    // Bytes handed over since Open() or the last Reset(); m_playedBase holds what was played
    // before that. Their sum is on the same scale as Pending::end.
    qint64 m_written = 0;
    qint64 m_playedBase = 0;
};

QtWaveOut::QtWaveOut(DoneCallback onDone) : m_shared(std::make_shared<QtWaveOutShared>()) {
    m_shared->onDone = std::move(onDone);
    m_worker = new QtWaveOutWorker(m_shared);
    // Moved by the thread that created it, as Qt requires, and only after onDone is in place.
    if (QObject* context = AudioThreadContext()) m_worker->moveToThread(context->thread());
}

QtWaveOut::~QtWaveOut() {
    // Comes first, so that no callback can reach an owner that is being destroyed.
    Abandon();
    // Queued behind every call still pending, so the worker outlives them.
    QtWaveOutWorker* worker = m_worker;
    RunOnAudioThread(
        [worker] {
            worker->Close();
            delete worker;
        },
        m_lost ? std::chrono::milliseconds(0) : kAudioCallLimit);
}

bool QtWaveOut::Call(std::function<void(QtWaveOutWorker&)> task) {
    // m_lost has no lock, so all methods but Error() belong on one thread.
    if (m_lost) return false;
    QtWaveOutWorker* worker = m_worker;
    if (RunOnAudioThread([worker, task = std::move(task)] { task(*worker); })) return true;
    m_lost = true;
    Abandon();
    return false;
}

void QtWaveOut::Abandon() {
    std::lock_guard lock(m_shared->lock);
    m_shared->abandoned = true;
    if (m_lost) m_shared->error = kWaveServerLost;
}

uint32_t QtWaveOut::Open(const WAVEFORMATEX& format) {
    auto result = std::make_shared<uint32_t>(kWaveServerLost);
    Call([format, result](QtWaveOutWorker& w) { *result = w.Open(format); });
    // After a timeout the late task may still be writing the result, so it is not read.
    return m_lost ? kWaveServerLost : *result;
}

void QtWaveOut::Write(WaveHeader* header) {
    Call([header](QtWaveOutWorker& w) { w.Write(header); });
}

bool QtWaveOut::Pause() {
    auto ok = std::make_shared<bool>(false);
    return Call([ok](QtWaveOutWorker& w) { *ok = w.Pause(); }) && *ok;
}

bool QtWaveOut::Restart() {
    auto ok = std::make_shared<bool>(false);
    return Call([ok](QtWaveOutWorker& w) { *ok = w.Restart(); }) && *ok;
}

void QtWaveOut::Reset() {
    Call([](QtWaveOutWorker& w) { w.Reset(); });
}

uint64_t QtWaveOut::PositionBytes() {
    auto position = std::make_shared<uint64_t>(0);
    Call([position](QtWaveOutWorker& w) { *position = w.PositionBytes(); });
    return m_lost ? 0 : *position;
}

void QtWaveOut::Close() {
    Call([](QtWaveOutWorker& w) { w.Close(); });
}

uint32_t QtWaveOut::Error() const { return m_shared->error; }
