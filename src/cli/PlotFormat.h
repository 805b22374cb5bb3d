#pragma once

#include <optional>
#include <string>

// The kinds of picture --plot writes, chosen by the name's ending (in any case, as the
// player chooses a recording's kind).
enum class PlotFormat { Svg, Png };

std::optional<PlotFormat> PlotFormatOf(const std::string& name);
