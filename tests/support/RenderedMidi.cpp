/*
 * Builds a one-track MIDI file, has the fluidsynth command render it to a WAV file in the same
 * folder, and averages the stereo frames to mono.
 */
#include "RenderedMidi.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "TestAudio.h"

namespace testsupport {

void AppendVarLen(std::string& track, unsigned value) {
    // The last byte keeps its top bit clear and those put before it set theirs: 200 becomes 0x81
    // 0x48.
    std::string bytes(1, char(value & 0x7f));
    while (value >>= 7) bytes.insert(bytes.begin(), char(0x80 | (value & 0x7f)));
    track += bytes;
}

std::vector<double> RenderMidiTrack(const std::filesystem::path& dir, const std::string& track,
                                    const std::string& font, const std::string& options) {
    std::string midi = "MThd";
    // Length 6, format 0, one track, 0x01e0 = 480 ticks a beat.
    midi += std::string{0, 0, 0, 6, 0, 0, 0, 1, 1, char(0xe0)};
    midi += "MTrk";
    const unsigned len = unsigned(track.size());
    midi += {char(len >> 24), char(len >> 16), char(len >> 8), char(len)};
    midi += track;
    const auto mid = dir / "notes.mid";
    const auto wav = dir / "notes.wav";
    // The temporary stream closes at this statement's end, so the file is written out before
    // fluidsynth reads it.
    std::ofstream(mid, std::ios::binary) << midi;
    const std::string cmd = "fluidsynth -ni -g 1 " + options + " -r 44100 -T wav -F '" +
                            wav.string() + "' '" + font + "' '" + mid.string() +
                            "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return {};
    const std::vector<uint8_t> bytes = ReadFileBytes(wav);
    // fluidsynth writes a canonical 44-byte header and 16-bit stereo frames.
    std::vector<double> mono;
    for (size_t i = 44; i + 4 <= bytes.size(); i += 4) {
        const int16_t l = int16_t(bytes[i] | bytes[i + 1] << 8);
        const int16_t r = int16_t(bytes[i + 2] | bytes[i + 3] << 8);
        mono.push_back(0.5 * (double(l) + double(r)));
    }
    return mono;
}

}  // namespace testsupport
