#pragma once

// Installs the real input and output devices (the sound server's default source and sink)
// as the engine's device factories.
void InstallPlatformAudioDevices();
// Takes the factories away again; devices still open keep working until closed.
void ShutdownPlatformAudio();
