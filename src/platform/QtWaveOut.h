#pragma once

#include "audio/WaveDevice.h"

class QtWaveOutWorker;

// The default output over QAudioSink in push mode: queued buffers are written as the sink
// has room, and a buffer is reported done once the sink has played past its end.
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

private:
    QtWaveOutWorker* m_worker;
};
