#include "platform/AudioDevices.h"

#include <QMediaDevices>

#include "audio/WaveDevice.h"
#include "common/DeviceWatch.h"
#include "platform/PulseServer.h"
#include "platform/PulseWaveIn.h"
#include "platform/QtAudioThread.h"
#include "platform/QtWaveOut.h"

void InstallPlatformAudioDevices() {
    SetWaveOutFactory([](WaveOut::DoneCallback onDone) -> std::unique_ptr<WaveOut> {
        return std::make_unique<QtWaveOut>(std::move(onDone));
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
    ShutdownAudioThread();
}

QAudioFormat ToQAudioFormat(const WAVEFORMATEX& format) {
    QAudioFormat q;
    q.setSampleRate(int(format.nSamplesPerSec));
    q.setChannelCount(format.nChannels);
    switch (format.wBitsPerSample) {
        case 8:
            q.setSampleFormat(QAudioFormat::UInt8);
            break;
        case 16:
            q.setSampleFormat(QAudioFormat::Int16);
            break;
        case 32:
            q.setSampleFormat(QAudioFormat::Int32);
            break;
        default:
            q.setSampleFormat(QAudioFormat::Unknown);
            break;
    }
    return q;
}

namespace {

template <typename List>
QAudioDevice PickDefault(const List& devices, const std::optional<std::string>& serverDefault,
                         const QAudioDevice& qtDefault, uint32_t* error) {
    if (serverDefault) {
        for (const QAudioDevice& d : devices) {
            if (d.id() == QByteArray::fromStdString(*serverDefault)) return d;
        }
    }
    if (!qtDefault.isNull()) return qtDefault;
    if (!devices.isEmpty()) return devices.first();
    *error = serverDefault ? kWaveNoDevice : kWaveNoServer;
    return {};
}

}  // namespace

QAudioDevice DefaultOutputDevice(uint32_t* error) {
    return PickDefault(QMediaDevices::audioOutputs(), DefaultSinkName(),
                       QMediaDevices::defaultAudioOutput(), error);
}
