#pragma once

#include <sstream>
#include <string>
#include <vector>

// The program's CSV output as tests read it.
namespace testsupport {

// The comma-separated cells of one row; a trailing comma ends in an empty cell.
inline std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    if (!line.empty() && line.back() == ',') fields.push_back("");
    return fields;
}

// The lines of a text, without the empty one after its last newline.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace testsupport
