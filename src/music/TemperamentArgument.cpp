/*
 * Turns a console value into a temperament or an error text. A name ending in .scl goes to the
 * Scala reader; other text is matched exactly against the built-in ids, which the error for
 * unknown text also lists. Failures come back in the result, with the temperament left empty.
 */
#include "music/TemperamentArgument.h"

#include <algorithm>
#include <cctype>

#include "music/ScalaScale.h"

namespace {

bool EndsWithScl(std::string_view text) {
    constexpr std::string_view kExtension = ".scl";
    // The "<=" refuses a bare ".scl", which has no stem before the extension.
    if (text.size() <= kExtension.size()) return false;
    const std::string_view tail = text.substr(text.size() - kExtension.size());
    return std::equal(tail.begin(), tail.end(), kExtension.begin(), [](char a, char b) {
        // tolower is undefined for negative values, which a char of a non-ASCII path may hold.
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

std::string FileStem(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Only the last dot cuts: "sets/my.old.scl" gives "my.old", while a leading dot stays, so
    // ".scl" remains whole.
    const std::size_t dot = name.find_last_of('.');
    return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

}  // namespace

TemperamentArgument ReadScalaTemperament(const std::string& path) {
    const ScalaResult result = ReadScalaFile(path);
    if (!result.scale) {
        if (result.error.line == 0) return {std::nullopt, result.error.reason};
        return {std::nullopt, path + ": " + result.error.Message()};
    }
    Temperament t = result.scale->ToTemperament();
    if (result.scale->Description().empty()) {
        // A name is set only at construction, hence a new object with the same id and degrees.
        t = Temperament(t.Id(), FileStem(path), t.DegreeCents());
    }
    return {std::move(t), {}};
}

TemperamentArgument ParseTemperamentArgument(std::string_view text) {
    if (EndsWithScl(text)) return ReadScalaTemperament(std::string(text));
    if (auto t = Temperament::BuiltIn(text)) return {std::move(t), {}};
    std::string error = "unknown temperament \"" + std::string(text) + "\"; one of:";
    for (std::string_view id : BuiltInTemperamentIds()) (error += ' ') += id;
    error += ", or a .scl file";
    return {std::nullopt, error};
}

std::string TemperamentListText() {
    std::string list;
    for (std::string_view id : BuiltInTemperamentIds()) list += std::string(id) + "\n";
    return list;
}
