// Every block of a set of synthetic signals and of real instrument notes must give the
// results recorded in tests/analysis/reference/: the same note, the frequency within 1e-5
// relative and the deviation within 0.01 cent. The recorded files came from the hand-written
// transform and the one-candidate-at-a-time fine scan; faster code must not move them.
//
// MELVANE_RECORD_REFERENCE=<folder> writes the CSV files there instead of comparing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/AnalysisSession.h"
#include "analysis/AnalysisState.h"
#include "music/NoteTable.h"
#include "music/Tuning.h"
#include "support/TempDir.h"
#include "support/TestAudio.h"

namespace {

namespace fs = std::filesystem;

// One analysed block. Analyse produces these, WriteRows and ReadRows carry them in the column
// order of the CSV heading, and CheckAgainstReference pairs them by position, so the order of
// signals and blocks is part of the recorded result.
struct Row {
    std::string signal;
    int block = 0;
    int note = 0;
    double frequency = 0.0;
    double cents = 0.0;
};

struct Signal {
    // Written unquoted as the first CSV cell, and ReadRows splits at each comma, so a name must
    // not contain one.
    std::string name;
    double a4 = 440.0;
    int locked = -1;
    std::vector<double> samples;  // whole blocks only are analysed
};

// Each signal through a session of its own, a pass per whole block as the capture hands
// them over.
std::vector<Row> Analyse(const std::vector<Signal>& signals) {
    std::vector<Row> rows;
    for (const Signal& signal : signals) {
        // A fresh session keeps one signal's history out of the next. Within a signal the session
        // is shared, so a block's result may depend on the blocks before it.
        AnalysisSession session;
        PassInputs inputs;
        inputs.table = MakeNoteTable(signal.a4);
        inputs.tuning = std::make_shared<const Tuning>();
        inputs.lockedNote = signal.locked;
        inputs.detector = Detector::Classic;
        // Integer division drops an incomplete block at the end.
        const int blocks = int(signal.samples.size()) / kBlockSamples;
        for (int b = 0; b < blocks; ++b) {
            session.Ring().Write(signal.samples.data() + size_t(b) * kBlockSamples, kBlockSamples,
                                 kSampleRate);
            // One write must make exactly one pass due; otherwise the snapshot fetched next might
            // not belong to block b. EXPECT rather than ASSERT, because ASSERT needs a function
            // returning void.
            EXPECT_EQ(session.RunDuePasses(inputs), 1);
            const AnalysisSnapshot published = session.Publication().Latest();
            rows.push_back(
                {signal.name, b, published->noteIndex, published->Frequency(), published->cents});
        }
    }
    return rows;
}

void WriteRows(const fs::path& path, const std::vector<Row>& rows) {
    std::ofstream out(path);
    out << "signal,block,note,frequency,cents\n";
    char line[256];
    for (const Row& r : rows) {
        // 17 significant digits let a double survive the trip through text unchanged, so the file
        // itself adds no error to the comparison.
        std::snprintf(line, sizeof line, "%s,%d,%d,%.17g,%.17g\n", r.signal.c_str(), r.block,
                      r.note, r.frequency, r.cents);
        out << line;
    }
}

std::vector<Row> ReadRows(const fs::path& path) {
    std::vector<Row> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Row r;
        std::string cell;
        std::getline(fields, r.signal, ',');
        std::getline(fields, cell, ',');
        // stoi and stod throw on an empty or non-numeric cell, so a damaged file stops the test
        // instead of yielding zeros.
        r.block = std::stoi(cell);
        std::getline(fields, cell, ',');
        r.note = std::stoi(cell);
        std::getline(fields, cell, ',');
        r.frequency = std::stod(cell);
        std::getline(fields, cell, ',');
        r.cents = std::stod(cell);
        rows.push_back(r);
    }
    return rows;
}

