// Accuracy tool for the precise detector (run by scripts/bench-accuracy.sh, not a test).
//
//   pitch_accuracy FILE.wav...   every 8192-sample block of each 16-bit WAV through
//                                PreciseDetector: file,block,time_s,frequency_hz,note_index,
//                                note,cents (empty note fields when there is no note),level_db
//   pitch_accuracy --write DIR   writes the synthetic signals and the no-note recordings the
//                                script measures; names carry the true frequency
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "BenchWav.h"
#include "analysis/AnalysisState.h"
#include "analysis/PreciseDetector.h"
#include "music/NoteTable.h"
#include "support/NoiseSignals.h"

namespace {

using testsupport::Breath;
using testsupport::BrickWallNoise;
using testsupport::BrownNoise;
using testsupport::PinkNoise;
using testsupport::Rms;
using testsupport::WhiteNoise;

// The time column is worked out from this rate whatever rate a WAV file declares, so the
// recordings given should be at 44100 Hz like the synthetic ones.
constexpr double kRate = 44100.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Walks the RIFF chunks from byte 12 and averages the channels of the first data chunk into mono,
// still in 16-bit scale. The fmt chunk has to come before the data chunk: until it is seen,
// channels and bits are 0 and the data is refused. On false, mono is left as it was.
bool ReadWav16(const std::string& path, std::vector<double>& mono) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() < 12 || std::string(bytes.data(), 4) != "RIFF") return false;
    // Little-endian, with each byte made unsigned first so that one of 0x80 or more does not
    // sign-extend over the others. The caller must have four bytes left at the offset; the loop
    // condition guarantees that for the chunk size.
    auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
               uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    };
    int channels = 0;
    int bits = 0;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string tag(bytes.data() + at, 4);
        const size_t size = u32(at + 4);
        const size_t body = at + 8;
        if (tag == "fmt " && body + 16 <= bytes.size()) {
            channels = uint8_t(bytes[body + 2]) | uint8_t(bytes[body + 3]) << 8;
            bits = uint8_t(bytes[body + 14]) | uint8_t(bytes[body + 15]) << 8;
        } else if (tag == "data") {
            if (channels <= 0 || bits != 16) return false;
            // A size field larger than what is left, as in a truncated file, is cut to the bytes
            // present, and the division then drops an incomplete last frame.
            const size_t end = std::min(bytes.size(), body + size);
            const size_t frames = (end - body) / (2 * channels);
            mono.assign(frames, 0.0);
            for (size_t i = 0; i < frames; ++i) {
                double v = 0.0;
                for (int c = 0; c < channels; ++c) {
                    const size_t p = body + 2 * (i * channels + c);
                    // The two bytes are joined unsigned and only then read as signed: 0x00 0x80
                    // gives 0x8000, which is -32768.
                    v +=
                        int16_t(uint16_t(uint8_t(bytes[p])) | uint16_t(uint8_t(bytes[p + 1])) << 8);
                }
                mono[i] = v / channels;
            }
            return true;
        }
        // RIFF chunks are padded to an even length and the size field leaves the pad byte out: a
        // chunk of 5 bytes is stepped over as 6.
        at = body + size + (size & 1);
    }
    return false;
}

// Prints one CSV row for each whole block; a shorter tail is dropped, so 20000 samples give two
// blocks of 8192. An unreadable file is reported on stderr and adds no rows.
void Analyse(const std::string& path, PreciseDetector& detector) {
    std::vector<double> mono;
    if (!ReadWav16(path, mono)) {
        std::fprintf(stderr, "%s: not a 16-bit WAV file\n", path.c_str());
        return;
    }
    // The detector is shared by all the files, so it is reset before the blocks of the next one go
    // in, in order.
    detector.Reset();
    for (size_t b = 0; (b + 1) * kBlockSamples <= mono.size(); ++b) {
        const PreciseResult r = detector.Detect(mono.data() + b * kBlockSamples);
        std::printf("%s,%zu,%.4f,", path.c_str(), b, b * kBlockSamples / kRate);
        const double level = r.levelDb;
        if (r.hasNote) {
            const int note = NearestNote(r.frequency, 440.0);
            // Distance from the equal-tempered pitch of the nearest note with A4 at 440 Hz: 442 Hz
            // lies about 7.85 cents above A4.
            const double cents =
                1200.0 * std::log2(r.frequency / (440.0 * std::exp2((note - kNoteA4) / 12.0)));
            std::printf("%.6f,%d,%s,%.4f,%.2f\n", r.frequency, note, NoteDisplayName(note).c_str(),
                        cents, r.levelDb);
        } else {
            // Keeps the column count of the header: frequency zero, three empty note fields, then
            // the level.
            std::printf("%.6f,,,,%.2f\n", 0.0, r.levelDb);
        }
    }
}

