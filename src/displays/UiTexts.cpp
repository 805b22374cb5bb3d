/*
 * Looks up interface texts in English, Chinese or Japanese in one constant table and returns them
 * as Qt strings. An id doubles as its row index, so a lookup is a single array access, and a
 * compile-time check ties the row order to the enum. The overloads without a language fetch the
 * current one and pass it on, which leaves the others dependent on their arguments alone.
 * Transposition names build on the same lookup: concert pitch and the instrument pattern come from
 * the table, while other shifts are formatted as signed numbers.
 */
#include "displays/UiTexts.h"

#include <array>

#include "music/Language.h"

namespace {

// kCount fixes the array's size, so a surplus row does not compile, and a forgotten one leaves a
// zero-filled row at the end, with id 0 and null texts, which the order check below rejects. The
// three texts of a row carry the same placeholders (%d, %s, %.1f or %1 and %2); a translation has
// to keep them, as the code that fills a text in does not know which language it got. In the file
// filters, ";;" separates the choices and must stay too.
constexpr std::array<UiTextRow, static_cast<size_t>(TextId::kCount)> kTexts{{
    // The Japanese interface shows the product under its Japanese name.
    {TextId::kPanelTitle, "TUNER MELVANE", "TUNER MELVANE", "TUNER OSTREL"},
    {TextId::kPanelVersion, "Version 1.48", "Version 1.48", "Version 1.48"},
    // The panel template's own text, shown in every language until the first block.
    {TextId::kNotePlaceholder, "スタティック", "スタティック", "スタティック"},
    {TextId::kViolinCaption, "Violin Pythagorean Tuning", "五度相生律定音", "ピタゴラス律調弦"},
    {TextId::kViolinStop, "Stop", "停止", "停止"},
    {TextId::kHarmonicsCaption, "Select Fundamental Tone", "选择泛音基音", "ハーモニクス基音選択"},
    {TextId::kHarmonicsByOrder, "Display Harmonics By Order", "用倍率显示泛音",
     "倍率でハーモニクス表示"},
    {TextId::kHarmonicsByInterval, "Display Harmonics By Interval", "用音程显示泛音",
     "音程でハーモニクス表示"},
    {TextId::kNoteLockCaption, "Lock", "锁定", "ロック"},
    {TextId::kBarKey, "Key", "主调", "キー"},
    {TextId::kBarAmplitude, "Amplitude", "幅度", "振幅"},
    {TextId::kBarFrequency, "Frequency(A4)", "频率(A4)", "周波数(A4)"},
    {TextId::kBarInstrument, "Instrument", "乐器", "楽器"},
    {TextId::kBarMetronome, "Metronome", "节拍器", "メトロノーム"},
    {TextId::kBarSet, "Set", "设定", "設定"},
    {TextId::kBarScaleTraining, "Violin Scale Training", "小提琴音阶训练", "バイオリン音階訓練"},
    {TextId::kBarTimer, "Timer", "定时器", "タイマー"},
    {TextId::kMetronomeCaption, "Metronome", "节拍器", "メトロノーム"},
    {TextId::kMetronomeTempo, "Tempo", "速度", "テンポ"},
    {TextId::kMetronomeMeter, "Meter", "拍子", "拍子"},
    {TextId::kMetronomeStart, "Start", "開始", "開始"},
    {TextId::kMetronomeStop, "Stop", "停止", "停止"},
    {TextId::kPlayerCaption, "MP3 Player", "MP3播放器", "MP3プレーヤー"},
    {TextId::kMicVolumeCaption, "Set", "设定", "設定"},
    {TextId::kMicVolumeGroup, "Mic Volume", "設定麦克风音量", "マイク音量設定"},
    {TextId::kScaleCaption, "Violin Scale Training", "小提琴音阶训练", "バイオリン音階訓練"},
    {TextId::kScaleKey, "Key", "主调", "キー"},
    {TextId::kScaleScale, "Scale", "音阶", "音階"},
    {TextId::kScaleSevenNotes, "7 Notes", "七音", "七音"},
    {TextId::kScaleFiveNotes, "5 NOtes", "五音", "五音"},
    {TextId::kScaleStart, "Start", "开始", "開始"},
    {TextId::kScaleStop, "Stop", "停止", "停止"},
    {TextId::kScaleAverageFormat, "Average %d (cent)", "平均 %d (音分)", "平均 %d セント"},
    {TextId::kScaleCentSuffix, "(cent)", "(音分)", "(セント)"},
    {TextId::kTimerCaption, "Timer", "定时器", "タイマー"},
    {TextId::kTimerHours, "H", "时", "時"},
    {TextId::kTimerMinutes, "M", "分", "分"},
    {TextId::kTimerSeconds, "S", "秒", "秒"},
    {TextId::kTimerStart, "Start", "开始", "開始"},
    {TextId::kTimerPause, "Pause", "暂停", "ポーズ"},
    {TextId::kTimerRestart, "Restart", "再开", "再開"},
    {TextId::kMicVolumePrecise, "Precise detection", "精确检测", "高精度検出"},
    {TextId::kMicVolumeResponse, "Response", "响应", "応答"},
    {TextId::kResponseFast, "Fast", "快速", "速い"},
    {TextId::kResponseNormal, "Normal", "正常", "標準"},
    {TextId::kResponseSteady, "Steady", "平稳", "安定"},
    {TextId::kBarTuning, "Tuning", "调律", "調律"},
    {TextId::kTuningCaption, "Tuning", "调律", "調律"},
    {TextId::kTuningTemperament, "Temperament", "律制", "音律"},
    {TextId::kTuningRoot, "Root", "起始音", "基音"},
    {TextId::kTuningLoadScala, "Load Scala file…", "载入Scala文件…", "Scalaファイルを開く…"},
    {TextId::kTuningTransposition, "Transposition", "移调", "移調"},
    {TextId::kTuningShift, "Semitones", "半音", "半音"},
    {TextId::kTuningFreqA4, "A4 (Hz)", "A4 (Hz)", "A4 (Hz)"},
    {TextId::kTuningCalibrate, "Calibrate", "校准", "較正"},
    {TextId::kTuningConcert, "Concert pitch", "音乐会音高", "実音"},
    {TextId::kTuningInstrumentFormat, "%s instrument", "%s调乐器", "%s管楽器"},
    {TextId::kTuningListening, "Listening…", "正在聆听…", "聴いています…"},
    {TextId::kTuningNoSteadyNote, "No steady note heard; nothing changed.",
     "未听到稳定的音，未作更改。", "安定した音が聞こえません。変更はありません。"},
    {TextId::kTuningCalibrated, "A4 = %.1f Hz", "A4 = %.1f Hz", "A4 = %.1f Hz"},
    {TextId::kTuningScalaFilter, "Scala files (*.scl)", "Scala文件 (*.scl)",
     "Scalaファイル (*.scl)"},
    {TextId::kTuningStartupFallback,
     "The stored Scala file cannot be used; equal temperament is used instead.",
     "无法使用保存的Scala文件，改用十二平均律。",
     "保存されたScalaファイルを使えないため、十二平均律を使います。"},
    {TextId::kTuningNoScalaFile, "The settings name no Scala file.", "设置中没有指定Scala文件。",
     "設定にScalaファイルが指定されていません。"},
    {TextId::kProfileSetAside,
     "The settings file was far larger than this program ever writes. It was set aside as "
     "%1, and the settings start from their defaults.",
     "设置文件远大于本程序所写的大小，已改名保存为 %1，设置从默认值开始。",
     "設定ファイルがこのプログラムの書く大きさよりはるかに大きいため、%1 "
     "として別名で残し、設定を既定値から始めます。"},
    {TextId::kInputDefaultFormat, "%1 (default)", "%1 (默认)", "%1 (既定)"},
    {TextId::kInputChannel, "Channel", "声道", "チャンネル"},
    {TextId::kInputAllChannels, "All channels mixed", "所有声道混合", "全チャンネルを混合"},
    {TextId::kInputChannelFormat, "Channel %1", "声道 %1", "チャンネル %1"},
    {TextId::kInputFallbackFormat,
     "The input %1 is not there; recording the default input until it is back.",
     "输入 %1 不存在，在它恢复之前录制默认输入。",
     "入力 %1 が見つかりません。戻るまで既定の入力を録音します。"},
    {TextId::kHistory, "History", "历史", "履歴"},
    {TextId::kBarNotes, "Notes", "音符", "音符"},
    {TextId::kNotesCaption, "Notes of the Session", "本次演奏的音符", "セッションの音符"},
    {TextId::kNotesNote, "Note", "音符", "音名"},
    {TextId::kNotesCount, "Played", "次数", "回数"},
    {TextId::kNotesMean, "Mean (cents)", "平均(音分)", "平均(セント)"},
    {TextId::kNotesSpread, "Spread (cents)", "离散(音分)", "ばらつき(セント)"},
    {TextId::kNotesVibratoRate, "Vibrato (Hz)", "颤音(Hz)", "ビブラート(Hz)"},
    {TextId::kNotesVibratoExtent, "Vibrato (± cents)", "颤音幅度(±音分)", "ビブラート幅(±セント)"},
    {TextId::kNotesOrder, "Order", "排序", "並び順"},
    {TextId::kNotesWorstFirst, "Worst tuned first", "偏差大的在前", "ずれの大きい順"},
    {TextId::kNotesNoteOrder, "Note order", "按音高", "音の順"},
    {TextId::kNotesClear, "Clear", "清除", "クリア"},
    {TextId::kNotesSave, "Save…", "保存…", "保存…"},
    {TextId::kNotesSaveCaption, "Save the Session", "保存本次演奏", "セッションを保存"},
    {TextId::kNotesSaveFilters, "CSV files (*.csv);;JSON files (*.json)",
     "CSV 文件 (*.csv);;JSON 文件 (*.json)", "CSV ファイル (*.csv);;JSON ファイル (*.json)"},
    {TextId::kNotesSavedFormat, "Saved %1 and %2.", "已保存 %1 和 %2。",
     "%1 と %2 を保存しました。"},
    {TextId::kNotesSaveFailedFormat, "%1 could not be saved: %2", "无法保存 %1：%2",
     "%1 を保存できませんでした: %2"},
    {TextId::kStrobe, "Strobe", "频闪", "ストロボ"},
    {TextId::kStrobePartials, "Partials shown", "显示泛音数", "表示する倍音数"},
    {TextId::kStrobePartialFormat, "Partial %1", "泛音 %1", "倍音 %1"},
    {TextId::kStrobeUsesPrecise, "The strobe uses precise detection", "频闪使用精确检测",
     "ストロボは高精度検出を使います"},
    {TextId::kPartialsLineFormat, "Partials: B = %1 from %2 partials", "泛音：B = %1（%2 个泛音）",
     "倍音：B = %1（倍音 %2 個から）"},
    {TextId::kPartialsLineNone, "Partials: B not measured", "泛音：未测得 B", "倍音：B 未測定"},
}};

// A row out of order would silently show another window's text.
constexpr bool RowsInIdOrder() {
    for (size_t i = 0; i < kTexts.size(); ++i) {
        // Compares the id a row states with the place it stands in: with rows 3 and 4 swapped, i =
        // 3 finds id 4 and the check fails.
        if (static_cast<size_t>(kTexts[i].id) != i) return false;
    }
    return true;
}
// UiText indexes by id and never looks at the id stored in the row, so this assertion is what
// makes that index valid. A new id therefore needs its row at the same position.
static_assert(RowsInIdOrder(), "UiTexts rows must follow TextId order");

}  // namespace

