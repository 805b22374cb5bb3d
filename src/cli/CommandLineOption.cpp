#include "cli/CommandLineOption.h"

#include <charconv>
#include <cmath>

#include "music/NoteTable.h"
#include "music/TemperamentArgument.h"

namespace {

using Mode = CommandLine::Mode;

bool ParseDouble(const std::string& text, double* value) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(*value);
}

const char* kNoteHelp = "an index 0..87 or a name such as A4 or #A/bB4";

std::string ParseNoteInto(const CommandLineOption& self, const std::string& text, int* note) {
    *note = ParseNote(text);
    if (*note < 0) return std::string(self.name) + " " + text + " is not a note: use " + kNoteHelp;
    return {};
}

std::string NotOneOf(const CommandLineOption& self, const std::string& text, const char* choices) {
    return std::string(self.name) + " " + text + " is not one of " + choices;
}

// The options of the modes that analyse; --a4 and the temperament also tune --tone.
const std::vector<Mode> kAnalysing = {Mode::Analyze, Mode::Listen, Mode::Play};
const std::vector<Mode> kTuned = {Mode::Analyze, Mode::Listen, Mode::Play, Mode::Tone};

using O = CommandLineOption;
using C = CommandLine;
using S = std::string;

std::vector<CommandLineOption> MakeTable() {
    return {
        // The modes, in the order the usage shows them.
        {"--analyze", nullptr, "FILE...", Mode::Analyze, {}, "a file name",
         [](const O&, const S& v, C& c) {
             c.file = v;
             c.files.push_back(v);
             return S();
         },
         "Analyse WAV or MP3 files block by block, exactly as live input, and print one result "
         "per 8192-sample block. With several files every row names its file; a file that "
         "cannot be read is reported and the others go on."},
        {"--listen", nullptr, nullptr, Mode::Listen, {}, "", [](const O&, const S&, C&) {
             return S();
         },
         "A console tuner: analyse the default input and print every result, until N seconds "
         "have passed or Ctrl-C."},
        {"--tone", nullptr, "NOTE", Mode::Tone, {}, S("a note: ") + kNoteHelp,
         [](const O& o, const S& v, C& c) { return ParseNoteInto(o, v, &c.toneNote); },
         "Sound the reference tone of a note."},
        {"--play", nullptr, "FILE", Mode::Play, {}, "a file name",
         [](const O&, const S& v, C& c) {
             c.file = v;
             return S();
         },
         "Play a WAV or MP3 file and analyse what plays, printing every result."},
        {"--list-temperaments", nullptr, nullptr, Mode::ListTemperaments, {}, "",
         [](const O&, const S&, C&) { return S(); },
         "Print the built-in temperament names, one a line."},
        {"--help", "-h", nullptr, Mode::Help, {}, "", [](const O&, const S&, C&) { return S(); },
         "Print this summary of the usage."},
        {"--version", nullptr, nullptr, Mode::Version, {}, "",
         [](const O&, const S&, C&) { return S(); }, "Print the program's name and version."},

        // The options, in the order the modes' lines list them.
        {"--summary", nullptr, nullptr, Mode::Window, {Mode::Analyze}, "",
         [](const O&, const S&, C& c) {
             c.summary = true;
             return S();
         },
         "one row per file: the median frequency, its note and cents, and the spread "
         "(standard deviation) of the cents of the blocks that name that note; blocks quieter "
         "than -60 dBFS are left out"},
        {"--seconds", nullptr, "N", Mode::Window, {Mode::Listen, Mode::Tone, Mode::Play},
         "a number of seconds above 0 and at most " + std::to_string(int(kMaxSeconds)),
         [](const O& o, const S& v, C& c) {
             double seconds = 0.0;
             if (!ParseDouble(v, &seconds) || seconds <= 0.0 || seconds > kMaxSeconds)
                 return NeedsMessage(o);
             c.seconds = seconds;
             return S();
         },
         "stop after N seconds, at most " + std::to_string(int(kMaxSeconds)) +
             " (default: at Ctrl-C, or for --play at the end of the file)"},
        {"--pythagorean", nullptr, nullptr, Mode::Window, {Mode::Tone}, "",
         [](const O&, const S&, C& c) {
             c.pythagorean = true;
             return S();
         },
         "sound the violin's G3, D4 and E5 in Pythagorean tuning (pure fifths from A4)"},
        {"--a4", nullptr, "HZ", Mode::Window, kTuned, "a frequency in Hz, such as 442",
         [](const O& o, const S& v, C& c) {
             double hz = 0.0;
             if (!ParseDouble(v, &hz)) return NeedsMessage(o);
             if (hz < music::kMinFreqA4 || hz > music::kMaxFreqA4)
                 return S(o.name) + " " + v + " is outside 400.0..480.0 Hz";
             c.freqA4 = hz;
             return S();
         },
         "A4 reference, 400.0..480.0 (default 440.0)"},
        {"--lock", nullptr, "NOTE", Mode::Window, kAnalysing, S("a note: ") + kNoteHelp,
         [](const O& o, const S& v, C& c) {
             int note = -1;
             S error = ParseNoteInto(o, v, &note);
             if (error.empty()) c.lockedNote = note;
             return error;
         },
         S("analyse around one note: ") + kNoteHelp},
        {"--format", nullptr, "F", Mode::Window, kAnalysing, "text, csv or json",
         [](const O& o, const S& v, C& c) {
             if (v == "text") {
                 c.format = OutputFormat::Text;
             } else if (v == "csv") {
                 c.format = OutputFormat::Csv;
             } else if (v == "json") {
                 c.format = OutputFormat::Json;
             } else {
                 return NotOneOf(o, v, "text, csv, json");
             }
             return S();
         },
         "text (default), csv or json (one object per line)"},
        {"--detector", nullptr, "D", Mode::Window, kAnalysing, "classic or precise",
         [](const O& o, const S& v, C& c) {
             if (v != "classic" && v != "precise") return NotOneOf(o, v, "classic, precise");
             c.precise = v == "precise";
             return S();
         },
         "classic (default): the strongest partial, a note for every block; precise: the "
         "fundamental to a tenth of a cent, and no note (empty fields, null in JSON) for "
         "silence and noise"},
        {"--jobs", nullptr, "N", Mode::Window, {Mode::Analyze},
         "a number of files to analyse at once, 1.." + std::to_string(kMaxJobs),
         [](const O& o, const S& v, C& c) {
             int jobs = 0;
             const bool number =
                 !v.empty() &&
                 std::from_chars(v.data(), v.data() + v.size(), jobs).ptr == v.data() + v.size();
             if (!number || jobs < 1 || jobs > kMaxJobs) return NeedsMessage(o);
             c.jobs = jobs;
             return S();
         },
         "analyse N files at once (default: one per processor core); the output is the same, "
         "in the order given"},
        {"--temperament", nullptr, "T", Mode::Window, kTuned,
         "a name (see --list-temperaments) or a .scl file",
         [](const O&, const S& v, C& c) {
             TemperamentArgument parsed = ParseTemperamentArgument(v);
             if (!parsed.temperament) return parsed.error;
             c.temperament = std::move(parsed.temperament);
             return S();
         },
         "name notes (and sound the tone) in temperament T: a name from --list-temperaments "
         "(default equal) or a Scala .scl file"},
        {"--root", nullptr, "KEY", Mode::Window, kTuned, "a key: C, C#, Db, D, ... Bb, B",
         [](const O& o, const S& v, C& c) {
             const std::optional<int> key = ParseKey(v);
             if (!key) return NeedsMessage(o);
             c.root = *key;
             return S();
         },
         "the temperament's first degree: C (default), C#, Db, ... B"},
        {"--transpose", nullptr, "T", Mode::Window, kAnalysing,
         "C, Bb, Eb, F, A, G or semitones -24..24",
         [](const O& o, const S& v, C& c) {
             const std::optional<Transposition> t = Transposition::Parse(v);
             if (!t) return NeedsMessage(o);
             c.transposition = *t;
             return S();
         },
         "print notes as a transposing instrument's part reads them: Bb, Eb, F, A, G or "
         "semitones -24..24 (frequency and cents stay concert pitch)"},
    };
}

}  // namespace

const std::vector<CommandLineOption>& CommandLineOptions() {
    static const std::vector<CommandLineOption> table = MakeTable();
    return table;
}

std::string NeedsMessage(const CommandLineOption& option) {
    return std::string(option.name) + " needs " + option.needs;
}
