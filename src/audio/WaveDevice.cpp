/*
 * Creates audio devices through whichever factories are installed and turns device error codes
 * into text for the user. When no factory is set, or a factory returns null, the caller still gets
 * an object, one whose Open fails, so a missing device takes the same path as one that refuses to
 * open. OpenWaveOutOrShowError joins the two halves: it creates, opens and, on failure, reports.
 */
#include "audio/WaveDevice.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "common/ShowMessage.h"

namespace {

std::mutex g_factoryLock;
WaveOutFactory g_outFactory;
WaveInFactory g_inFactory;

// Write neither sets kWhdrDone nor calls a callback, so an owner must heed the failed Open: a
// buffer queued here would never come back.
class MissingWaveOut : public WaveOut {
public:
    uint32_t Open(const WAVEFORMATEX&) override { return kWaveNoDevice; }
    void Write(WaveHeader*) override {}
    bool Pause() override { return false; }
    bool Restart() override { return false; }
    void Reset() override {}
    uint64_t PositionBytes() override { return 0; }
    void Close() override {}
};

class MissingWaveIn : public WaveIn {
public:
    uint32_t Open(const WAVEFORMATEX&) override { return kWaveNoDevice; }
    void AddBuffer(WaveHeader*) override {}
    void Start() override {}
    void Reset() override {}
    void Close() override {}
};

}  // namespace

const char* WaveErrorText(uint32_t code) {
    switch (code) {
        case kWaveOk:
            return "The operation completed successfully.";
        case kWaveNoServer:
            return "The sound server cannot be reached.";
        case kWaveNoDevice:
            return "There is no such audio device.";
        case kWaveBadFormat:
            return "The audio device does not accept the sound format.";
        case kWaveStartFailed:
            return "The audio device could not be started.";
        case kWaveServerLost:
            return "The connection to the sound server was lost.";
        default:
            return "Unknown audio device error.";
    }
}

std::string WaveErrorMessage(uint32_t code) {
    char text[512];
    // Code 2 gives "Error = 0x00000002, : There is no such audio device."; snprintf would cut a
    // longer text to fit the buffer.
    std::snprintf(text, sizeof text, "Error = 0x%08x, : %s", code, WaveErrorText(code));
    return text;
}

void SetWaveOutFactory(WaveOutFactory factory) {
    std::lock_guard lock(g_factoryLock);
    g_outFactory = std::move(factory);
}

void SetWaveInFactory(WaveInFactory factory) {
    std::lock_guard lock(g_factoryLock);
    g_inFactory = std::move(factory);
}

std::unique_ptr<WaveOut> CreateWaveOut(WaveOut::DoneCallback onDone) {
    WaveOutFactory factory;
    {
        // Only the copy is made under the lock. The factory runs after it is released, so one that
        // calls SetWaveOutFactory itself does not deadlock on this non-recursive mutex.
        std::lock_guard lock(g_factoryLock);
        factory = g_outFactory;
    }
    // Calling an empty std::function would throw, hence the test first.
    std::unique_ptr<WaveOut> device = factory ? factory(std::move(onDone)) : nullptr;
    return device ? std::move(device) : std::make_unique<MissingWaveOut>();
}

std::unique_ptr<WaveIn> CreateWaveIn(WaveIn::DataCallback onData) {
    WaveInFactory factory;
    {
        std::lock_guard lock(g_factoryLock);
        factory = g_inFactory;
    }
    std::unique_ptr<WaveIn> device = factory ? factory(std::move(onData)) : nullptr;
    return device ? std::move(device) : std::make_unique<MissingWaveIn>();
}

void ShowWaveOutError(uint32_t code) { ShowMessage(WaveErrorMessage(code), MessageIcon::None); }

std::unique_ptr<WaveOut> OpenWaveOutOrShowError(const WAVEFORMATEX& format,
                                                WaveOut::DoneCallback onDone) {
    std::unique_ptr<WaveOut> device = CreateWaveOut(std::move(onDone));
    // A device that fails to open is destroyed on return, after the message has been shown.
    const uint32_t result = device->Open(format);
    if (result == kWaveOk) return device;
    ShowWaveOutError(result);
    return nullptr;
}
