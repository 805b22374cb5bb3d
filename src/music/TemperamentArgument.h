#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "music/Temperament.h"

// What the console's --temperament value gives, or why they give nothing.
struct TemperamentArgument {
    std::optional<Temperament> temperament;
    std::string error;  // for standard error, when there is no temperament
};

// A built-in id ("equal", "werckmeister3", ...) or the path of a Scala file (a name ending
// in ".scl", any case). A scale without a description is named after its file.
TemperamentArgument ParseTemperamentArgument(std::string_view text);
// The Scala file at `path`, whatever its name: a temperament with the id "scala", or why the
// file was refused ("PATH: line 3: ..."). A scale without a description is named after its
// file.
TemperamentArgument ReadScalaTemperament(const std::string& path);
// The built-in ids in order, one a line, for --list-temperaments.
std::string TemperamentListText();
