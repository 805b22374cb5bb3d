#include "music/ScalaScale.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "common/RegularFile.h"

namespace {

constexpr double kOctaveCents = 1200.0;
// A scale file is a few hundred bytes; anything far larger is another kind of file.
constexpr std::size_t kMaxFileBytes = 1 << 20;
// Editors on some systems begin UTF-8 text with this mark; it is no part of the first line.
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The carriage return counts as blank, so lines ending in CR LF read like those ending in LF
// alone. The line feed is absent because the parser has already cut the text there.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The first word of a line: what a count or a pitch is read from; the rest is ignored.
std::string_view FirstWord(std::string_view line) {
    line = Trim(line);
    std::size_t end = 0;
    while (end < line.size() && !IsBlank(line[end])) ++end;
    return line.substr(0, end);
}

// Succeeds only if the number takes up the whole word and fits the type: "12" passes, while "12x",
// "+12" and an overflowing number fail.
template <typename T>
bool ParseWhole(std::string_view s, T& value) {
    if (s.empty()) return false;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size();
}

std::string Quoted(std::string_view word) {
    std::string q(1, '"');
    q.append(word);
    q += '"';
    return q;
}

// The octave is flagged on its own because, for a ratio, it is decided in integers, before the
// logarithm can round.
struct Pitch {
    double cents = 0.0;
    bool octave = false;  // exactly 2/1 or 1200 cents
};

// One pitch word as cents, or the reason it is not a pitch.
std::optional<Pitch> ReadPitch(std::string_view word, std::string& why) {
    const std::string quoted = Quoted(word);
    // The dot alone decides the kind: "701.955" is cents, "3/2" a ratio, and "1200" without a dot
    // the ratio 1200/1, which is far above the octave.
    if (word.find('.') != std::string_view::npos) {
        std::string_view digits = word;
        // std::from_chars accepts no plus sign, so a single leading one is taken off first.
        if (digits.starts_with('+')) digits.remove_prefix(1);
        double cents = 0.0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cents,
                                               std::chars_format::fixed);
        if (digits.empty() || digits.starts_with('+') || ec != std::errc() ||
            end != digits.data() + digits.size()) {
            why = quoted + " is not a number of cents";
            return std::nullopt;
        }
        return Pitch{cents, std::fabs(cents - kOctaveCents) < 1e-9};
    }
    const std::size_t slash = word.find('/');
    const std::string_view top = word.substr(0, slash);
    // A whole number stands for a ratio over 1, so "2" is 2/1, the octave.
    const std::string_view bottom =
        slash == std::string_view::npos ? std::string_view("1") : word.substr(slash + 1);
    long long numerator = 0;
    long long denominator = 0;
    if (!ParseWhole(top, numerator) || !ParseWhole(bottom, denominator)) {
        why = quoted + " is not a pitch";
        return std::nullopt;
    }
    if (denominator == 0) {
        why = "ratio " + std::string(word) + " has a zero denominator";
        return std::nullopt;
    }
    // The logarithm below needs a positive ratio. Signs are not cancelled, so "-3/-2" is refused
    // too.
    if (numerator <= 0 || denominator < 0) {
        why = "ratio " + std::string(word) + " is not positive";
        return std::nullopt;
    }
    // Halving the numerator instead of doubling the denominator cannot overflow. Unreduced forms
    // count as well: 4/2 is the octave.
    const bool octave = numerator % 2 == 0 && numerator / 2 == denominator;
    return Pitch{1200.0 * std::log2(double(numerator) / double(denominator)), octave};
}

ScalaResult Refuse(int line, std::string reason) {
    return {std::nullopt, {line, std::move(reason)}};
}

}  // namespace

// Takes the pitches unchecked; ParseScalaScale establishes their order and range before it
// constructs a scale.
ScalaScale::ScalaScale(std::string description, const std::array<double, kPitchClasses>& pitches)
    : m_description(std::move(description)), m_pitches(pitches) {}

Temperament ScalaScale::ToTemperament() const {
    std::array<double, kPitchClasses> degrees{};
    // The file leaves out the starting 1/1, so degree k sits at index k - 1: degree 7 is
    // m_pitches[6]. Degree 0 stays at 0 cents, and the closing octave is dropped because it
    // repeats the root.
    for (int k = 1; k < kPitchClasses; ++k) degrees[k] = m_pitches[k - 1];
    return Temperament("scala", m_description, degrees);
}

std::string ScalaError::Message() const {
    if (line <= 0) return reason;
    return "line " + std::to_string(line) + ": " + reason;
}

