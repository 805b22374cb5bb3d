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

// The sound server's default output, matched by the server's own name for it (Qt's default
// need not be the server's). Sets *error to a device error code when there is none.
QAudioDevice DefaultOutputDevice(uint32_t* error);
