#pragma once

#include <cstdint>

// Interface language as a primary language id: 4 selects the simplified Chinese texts,
// 17 the Japanese texts, every other value the English texts.
inline constexpr int kLangChinese = 4;
inline constexpr int kLangEnglish = 9;
inline constexpr int kLangJapanese = 17;

// -1 follows the system; set once at start-up from the command line.
extern int16_t g_language;

int CurrentUiLanguage();

// The system's language from the locale environment (LC_ALL, LC_MESSAGES, LANG).
int SystemLanguageId();
// Maps a locale name such as "ja_JP.UTF-8" to its primary language id. "C", "POSIX" and an
// empty name give English; a language without an id gives 0 (which shows English too).
int LanguageIdFromLocaleName(const char* locale);
