#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "music/Temperament.h"

// A twelve-note scale read from a Scala (.scl) file: "!" comment lines anywhere, then a
// description line, the number of notes, and one pitch per line, each either cents (a number
// with a ".") or a ratio ("a/b", or "a" for a/1), with anything after it ignored. Only
// twelve rising pitches ending on the octave (2/1 or 1200.0) can tune the twelve keys.
class ScalaScale {
public:
    ScalaScale(std::string description, const std::array<double, kPitchClasses>& pitches);

    // The description line as written (it may be empty); lists show it as the scale's name.
    const std::string& Description() const { return m_description; }
    // Cents of the twelve pitches above 1/1; the last is 1200.
    const std::array<double, kPitchClasses>& Pitches() const { return m_pitches; }
    // Degree 0 is 1/1, degrees 1..11 the first eleven pitches; the id is "scala".
    Temperament ToTemperament() const;

private:
    std::string m_description;
    std::array<double, kPitchClasses> m_pitches;
};

// Why a file was refused: the 1-based line (0 when the file could not be read) and a short
// English reason.
struct ScalaError {
    int line = 0;
    std::string reason;

    // "line 5: ratio 3/0 has a zero denominator"
    std::string Message() const;
};

// Either a scale or the first error; a refused file gives no scale at all.
struct ScalaResult {
    std::optional<ScalaScale> scale;
    ScalaError error;
};

ScalaResult ParseScalaScale(std::string_view text);
ScalaResult ReadScalaFile(const std::string& path);
