/*
 * Tells a picture's kind from the last four characters of its name in lower case: "A.SVG" gives
 * Svg, "a.jpeg" nothing.
 */
#include "cli/PlotFormat.h"

#include <cctype>

std::optional<PlotFormat> PlotFormatOf(const std::string& name) {
    if (name.size() < 4) return std::nullopt;
    std::string ending = name.substr(name.size() - 4);
    for (char& c : ending) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ending == ".svg") return PlotFormat::Svg;
    if (ending == ".png") return PlotFormat::Png;
    return std::nullopt;
}
