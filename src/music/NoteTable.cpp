/*
 * Builds the table of note names and equal-tempered frequencies, and converts between note
 * indices, frequencies, cents and names. A rebuild fills a fresh table and swaps it into the
 * shared holder under a lock, while lookups of rows and names work from a snapshot and so stay
 * within one build. A4 comes from the settings, which feed both the table and the tuning.
 */
#include "music/NoteTable.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

#include "music/CDoreme.h"
#include "music/TuningHolder.h"

namespace {

const char* const kShortStems[12] = {"A", "#", "B", "C", "#", "D", "#", "E", "F", "#", "G", "#"};
const char* const kSharpStems[12] = {"A",  "#A", "B", "C",  "#C", "D",
                                     "#D", "E",  "F", "#F", "G",  "#G"};
const char* const kFullStems[12] = {"A",     "#A/bB", "B", "C",     "#C/bD", "D",
                                    "#D/bE", "E",     "F", "#F/bG", "G",     "#G/bA"};

double RuleFrequency(int note, double freqA4) {
    return std::pow(2.0, double(note - kNoteA4) / 12.0) * freqA4;
}

}  // namespace

NoteTableHolder g_noteTable;

double NoteTable::Frequency(int note) const {
    if (note >= 0 && note < kNoteTableRows) return rows[note].frequency;
    return RuleFrequency(note, freqA4);
}

std::shared_ptr<NoteTable> MakeNoteTable(double freqA4) {
    auto table = std::make_shared<NoteTable>();
    table->freqA4 = freqA4;
    for (int i = 0; i < kNoteTableRows; ++i) {
        NoteInfo& row = table->rows[i];
        row.frequency = RuleFrequency(i, freqA4);
        // Octave numbers change at C, three semitones above A: B0 (i = 2) gives 11 / 12 = 0, C1 (i
        // = 3) gives 12 / 12 = 1.
        const int octave = (i + 9) / 12;
        const char* shortStem = kShortStems[i % 12];
        if (shortStem[0] == '#') {
            std::snprintf(row.shortName, sizeof row.shortName, "#");
        } else {
            std::snprintf(row.shortName, sizeof row.shortName, "%s%d", shortStem, octave);
        }
        // The longest names, such as "#D/bE15" in row 174, fill all eight bytes with their
        // terminator; a longer stem would be cut short.
        std::snprintf(row.fullName, sizeof row.fullName, "%s%d", kFullStems[i % 12], octave);
    }
    return table;
}

NoteTableHolder::NoteTableHolder() : m_current(MakeNoteTable(440.0)) {}

std::shared_ptr<const NoteTable> NoteTableHolder::Snapshot() const {
    std::lock_guard lock(m_lock);
    return m_current;
}

void NoteTableHolder::Replace(std::shared_ptr<const NoteTable> table) {
    // Declared outside the locked block, so that if this was the last reference, the former table
    // is freed after the lock is released and no reader waits for it.
    std::shared_ptr<const NoteTable> old;
    {
        std::lock_guard lock(m_lock);
        old = std::exchange(m_current, std::move(table));
    }
}

void BuildNoteTable(const CDoreme& settings) {
    g_noteTable.Replace(MakeNoteTable(settings.m_dFreqA4));
    g_tuning.SetFreqA4(settings.m_dFreqA4);
}

void ApplyFreqA4(CDoreme& settings, double hz) {
    settings.m_dFreqA4 = hz;
    BuildNoteTable(settings);
}

double NoteFrequency(int note) {
    const auto table = g_noteTable.Snapshot();
    if (g_doreme.m_bPythagorean) {
        const double a = table->rows[kNoteA4].frequency;
        switch (note) {
            case 34:
                return a * 4.0 / 9.0;  // G3, two fifths below A4
            case 41:
                return (a + a) / 3.0;  // D4, a fifth below
            case 55:
                return a * 3.0 * 0.5;  // E5, a fifth above
            default:
                break;
        }
    }
    return table->Frequency(note);
}

int NearestNote(double hz) { return NearestNote(hz, g_doreme.m_dFreqA4); }

int NearestNote(double hz, double freqA4) {
    double c = 1200.0 * std::log(hz / freqA4) / std::log(2.0);
    // A zero, negative or absurd frequency must not overflow the integer conversion.
    if (!(c > -1e7)) c = -1e7;
    // The negated test above also catches the NaN that a negative ratio gives; only large positive
    // values are left for this one.
    if (c > 1e7) c = 1e7;
    // Rounds away from zero, alike on both sides, since both the cast and the division truncate:
    // 50 cents become 99 and stay on the note, 50.5 become 100 and move to the next.
    c += c >= 0.0 ? 49.5 : -49.5;
    const int n = static_cast<int>(c);
    return n / 100 + kNoteA4;
}

double Cents(double f, double ref) { return 1200.0 * std::log(f / ref) / std::log(2.0); }

std::string NoteDisplayName(int note) {
    if (note >= 0 && note < kNoteCount) return g_noteTable.Snapshot()->rows[note].fullName;
    // Beyond the table a transposed part still writes distinct notes: letter and octave, a
    // black key by its sharp, so the neighbours of the range read "#G0" and "#C8" as always.
    const int fromA = (note % 12 + 12) % 12;
    const int fromC = note + 9;
    // Division truncates towards zero, so negative counts are rounded down by hand: fromC = -1 and
    // -12 both give octave -1, and -13 gives -2.
    const int octave = fromC >= 0 ? fromC / 12 : -((11 - fromC) / 12);
    return std::string(kSharpStems[fromA]) + std::to_string(octave);
}

int ParseNote(std::string_view text) {
    int index = -1;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), index);
    if (ec == std::errc() && end == text.data() + text.size()) {
        // Text that is a number throughout is settled here: "88" gives -1 and is not tried as a
        // name.
        return index >= 0 && index < kNoteCount ? index : -1;
    }
    const auto table = g_noteTable.Snapshot();
    for (int i = 0; i < kNoteCount; ++i) {
        if (text == table->rows[i].fullName) return i;
    }
    return -1;
}
