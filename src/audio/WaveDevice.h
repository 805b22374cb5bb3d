#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio/WaveFormat.h"

// One buffer handed to a device. The device sets kWhdrDone in flags when it has finished
// with the buffer (played or recorded to its end, or dropped by Reset). The device's thread
// sets the flag while its owner may be looking at it, hence atomic; setting it publishes
// the buffer's contents to the owner.
struct WaveHeader {
    uint8_t* data = nullptr;
    uint32_t length = 0;  // bytes
    std::atomic<uint32_t> flags{0};
};
inline constexpr uint32_t kWhdrDone = 1;

// Error codes of the audio device layer; ShowWaveOutError and the capture show them as
// "Error = 0x%08x, : %s" with WaveErrorText.
enum WaveError : uint32_t {
    kWaveOk = 0,
    kWaveNoServer = 1,     // the sound server cannot be reached
    kWaveNoDevice = 2,     // no such input or output device
    kWaveBadFormat = 3,    // the device refuses the format
    kWaveStartFailed = 4,  // the device would not start
    kWaveServerLost = 5,   // the sound server went away or stopped answering after opening
};
const char* WaveErrorText(uint32_t code);
// "Error = 0x%08x, : %s" for a device error code.
std::string WaveErrorMessage(uint32_t code);

// An output device on the default output. Plays queued buffers in order without gaps. For
// every buffer it finishes it sets kWhdrDone and calls the done callback once; the callback
// may come from any thread (the owner moves the work to its own thread), and it also comes
// for every buffer dropped by Reset, after Reset has marked them.
class WaveOut {
public:
    using DoneCallback = std::function<void()>;
    virtual ~WaveOut() = default;
    virtual uint32_t Open(const WAVEFORMATEX& format) = 0;
    // The header and its data must stay valid until the device marks it done.
    virtual void Write(WaveHeader* header) = 0;
    virtual bool Pause() = 0;
    virtual bool Restart() = 0;
    virtual void Reset() = 0;
    // Bytes played since Open.
    virtual uint64_t PositionBytes() = 0;
    virtual void Close() = 0;
    // kWaveServerLost once the device can no longer play (the server went away); buffers
    // still queued then come back marked done. Closing and opening a new device is the
    // only way back.
    virtual uint32_t Error() const { return kWaveOk; }
};

// An input device on the default input. Fills queued buffers in order; for every buffer it
// fills it sets kWhdrDone and calls the data callback once (from any thread).
class WaveIn {
public:
    using DataCallback = std::function<void()>;
    virtual ~WaveIn() = default;
    // Before Open: record the input named `name` (empty: the default input) and of it only
    // channel `channel` (1-based; 0, or one the input does not have: all channels mixed). A
    // named input that is not there, or goes away while open, is kWaveNoDevice.
    virtual void ChooseInput(const std::string& name, int channel) {
        (void)name;
        (void)channel;
    }
    virtual uint32_t Open(const WAVEFORMATEX& format) = 0;
    virtual void AddBuffer(WaveHeader* header) = 0;
    virtual void Start() = 0;
    // Stops recording; buffers not yet filled are returned marked done without a callback.
    virtual void Reset() = 0;
    virtual void Close() = 0;
    // kWaveServerLost once the connection to the server is gone; the data callback is
    // called once more when that happens, so the owner looks.
    virtual uint32_t Error() const { return kWaveOk; }
};

using WaveOutFactory = std::function<std::unique_ptr<WaveOut>(WaveOut::DoneCallback)>;
using WaveInFactory = std::function<std::unique_ptr<WaveIn>(WaveIn::DataCallback)>;

// The platform layer installs the real devices; tests may install their own. Without a
// factory, devices fail to open with kWaveNoDevice.
void SetWaveOutFactory(WaveOutFactory factory);
void SetWaveInFactory(WaveInFactory factory);
std::unique_ptr<WaveOut> CreateWaveOut(WaveOut::DoneCallback onDone);
std::unique_ptr<WaveIn> CreateWaveIn(WaveIn::DataCallback onData);

// Shows a device error in a message box without an icon (shared by the tone and the
// metronome).
void ShowWaveOutError(uint32_t code);
// Creates and opens an output device; when it will not open, shows why with
// ShowWaveOutError and returns null.
std::unique_ptr<WaveOut> OpenWaveOutOrShowError(const WAVEFORMATEX& format,
                                                WaveOut::DoneCallback onDone);