// A view of the table itself, not a copy; the table is a constant with static storage, so the span
// stays valid for the whole run.
std::span<const UiTextRow> UiTextTable() { return kTexts; }

QString UiText(TextId id, int language) {
    // at() checks the range, so kCount or a number cast to an id beyond the table throws
    // std::out_of_range instead of reading past the last row.
    const UiTextRow& row = kTexts.at(static_cast<size_t>(id));
    // English is the starting choice, so an unknown language, 0 included, still gets a text.
    const char* text = row.english;
    if (language == kLangChinese) {
        text = row.chinese;
    } else if (language == kLangJapanese) {
        text = row.japanese;
    }
    // The rows hold UTF-8 bytes, which are decoded into a new QString on each call. Placeholders
    // come back unfilled; the caller puts the values in.
    return QString::fromUtf8(text);
}

// The language is asked for on each call and not kept here.
QString UiText(TextId id) { return UiText(id, CurrentUiLanguage()); }

QString TranspositionText(int shift, int language) {
    if (shift == 0) return UiText(TextId::kTuningConcert, language);
    // Shifts are matched exactly, not by octave: 9 gives the E♭ name, but -3, the same note names
    // an octave lower, is shown as "-3", and 14 as "+14" rather than as B♭.
    static constexpr struct {
        int shift;
        const char* key;
    } kInstruments[] = {{2, "B♭"}, {9, "E♭"}, {7, "F"}, {3, "A"}, {5, "G"}};
    for (const auto& instrument : kInstruments) {
        if (instrument.shift == shift) {
            // The pattern is already a QString, so its %s is replaced as plain text, not through
            // printf. This lets each language place the key where its wording needs it: shift 2
            // gives "B♭ instrument" in English and "B♭管楽器" in Japanese.
            return UiText(TextId::kTuningInstrumentFormat, language)
                .replace(QStringLiteral("%s"), QString::fromUtf8(instrument.key));
        }
    }
    // The plus flag writes the sign for upward shifts as well, so 4 reads "+4" and cannot be taken
    // for a count. Zero never gets here, having returned above.
    return QString::asprintf("%+d", shift);
}

QString TranspositionText(int shift) { return TranspositionText(shift, CurrentUiLanguage()); }
