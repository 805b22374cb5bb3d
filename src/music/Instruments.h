#pragma once

#include <string>
#include <vector>

struct InstrumentInfo {
    const char* englishName;  // UTF-8
    const char* chineseName;
    const char* japaneseName;
    int openStrings[88];  // note indexes in the usual naming order, ended by -1
};

inline constexpr int kInstrumentCount = 7;
inline constexpr int kInstrumentViolin = 2;

extern const InstrumentInfo g_instruments[kInstrumentCount];

// Names of rows 0..6 in the interface language, appended in row order.
void GetInstrumentNames(std::vector<std::string>& list);
// Name of the selected instrument in the interface language; empty when none is selected.
std::string GetInstrumentName();
// The open strings of a row, in table order, without the end mark.
std::vector<int> OpenStrings(const InstrumentInfo& instrument);
