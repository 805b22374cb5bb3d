/*
 * Builds the one table that describes the program's command line and hands it out by reference.
 * ParseCommandLine looks words up in it and calls the matching row's parse function, which checks
 * the text and writes the CommandLine, returning an empty string on success or the message to
 * show. UsageText prints from the same rows, so what is accepted and what is documented come from
 * one place. A row's parser judges only its own value: whether the option suits the mode or
 * clashes with another is decided by ParseCommandLine after the last word, which is why options
 * may come in any order.
 */
#include "cli/CommandLineOption.h"

#include <charconv>
#include <cmath>

#include "analysis/PartialMeasurement.h"
#include "cli/PlotFormat.h"
#include "music/NoteTable.h"
#include "music/TemperamentArgument.h"

namespace {

using Mode = CommandLine::Mode;

// The number must fill the whole text: "442" passes, "442x" and "442 " do not. *value may already
// be overwritten when this returns false (442 for "442x"), so callers parse into a local and copy
// it on success.
bool ParseDouble(const std::string& text, double* value) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    // from_chars reads "inf" and "nan" as numbers; isfinite turns them away, since a NaN would
    // slip through range checks written as "below low or above high".
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(*value);
}

// A whole decimal number within low..high; *value is written only then.
bool ParseIntIn(const std::string& text, int low, int high, int* value) {
    // A local takes the number so that the caller's field keeps its old value on any failure.
    // "12.5" stops at the point and is refused, as is "+5", because from_chars takes no plus sign;
    // "-5" is read and left to the range check.
    int parsed = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
    if (parsed < low || parsed > high) return false;
    *value = parsed;
    return true;
}

// Shared by the --tone and --lock rows and by the refusal in ParseNoteInto, so the wording has to
// read well after "a note: ", after "use " and in the help.
const char* kNoteHelp = "an index 0..87 or a name such as A4 or #A/bB4";

// A negative index from ParseNote means the text is no note. *note is written even then, so a
// caller whose field must stay untouched passes a local, as --lock does.
std::string ParseNoteInto(const CommandLineOption& self, const std::string& text, int* note) {
    *note = ParseNote(text);
    if (*note < 0) return std::string(self.name) + " " + text + " is not a note: use " + kNoteHelp;
    return {};
}

// Gives, for example, "--format xml is not one of text, csv, json". The choices are plain text, so
// a new value has to be added to the caller's list as well as to its comparison.
std::string NotOneOf(const CommandLineOption& self, const std::string& text, const char* choices) {
    return std::string(self.name) + " " + text + " is not one of " + choices;
}

// The options of the modes that analyse; --a4 and the temperament also tune --tone.
const std::vector<Mode> kAnalysing = {Mode::Analyze, Mode::Listen, Mode::Play};
// The order shows in messages: without a fitting mode, --a4 is answered with "--a4 goes with
// --analyze, --listen, --play or --tone".
const std::vector<Mode> kTuned = {Mode::Analyze, Mode::Listen, Mode::Play, Mode::Tone};

using O = CommandLineOption;
using C = CommandLine;
using S = std::string;

// ParseCommandLine calls parse without testing it, so a row with nothing to store still needs a
// function; the empty string it returns means success.
std::string NoValue(const CommandLineOption&, const std::string&, CommandLine&) { return {}; }

