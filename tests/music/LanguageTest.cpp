/*
 * Checks how locale names become numeric language ids, and that a language set in g_language wins
 * over the one in the environment.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "music/Language.h"

TEST(Language, LocaleNamesMapToPrimaryLanguageIds) {
    const struct {
        const char* locale;
        int id;
    } cases[] = {{"ja_JP.UTF-8", 17}, {"ja", 17},    {"zh_CN.UTF-8", 4}, {"zh_TW.Big5", 4},
                 {"en_US.UTF-8", 9},  {"en_GB", 9},  {"C", 9},           {"C.UTF-8", 9},
                 {"POSIX", 9},        {"", 9},       {"de_DE@euro", 7},  {"fr_FR", 12},
                 {"ko_KR.UTF-8", 18}, {"pt-BR", 22}, {"xx_YY", 0}};
    for (const auto& c : cases) EXPECT_EQ(LanguageIdFromLocaleName(c.locale), c.id) << c.locale;
}

TEST(Language, SwitchOverridesTheSystem) {
    ::setenv("LC_ALL", "ja_JP.UTF-8", 1);
    // With -1 there is no override and LC_ALL decides; the second setenv shows that it is read
    // again on each call, not remembered.
    g_language = -1;
    EXPECT_EQ(CurrentUiLanguage(), 17);
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    EXPECT_EQ(CurrentUiLanguage(), 7);
    g_language = 4;
    EXPECT_EQ(CurrentUiLanguage(), 4);
    g_language = -1;
    ::unsetenv("LC_ALL");
}
