// The README, the manual page and --help describe the options the program takes: every option
// of the table is documented, and each mode's synopsis lists exactly the options that go with
// it, in the table's order. A synopsis written by hand drifts (the usage once left out
// --temperament, --root and --transpose).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "cli/CommandLineOption.h"

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The README's section on the console, up to the next heading of its level.
std::string ConsoleSection() {
    const std::string readme = Slurp(MELVANE_SOURCE_DIR "/README.md");
    const size_t start = readme.find("## Console modes");
    if (start == std::string::npos) return {};
    return readme.substr(start, readme.find("\n## ", start + 1) - start);
}

// The manual page as it reads: roff writes a hyphen as "\-".
std::string ManualPage() {
    return std::regex_replace(Slurp(MELVANE_SOURCE_DIR "/docs/tuner-melvane.1"),
                              std::regex(R"(\\-)"), "-");
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The options in brackets on a mode's synopsis: from the line that starts the mode up to
// the next line that is not a continuation. README and --help continue a synopsis on lines
// that start with blanks and a bracket; the manual page with roff requests up to ".br".
std::vector<std::string> SynopsisOptions(const std::string& document, const std::string& mode,
                                         bool roff, bool* found) {
    const std::vector<std::string> lines = Lines(document);
    const std::regex start(roff ? "^\\.B tuner-melvane " + mode + "( |$)"
                                : "^ +tuner-melvane " + mode + "( |$)");
    const std::regex bracketed(roff ? R"(^\.RB \[ (--[a-z0-9-]+))" : R"(\[(--[a-z0-9-]+))");
    std::vector<std::string> options;
    *found = false;
    for (size_t i = 0; i < lines.size() && !*found; ++i) {
        if (!std::regex_search(lines[i], start)) continue;
        *found = true;
        for (size_t k = i; k < lines.size(); ++k) {
            if (k > i) {
                const bool goesOn = roff ? lines[k] != ".br" && !lines[k].starts_with(".SH")
                                         : std::regex_search(lines[k], std::regex(R"(^ +\[)"));
                if (!goesOn) break;
            }
            for (std::sregex_iterator m(lines[k].begin(), lines[k].end(), bracketed), end; m != end;
                 ++m) {
                options.push_back((*m)[1]);
            }
        }
    }
    return options;
}

TEST(OptionDocumentation, EveryOptionIsDescribed) {
    const struct {
        const char* what;
        std::string text;
    } documents[] = {
        {"README", ConsoleSection()},
        {"manual page", ManualPage()},
    };
    for (const auto& d : documents) {
        ASSERT_FALSE(d.text.empty()) << d.what;
        for (const CommandLineOption& option : CommandLineOptions()) {
            for (const char* spelling : {option.name, option.alias}) {
                if (!spelling) continue;
                // As a word of its own: "--root" in "--roots" or "-h" in "--help" is not it.
                const std::regex word(std::string("(^|[^-a-z0-9])") + spelling + "([^-a-z0-9]|$)");
                EXPECT_TRUE(std::regex_search(d.text, word)) << d.what << ": " << spelling;
            }
        }
    }
}

TEST(OptionDocumentation, EachModesSynopsisListsItsOptions) {
    const struct {
        const char* what;
        std::string text;
        bool roff;
    } documents[] = {
        {"--help", UsageText(), false},
        {"README", ConsoleSection(), false},
        {"manual page", ManualPage(), true},
    };
    for (const CommandLineOption& mode : CommandLineOptions()) {
        if (mode.selects == CommandLine::Mode::Window) continue;
        std::vector<std::string> expected;
        for (const CommandLineOption& option : CommandLineOptions()) {
            for (CommandLine::Mode m : option.modes) {
                if (m == mode.selects) expected.push_back(option.name);
            }
        }
        if (expected.empty()) continue;  // --help and the like take nothing to list
        for (const auto& d : documents) {
            bool found = false;
            EXPECT_EQ(SynopsisOptions(d.text, mode.name, d.roff, &found), expected)
                << d.what << ": " << mode.name;
            EXPECT_TRUE(found) << d.what << " has no synopsis of " << mode.name;
        }
    }
}

}  // namespace
