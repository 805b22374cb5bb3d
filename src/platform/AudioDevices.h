#pragma once

#include <QAudioDevice>
#include <QAudioFormat>

#include <cstdint>

#include "audio/WaveFormat.h"

// Installs the real input and output devices as the engine's device factories.
void InstallPlatformAudioDevices();
// Stops the audio thread; devices still open afterwards stay silent.
void ShutdownPlatformAudio();

QAudioFormat ToQAudioFormat(const WAVEFORMATEX& format);

// The sound server's default input and output. Qt's own default input is the first source
// it lists, not the server's default, so both are matched by the server's device names.
// Sets *error to a device error code when there is none.
QAudioDevice DefaultInputDevice(uint32_t* error);
QAudioDevice DefaultOutputDevice(uint32_t* error);
