#pragma once

// The violin scale training's exercises: the notes each key's scale plays, from the violin's
// lowest open string (G3) up to at most B5, and how the list writes them in numbered
// notation.
//
// A degree code c carries the degree in the selected major key as c % 10 (1..7) and the
// octave band as c / 10: 2 is the middle band, 1 and 0 one and two octaves lower (dots
// below), 3 and 4 one and two octaves higher (dots above).

inline constexpr int kScaleKindCount = 2;  // 0 the major scale ("7 Notes"), 1 the major pentatonic
inline constexpr int kScaleKeyCount = 12;
inline constexpr int kScaleRowLength = 26;  // up to 25 notes and the 0 that ends them
inline constexpr int kDegreeCodes7Count = 36;
inline constexpr int kDegreeCodes5Count = 26;
inline constexpr int kScaleDefaultKey = 5;  // "C"

struct ScaleRow {
    int firstCode;               // degree code of the first note
    int notes[kScaleRowLength];  // note indexes (48 = A4), rising, ended by 0
};

// Every degree code of the major scale, rising, from two octaves below the middle band.
extern const int g_degreeCodes7[kDegreeCodes7Count];
// The same for the pentatonic scale (degrees 1, 2, 3, 5, 6).
extern const int g_degreeCodes5[kDegreeCodes5Count];
// By scale kind, then key index as the key list shows them.
extern const ScaleRow g_scaleTable[kScaleKindCount][kScaleKeyCount];
// (12 - pitch class of the key) % 12 with C = 0: what the fingerboard picture shifts its
// C major degrees by.
extern const int g_keyShift[kScaleKeyCount];
// The key list's names, the same in every language.
extern const char* const g_scaleKeyNames[kScaleKeyCount];

// Note n of the exercise (kind, key); 0 once n is past its last note, and for a kind or key
// outside the table.
int ScaleNote(int kind, int key, int n);
// How many notes the exercise has: 16 for every major scale, 12 for every pentatonic one.
int ScaleNoteCount(int kind, int key);
// The degree code the list shows for note n; 0 where ScaleNote is 0.
int ScaleDegreeCode(int kind, int key, int n);

// A deviation as the judgement counts it: truncated toward zero, so -7.9 cents is -7.
int TruncateCents(double cents);
// The running sum of absolute deviations after one more judged note: a right note adds its
// |cents|, a wrong one makes the sum -1 for good.
int AddJudgedCents(int centsSum, bool right, int cents);
// The final average of an exercise whose sum is centsSum (not -1): the sum divided by the
// exercise's number of notes, truncated.
int ScaleAverage(int centsSum, int kind, int key);