// Row order matters: UsageText prints modes and options in it. Designated initializers must also
// follow the order in which the fields are declared, so a new field in a row cannot go just
// anywhere.
std::vector<CommandLineOption> MakeTable() {
    return {
        // The modes, in the order the usage shows them.
        {.name = "--analyze",
         .value = "FILE...",
         .selects = Mode::Analyze,
         .needs = "a file name",
         .parse =
             [](const O&, const S& v, C& c) {
                 // Only the word right after --analyze comes through here; ParseCommandLine
                 // appends later ones to files alone. "--analyze a.wav b.wav" leaves file as a.wav
                 // and files as a.wav, b.wav.
                 c.file = v;
                 c.files.push_back(v);
                 return S();
             },
         .help = "Analyse WAV or MP3 files block by block, exactly as live input, and print one "
                 "result per 8192-sample block (with --hop, one every N samples). With several "
                 "files every row names its file; a file that cannot be read is reported and the "
                 "others go on."},
        {.name = "--listen",
         .selects = Mode::Listen,
         .parse = NoValue,
         .help = "A console tuner: analyse the default input (or the one --input names) and "
                 "print every result, until N seconds have passed or Ctrl-C."},
        {.name = "--tone",
         .value = "NOTE",
         .selects = Mode::Tone,
         .needs = S("a note: ") + kNoteHelp,
         .parse = [](const O& o, const S& v, C& c) { return ParseNoteInto(o, v, &c.toneNote); },
         .help = "Sound the reference tone of a note."},
        {.name = "--play",
         .value = "FILE",
         .selects = Mode::Play,
         .needs = "a file name",
         .parse =
             [](const O&, const S& v, C& c) {
                 // Unlike --analyze this leaves files empty; --play takes a single file and
                 // ParseCommandLine refuses a second.
                 c.file = v;
                 return S();
             },
         .help = "Play a WAV or MP3 file and analyse what plays, printing every result."},
        {.name = "--list-temperaments",
         .selects = Mode::ListTemperaments,
         .parse = NoValue,
         .help = "Print the built-in temperament names, one a line."},
        {.name = "--list-inputs",
         .selects = Mode::ListInputs,
         .parse = NoValue,
         .help = "Print the sound server's inputs, one a line: the name --input takes, a tab, "
                 "and the description; the default input first."},
        {.name = "--help",
         .alias = "-h",
         .selects = Mode::Help,
         .parse = NoValue,
         .help = "Print this summary of the usage."},
        {.name = "--version",
         .selects = Mode::Version,
         .parse = NoValue,
         .help = "Print the program's name and version."},

        // The options, in the order the modes' lines list them.
        {.name = "--summary",
         .modes = {Mode::Analyze},
         .parse =
             [](const O&, const S&, C& c) {
                 c.summary = true;
                 return S();
             },
         .help = "one row per file: the median frequency, its note and cents, and the spread "
                 "(standard deviation) of the cents of the blocks that name that note; blocks "
                 "quieter than -60 dBFS are left out"},
        {.name = "--seconds",
         .value = "N",
         .modes = {Mode::Listen, Mode::Tone, Mode::Play},
         .needs = "a number of seconds above 0 and at most " + std::to_string(int(kMaxSeconds)),
         .parse =
             [](const O& o, const S& v, C& c) {
                 double seconds = 0.0;
                 // Zero is refused and the maximum itself allowed: 2147483 seconds are 2147483000
                 // ms, which still fits a 32-bit int. The number is compared only if parsing
                 // succeeded.
                 if (!ParseDouble(v, &seconds) || seconds <= 0.0 || seconds > kMaxSeconds)
                     return NeedsMessage(o);
                 c.seconds = seconds;
                 return S();
             },
         .help = "stop after N seconds, at most " + std::to_string(int(kMaxSeconds)) +
                 " (default: at Ctrl-C, or for --play at the end of the file)"},
        {.name = "--pythagorean",
         .modes = {Mode::Tone},
         .parse =
             [](const O&, const S&, C& c) {
                 c.pythagorean = true;
                 return S();
             },
         .help = "sound the violin's G3, D4 and E5 in Pythagorean tuning (pure fifths from A4)"},
        {.name = "--a4",
         .value = "HZ",
         .modes = kTuned,
         .needs = "a frequency in Hz, such as 442",
         .parse =
             [](const O& o, const S& v, C& c) {
                 double hz = 0.0;
                 if (!ParseDouble(v, &hz)) return NeedsMessage(o);
                 // Text that is no number gets the general "needs" message, a number out of range
                 // gets this one quoting it. Both ends are allowed. The limits are spelled out
                 // here and in the help, so they must change together with the constants.
                 if (hz < music::kMinFreqA4 || hz > music::kMaxFreqA4)
                     return S(o.name) + " " + v + " is outside 400.0..480.0 Hz";
                 c.freqA4 = hz;
                 return S();
             },
         .help = "A4 reference, 400.0..480.0 (default 440.0)"},
        {.name = "--lock",
         .value = "NOTE",
         .modes = kAnalysing,
         .needs = S("a note: ") + kNoteHelp,
         .parse =
             [](const O& o, const S& v, C& c) {
                 int note = -1;
                 S error = ParseNoteInto(o, v, &note);
                 // lockedNote is set only for a real note, because an optional holding -1 would
                 // still count as a lock.
                 if (error.empty()) c.lockedNote = note;
                 return error;
             },
         .help = S("analyse around one note: ") + kNoteHelp},
        {.name = "--format",
         .value = "F",
         .modes = kAnalysing,
         .needs = "text, csv or json",
         .parse =
             [](const O& o, const S& v, C& c) {
                 // The match is exact, so "CSV" is refused. When the option is repeated the last
                 // one wins.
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
         .help = "text (default), csv or json (one object per line)"},
        {.name = "--detector",
         .value = "D",
         .modes = kAnalysing,
         .needs = "classic or precise",
         .parse =
             [](const O& o, const S& v, C& c) {
                 // With other words refused first, anything that is not "precise" below must be
                 // "classic".
                 if (v != "classic" && v != "precise") return NotOneOf(o, v, "classic, precise");
                 c.precise = v == "precise";
                 // precise is false both by default and after "--detector classic"; this flag
                 // keeps the two apart.
                 c.detectorNamed = true;
                 return S();
             },
         .help = "classic (default): the strongest partial, a note for every block; precise: "
                 "the fundamental to a tenth of a cent, and no note (empty fields, null in "
                 "JSON) for silence and noise"},
        {.name = "--jobs",
         .value = "N",
         .modes = {Mode::Analyze},
         .needs = "a number of files to analyse at once, 1.." + std::to_string(kMaxJobs),
         .parse = [](const O& o, const S& v,
                     C& c) { return ParseIntIn(v, 1, kMaxJobs, &c.jobs) ? S() : NeedsMessage(o); },
         .help = "analyse N files at once (default: one per processor core); the output is the "
                 "same, in the order given"},
        {.name = "--hop",
         .value = "N",
         .modes = kAnalysing,
         .needs = "a number of samples " + std::to_string(kMinHop) + ".." + std::to_string(kMaxHop),
         .parse =
             [](const O& o, const S& v, C& c) {
                 // 256 and 8192 are both accepted. 0 cannot be typed, as the field uses it for one
                 // result per block. The need for --detector precise is checked later, since that
                 // option may follow this one.
                 return ParseIntIn(v, kMinHop, kMaxHop, &c.hop) ? S() : NeedsMessage(o);
             },
         .help = "with --detector precise, a result every N samples (" + std::to_string(kMinHop) +
                 ".." + std::to_string(kMaxHop) +
                 ") on the newest 8192, each row with the time of its newest sample (end_s); "
                 "--listen and --play give one every 1024 without it"},
        {.name = "--partials",
         .value = "N",
         .modes = kAnalysing,
         .needs = "a number of partials 1.." + std::to_string(kMaxPartials),
         .parse =
             [](const O& o, const S& v, C& c) {
                 // Starts at 1 because 0 in the field means no partial columns.
                 return ParseIntIn(v, 1, kMaxPartials, &c.partials) ? S() : NeedsMessage(o);
             },
         .help =
             "with --detector precise, add to every row the deviation in cents of partials 1..N "
             "from k times the fundamental (p1_cents..pN_cents, empty where a partial does not "
             "sound) and the string's inharmonicity B (inharmonicity, empty with fewer than "
             "three partials)"},
        {.name = "--notes",
         .modes = kAnalysing,
         .parse =
             [](const O&, const S&, C& c) {
                 c.notes = true;
                 return S();
             },
         .help = "one row per held note: its start and end, note, centre (median cents), spread, "
                 "vibrato rate and extent where there is one, and level; with --detector precise "
                 "a result every 1024 samples unless --hop says otherwise; --listen and --play "
                 "print each note when it ends"},
        {.name = "--plot",
         .value = "FILE",
         .modes = {Mode::Analyze},
         .needs = "a picture's file name ending in .svg or .png",
         .parse =
             [](const O& o, const S& v, C& c) {
                 // The ending is checked while parsing, so a wrong name is refused before any
                 // analysis. Only the name is kept, not the format found.
                 if (!PlotFormatOf(v))
                     return S(o.name) + " " + v + ": the name must end in .svg or .png";
                 c.plot = v;
                 return S();
             },
         .help = "also draw the one file's pitch over time on a note grid, its held notes as "
                 "bars with their cents, into FILE: SVG (.svg) or PNG (.png); the rows print as "
                 "usual; drawn from the precise detector's results every 1024 samples unless "
                 "--detector classic or --hop says otherwise"},
        {.name = "--temperament",
         .value = "T",
         .modes = kTuned,
         .needs = "a name (see --list-temperaments) or a .scl file",
         .parse =
             [](const O&, const S& v, C& c) {
                 TemperamentArgument parsed = ParseTemperamentArgument(v);
                 // The parser's own message is passed on unchanged, without the option's name in
                 // front.
                 if (!parsed.temperament) return parsed.error;
                 c.temperament = std::move(parsed.temperament);
                 return S();
             },
         .help = "name notes (and sound the tone) in temperament T: a name from "
                 "--list-temperaments (default equal) or a Scala .scl file"},
        {.name = "--root",
         .value = "KEY",
         .modes = kTuned,
         .needs = "a key: C, C#, Db, D, ... Bb, B",
         .parse =
             [](const O& o, const S& v, C& c) {
                 const std::optional<int> key = ParseKey(v);
                 // Tests whether a key was found, not its number: C is 0 and must pass.
                 if (!key) return NeedsMessage(o);
                 c.root = *key;
                 return S();
             },
         .help = "the temperament's first degree: C (default), C#, Db, ... B"},
        {.name = "--transpose",
         .value = "T",
         .modes = kAnalysing,
         .needs = "C, Bb, Eb, F, A, G or semitones -24..24",
         .parse =
             [](const O& o, const S& v, C& c) {
                 const std::optional<Transposition> t = Transposition::Parse(v);
                 if (!t) return NeedsMessage(o);
                 c.transposition = *t;
                 return S();
             },
         .help = "print notes as a transposing instrument's part reads them: Bb, Eb, F, A, G or "
                 "semitones -24..24 (frequency and cents stay concert pitch)"},
        {.name = "--input",
         .value = "NAME",
         .modes = {Mode::Listen, Mode::Play},
         .needs = "an input's name (see --list-inputs)",
         .parse =
             [](const O& o, const S& v, C& c) {
                 // An empty name in the field stands for the default input, so an empty value
                 // typed here is refused instead of quietly choosing that.
                 if (v.empty()) return NeedsMessage(o);
                 c.input = v;
                 return S();
             },
         .help = "record the input NAME (see --list-inputs) instead of the default; while it is "
                 "not there the default stands in, said once on standard error"},
        {.name = "--channel",
         .value = "N",
         .modes = {Mode::Listen, Mode::Play},
         .needs = "a channel number, 1.." + std::to_string(kMaxInputChannel),
         .parse =
             [](const O& o, const S& v, C& c) {
                 // Channels count from 1; 0 means all mixed and is reached only by leaving the
                 // option out.
                 return ParseIntIn(v, 1, kMaxInputChannel, &c.channel) ? S() : NeedsMessage(o);
             },
         .help = "record only channel N (1 is the first) of the input (default: all channels "
                 "mixed, as is an input that has no channel N)"},
    };
}

}  // namespace

const std::vector<CommandLineOption>& CommandLineOptions() {
    // Built once, on the first call, and never changed after, so the row pointers ParseCommandLine
    // keeps stay valid. Building copies kAnalysing and kTuned, so the first call must not come
    // from another file's static initializer, which may run before they are filled.
    static const std::vector<CommandLineOption> table = MakeTable();
    return table;
}

// Serves both a missing value and a bad one, so needs must read as the object of the sentence:
// "--hop needs a number of samples 256..8192".
std::string NeedsMessage(const CommandLineOption& option) {
    return std::string(option.name) + " needs " + option.needs;
}