// Compares with the recorded file, or records it when asked to.
void CheckAgainstReference(const std::string& file, const std::vector<Row>& rows) {
    // Recording ends in GTEST_SKIP, which also returns from this function, so a recording run
    // compares nothing. The folder must already exist: opening an ofstream does not create
    // directories.
    if (const char* folder = std::getenv("MELVANE_RECORD_REFERENCE")) {
        WriteRows(fs::path(folder) / file, rows);
        GTEST_SKIP() << "recorded " << file;
    }
    const fs::path reference = fs::path(MELVANE_ANALYSIS_REFERENCE_DIR) / file;
    ASSERT_TRUE(fs::exists(reference)) << reference;
    const std::vector<Row> expected = ReadRows(reference);
    // The loop indexes both lists with the same i, so it may only start once the lengths agree.
    ASSERT_EQ(rows.size(), expected.size()) << file;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& got = rows[i];
        const Row& want = expected[i];
        SCOPED_TRACE(want.signal + " block " + std::to_string(want.block));
        // A different name means the lists have shifted against each other, and every later
        // comparison would be meaningless, so this one stops the test while the value checks below
        // carry on to show all the differences.
        ASSERT_EQ(got.signal, want.signal);
        EXPECT_EQ(got.note, want.note);
        // The margin scales with the recorded value: 0.0044 Hz at 440 Hz. A recorded frequency of
        // 0 leaves no margin, so it is matched only by exactly 0.
        EXPECT_LE(std::abs(got.frequency - want.frequency), 1e-5 * want.frequency)
            << got.frequency << " vs " << want.frequency;
        EXPECT_LE(std::abs(got.cents - want.cents), 0.01) << got.cents << " vs " << want.cents;
    }
}

std::vector<double> Concat(const std::vector<std::vector<double>>& parts) {
    std::vector<double> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Signals of the pass and estimator tests, plus a slightly detuned walk over the whole
// range with hum and a little noise, so the noise floor moves as it does live.
std::vector<Signal> SyntheticSignals() {
    using testsupport::HarmonicTone;
    using testsupport::Sine;
    std::vector<Signal> signals;
    signals.push_back({"silence", 440.0, -1, std::vector<double>(3 * kBlockSamples, 0.0)});
    signals.push_back({"sine441", 440.0, -1, Sine(441.0, 10000.0, 2 * kBlockSamples)});
    // The frequency falls exactly on bin 1000 of a transform of kFftSize samples, a whole number
    // of cycles in that length.
    signals.push_back(
        {"bin1000", 440.0, -1, Sine(1000.0 * kSampleRate / kFftSize, 10000.0, kBlockSamples)});
    // The loudest partial is not the fundamental: here it is the second, at 220 Hz over 110 Hz,
    // and in the next signal the third, at 660 Hz over 220 Hz.
    signals.push_back(
        {"second_harmonic", 440.0, -1,
         HarmonicTone(110.0, {0.3, 1, 0.3, 0.5, 0.2, 0.3}, 12000.0, 2 * kBlockSamples)});
    signals.push_back(
        {"third_harmonic", 440.0, -1,
         HarmonicTone(220.0, {0.2, 0.3, 1, 0.3, 0.2, 0.2}, 12000.0, 2 * kBlockSamples)});

    // The fixed seed repeats the same noise on each run. All three walks draw from this one
    // generator, so changing the number or order of draws alters every later block and calls for a
    // new recording. The algorithm of normal_distribution is left to the standard library, so
    // another library may give other samples.
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 40.0);
    for (double a4 : {435.0, 440.0, 445.0}) {
        std::vector<std::vector<double>> parts;
        for (int note = 16; note <= 90; ++note) {
            // Index 48 is 440 Hz, so the walk runs from about 69 Hz at 16 to about 4978 Hz at 90,
            // each note shifted by at most 17 cents. The base stays 440 whatever a4 is: the same
            // pitches are measured against three different note tables.
            const double f = 440.0 * std::pow(2.0, (note - 48 + 0.17 * std::sin(note)) / 12.0);
            // The level cycles with the note through five steps from 2700 to 9000; note 16 gives
            // 16 % 5 = 1, so 9000 * 0.475 = 4275.
            std::vector<double> block =
                HarmonicTone(f, {0.6, 1.0, 0.4, 0.3, 0.15, 0.1},
                             9000.0 * (0.3 + 0.7 * ((note % 5) / 4.0)), kBlockSamples);
            for (int n = 0; n < kBlockSamples; ++n)
                block[n] +=
                    std::round(300.0 * std::sin(2.0 * M_PI * 50.0 * n / kSampleRate) + noise(rng));
            parts.push_back(std::move(block));
        }
        signals.push_back({"walk_a4_" + std::to_string(int(a4)), a4, -1, Concat(parts)});
    }

    // The same tones are run under two locks. Around 440 Hz, 428 and 452 lie about 48 cents below
    // and 47 above, just inside half a semitone; 400 is 165 cents below, and 220 and 880 are an
    // octave away.
    std::vector<std::vector<double>> locked;
    for (double f : {400.0, 428.0, 436.5, 440.0, 441.0, 447.3, 452.0, 880.0, 220.0})
        locked.push_back(Sine(f, 8000.0, kBlockSamples));
    signals.push_back({"locked_a4", 440.0, 48, Concat(locked)});
    signals.push_back({"locked_g3", 442.0, 34, Concat(locked)});
    return signals;
}

