/*
 * Turns the words typed after the program name into a CommandLine, or into a message saying what
 * was wrong, and holds the help text. One pass over the words fills the command and notes which
 * options were typed. Only after the last word are those options checked against the chosen mode,
 * so an option may stand before or after the mode it belongs to. The first error ends the parse
 * with a failed result, and a request for help, the version or the temperament list ends it at
 * once with a good one.
 */
#include "cli/CommandLine.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "cli/ResultFormatter.h"
#include "music/NoteTable.h"
#include "music/TemperamentArgument.h"

namespace {

// The number must fill the text: from_chars stops at the first character it cannot use, so its end
// is compared with the end of the text, and "442Hz" fails where "442" and "4.42e2" pass. It takes
// no leading space or plus sign and ignores the locale, so the decimal point is a dot everywhere.
// *value may have been written even when the answer is false.
bool ParseDouble(const std::string& text, double* value) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    // from_chars reads "inf" and "nan" as numbers. Every comparison with a NaN is false, so one
    // would slip through the range tests of --a4 and --seconds; it has to stop here.
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(*value);
}

// The message quotes what was typed, which may hold control characters: escaped, so they
// cannot reach the terminal.
ParseResult Fail(const std::string& message) {
    // A fresh result, so anything parsed so far is dropped and the command holds its defaults.
    // Pass raw text: escaping doubles each backslash, so a message escaped beforehand would show
    // four.
    ParseResult r;
    r.ok = false;
    r.error = PrintableFileName(message);
    return r;
}

// The window's language switches; after --analyze every other word is one more file, even
// one that starts with a slash like an absolute path.
bool IsLanguageSwitch(const std::string& arg) {
    // Exactly two characters, in either case: "/c" is a switch, "/cd" and "/c/a.wav" are not.
    return arg.size() == 2 && arg[0] == '/' &&
           std::string_view("cCjJeE").find(arg[1]) != std::string_view::npos;
}

// Shared by --tone and --lock, which both read their note with ParseNote.
const char* kNoteHelp = "an index 0..87 or a name such as A4 or #A/bB4";

}  // namespace

