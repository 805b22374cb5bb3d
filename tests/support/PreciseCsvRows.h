#pragma once

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/AnalyzeCommand.h"
#include "cli/CommandLine.h"

namespace testsupport {

// The CSV rows, header left out, of `--analyze FILE --detector precise` (with `--hop HOP`
// when HOP > 0, and `--notes`); none when the command fails, its messages in *err.
inline std::optional<std::vector<std::string>> PreciseCsvRows(const std::filesystem::path& file,
                                                              int hop, bool notes,
                                                              std::string* err) {
    CommandLine command;
    command.mode = CommandLine::Mode::Analyze;
    command.file = file.string();
    command.files = {file.string()};
    command.format = OutputFormat::Csv;
    command.precise = true;
    command.hop = hop;
    command.notes = notes;
    command.jobs = 1;
    std::ostringstream out, messages;
    const int status = RunAnalyze(command, out, messages);
    if (err) *err = messages.str();
    if (status != 0) return std::nullopt;
    std::istringstream rows(out.str());
    std::string line;
    std::getline(rows, line);  // the header
    std::vector<std::string> lines;
    while (std::getline(rows, line)) lines.push_back(line);
    return lines;
}

}  // namespace testsupport
