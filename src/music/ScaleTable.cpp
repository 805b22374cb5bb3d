#include "music/ScaleTable.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <span>

const int g_degreeCodes7[kDegreeCodes7Count] = {
    1,  2,  3,  4,  5,  6,  7,  11, 12, 13, 14, 15, 16, 17, 21, 22, 23, 24,
    25, 26, 27, 31, 32, 33, 34, 35, 36, 37, 41, 42, 43, 44, 45, 46, 47, 51,
};

const int g_degreeCodes5[kDegreeCodes5Count] = {
    1,  2,  3,  5,  6,  11, 12, 13, 15, 16, 21, 22, 23,
    25, 26, 31, 32, 33, 35, 36, 41, 42, 43, 45, 46, 51,
};

const ScaleRow g_scaleTable[kScaleKindCount][kScaleKeyCount] = {
    {
        // Major scales, 16 notes.
        {6, {35, 37, 38, 40, 42, 43, 45, 47, 49, 50, 52, 54, 55, 57, 59, 61}},   // B
        {13, {35, 36, 38, 40, 42, 43, 45, 47, 48, 50, 52, 54, 55, 57, 59, 60}},  // E
        {7, {35, 36, 38, 40, 41, 43, 45, 47, 48, 50, 52, 53, 55, 57, 59, 60}},   // A
        {14, {34, 36, 38, 40, 41, 43, 45, 46, 48, 50, 52, 53, 55, 57, 58, 60}},  // D
        {1, {34, 36, 38, 39, 41, 43, 45, 46, 48, 50, 51, 53, 55, 57, 58, 60}},   // G
        {15, {34, 36, 38, 39, 41, 43, 44, 46, 48, 50, 51, 53, 55, 56, 58, 60}},  // C
        {12, {34, 36, 37, 39, 41, 43, 44, 46, 48, 49, 51, 53, 55, 56, 58, 60}},  // F
        {6, {34, 36, 37, 39, 41, 42, 44, 46, 48, 49, 51, 53, 54, 56, 58, 60}},   // bB
        {13, {34, 35, 37, 39, 41, 42, 44, 46, 47, 49, 51, 53, 54, 56, 58, 59}},  // bE
        {7, {34, 35, 37, 39, 40, 42, 44, 46, 47, 49, 51, 52, 54, 56, 58, 59}},   // bA
        {15, {35, 37, 39, 40, 42, 44, 45, 47, 49, 51, 52, 54, 56, 57, 59, 61}},  // bD
        {2, {35, 37, 38, 40, 42, 44, 45, 47, 49, 50, 52, 54, 56, 57, 59, 61}},   // bG
    },
    {
        // Major pentatonic scales, 12 notes.
        {6, {35, 38, 40, 42, 45, 47, 50, 52, 54, 57, 59, 62}},   // B
        {13, {35, 38, 40, 43, 45, 47, 50, 52, 55, 57, 59, 62}},  // E
        {1, {36, 38, 40, 43, 45, 48, 50, 52, 55, 57, 60, 62}},   // A
        {15, {36, 38, 41, 43, 45, 48, 50, 53, 55, 57, 60, 62}},  // D
        {1, {34, 36, 38, 41, 43, 46, 48, 50, 53, 55, 58, 60}},   // G
        {15, {34, 36, 39, 41, 43, 46, 48, 51, 53, 55, 58, 60}},  // C
        {12, {34, 36, 39, 41, 44, 46, 48, 51, 53, 56, 58, 60}},  // F
        {6, {34, 37, 39, 41, 44, 46, 49, 51, 53, 56, 58, 61}},   // bB
        {13, {34, 37, 39, 42, 44, 46, 49, 51, 54, 56, 58, 61}},  // bE
        {11, {35, 37, 39, 42, 44, 47, 49, 51, 54, 56, 59, 61}},  // bA
        {15, {35, 37, 40, 42, 44, 47, 49, 52, 54, 56, 59, 61}},  // bD
        {2, {35, 37, 40, 42, 45, 47, 49, 52, 54, 57, 59, 61}},   // bG
    },
};

const int g_keyShift[kScaleKeyCount] = {1, 8, 3, 10, 5, 0, 7, 2, 9, 4, 11, 6};

const char* const g_scaleKeyNames[kScaleKeyCount] = {
    "B", "E", "A", "D", "G", "C", "F", "bB", "bE", "bA", "bD", "bG",
};

namespace {

const ScaleRow* Row(int kind, int key) {
    if (kind < 0 || kind >= kScaleKindCount || key < 0 || key >= kScaleKeyCount) return nullptr;
    return &g_scaleTable[kind][key];
}

std::span<const int> CodeTable(int kind) {
    if (kind == 0) return g_degreeCodes7;
    return g_degreeCodes5;
}

}  // namespace

int ScaleNote(int kind, int key, int n) {
    const ScaleRow* row = Row(kind, key);
    if (!row || n < 0 || n >= kScaleRowLength) return 0;
    // Notes after the ending 0 do not belong to the exercise.
    for (int i = 0; i < n; ++i) {
        if (row->notes[i] == 0) return 0;
    }
    return row->notes[n];
}

int ScaleNoteCount(int kind, int key) {
    int count = 0;
    while (ScaleNote(kind, key, count) != 0) ++count;
    return count;
}

int ScaleDegreeCode(int kind, int key, int n) {
    if (ScaleNote(kind, key, n) == 0) return 0;
    const std::span<const int> codes = CodeTable(kind);
    const auto first = std::find(codes.begin(), codes.end(), Row(kind, key)->firstCode);
    const auto position = std::distance(codes.begin(), first) + n;
    return position < std::ssize(codes) ? codes[position] : 0;
}

int TruncateCents(double cents) {
    // A value no pass publishes (not a number, or beyond any int) must not reach the
    // conversion, which would be undefined; it counts as far off, and small enough that a
    // whole exercise of such notes still sums within an int.
    constexpr double kLimit = 100000.0;
    if (std::isnan(cents)) return static_cast<int>(kLimit);
    return static_cast<int>(std::clamp(cents, -kLimit, kLimit));
}

int AddJudgedCents(int centsSum, bool right, int cents) {
    if (!right) return -1;
    if (centsSum < 0) return centsSum;
    return centsSum + std::abs(cents);
}

int ScaleAverage(int centsSum, int kind, int key) {
    const int count = ScaleNoteCount(kind, key);
    return count > 0 ? centsSum / count : 0;
}
