/*
 * Converts between a semitone shift and its text, with one table of instrument keys serving both
 * directions. Parse tries the key names before numbers, and Name looks the shift up there before
 * writing a signed number.
 */
#include "music/Transposition.h"

#include <charconv>

#include "music/NoteTable.h"

namespace {

const struct {
    std::string_view name;
    int shift;
} kInstrumentKeys[] = {{"C", 0}, {"Bb", 2}, {"Eb", 9}, {"F", 7}, {"A", 3}, {"G", 5}};

}  // namespace

std::optional<Transposition> Transposition::FromShift(int semitones) {
    if (semitones < kMinTransposition || semitones > kMaxTransposition) return std::nullopt;
    return Transposition(semitones);
}

std::optional<Transposition> Transposition::Parse(std::string_view text) {
    for (const auto& k : kInstrumentKeys) {
        if (k.name == text) return Transposition(k.shift);
    }
    std::string_view digits = text;
    // from_chars takes a minus sign but not a plus sign.
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
        // Without this check "+-2" would lose its plus and be read as -2.
        if (digits.starts_with('-')) return std::nullopt;
    }
    int shift = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), shift);
    // The number must use up the whole text: "2x" stops at the x, and a lone "+" leaves nothing to
    // convert.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return FromShift(shift);
}

std::string Transposition::WrittenName(int concertNote) const {
    return NoteDisplayName(WrittenNote(concertNote));
}

std::string Transposition::Name() const {
    for (const auto& k : kInstrumentKeys) {
        if (k.shift == m_shift) return std::string(k.name);
    }
    // Zero never gets here, being "C" in the table; to_string writes the minus of negative shifts
    // itself.
    std::string name = m_shift > 0 ? "+" : "";
    name += std::to_string(m_shift);
    return name;
}
