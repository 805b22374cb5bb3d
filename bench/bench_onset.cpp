// Onset latency of the precise detector (run by scripts/bench-onset.sh, not a test): how long
// after a note starts the analysis names it, and whether it names another note first.
//
//   bench_onset WORK [NOTES.csv]
//
// Writes synthetic harmonic tones with a sharp attack (E1..C7, each starting at five places
// within a block) into WORK, takes the rendered notes NOTES.csv lists (wav,group,instrument,
// midi,onset_sample,off_sample: 44.1 kHz files, onsets found in their audio), runs the real
// program over all of them, every block and with --hop 1024, and prints a Markdown table.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "BenchWav.h"

extern char** environ;

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 8192;
constexpr int kMidiA0 = 21;  // note index 0
constexpr int kOffsets = 5;  // onsets at 0, 1/5 ... 4/5 of a block
// After the onset, the results whose samples all lie this far in give the held reading.
constexpr int kSettled = kRate * 3 / 10;

struct Note {
    std::string wav;
    std::string group;
    int index;          // note index, A0 = 0
    long onset;         // first sample of the note
    long off;           // first sample after it
    int previous = -1;  // the note before it in its file, which may still ring
};

struct Row {
    long start;  // oldest sample used
    long end;    // newest sample used
    bool hasNote;
    int index;
    double cents;
};

// One tone per note from E1 to C7, each 1.5 s with 0.7 s of silence before the next, the
// onset at `offset` samples into a block; harmonics falling as 1/h, a slow decay, a 1 ms
// attack and quiet noise at -70 dBFS throughout, as a room would have.
void WriteSynthetic(const std::filesystem::path& wav, int offset, std::vector<Note>& notes) {
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    std::vector<double> signal;
    std::mt19937 noise(unsigned(offset) + 7);
    std::normal_distribution<double> gauss(0.0, 32768.0 * std::pow(10.0, -70.0 / 20.0));
    for (int midi = 28; midi <= 96; ++midi) {
        long onset = long(signal.size()) + kBlock;
        onset += ((offset - onset) % kBlock + kBlock) % kBlock;
        signal.resize(size_t(onset), 0.0);
        const double f0 = 440.0 * std::exp2((midi - 69) / 12.0);
        const int length = kRate * 3 / 2;
        for (int n = 0; n < length; ++n) {
            const double t = double(n) / kRate;
            double v = 0.0;
            for (int h = 1; h * f0 < 10000.0 && h <= 12; ++h)
                v += std::sin(kTwoPi * h * f0 * t) / h;
            const double envelope = std::min(1.0, t / 0.001) * std::exp(-t / 2.0) *
                                    std::min(1.0, double(length - n) / (0.005 * kRate));
            signal.push_back(9000.0 * envelope * v);
        }
        notes.push_back({wav.string(), "synthetic", midi - kMidiA0, onset, onset + length});
        signal.resize(signal.size() + size_t(kRate) * 7 / 10, 0.0);
    }
    std::vector<int16_t> pcm(signal.size());
    for (size_t i = 0; i < signal.size(); ++i)
        pcm[i] = int16_t(std::clamp(std::lround(signal[i] + gauss(noise)), -32768L, 32767L));
    WriteMonoWav16(wav, pcm);
}

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    if (!line.empty() && line.back() == ',') fields.push_back("");
    return fields;
}

bool ReadNotes(const std::string& path, std::vector<Note>& notes) {
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line)) return false;
    while (std::getline(in, line)) {
        const auto f = Split(line);
        if (f.size() < 6) continue;
        notes.push_back({f[0], f[1], std::stoi(f[3]) - kMidiA0, std::stol(f[4]), std::stol(f[5])});
    }
    return true;
}

// The program's rows for every file, by file: with several files each CSV row starts with it.
bool Analyse(const char* program, const std::vector<std::string>& files, int hop,
             const std::filesystem::path& out, std::map<std::string, std::vector<Row>>& rows) {
    std::vector<std::string> args = {program, "--analyze"};
    args.insert(args.end(), files.begin(), files.end());
    for (const char* a : {"--detector", "precise", "--format", "csv"}) args.push_back(a);
    if (hop > 0) args.insert(args.end(), {"--hop", std::to_string(hop)});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const bool started = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (!started || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return false;
    }
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    // Without --hop a row's newest sample is the last of its block.
    const bool ends = line.find(",end_s,") != std::string::npos;
    while (std::getline(in, line)) {
        const auto f = Split(line);
        const size_t at = ends ? 4 : 3;  // frequency_hz
        if (f.size() < at + 4) continue;
        Row r;
        r.start = std::lround(std::stod(f[2]) * kRate);
        r.end = ends ? std::lround(std::stod(f[3]) * kRate) : r.start + kBlock - 1;
        r.hasNote = !f[at + 1].empty();
        r.index = r.hasNote ? std::stoi(f[at + 1]) : 0;
        r.cents = r.hasNote ? std::stod(f[at + 3]) : 0.0;
        rows[f[0]].push_back(r);
    }
    return true;
}

