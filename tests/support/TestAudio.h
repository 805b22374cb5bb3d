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

// Encodes a 16-bit WAV into MP3 with the lame command-line encoder. Returns false if lame
// failed. extraArgs go before the file names (for example "-b 128 --resample 22.05").
bool EncodeMp3WithLame(const std::filesystem::path& wav, const std::filesystem::path& mp3,
                       const std::string& extraArgs = "-b 128");

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace testsupport
