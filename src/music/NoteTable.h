#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class CDoreme;

inline constexpr int kNoteTableRows = 176;  // rows 88..175 continue the rule; nothing reads them
inline constexpr int kNoteCount = 88;       // A0..C8, the range every list and search uses
inline constexpr int kNoteA4 = 48;

struct NoteInfo {
    double frequency;   // equal-tempered, Hz
    char shortName[8];  // "C4" for white keys, "#" for every black key
    char fullName[8];   // "C4", "#A/bB4"
};

// One complete build of the table together with the A4 it was computed from, so a reader
// holding it sees the rows and the reference of the same build.
struct NoteTable {
    double freqA4;
    NoteInfo rows[kNoteTableRows];

    const NoteInfo& operator[](int i) const { return rows[i]; }
    // The frequency of any note index; outside the table the same rule is extended
    // (A4 * 2^((i - 48) / 12)), so index -1 has a frequency too.
    double Frequency(int note) const;
};

// Holds the current table. A rebuild makes a new table and swaps it in whole; a reader
// that took a snapshot keeps its table alive and unchanged for as long as it needs it.
class NoteTableHolder {
public:
    NoteTableHolder();  // the first build, with A4 = 440.0

    // There is no row access by reference: the table may be replaced at any moment (A4 is
    // changed while the analysis runs), so readers keep a snapshot for as long as they
    // read from it, or copy the value they need.
    std::shared_ptr<const NoteTable> Snapshot() const;
    void Replace(std::shared_ptr<const NoteTable> table);

private:
    mutable std::mutex m_lock;
    std::shared_ptr<const NoteTable> m_current;
};

extern NoteTableHolder g_noteTable;

std::shared_ptr<NoteTable> MakeNoteTable(double freqA4);
void BuildNoteTable(const CDoreme& settings);
// Sets A4 in `settings` and rebuilds the note table and the tuning from it: the one way A4
// changes, so the three never disagree.
void ApplyFreqA4(CDoreme& settings, double hz);

// Note index to Hz, with the Pythagorean override of the violin strings G3, D4 and E5.
double NoteFrequency(int note);
// Hz to the nearest note index; boundaries lie 50.5 cents from a note. Not clamped.
int NearestNote(double hz);
int NearestNote(double hz, double freqA4);
double Cents(double f, double ref);

// The name the displays show: the full name inside the table; outside it letter and octave
// with a black key as its sharp ("#G0" just below A0, "G0", ...; "#C8" just above C8, "D8",
// ..., "C10"), so no two notes share a name.
std::string NoteDisplayName(int note);
// A note index 0..87 from its number ("48") or its full name ("A4", "#A/bB4", case
// sensitive as the table writes it); -1 if it names no note of the range.
int ParseNote(std::string_view text);