ScalaResult ParseScalaScale(std::string_view text) {
    enum class Expect { Description, Count, Pitch, Nothing };
    Expect expect = Expect::Description;
    std::string description;
    std::array<double, kPitchClasses> pitches{};
    int pitchCount = 0;
    int lineNumber = 0;
    // Left in place, the mark would hide a '!' at the start of the first line, and that comment
    // would be taken for the description.
    std::size_t pos = text.starts_with(kUtf8ByteOrderMark) ? kUtf8ByteOrderMark.size() : 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // A last line without a line feed is still read. pos then lands beyond the text and ends
        // the loop.
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        ++lineNumber;
        // Comments are skipped at every stage, but only after they are counted, so that reported
        // line numbers match the file.
        if (line.starts_with('!')) continue;
        switch (expect) {
            case Expect::Description:
                // May be empty: the format allows a scale without a description.
                description = std::string(line);
                expect = Expect::Count;
                break;
            case Expect::Count: {
                const std::string_view word = FirstWord(line);
                // Unlike between the pitches, a blank line here is an error, as the count must
                // come on the first line after the description that is not a comment.
                if (word.empty()) return Refuse(lineNumber, "the number of notes is missing");
                int count = 0;
                if (!ParseWhole(word, count)) {
                    return Refuse(lineNumber, Quoted(word) + " is not a number of notes");
                }
                if (count != kPitchClasses) {
                    return Refuse(lineNumber, std::to_string(count) +
                                                  " notes; only scales of 12 notes can be used");
                }
                expect = Expect::Pitch;
                break;
            }
            case Expect::Pitch: {
                const std::string_view word = FirstWord(line);
                if (word.empty()) break;  // blank lines between pitches are harmless
                std::string why;
                const auto pitch = ReadPitch(word, why);
                if (!pitch) return Refuse(lineNumber, why);
                // Must be worked out before pitchCount is raised below: with 11 pitches stored,
                // this is the twelfth.
                const bool last = pitchCount == kPitchClasses - 1;
                const std::string shown(word);
                if (last && !pitch->octave) {
                    return Refuse(lineNumber, "the last pitch " + shown + " is not the octave 2/1");
                }
                if (!last && pitch->cents >= kOctaveCents) {
                    return Refuse(lineNumber, "pitch " + shown + " is not below the octave");
                }
                // Degree k tunes the key k semitones above the root, so the order must hold.
                const double previous = pitchCount == 0 ? 0.0 : pitches[pitchCount - 1];
                // The first pitch is compared with 0 cents, so 1/1 or a negative value is refused
                // there. Equal neighbours are refused as well, as two keys would then share a
                // pitch.
                if (!(pitch->cents > previous)) {
                    return Refuse(lineNumber, "pitch " + shown + " does not rise above " +
                                                  (pitchCount == 0 ? "1/1" : "the one before"));
                }
                // The octave is stored as exactly 1200, whatever tiny difference ReadPitch
                // tolerated.
                pitches[pitchCount++] = last ? kOctaveCents : pitch->cents;
                if (pitchCount == kPitchClasses) expect = Expect::Nothing;
                break;
            }
            case Expect::Nothing:
                if (!line.empty()) {
                    return Refuse(lineNumber, "more than the 12 pitches announced");
                }
                break;
        }
    }
    // A missing part is reported on the line after the last one.
    const int after = lineNumber + 1;
    switch (expect) {
        case Expect::Description:
            return Refuse(after, "the description line is missing");
        case Expect::Count:
            return Refuse(after, "the number of notes is missing");
        case Expect::Pitch:
            return Refuse(after,
                          "only " + std::to_string(pitchCount) + " of the 12 pitches announced");
        case Expect::Nothing:
            break;
    }
    // Only the last stage leads here, so all twelve pitches are filled in and checked.
    return {ScalaScale(std::move(description), pitches), {}};
}

ScalaResult ReadScalaFile(const std::string& path) {
    const RegularFileRead read = ReadRegularFile(path, kMaxFileBytes);
    switch (read.error) {
        case RegularFileError::kNone:
            return ParseScalaScale(read.text);
        case RegularFileError::kNotRegular:
            return Refuse(0, path + ": " + read.reason);
        case RegularFileError::kTooLarge:
            return Refuse(0, path + " is too large for a scale file");
        case RegularFileError::kCannotOpen:
        case RegularFileError::kReadFailed:
            break;
    }
    return Refuse(0, "cannot read " + path);
}
