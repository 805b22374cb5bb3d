#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

inline constexpr int kPitchClasses = 12;
// Pitch classes count up from C: C = 0, C# = 1, ... A = 9, B = 11.
inline constexpr int kPitchClassA = 9;

// The pitch class of a note index of the table (A0 = 0, A4 = 48); any integer, also outside
// 0..87.
int PitchClassOfNote(int note);

// A key as the console and the tuning settings write it ("C", "C#", "Db", ... "B"); the
// pitch class, or nothing for any other text (case sensitive).
std::optional<int> ParseKey(std::string_view text);
// The name of a pitch class's key as lists show it: naturals, "C#", "Eb", "F#", "Ab", "Bb".
const char* KeyName(int pitchClass);

// A twelve-note tuning of the octave: the pitch of each scale degree above its first, in
// cents. Laid on a root key it gives each pitch class its deviation from equal temperament.
class Temperament {
public:
    Temperament();  // equal temperament

    // A built-in temperament by its id ("equal", "pythagorean", ...), nothing for another.
    static std::optional<Temperament> BuiltIn(std::string_view id);
    // Any other tuning: degree 0 must be 0 cents; the name is shown in every language.
    Temperament(std::string id, std::string name, const std::array<double, kPitchClasses>& degrees);

    // "equal", "pythagorean", ... for the built-in ones; what the loader chose for others.
    const std::string& Id() const { return m_id; }
    // The built-in ones in English, simplified Chinese or Japanese by the language id of
    // Language.h (every other id gives English); the given name for others.
    std::string DisplayName(int language) const;
    // Cents of each degree above degree 0 (degree 0 is 0).
    const std::array<double, kPitchClasses>& DegreeCents() const { return m_degrees; }

    // Cents from equal temperament of each pitch class (C = 0) with degree 0 on `root`,
    // shifted together so that A's is 0: A4 keeps its reference frequency.
    std::array<double, kPitchClasses> Offsets(int root) const;

private:
    std::string m_id;
    std::string m_name;  // for the others; a built-in one's names come from the table
    std::array<double, kPitchClasses> m_degrees;
    bool m_builtIn = false;
};

// The built-in ids in the order lists show them, "equal" first.
std::span<const std::string_view> BuiltInTemperamentIds();
