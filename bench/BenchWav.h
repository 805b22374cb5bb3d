#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

// The 44-byte header of a 16-bit mono 44100 Hz WAV file whose samples take `dataBytes`.
inline void WriteMonoWav16Header(std::ostream& out, uint32_t dataBytes) {
    constexpr uint32_t kRate = 44100;
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.put(char((v >> (8 * i)) & 0xff));
    };
    out.write("RIFF", 4);
    put(36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    put(16, 4), put(1, 2), put(1, 2), put(kRate, 4), put(kRate * 2, 4), put(2, 2), put(16, 2);
    out.write("data", 4);
    put(dataBytes, 4);
}

// Writes 16-bit mono samples at 44100 Hz as a plain WAV file: the benchmarks' test material.
inline void WriteMonoWav16(const std::filesystem::path& path, const std::vector<int16_t>& samples) {
    std::ofstream out(path, std::ios::binary);
    const uint32_t data = uint32_t(samples.size() * 2);
    WriteMonoWav16Header(out, data);
    out.write(reinterpret_cast<const char*>(samples.data()), data);
}