TEST(ResultsUnchanged, SyntheticSignals) {
    CheckAgainstReference("synthetic.csv", Analyse(SyntheticSignals()));
}

// --- Real instruments rendered by the General MIDI synthesiser ----------------------

const char* const kSoundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

struct Instrument {
    // Also used for the file names inside a quoted shell command and as the CSV signal name, so
    // keep it to plain letters.
    const char* name;
    int program;
    std::vector<int> notes;  // MIDI note numbers, low to high
};

const std::vector<Instrument>& Instruments() {
    static const std::vector<Instrument> list = {
        {"piano", 0, {33, 45, 57, 64, 69, 76, 81, 93, 100}},
        {"guitar", 24, {40, 45, 50, 55, 59, 64, 76}},
        {"contrabass", 43, {28, 33, 38, 43}},
        {"cello", 42, {36, 43, 50, 57, 64}},
        {"violin", 40, {55, 62, 69, 76, 88}},
        {"trumpet", 56, {58, 65, 70, 77}},
        {"flute", 73, {60, 72, 84, 96}},
    };
    return list;
}

// Appends a MIDI variable-length number: seven bits a byte, highest group first, the top bit set
// on all but the last. Groups are collected lowest first and then emitted backwards. 1440 is 11 *
// 128 + 32, giving 0x8B 0x20; 0 still gives one byte. Four bytes hold 28 bits, so v must not
// exceed 0x0FFFFFFF.
void PutVarLen(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t bytes[4];
    int n = 0;
    bytes[n++] = v & 0x7f;
    while ((v >>= 7) != 0) bytes[n++] = uint8_t(0x80 | (v & 0x7f));
    while (n > 0) out.push_back(bytes[--n]);
}

// One instrument's notes in turn: 1.5 s held, 0.5 s of release before the next.
std::vector<uint8_t> MidiFile(const Instrument& instrument) {
    constexpr int kTicksPerBeat = 480;  // at the default 120 beats a minute: 960 ticks a second
    std::vector<uint8_t> track;
    PutVarLen(track, 0);
    track.insert(track.end(), {0xC0, uint8_t(instrument.program)});
    uint32_t delta = 0;  // ticks since the previous event
    for (int note : instrument.notes) {
        PutVarLen(track, delta);
        track.insert(track.end(), {0x90, uint8_t(note), 100});
        PutVarLen(track, 1440);
        track.insert(track.end(), {0x80, uint8_t(note), 0});
        delta = 480;
    }
    // The end-of-track event waits out the last delta too, so the final note gets the same release
    // time as the others.
    PutVarLen(track, delta);
    track.insert(track.end(), {0xFF, 0x2F, 0x00});
    // Header of six bytes: format 0, one track, then the ticks per beat high byte first, 480
    // becoming 0x01 0xE0.
    std::vector<uint8_t> file = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, kTicksPerBeat >> 8, kTicksPerBeat & 0xff,
        'M', 'T', 'r', 'k'};
    // The track length counts the events only, not its own eight-byte chunk header, so it is known
    // only after all events are built.
    const uint32_t size = uint32_t(track.size());
    file.insert(file.end(),
                {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)});
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

