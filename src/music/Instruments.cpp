/*
 * Holds the table of instruments with their names and open strings, and the lookups on it. The
 * selected row comes from g_doreme and the name column from the current interface language.
 */
#include "music/Instruments.h"

#include "music/CDoreme.h"
#include "music/Language.h"

// Row positions are used as values of m_nInstrument and as kInstrumentViolin, so reordering
// changes their meaning. Each list needs its -1: the unused entries are 0, which is itself a valid
// note index.
const InstrumentInfo g_instruments[kInstrumentCount] = {
    {"Tuning fork", "音叉", "音叉", {48, -1}},
    {"Guitar", "吉他", "ギター", {19, 24, 29, 34, 38, 43, -1}},
    {"Violin", "小提琴", "バイオリン", {34, 41, 48, 55, -1}},
    {"Pipa", "琵琶", "琵琶", {24, 29, 31, 36, -1}},
    {"Erhu", "二胡", "二胡", {41, 48, -1}},
    // Re-entrant tuning: the high G comes first and the list is never sorted.
    {"Ukulele", "尤克里里", "ウクレレ", {46, 39, 43, 48, -1}},
    {"Ukulele-LowG", "尤克里里-LowG", "ウクレレ-LowG", {34, 39, 43, 48, -1}},
};

namespace {
const char* NameIn(const InstrumentInfo& row, int language) {
    if (language == kLangChinese) return row.chineseName;
    if (language == kLangJapanese) return row.japaneseName;
    return row.englishName;
}
}  // namespace

void GetInstrumentNames(std::vector<std::string>& list) {
    const int language = CurrentUiLanguage();
    for (const InstrumentInfo& row : g_instruments) list.emplace_back(NameIn(row, language));
}

std::string GetInstrumentName() {
    // The setting is copied once, so the range check and the index use the same value even if it
    // changes in between.
    const int row = g_doreme.m_nInstrument;
    if (row < 0 || row >= kInstrumentCount) return {};
    return NameIn(g_instruments[row], CurrentUiLanguage());
}

std::vector<int> OpenStrings(const InstrumentInfo& instrument) {
    std::vector<int> strings;
    for (int note : instrument.openStrings) {
        if (note == -1) break;
        strings.push_back(note);
    }
    return strings;
}