// --- synthetic material -------------------------------------------------------------------

std::vector<int16_t> ToPcm(const std::vector<double>& x) {
    std::vector<int16_t> out(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        // Clamped before the cast, so a peak beyond the 16-bit range flattens instead of wrapping
        // to the other sign.
        out[i] = int16_t(std::lround(std::clamp(x[i], -32768.0, 32767.0)));
    }
    return out;
}

// Sum of harmonics amps[h-1] of a tone whose frequency follows f(t) (phase integrated), each
// harmonic below Nyquist only; decay[h-1] in 1/s (0 = steady); scaled to the peak given.
std::vector<double> Tone(int samples, double f0, const std::vector<double>& amps, double peak,
                         double vibratoCents = 0.0, const std::vector<double>& decay = {}) {
    std::vector<double> x(samples, 0.0);
    double phase = 0.0;
    for (int n = 0; n < samples; ++n) {
        const double t = n / kRate;
        // The deviation swings 5.5 times a second: with vibratoCents at 10, f moves between about
        // 0.9942 and 1.0058 times f0.
        const double f = f0 * std::exp2(vibratoCents / 1200.0 * std::sin(kTwoPi * 5.5 * t));
        double v = 0.0;
        for (size_t h = 0; h < amps.size(); ++h) {
            // The limit is 21168 Hz, a little under Nyquist: at 4000 Hz the fifth harmonic still
            // sounds and the sixth, 24000 Hz, is left out, as it would alias.
            if ((h + 1) * f >= 0.48 * kRate || amps[h] == 0.0) continue;
            const double d = h < decay.size() ? std::exp(-decay[h] * t) : 1.0;
            v += amps[h] * d * std::sin((h + 1) * phase);
        }
        x[n] = v;
        phase += kTwoPi * f / kRate;
        // Taking off whole turns leaves every harmonic unchanged, since each uses a whole multiple
        // of the phase.
        if (phase > kTwoPi * 1e6) phase = std::fmod(phase, kTwoPi);
    }
    // At least one harmonic must have sounded: with top at zero the scaling would turn every
    // sample into NaN.
    double top = 0.0;
    for (double v : x) top = std::max(top, std::fabs(v));
    for (double& v : x) v *= peak / top;
    return x;
}

void Write(const std::filesystem::path& dir, const std::string& name,
           const std::vector<double>& x) {
    WriteMonoWav16(dir / (name + ".wav"), ToPcm(x));
}

