#include "cli/CommandLine.h"

#include <charconv>
#include <cmath>

#include "music/NoteTable.h"

namespace {

bool ParseDouble(const std::string& text, double* value) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(*value);
}

ParseResult Fail(std::string message) {
    ParseResult r;
    r.ok = false;
    r.error = std::move(message);
    return r;
}

}  // namespace

ParseResult ParseCommandLine(const std::vector<std::string>& args) {
    ParseResult result;
    CommandLine& cmd = result.command;
    bool sawOption = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&]() -> const std::string* {
            return i + 1 < args.size() ? &args[++i] : nullptr;
        };
        if (arg == "--help" || arg == "-h") {
            cmd.mode = CommandLine::Mode::Help;
            return result;
        }
        if (arg == "--version") {
            cmd.mode = CommandLine::Mode::Version;
            return result;
        }
        if (arg == "--analyze") {
            const std::string* file = value();
            if (!file) return Fail("--analyze needs a file name");
            cmd.mode = CommandLine::Mode::Analyze;
            cmd.file = *file;
        } else if (arg == "--a4") {
            const std::string* text = value();
            double hz = 0.0;
            if (!text || !ParseDouble(*text, &hz)) return Fail("--a4 needs a frequency in Hz, such as 442");
            if (hz < kMinFreqA4 || hz > kMaxFreqA4) {
                return Fail("--a4 " + *text + " is outside 435.0..445.0 Hz");
            }
            cmd.freqA4 = hz;
        } else if (arg == "--lock") {
            const std::string* text = value();
            if (!text) return Fail("--lock needs a note: an index 0..87 or a name such as A4 or #A/bB4");
            const int note = ParseNote(*text);
            if (note < 0) {
                return Fail("--lock " + *text +
                            " is not a note: use an index 0..87 or a name such as A4 or #A/bB4");
            }
            cmd.lockedNote = note;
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
        } else if (arg.rfind("--", 0) == 0) {
            return Fail("unknown option " + arg);
        } else if (arg.size() >= 2 && arg[0] == '/') {
            continue;  // language switches belong to the window start-up
        } else {
            return Fail("unexpected argument " + arg);
        }
        sawOption = true;
    }
    if (sawOption && cmd.mode != CommandLine::Mode::Analyze) {
        return Fail("--a4, --lock and --format go with --analyze FILE");
    }
    return result;
}

std::string UsageText() {
    return "Usage:\n"
           "  tuner-melvane [/e | /c | /j]\n"
           "      Open the tuner window (English, Chinese or Japanese texts).\n"
           "  tuner-melvane --analyze FILE [--a4 HZ] [--lock NOTE] [--format text|csv|json]\n"
           "      Analyse a WAV or MP3 file block by block, exactly as live input, and print\n"
           "      one result per 8192-sample block.\n"
           "        --a4 HZ        A4 reference, 435.0..445.0 (default 440.0)\n"
           "        --lock NOTE    analyse around one note: an index 0..87 or a name such as\n"
           "                       A4 or #A/bB4\n"
           "        --format F     text (default), csv or json (one object per line)\n"
           "  tuner-melvane --help | --version\n"
           "\n"
           "Exit status: 0 success, 1 the file could not be read, 2 wrong usage.\n";
}
