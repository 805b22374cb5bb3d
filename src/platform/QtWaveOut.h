#pragma once

#include <memory>

#include "audio/WaveDevice.h"

class QtWaveOutWorker;
struct QtWaveOutShared;

// The default output over QAudioSink in push mode: queued buffers are written as the sink
// has room, whole frames only, and a buffer is reported done once the sink has played past
// its end.
//
// The sink lives on the audio thread. A call that the audio thread does not answer in time
// (the sound server froze) marks the device lost: Error() says so, every later call returns
// at once, and the worker never touches the owner's buffers or calls back again.
class QtWaveOut : public WaveOut {
public:
    explicit QtWaveOut(DoneCallback onDone);
    ~QtWaveOut() override;

    uint32_t Open(const WAVEFORMATEX& format) override;
    void Write(WaveHeader* header) override;
    bool Pause() override;
    bool Restart() override;
    void Reset() override;
    uint64_t PositionBytes() override;
    void Close() override;
    uint32_t Error() const override;

private:
    // Runs task on the audio thread; false (and the device lost) when it did not answer.
    bool Call(std::function<void(QtWaveOutWorker&)> task);
    void Abandon();

    std::shared_ptr<QtWaveOutShared> m_shared;
    QtWaveOutWorker* m_worker;
    bool m_lost = false;
};
