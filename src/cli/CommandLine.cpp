#include "cli/CommandLine.h"

#include <algorithm>
#include <string_view>

#include "cli/CommandLineOption.h"
#include "results/TerminalEscaping.h"

namespace {

using Mode = CommandLine::Mode;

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

// The modes that do a piece of work; only one of them can run. The others answer at once.
bool Works(Mode mode) {
    return mode == Mode::Analyze || mode == Mode::Listen || mode == Mode::Tone ||
           mode == Mode::Play;
}

const CommandLineOption* FindOption(const std::string& arg) {
    for (const CommandLineOption& option : CommandLineOptions()) {
        if (arg == option.name || (option.alias && arg == option.alias)) return &option;
    }
    return nullptr;
}

const char* ModeName(Mode mode) {
    for (const CommandLineOption& option : CommandLineOptions()) {
        if (option.selects == mode) return option.name;
    }
    return "";
}

// "A", "A or B", "A, B or C".
std::string Alternatives(const std::vector<std::string>& names, const char* last) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? last : ", ";
        text += names[i];
    }
    return text;
}

std::string ChooseOneMode() {
    std::vector<std::string> names;
    for (const CommandLineOption& option : CommandLineOptions()) {
        if (Works(option.selects)) names.push_back(option.name);
    }
    return "choose one of " + Alternatives(names, ", ");
}

std::string GoesWith(const CommandLineOption& option) {
    std::vector<std::string> modes;
    for (Mode mode : option.modes) modes.push_back(ModeName(mode));
    return std::string(option.name) + " goes with " + Alternatives(modes, " or ");
}

}  // namespace

ParseResult ParseCommandLine(const std::vector<std::string>& args) {
    ParseResult result;
    CommandLine& cmd = result.command;
    std::vector<const CommandLineOption*> given;
    bool options = true;  // until "--": after it no word is an option
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options && arg == "--") {
            options = false;
            continue;
        }
        const CommandLineOption* option = options ? FindOption(arg) : nullptr;
        if (option) {
            std::string value;
            if (option->value) {
                // No value is "--": there it ends the options, so "--analyze -- -x.wav" reads
                // as it does on every Unix command line.
                if (i + 1 < args.size() && args[i + 1] == "--") {
                    options = false;
                    ++i;
                }
                if (i + 1 >= args.size()) return Fail(NeedsMessage(*option));
                value = args[++i];
            }
            const std::string error = option->parse(*option, value, cmd);
            if (!error.empty()) return Fail(error);
            if (option->selects != Mode::Window) {
                if (!Works(option->selects)) {
                    cmd.mode = option->selects;
                    return result;
                }
                if (cmd.mode != Mode::Window) return Fail(ChooseOneMode());
                cmd.mode = option->selects;
            } else {
                given.push_back(option);
            }
        } else if (options && arg.rfind("--", 0) == 0) {
            return Fail("unknown option " + arg);
        } else if (cmd.mode == Mode::Analyze && (!options || !IsLanguageSwitch(arg))) {
            cmd.files.push_back(arg);
        } else if (cmd.mode == Mode::Play && !IsLanguageSwitch(arg)) {
            // --play takes one file; a second absolute path must not pass as a language switch.
            return Fail("unexpected argument " + arg + ": --play takes one file");
        } else if (arg.size() >= 2 && arg[0] == '/') {
            continue;  // language switches belong to the window start-up
        } else {
            return Fail("unexpected argument " + arg);
        }
    }
    for (const CommandLineOption* option : given) {
        if (std::find(option->modes.begin(), option->modes.end(), cmd.mode) == option->modes.end())
            return Fail(GoesWith(*option));
    }
    // The classic detector gives one result per block everywhere, and a summary counts
    // blocks, which results every hop would count several times over.
    if (cmd.hop > 0 && !cmd.precise)
        return Fail(
            "--hop goes with --detector precise: the classic detector gives one result "
            "per 8192-sample block");
    if (cmd.hop > 0 && cmd.summary)
        return Fail("--hop and --summary do not go together: a summary is one row per file");
    // Partials are counted from the fundamental, and the classic detector names the
    // strongest partial, which is often another.
    if (cmd.partials > 0 && !cmd.precise)
        return Fail(
            "--partials goes with --detector precise: the classic detector's frequency is the "
            "strongest partial, which is often not the fundamental");
    if (cmd.partials > 0 && cmd.summary)
        return Fail("--partials and --summary do not go together: a summary is one row per file");
    if (cmd.notes && cmd.summary)
        return Fail("--notes and --summary do not go together: a summary is one row per file");
    if (cmd.notes && cmd.partials > 0)
        return Fail("--notes and --partials do not go together: partials are measured per result");
    if (!cmd.plot.empty() && cmd.files.size() > 1)
        return Fail("--plot draws one recording: give --analyze one file");
    return result;
}

namespace {

constexpr size_t kUsageWidth = 79;

// Words joined by spaces and wrapped to the usage's width, the first line after `first`
// and the others after `indent`.
std::string Wrapped(const std::vector<std::string>& words, const std::string& first,
                    const std::string& indent) {
    std::string text = first, line = first;
    bool lineEmpty = true;
    for (const std::string& word : words) {
        if (!lineEmpty && line.size() + 1 + word.size() > kUsageWidth) {
            text += '\n' + indent;
            line = indent;
            lineEmpty = true;
        }
        const std::string piece = (lineEmpty ? "" : " ") + word;
        text += piece;
        line += piece;
        lineEmpty = false;
    }
    return text + '\n';
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find(' ', start), text.size());
        if (end > start) words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

std::string Spelled(const CommandLineOption& option) {
    return std::string(option.name) + (option.value ? std::string(" ") + option.value : "");
}

}  // namespace

std::string UsageText() {
    const std::vector<CommandLineOption>& table = CommandLineOptions();
    std::string text =
        "Usage:\n"
        "  tuner-melvane [/e | /c | /j]\n"
        "      Open the tuner window (English, Chinese or Japanese texts).\n";
    for (const CommandLineOption& mode : table) {
        if (mode.selects == Mode::Window) continue;
        std::vector<std::string> synopsis = {"tuner-melvane", Spelled(mode)};
        if (mode.alias) synopsis.insert(synopsis.end(), {"|", mode.alias});
        for (const CommandLineOption& option : table) {
            if (std::find(option.modes.begin(), option.modes.end(), mode.selects) !=
                option.modes.end()) {
                synopsis.push_back('[' + Spelled(option) + ']');
            }
        }
        text += Wrapped(synopsis, "  ", std::string(16, ' '));
        text += Wrapped(Words(mode.help), std::string(6, ' '), std::string(6, ' '));
    }
    size_t column = 0;
    for (const CommandLineOption& option : table) {
        if (option.selects == Mode::Window) column = std::max(column, Spelled(option).size());
    }
    text += '\n';
    for (const CommandLineOption& option : table) {
        if (option.selects != Mode::Window) continue;
        std::string head = "  " + Spelled(option);
        head.resize(column + 4, ' ');
        text += Wrapped(Words(option.help), head, std::string(column + 4, ' '));
    }
    return text +
           "\n"
           "After -- no word is an option, so a file's name may start with a dash.\n"
           "\n"
           "Exit status: 0 success, 1 a file (any one of several) or an audio device could\n"
           "not be used, 2 wrong usage.\n";
}
