/*
 * Connects the engine's device factories and server probe to the Pulse classes, and on shutdown
 * clears the same three hooks.
 */
#include "platform/AudioDevices.h"

#include "audio/WaveDevice.h"
#include "common/DeviceWatch.h"
#include "platform/PulseServer.h"
#include "platform/PulseWaveIn.h"
#include "platform/PulseWaveOut.h"

void InstallPlatformAudioDevices() {
    SetWaveOutFactory([](WaveOut::DoneCallback onDone) -> std::unique_ptr<WaveOut> {
        // The callback moves into the new device, and the caller owns that device through the
        // returned pointer.
        return std::make_unique<PulseWaveOut>(std::move(onDone));
    });
    SetWaveInFactory([](WaveIn::DataCallback onData) -> std::unique_ptr<WaveIn> {
        return std::make_unique<PulseWaveIn>(std::move(onData));
    });
    SetServerProbe(ServerAnswersNow);
}

void ShutdownPlatformAudio() {
    SetServerProbe(nullptr);
    SetWaveOutFactory(nullptr);
    SetWaveInFactory(nullptr);
}
