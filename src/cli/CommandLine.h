#pragma once

#include <optional>
#include <string>
#include <vector>

#include "music/PitchRange.h"
#include "music/Temperament.h"
#include "music/Transposition.h"

enum class OutputFormat { Text, Csv, Json };

// The longest --seconds the console session's timer can count (milliseconds in an int).
inline constexpr double kMaxSeconds = 2147483.0;

struct CommandLine {
    enum class Mode {
        Window,
        Analyze,
        Listen,
        Tone,
        Play,
        Help,
        Version,
        ListTemperaments,
        ListInputs,
    };
    Mode mode = Mode::Window;
    std::string file;                // --play, and the first file of --analyze
    std::vector<std::string> files;  // --analyze: every file, in the order given
    bool summary = false;            // --analyze: one row per file instead of one per block
    int toneNote = -1;               // --tone
    std::optional<double> freqA4;
    std::optional<int> lockedNote;
    std::optional<double> seconds;  // --listen, --tone, --play: run this long (kMaxSeconds at most)
    bool pythagorean = false;       // --tone
    OutputFormat format = OutputFormat::Text;
    bool precise = false;        // --detector precise: the precise detector instead of the classic
    bool detectorNamed = false;  // --detector was given, either way
    int jobs = 0;                // --analyze: files analysed at once; 0 = one per processor core
    int hop = 0;  // --analyze: a result every `hop` samples (precise detector); 0 = one per block
    bool notes = false;  // --analyze: one row per held note instead of one per result
    int partials = 0;    // --analyze: the columns of partials 1..partials and B; 0 = none
    std::string plot;  // --analyze: the picture of the pitch over time (.svg or .png); empty: none
    std::optional<Temperament> temperament;  // --temperament: a built-in one or a .scl file
    int root = 0;                            // --root: the temperament's first degree (C = 0)
    Transposition transposition;             // --transpose: notes are printed as written
    std::string input;  // --input: the sound server's name of the input; empty: the default
    int channel = 0;    // --channel: one channel of the input, 1-based; 0: all mixed
};

struct ParseResult {
    bool ok = true;
    std::string error;  // what was wrong, for standard error
    CommandLine command;
};

inline constexpr int kMaxJobs = 256;
// --hop: from a result every 5.8 ms to one per block.
inline constexpr int kMinHop = 256;
inline constexpr int kMaxHop = 8192;
// The most channels the sound server gives one input.
inline constexpr int kMaxInputChannel = 32;

// The program's options, without argv[0]. Language switches ("/c", "/j", "/e") are not
// options here and are left to the window start-up.
ParseResult ParseCommandLine(const std::vector<std::string>& args);
std::string UsageText();
