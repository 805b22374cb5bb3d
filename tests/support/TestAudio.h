#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Synthetic signals and audio files for tests: every fixture is generated, never shipped.
namespace testsupport {

inline constexpr int kRate = 44100;

// Sum of harmonics of f0: amplitudes[h-1] * peak * sin(2*pi*h*f0*n/rate), rounded to 16 bits.
std::vector<double> HarmonicTone(double f0, const std::vector<double>& amplitudes, double peak,
                                 int samples, int rate = kRate);
std::vector<double> Sine(double hz, double amplitude, int samples, int rate = kRate);
std::vector<int16_t> ToPcm16(const std::vector<double>& signal);

// Writes a canonical PCM WAV file (RIFF/WAVE, "fmt " of 16 bytes, "data").
void WriteWav(const std::filesystem::path& path, const std::vector<uint8_t>& pcmBytes, int channels,
              int rate, int bitsPerSample);
void WriteWav16(const std::filesystem::path& path, const std::vector<int16_t>& samples,
                int channels = 1, int rate = kRate);

// The header of a WAV file as audio editors write it, or as a damaged one reads.
struct WavHeader {
    uint16_t tag = 1;  // 1 PCM, 3 IEEE float; with `extensible`, the subformat's tag
    int channels = 1;
    int rate = kRate;
    int bits = 16;
    int blockAlign = 0;       // 0: channels x the whole bytes of `bits`
    bool extensible = false;  // format tag 0xFFFE, 40-byte "fmt " with the standard GUID of `tag`
};
void WriteWav(const std::filesystem::path& path, const WavHeader& header,
              const std::vector<uint8_t>& sampleBytes);
// A signal of full scale 1.0 as little-endian samples: IEEE floats of 32 or 64 bits when
// `isFloat`, otherwise integers of 8 (unsigned), 16, 24 or 32 bits.
std::vector<uint8_t> EncodeSamples(const std::vector<double>& signal, int bits, bool isFloat);

// Encodes a 16-bit WAV into MP3 with the lame command-line encoder. Returns false if lame
// failed. extraArgs go before the file names (for example "-b 128 --resample 22.05").
bool EncodeMp3WithLame(const std::filesystem::path& wav, const std::filesystem::path& mp3,
                       const std::string& extraArgs = "-b 128");

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace testsupport