// The order of the branches matters: known options, then any other word starting with "--" as an
// error, then file names, then slash words. A plain word is judged by the mode set so far, so
// "a.wav --analyze b.wav" is refused at a.wav. A repeated setting overwrites the earlier one:
// "--a4 440 --a4 442" gives 442.
ParseResult ParseCommandLine(const std::vector<std::string>& args) {
    using Mode = CommandLine::Mode;
    ParseResult result;
    CommandLine& cmd = result.command;
    // These record that an option was typed, which the command cannot always show: "--format
    // text", "--detector classic" and "--root C" leave the same values as the defaults, yet must
    // still be refused without a fitting mode.
    bool sawA4 = false, sawLock = false, sawFormat = false, sawSeconds = false, sawSummary = false;
    bool sawDetector = false, sawJobs = false, sawTemperament = false, sawRoot = false;
    bool sawTranspose = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next word as the option's value and moves i onto it, so the loop does not read
        // it again as an option. It does not look at the word, which is what lets "--transpose -2"
        // through. Null means the option was the last word. The pointer refers into args and
        // copies nothing.
        auto value = [&]() -> const std::string* {
            return i + 1 < args.size() ? &args[++i] : nullptr;
        };
        // Window doubles as "no mode chosen yet", so the first mode wins and a second is refused,
        // even the same one again: further files after --analyze are given as plain words.
        auto setMode = [&](Mode mode) -> bool {
            if (cmd.mode != Mode::Window) return false;
            cmd.mode = mode;
            return true;
        };
        // Assigned directly, not through setMode, so help is given even after another mode was
        // chosen. Returning here also skips the checks below the loop; only an error in an earlier
        // word comes first.
        if (arg == "--help" || arg == "-h") {
            cmd.mode = Mode::Help;
            return result;
        }
        if (arg == "--version") {
            cmd.mode = Mode::Version;
            return result;
        }
        if (arg == "--list-temperaments") {
            cmd.mode = Mode::ListTemperaments;
            return result;
        }
        if (arg == "--analyze" || arg == "--play") {
            const std::string* file = value();
            if (!file) return Fail(arg + " needs a file name");
            if (!setMode(arg == "--analyze" ? Mode::Analyze : Mode::Play)) {
                return Fail("choose one of --analyze, --listen, --tone, --play");
            }
            // For --analyze the first file goes into both fields, and the plain words that follow
            // extend files only.
            cmd.file = *file;
            if (cmd.mode == Mode::Analyze) cmd.files.push_back(*file);
        } else if (arg == "--listen") {
            if (!setMode(Mode::Listen))
                return Fail("choose one of --analyze, --listen, --tone, --play");
        } else if (arg == "--tone") {
            const std::string* text = value();
            if (!text) return Fail(std::string("--tone needs a note: ") + kNoteHelp);
            // Index 0 is a note, so only a negative answer means the text is none. The note is
            // checked before the mode, so a bad note is reported ahead of a clash of modes.
            const int note = ParseNote(*text);
            if (note < 0) return Fail("--tone " + *text + " is not a note: use " + kNoteHelp);
            if (!setMode(Mode::Tone))
                return Fail("choose one of --analyze, --listen, --tone, --play");
            cmd.toneNote = note;
        } else if (arg == "--a4") {
            const std::string* text = value();
            double hz = 0.0;
            if (!text || !ParseDouble(*text, &hz))
                return Fail("--a4 needs a frequency in Hz, such as 442");
            // Both ends of the range are allowed. The figures in the message and in UsageText are
            // written by hand and have to follow the two constants.
            if (hz < music::kMinFreqA4 || hz > music::kMaxFreqA4) {
                return Fail("--a4 " + *text + " is outside 400.0..480.0 Hz");
            }
            cmd.freqA4 = hz;
            sawA4 = true;
        } else if (arg == "--lock") {
            const std::string* text = value();
            if (!text) return Fail(std::string("--lock needs a note: ") + kNoteHelp);
            const int note = ParseNote(*text);
            if (note < 0) return Fail("--lock " + *text + " is not a note: use " + kNoteHelp);
            cmd.lockedNote = note;
            sawLock = true;
        } else if (arg == "--format") {
            const std::string* text = value();
            if (!text) return Fail("--format needs text, csv or json");
            if (*text == "text") {
                cmd.format = OutputFormat::Text;
            } else if (*text == "csv") {
                cmd.format = OutputFormat::Csv;
            } else if (*text == "json") {
                cmd.format = OutputFormat::Json;
            } else {
                return Fail("--format " + *text + " is not one of text, csv, json");
            }
            sawFormat = true;
        } else if (arg == "--seconds") {
            const std::string* text = value();
            double seconds = 0.0;
            // The upper limit keeps the time within an int of milliseconds, as ConsoleSession
            // needs: 2147483 s becomes 2147483000 ms, below the int maximum of 2147483647.
            if (!text || !ParseDouble(*text, &seconds) || seconds <= 0.0 || seconds > kMaxSeconds) {
                return Fail("--seconds needs a number of seconds above 0 and at most " +
                            std::to_string(int(kMaxSeconds)));
            }
            cmd.seconds = seconds;
            sawSeconds = true;
        } else if (arg == "--summary") {
            cmd.summary = true;
            sawSummary = true;
        } else if (arg == "--detector") {
            const std::string* text = value();
            if (!text) return Fail("--detector needs classic or precise");
            if (*text == "classic") {
                cmd.precise = false;
            } else if (*text == "precise") {
                cmd.precise = true;
            } else {
                return Fail("--detector " + *text + " is not one of classic, precise");
            }
            sawDetector = true;
        } else if (arg == "--jobs") {
            const std::string* text = value();
            int jobs = 0;
            // Only the end pointer is compared, not the error code. A number too large for an int
            // still has all its digits consumed but leaves jobs at 0, so "99999999999" counts as a
            // number here and is then refused by jobs < 1. "4x" fails because the pointer stops at
            // the x.
            const bool number =
                text && !text->empty() &&
                std::from_chars(text->data(), text->data() + text->size(), jobs).ptr ==
                    text->data() + text->size();
            if (!number || jobs < 1 || jobs > kMaxJobs) {
                return Fail("--jobs needs a number of files to analyse at once, 1.." +
                            std::to_string(kMaxJobs));
            }
            cmd.jobs = jobs;
            sawJobs = true;
        } else if (arg == "--temperament") {
            const std::string* text = value();
            if (!text)
                return Fail("--temperament needs a name (see --list-temperaments) or a .scl file");
            TemperamentArgument parsed = ParseTemperamentArgument(*text);
            // The error text is read only when there is no temperament, and the temperament is
            // moved out only after this test.
            if (!parsed.temperament) return Fail(parsed.error);
            cmd.temperament = std::move(parsed.temperament);
            sawTemperament = true;
        } else if (arg == "--root") {
            const std::string* text = value();
            // An optional, not a negative number as for notes: key 0 is C, and an empty result
            // covers both a missing word and an unknown key.
            const std::optional<int> key = text ? ParseKey(*text) : std::nullopt;
            if (!key) {
                return Fail("--root needs a key: C, C#, Db, D, ... Bb, B");
            }
            cmd.root = *key;
            sawRoot = true;
        } else if (arg == "--transpose") {
            const std::string* text = value();
            const std::optional<Transposition> t =
                text ? Transposition::Parse(*text) : std::nullopt;
            if (!t) {
                return Fail("--transpose needs C, Bb, Eb, F, A, G or semitones -24..24");
            }
            cmd.transposition = *t;
            sawTranspose = true;
        } else if (arg == "--pythagorean") {
            cmd.pythagorean = true;
        } else if (arg.rfind("--", 0) == 0) {
            // Reached only by words that are not an option's value. A later file whose name starts
            // with two dashes therefore needs a path in front, such as "./--a.wav".
            return Fail("unknown option " + arg);
        } else if (cmd.mode == Mode::Analyze && !IsLanguageSwitch(arg)) {
            // A word with a single dash that matched no option lands here too, as a file name.
            cmd.files.push_back(arg);
        } else if (cmd.mode == Mode::Play && !IsLanguageSwitch(arg)) {
            // --play takes one file; a second absolute path must not pass as a language switch.
            return Fail("unexpected argument " + arg + ": --play takes one file");
        } else if (arg.size() >= 2 && arg[0] == '/') {
            // With --analyze and --play only the two-character switches get this far, because the
            // branches above take every other word. A lone "/" fails the size test and is refused
            // in the other modes.
            continue;  // language switches belong to the window start-up
        } else {
            return Fail("unexpected argument " + arg);
        }
    }
    // From here on the mode is final, so "--lock A4 --analyze a.wav" and the reverse order are
    // treated alike.
    const Mode m = cmd.mode;
    const bool analyses = m == Mode::Analyze || m == Mode::Listen || m == Mode::Play;
    if ((sawLock || sawFormat || sawDetector) && !analyses) {
        return Fail("--lock, --format and --detector go with --analyze, --listen or --play");
    }
    // The reference pitch and the temperament also shape the sounded tone, so they are allowed
    // with --tone, unlike --lock, --format and --detector, which only concern analysis.
    if (sawA4 && !analyses && m != Mode::Tone) {
        return Fail("--a4 goes with --analyze, --listen, --play or --tone");
    }
    if (sawSeconds && m != Mode::Listen && m != Mode::Tone && m != Mode::Play) {
        return Fail("--seconds goes with --listen, --tone or --play");
    }
    if ((sawTemperament || sawRoot) && !analyses && m != Mode::Tone) {
        return Fail("--temperament and --root go with --analyze, --listen, --play or --tone");
    }
    if (sawTranspose && !analyses) {
        return Fail("--transpose goes with --analyze, --listen or --play");
    }
    if (sawSummary && m != Mode::Analyze) return Fail("--summary goes with --analyze");
    if (sawJobs && m != Mode::Analyze) return Fail("--jobs goes with --analyze");
    // No separate flag is needed: the default is false and only typing the option makes it true.
    if (cmd.pythagorean && m != Mode::Tone) return Fail("--pythagorean goes with --tone");
    return result;
}

