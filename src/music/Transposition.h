#pragma once

#include <optional>
#include <string>
#include <string_view>

inline constexpr int kMinTransposition = -24;
inline constexpr int kMaxTransposition = 24;

// How a transposing instrument's part names the notes: written note = concert note + shift.
// A B-flat instrument (+2) reads a concert Bb3 as "C4"; E-flat is +9, F +7, A +3, G +5.
class Transposition {
public:
    Transposition() = default;  // concert pitch: notes read as they sound

    // Any shift in kMinTransposition..kMaxTransposition semitones; nothing outside.
    static std::optional<Transposition> FromShift(int semitones);
    // A console value: "C" (concert), "Bb", "Eb", "F", "A", "G", or a whole number of
    // semitones in range with an optional sign ("-12", "+2", "2"); nothing for other text.
    static std::optional<Transposition> Parse(std::string_view text);

    int Shift() const { return m_shift; }
    int WrittenNote(int concertNote) const { return concertNote + m_shift; }
    int ConcertNote(int writtenNote) const { return writtenNote - m_shift; }
    // The written note's name as the displays write names ("C4", "#A/bB4"; beyond the table
    // letter and octave: "#C8", "B9", "C10", "#G0", "A-1").
    std::string WrittenName(int concertNote) const;
    // "C", "Bb", "Eb", "F", "A", "G" for the usual instruments, otherwise the signed shift
    // ("-12", "+4"); Parse reads every one of them back.
    std::string Name() const;

private:
    explicit Transposition(int shift) : m_shift(shift) {}
    int m_shift = 0;
};
