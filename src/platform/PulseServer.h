#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Questions to the sound server, each on a connection of its own that is closed before the
// function returns. The server is the one the environment names (PULSE_SERVER and friends);
// none is ever started. Every call gives up after a few seconds, so a dead or stuck server
// costs a delay, never a hang. Safe to call from any thread. Nothing is printed.

// A source a program can record from: a real or virtual input, not a sink's monitor.
struct CaptureSource {
    std::string name;         // the server's name for it, e.g. for a stream's device
    std::string description;  // what a person reads, e.g. "Virtual Microphone"
    uint32_t index;           // the server's index; valid while the source exists
};

// Whether a server accepts a connection now (a stopped one costs the full delay).
bool ServerAnswersNow();

// nullopt when no server answers; an empty string when it has no default.
std::optional<std::string> DefaultSourceName();
std::optional<std::string> DefaultSinkName();

// In the server's order; empty when no server answers.
std::vector<CaptureSource> ListCaptureSources();

// The volume of source `index`, averaged over its channels (PA_VOLUME_NORM = 65536 is
// 100 %); nullopt when no server answers or there is no such source.
std::optional<uint32_t> GetSourceVolume(uint32_t index);

// Sets every channel of source `index` to `volume`, clamped to what the server accepts, and
// waits until the server has done it. False when no server answers or there is no such
// source.
bool SetSourceVolume(uint32_t index, uint32_t volume);