std::string UsageText() {
    // The pieces are joined into one string, so each line needs its own line break. Ranges,
    // defaults and option names are plain text here and have to be kept in step with
    // ParseCommandLine and the defaults in CommandLine.
    return "Usage:\n"
           "  tuner-melvane [/e | /c | /j]\n"
           "      Open the tuner window (English, Chinese or Japanese texts).\n"
           "  tuner-melvane --analyze FILE... [--summary] [--a4 HZ] [--lock NOTE]\n"
           "                [--format text|csv|json] [--detector D] [--jobs N]\n"
           "      Analyse WAV or MP3 files block by block, exactly as live input, and print\n"
           "      one result per 8192-sample block. With several files every row names its\n"
           "      file; a file that cannot be read is reported and the others go on.\n"
           "  tuner-melvane --listen [--seconds N] [--a4 HZ] [--lock NOTE] [--format F]\n"
           "                [--detector D]\n"
           "      A console tuner: analyse the default input and print every result, until\n"
           "      N seconds have passed or Ctrl-C.\n"
           "  tuner-melvane --tone NOTE [--seconds N] [--pythagorean] [--a4 HZ]\n"
           "      Sound the reference tone of a note (Pythagorean tuning for the violin's G3,\n"
           "      D4 and E5 with --pythagorean).\n"
           "  tuner-melvane --play FILE [--seconds N] [--a4 HZ] [--lock NOTE] [--format F]\n"
           "                [--detector D]\n"
           "      Play a WAV or MP3 file and analyse what plays, printing every result.\n"
           "  tuner-melvane --list-temperaments\n"
           "      Print the built-in temperament names, one a line.\n"
           "  tuner-melvane --help | --version\n"
           "\n"
           "  --a4 HZ        A4 reference, 400.0..480.0 (default 440.0)\n"
           "  --temperament T  name notes (and sound the tone) in temperament T: a name from\n"
           "                 --list-temperaments (default equal) or a Scala .scl file\n"
           "  --root KEY     the temperament's first degree: C (default), C#, Db, ... B\n"
           "  --transpose T  print notes as a transposing instrument's part reads them: Bb,\n"
           "                 Eb, F, A, G or semitones -24..24 (frequency and cents stay\n"
           "                 concert pitch)\n"
           "  --lock NOTE    analyse around one note: an index 0..87 or a name such as A4 or\n"
           "                 #A/bB4\n"
           "  --format F     text (default), csv or json (one object per line)\n"
           "  --detector D   classic (default): the strongest partial, a note for every\n"
           "                 block; precise: the fundamental to a tenth of a cent, and no\n"
           "                 note (empty fields, null in JSON) for silence and noise\n"
           "  --jobs N       analyse N files at once (default: one per processor core); the\n"
           "                 output is the same, in the order given\n"
           "  --summary      one row per file: the median frequency, its note and cents, and\n"
           "                 the spread (standard deviation) of the cents of the blocks that\n"
           "                 name that note; blocks quieter than -60 dBFS are left out\n"
           "\n"
           "Exit status: 0 success, 1 a file (any one of several) or an audio device could\n"
           "not be used, 2 wrong usage.\n";
}
