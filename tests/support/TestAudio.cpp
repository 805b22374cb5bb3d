/*
 * Makes test signals as doubles, turns them into sample bytes and wraps those in WAV files. There
 * are two scales: HarmonicTone, Sine and ToPcm16 work in 16-bit sample units, while EncodeSamples
 * takes 1.0 as full scale. One WAV writer makes a plain integer PCM header, the other follows a
 * WavHeader; both build the whole file in memory with the little-endian Put helpers before writing
 * it out.
 */
#include "TestAudio.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>

namespace testsupport {

// Entry h of amplitudes scales the harmonic at (h + 1) * f0: with f0 = 100, {1.0, 0.5} adds 100 Hz
// and, at half strength, 200 Hz. The sum is not normalised, so amplitudes adding up to more than 1
// can exceed peak.
std::vector<double> HarmonicTone(double f0, const std::vector<double>& amplitudes, double peak,
                                 int samples, int rate) {
    std::vector<double> out(samples, 0.0);
    for (int n = 0; n < samples; ++n) {
        double v = 0.0;
        for (size_t h = 0; h < amplitudes.size(); ++h) {
            v += amplitudes[h] * std::sin(2.0 * std::numbers::pi * double(h + 1) * f0 * n / rate);
        }
        out[n] = std::round(v * peak);
    }
    return out;
}

std::vector<double> Sine(double hz, double amplitude, int samples, int rate) {
    return HarmonicTone(hz, {1.0}, amplitude, samples, rate);
}

std::vector<int16_t> ToPcm16(const std::vector<double>& signal) {
    std::vector<int16_t> out;
    out.reserve(signal.size());
    for (double v : signal) {
        // Clamped before narrowing, which would otherwise wrap: 40000 becomes 32767.
        out.push_back(
            static_cast<int16_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, v)))));
    }
    return out;
}

namespace {
// Low byte first, as WAV requires: 0x1234 is stored as 34 12. Higher bits of v are dropped.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(v & 0xff);
    b.push_back((v >> 8) & 0xff);
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v & 0xffff);
    Put16(b, v >> 16);
}
void PutTag(std::vector<uint8_t>& b, const char* tag) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(tag[i]));
}
}  // namespace

void WriteWav(const std::filesystem::path& path, const std::vector<uint8_t>& pcmBytes, int channels,
              int rate, int bitsPerSample) {
    // Bits round up to whole bytes: 12-bit stereo takes 2 * 2 = 4 bytes a frame.
    const uint32_t blockAlign = channels * ((bitsPerSample + 7) / 8);
    std::vector<uint8_t> b;
    PutTag(b, "RIFF");
    // Counts all that follows this field, the pad byte included: 3 data bytes give 4 + 8 + 16 + 8
    // + 3 + 1 = 40 in a file of 48 bytes.
    Put32(b, 4 + 8 + 16 + 8 + uint32_t(pcmBytes.size()) + (pcmBytes.size() & 1));
    PutTag(b, "WAVE");
    PutTag(b, "fmt ");
    Put32(b, 16);
    Put16(b, 1);
    Put16(b, channels);
    Put32(b, rate);
    Put32(b, rate * blockAlign);
    Put16(b, blockAlign);
    Put16(b, bitsPerSample);
    PutTag(b, "data");
    Put32(b, uint32_t(pcmBytes.size()));
    b.insert(b.end(), pcmBytes.begin(), pcmBytes.end());
    // The pad keeps the chunk's length even and is not counted in the data size above.
    if (pcmBytes.size() & 1) b.push_back(0);
    WriteFileBytes(path, b);
}

void WriteWav16(const std::filesystem::path& path, const std::vector<int16_t>& samples,
                int channels, int rate) {
    std::vector<uint8_t> bytes;
    bytes.reserve(samples.size() * 2);
    for (int16_t s : samples) Put16(bytes, uint16_t(s));
    WriteWav(path, bytes, channels, rate, 16);
}

void WriteWav(const std::filesystem::path& path, const WavHeader& header,
              const std::vector<uint8_t>& sampleBytes) {
    // A non-zero blockAlign is written as given, even if it disagrees with channels and bits, and
    // the byte rate follows it.
    const uint32_t blockAlign = header.blockAlign != 0
                                    ? uint32_t(header.blockAlign)
                                    : uint32_t(header.channels * ((header.bits + 7) / 8));
    const uint32_t fmtBytes = header.extensible ? 40 : 16;
    std::vector<uint8_t> b;
    PutTag(b, "RIFF");
    Put32(b, 4 + 8 + fmtBytes + 8 + uint32_t(sampleBytes.size()) + (sampleBytes.size() & 1));
    PutTag(b, "WAVE");
    PutTag(b, "fmt ");
    Put32(b, fmtBytes);
    // 0xFFFE marks the extensible form; the real format tag then moves into the GUID below.
    Put16(b, header.extensible ? 0xFFFE : header.tag);
    Put16(b, header.channels);
    Put32(b, header.rate);
    Put32(b, header.rate * blockAlign);
    Put16(b, blockAlign);
    Put16(b, header.bits);
    if (header.extensible) {
        // The bytes still to come in this chunk: 2 for valid bits, 4 for the speaker mask and 16
        // for the GUID. With this field and the basic 16 they make the 40 of fmtBytes.
        Put16(b, 22);
        Put16(b, header.bits);                   // valid bits
        Put32(b, header.channels == 2 ? 3 : 4);  // front left and right, or centre
        Put32(b, header.tag);                    // the GUID's first field
        for (uint8_t v : {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71})
            b.push_back(v);
    }
    PutTag(b, "data");
    Put32(b, uint32_t(sampleBytes.size()));
    b.insert(b.end(), sampleBytes.begin(), sampleBytes.end());
    if (sampleBytes.size() & 1) b.push_back(0);
    WriteFileBytes(path, b);
}

std::vector<uint8_t> EncodeSamples(const std::vector<double>& signal, int bits, bool isFloat) {
    std::vector<uint8_t> bytes;
    for (double v : signal) {
        uint64_t raw;
        if (isFloat) {
            raw = bits == 32 ? std::bit_cast<uint32_t>(float(v)) : std::bit_cast<uint64_t>(v);
        } else if (bits == 8) {
            // 8-bit WAV samples are unsigned around 128: 0.0 gives 128, -1.0 gives 0, and 1.0
            // would give 256 and is held at 255.
            raw = uint64_t(std::clamp(std::lround(v * 128.0) + 128, 0L, 255L));
        } else {
            const double full = std::ldexp(1.0, bits - 1);
            // The positive side ends one step short: at 16 bits 1.0 scales to 32768 and is held at
            // 32767, while -1.0 stays -32768. The cast keeps the two's complement bits of negative
            // values.
            raw = uint64_t(
                std::clamp(std::llround(v * full), -(long long)(full), (long long)(full)-1));
        }
        // Takes just the low bytes, lowest first: -1.0 at 24 bits becomes 00 00 80.
        for (int i = 0; i < bits / 8; ++i) bytes.push_back(uint8_t(raw >> (8 * i)));
    }
    return bytes;
}

bool EncodeMp3WithLame(const std::filesystem::path& wav, const std::filesystem::path& mp3,
                       const std::string& extraArgs) {
    const std::string cmd = "lame --quiet " + extraArgs + " '" + wav.string() + "' '" +
                            mp3.string() + "' >/dev/null 2>&1";
    // Also false when lame is not installed, as the shell then returns a non-zero status.
    return std::system(cmd.c_str()) == 0;
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty vector, not as an error.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace testsupport