struct Outcome {
    double rightMs = -1.0;       // onset to the first result naming the note; -1 never
    double settleMs = -1.0;      // onset to the first within 1 cent of the held reading
    bool wrongFirst = false;     // another note than this one or the one still ringing
    bool previousFirst = false;  // the note before it, still ringing, named after the onset
    int firstNamed = -1;         // the note first named that is not the one before
};

Outcome Judge(const Note& note, const std::vector<Row>& rows) {
    Outcome o;
    std::vector<double> held;
    for (const Row& r : rows) {
        if (r.start >= note.onset + kSettled && r.end < note.off && r.hasNote &&
            r.index == note.index)
            held.push_back(r.cents);
    }
    double heldCents = 0.0;
    if (!held.empty()) {
        std::nth_element(held.begin(), held.begin() + long(held.size() / 2), held.end());
        heldCents = held[held.size() / 2];
    }
    bool named = false;
    for (const Row& r : rows) {
        if (r.end < note.onset || r.end >= note.off || !r.hasNote) continue;
        const double ms = double(r.end - note.onset + 1) * 1000.0 / kRate;
        // The note before may ring on into this one: naming it is late, not wrong.
        if (!named && r.index == note.previous) {
            o.previousFirst = true;
            continue;
        }
        if (!named) {
            o.wrongFirst = r.index != note.index;
            o.firstNamed = r.index;
        }
        named = true;
        if (r.index != note.index) continue;
        if (o.rightMs < 0.0) o.rightMs = ms;
        if (!held.empty() && std::fabs(r.cents - heldCents) <= 1.0) {
            o.settleMs = ms;
            break;
        }
    }
    return o;
}

std::string Figures(std::vector<double> ms) {
    if (ms.empty()) return "–";
    std::sort(ms.begin(), ms.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.0f / %.0f", ms[ms.size() / 2], ms.back());
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_onset WORK [NOTES.csv]\n");
        return 2;
    }
    const std::filesystem::path work = argv[1];
    std::filesystem::create_directories(work);
    std::vector<Note> notes;
    for (int k = 0; k < kOffsets; ++k) {
        const auto wav = work / ("synthetic-" + std::to_string(k) + ".wav");
        WriteSynthetic(wav, k * kBlock / kOffsets, notes);
    }
    if (argc > 2 && !ReadNotes(argv[2], notes)) {
        std::fprintf(stderr, "%s: cannot read the notes\n", argv[2]);
        return 1;
    }
    for (size_t i = 1; i < notes.size(); ++i) {
        if (notes[i].wav == notes[i - 1].wav) notes[i].previous = notes[i - 1].index;
    }
    std::vector<std::string> files;
    for (const Note& n : notes) {
        if (std::find(files.begin(), files.end(), n.wav) == files.end()) files.push_back(n.wav);
    }
    std::vector<std::string> groups;
    for (const Note& n : notes) {
        if (std::find(groups.begin(), groups.end(), n.group) == groups.end())
            groups.push_back(n.group);
    }

    std::printf(
        "| notes | results every | onset → right note, median / worst ms | onset → within 1 "
        "cent of the held reading, median / worst ms | never right | the note before still named "
        "first | a wrong note first |\n"
        "|---|---|---|---|---|---|---|\n");
    for (int hop : {0, 1024}) {
        std::map<std::string, std::vector<Row>> rows;
        if (!Analyse(MELVANE_EXECUTABLE, files, hop, work / "rows.csv", rows)) {
            std::fprintf(stderr, "the program failed\n");
            return 1;
        }
        for (const std::string& group : groups) {
            std::vector<double> right, settle;
            int count = 0, never = 0, wrong = 0, previous = 0;
            for (const Note& n : notes) {
                if (n.group != group) continue;
                ++count;
                const Outcome o = Judge(n, rows[n.wav]);
                if (o.rightMs < 0.0)
                    ++never;
                else
                    right.push_back(o.rightMs);
                if (o.settleMs >= 0.0) settle.push_back(o.settleMs);
                previous += o.previousFirst ? 1 : 0;
                if (o.wrongFirst) {
                    ++wrong;
                    // Which notes, for a look at them: on standard error, apart from the table.
                    std::fprintf(stderr, "%s: note %d at sample %ld named %d first (hop %d)\n",
                                 n.wav.c_str(), n.index, n.onset, o.firstNamed, hop);
                }
            }
            std::printf("| %s (%d) | %s | %s | %s | %d | %d | %d |\n", group.c_str(), count,
                        hop > 0 ? "1024 samples" : "block (8192)", Figures(right).c_str(),
                        Figures(settle).c_str(), never, previous, wrong);
        }
    }
    return 0;
}
