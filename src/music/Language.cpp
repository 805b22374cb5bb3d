/*
 * Determines the interface language as a numeric id. An explicit g_language wins; otherwise the
 * locale variables are read from the environment on each call and the first one set is mapped
 * through a table of language codes.
 */
#include "music/Language.h"

#include <cstdlib>
#include <cstring>
#include <string>

int16_t g_language = -1;

int CurrentUiLanguage() {
    if (g_language != -1) return g_language;
    // The mask keeps the low ten bits, the primary language part of an id.
    return SystemLanguageId() & 0x3FF;
}

int SystemLanguageId() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // An empty variable counts as unset. The first non-empty one decides alone: if its
        // language is unknown the result is 0, and later variables are not tried.
        if (value && *value) return LanguageIdFromLocaleName(value);
    }
    return kLangEnglish;
}

int LanguageIdFromLocaleName(const char* locale) {
    // Primary language ids as the desktop platforms number them.
    struct Entry {
        const char* code;
        int id;
    };
    static const Entry kIds[] = {
        {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04},  {"cs", 0x05}, {"da", 0x06},
        {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0a},  {"fi", 0x0b}, {"fr", 0x0c},
        {"he", 0x0d}, {"hu", 0x0e}, {"is", 0x0f}, {"it", 0x10},  {"ja", 0x11}, {"ko", 0x12},
        {"nl", 0x13}, {"nb", 0x14}, {"nn", 0x14}, {"no", 0x14},  {"pl", 0x15}, {"pt", 0x16},
        {"rm", 0x17}, {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1a},  {"sk", 0x1b}, {"sq", 0x1c},
        {"sv", 0x1d}, {"th", 0x1e}, {"tr", 0x1f}, {"ur", 0x20},  {"id", 0x21}, {"uk", 0x22},
        {"be", 0x23}, {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26},  {"lt", 0x27}, {"fa", 0x29},
        {"vi", 0x2a}, {"hy", 0x2b}, {"az", 0x2c}, {"eu", 0x2d},  {"mk", 0x2f}, {"af", 0x36},
        {"ka", 0x37}, {"fo", 0x38}, {"hi", 0x39}, {"ms", 0x3e},  {"kk", 0x3f}, {"sw", 0x41},
        {"uz", 0x43}, {"bn", 0x45}, {"pa", 0x46}, {"gu", 0x47},  {"ta", 0x49}, {"te", 0x4a},
        {"kn", 0x4b}, {"ml", 0x4c}, {"mr", 0x4e}, {"mn", 0x50},  {"cy", 0x52}, {"km", 0x53},
        {"gl", 0x56}, {"am", 0x5e}, {"ne", 0x61}, {"fil", 0x64}, {"tl", 0x64}, {"ga", 0x3c},
    };
    // The null test must come first, since strcmp may not be given a null pointer. The prefix test
    // covers names such as "C.UTF-8".
    if (!locale || !*locale || std::strcmp(locale, "C") == 0 ||
        std::strncmp(locale, "C.", 2) == 0 || std::strcmp(locale, "POSIX") == 0) {
        return kLangEnglish;
    }
    std::string code;
    // Copying stops at the first separator, so "ja_JP.UTF-8" is reduced to "ja" and gives 17.
    for (const char* p = locale; *p && *p != '_' && *p != '.' && *p != '@' && *p != '-'; ++p) {
        // Setting bit 0x20 lowers ASCII capitals, so "ZH" matches "zh".
        code += static_cast<char>(*p | 0x20);
    }
    for (const Entry& e : kIds) {
        if (code == e.code) return e.id;
    }
    return 0;
}