// The rendered 16-bit stereo file as one channel: the mean of left and right.
std::vector<double> ReadStereo16Wav(const fs::path& path) {
    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
    // WAV numbers are stored low byte first. The casts come before the shifts so that a high top
    // byte does not overflow a signed int.
    auto u32 = [&](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    auto u16 = [&](size_t at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); };
    std::vector<double> out;
    int channels = 0;
    // Chunks start after the 12-byte RIFF header, and each needs 8 bytes for its id and size.
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id(bytes.begin() + at, bytes.begin() + at + 4);
        const uint32_t size = u32(at + 4);
        if (id == "fmt ") {
            channels = u16(at + 10);
            // Anything but uncompressed 16-bit samples at 44100 Hz gives an empty result, which
            // the caller's length check turns into a failure.
            if (u16(at + 8) != 1 || u32(at + 12) != 44100 || u16(at + 22) != 16) return {};
        } else if (id == "data" && channels > 0) {
            // The stated size is capped at the bytes really present, and an incomplete last frame
            // is dropped.
            const size_t frames = std::min<size_t>(size, bytes.size() - at - 8) / (2 * channels);
            for (size_t i = 0; i < frames; ++i) {
                double sum = 0.0;
                // The cast to int16_t restores the sign: 0xFFFF is read as -1, not 65535.
                for (int c = 0; c < channels; ++c)
                    sum += int16_t(u16(at + 8 + (i * channels + c) * 2));
                out.push_back(sum / channels);
            }
            return out;
        }
        // Chunks are padded to an even length that their size does not include: a size of 5 moves
        // on by 14 bytes.
        at += 8 + size + (size & 1);
    }
    return out;
}

TEST(ResultsUnchanged, InstrumentNotesFromLowToHigh) {
    if (std::system("command -v fluidsynth >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "fluidsynth is not installed (package fluidsynth): real instrument notes "
                        "not checked";
    if (!fs::exists(kSoundFont))
        GTEST_SKIP()
            << kSoundFont
            << " is missing (package fluid-soundfont-gm): real instrument notes not checked";
    testsupport::TempDir dir;
    std::vector<Signal> signals;
    for (const Instrument& instrument : Instruments()) {
        const fs::path mid = dir / (std::string(instrument.name) + ".mid");
        const fs::path wav = dir / (std::string(instrument.name) + ".wav");
        testsupport::WriteFileBytes(mid, MidiFile(instrument));
        // With -ni the synthesiser opens neither MIDI input nor its shell, so it exits once the
        // file given by -F is rendered. The rate must stay the one ReadStereo16Wav accepts.
        const std::string command = "fluidsynth -ni -q -F '" + wav.string() + "' -r 44100 '" +
                                    kSoundFont + "' '" + mid.string() + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        Signal signal{instrument.name, 440.0, -1, ReadStereo16Wav(wav)};
        // Demands at least four whole blocks per note, so a failed or cut-short rendering stops
        // here rather than showing up as a row count mismatch.
        ASSERT_GE(signal.samples.size(), size_t(kBlockSamples) * 4 * instrument.notes.size())
            << instrument.name;
        signals.push_back(std::move(signal));
    }
    CheckAgainstReference("instruments.csv", Analyse(signals));
}

}  // namespace
