#include "displays/UiTexts.h"

#include <array>

#include "music/Language.h"

namespace {

constexpr std::array<UiTextRow, static_cast<size_t>(TextId::kCount)> kTexts{{
    // The Japanese interface shows the product under its Japanese name.
    {TextId::kPanelTitle, "TUNER MELVANE", "TUNER MELVANE", "TUNER OSTREL"},
    {TextId::kPanelVersion, "Version 1.48", "Version 1.48", "Version 1.48"},
    // The panel template's own text, shown in every language until the first block.
    {TextId::kNotePlaceholder, "スタティック", "スタティック", "スタティック"},
    {TextId::kViolinCaption, "Violin Pythagorean Tuning", "五度相生律定音", "ピタゴラス律調弦"},
    {TextId::kViolinStop, "Stop", "停止", "停止"},
}};

// A row out of order would silently show another window's text.
constexpr bool RowsInIdOrder() {
    for (size_t i = 0; i < kTexts.size(); ++i) {
        if (static_cast<size_t>(kTexts[i].id) != i)
            return false;
    }
    return true;
}
static_assert(RowsInIdOrder(), "UiTexts rows must follow TextId order");

}  // namespace

std::span<const UiTextRow> UiTextTable() {
    return kTexts;
}

QString UiText(TextId id, int language) {
    const UiTextRow& row = kTexts.at(static_cast<size_t>(id));
    const char* text = row.english;
    if (language == kLangChinese) {
        text = row.chinese;
    } else if (language == kLangJapanese) {
        text = row.japanese;
    }
    return QString::fromUtf8(text);
}

QString UiText(TextId id) {
    return UiText(id, CurrentUiLanguage());
}
