#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Real instrument notes for tests: a MIDI track rendered by the fluidsynth command.
namespace testsupport {

// Appends `value` as a MIDI variable-length quantity, the form of every delta time.
void AppendVarLen(std::string& track, unsigned value);

// Writes `track` (its events with their delta times, the end-of-track event included) as a
// one-track MIDI file of 480 ticks a beat at 120 beats a minute, 960 ticks a second, into
// `dir`, and renders it with `font`. `options` go to fluidsynth before the others (for
// example "-R 0 -C 0" for no reverb and no chorus). Returns the mono samples at 44100 Hz, or
// none when fluidsynth fails.
std::vector<double> RenderMidiTrack(const std::filesystem::path& dir, const std::string& track,
                                    const std::string& font, const std::string& options = "");

}  // namespace testsupport