// The seeds are fixed, so each run writes the same signals. Names starting with synth- end in the
// true frequency; those starting with none- hold no note to be found.
void WriteSynthetic(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    const int samples = 2 * 44100;
    // Full scale of 16-bit samples; levels below are fractions of it or decibels under it.
    const double fs = 32768.0;
    std::vector<double> saw, square, weak, missing, pluckAmps, pluckDecay;
    for (int h = 1; h <= 40; ++h) {
        saw.push_back(1.0 / h);
        square.push_back(h % 2 ? 1.0 / h : 0.0);
        weak.push_back(h == 1 ? 0.05 : 1.0 / h);  // the fundamental a tenth of the 2nd
        missing.push_back(h >= 2 && h <= 8 ? 1.0 : 0.0);
        // Harmonic strengths of an ideal string plucked at 0.18 of its length. The factor 10 has
        // no effect on the result, because Tone rescales to the peak asked for.
        pluckAmps.push_back(std::fabs(std::sin(std::numbers::pi * h * 0.18)) / (h * h) * 10.0);
        // Higher harmonics die away faster: 1.9 per second for the first, 17.5 for the fortieth.
        pluckDecay.push_back(1.5 + 0.4 * h);
    }
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> jitter(-0.45, 0.45);
    const int points = 32;
    for (int i = 0; i < points; ++i) {
        // 110..4000 Hz, log-spaced and pushed off the equal-tempered grid at random.
        double f = 110.0 * std::pow(4000.0 / 110.0, i / double(points - 1));
        // Moves a point by at most 22.5 cents. Neighbours are about 201 cents apart, so their
        // order holds, and the two ends stay at exactly 110 and 4000 Hz.
        if (i > 0 && i < points - 1) f *= std::exp2(jitter(rng) / 24.0);
        char tag[32];
        std::snprintf(tag, sizeof tag, "%.4f", f);
        const std::string t = tag;
        Write(dir, "synth-sine-" + t, Tone(samples, f, {1.0}, 0.5 * fs));
        Write(dir, "synth-saw-" + t, Tone(samples, f, saw, 0.5 * fs));
        Write(dir, "synth-square-" + t, Tone(samples, f, square, 0.5 * fs));
        Write(dir, "synth-weakfundamental-" + t, Tone(samples, f, weak, 0.5 * fs));
        Write(dir, "synth-missingfundamental-" + t, Tone(samples, f, missing, 0.5 * fs));
        Write(dir, "synth-plucked-" + t, Tone(samples, f, pluckAmps, 0.7 * fs, 0.0, pluckDecay));
        Write(dir, "synth-vibrato-" + t, Tone(samples, f, saw, 0.5 * fs, 10.0));
        for (int snr : {20, 10}) {
            std::vector<double> x = Tone(samples, f, {1, 0.5, 0.33, 0.25}, 0.4 * fs);
            // Noise is set against the tone's RMS, not its peak: 20 dB gives a tenth of it, 10 dB
            // about 0.32.
            const std::vector<double> n =
                WhiteNoise(samples, Rms(x) * std::pow(10.0, -snr / 20.0), 11 + i);
            for (int k = 0; k < samples; ++k) x[k] += n[k];
            Write(dir, "synth-snr" + std::to_string(snr) + "-" + t, x);
        }
        std::vector<double> hum = Tone(samples, f, saw, 0.4 * fs);
        // Mains hum with its third harmonic. The two peaks add up to at most 0.52 of full scale,
        // so the sum cannot clip.
        const std::vector<double> mains = Tone(samples, 50.0, {1.0, 0.0, 0.3}, 0.12 * fs);
        for (int k = 0; k < samples; ++k) hum[k] += mains[k];
        Write(dir, "synth-hum-" + t, hum);
        Write(dir, "synth-quiet-" + t,
              Tone(samples, f, {1.0, 0.3, 0.2, 0.1}, fs * std::pow(10.0, -45.0 / 20.0)));
    }
    const int minute = 60 * 44100;
    const double minus30 = fs * std::pow(10.0, -30.0 / 20.0);
    Write(dir, "none-white", WhiteNoise(minute, minus30, 1));
    Write(dir, "none-pink", PinkNoise(minute, minus30, 2));
    Write(dir, "none-brown", BrownNoise(minute, minus30, 5));
    Write(dir, "none-band300-3000", BrickWallNoise(minute, minus30, 8, 300.0, 3000.0));
    Write(dir, "none-silence", std::vector<double>(10 * 44100, 0.0));
    Write(dir, "none-breath", Breath(20 * 44100, fs * std::pow(10.0, -35.0 / 20.0), 3));
    // Noise and hum of only a few 16-bit steps, with 50 and 60 Hz mains together. The hum is
    // periodic, yet the file counts as having no note.
    std::vector<double> room = WhiteNoise(20 * 44100, fs * std::pow(10.0, -80.0 / 20.0), 4);
    const std::vector<double> roomHum =
        Tone(20 * 44100, 50.0, {1.0, 0.5, 0.3, 0.2}, fs * std::pow(10.0, -70.0 / 20.0));
    const std::vector<double> roomHum60 =
        Tone(20 * 44100, 60.0, {1.0, 0.5, 0.3}, fs * std::pow(10.0, -72.0 / 20.0));
    for (size_t k = 0; k < room.size(); ++k) room[k] += roomHum[k] + roomHum60[k];
    Write(dir, "none-quietroom", room);
}

}  // namespace

int main(int argc, char** argv) {
    // Without a directory after it, --write is taken for the name of a WAV file.
    if (argc >= 3 && std::string(argv[1]) == "--write") {
        WriteSynthetic(argv[2]);
        return 0;
    }
    PreciseDetector detector;
    std::printf("file,block,time_s,frequency_hz,note_index,note,cents,level_db\n");
    for (int i = 1; i < argc; ++i) Analyse(argv[i], detector);
    return 0;
}
