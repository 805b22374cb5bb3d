#pragma once

#include "audio/WaveDevice.h"

class QtWaveInWorker;

// The sound server's default input over QAudioSource: recorded audio fills the queued
// buffers in order, and each full buffer is reported once.
class QtWaveIn : public WaveIn {
public:
    explicit QtWaveIn(DataCallback onData);
    ~QtWaveIn() override;

    uint32_t Open(const WAVEFORMATEX& format) override;
    void AddBuffer(WaveHeader* header) override;
    void Start() override;
    void Reset() override;
    void Close() override;

private:
    QtWaveInWorker* m_worker;
};
