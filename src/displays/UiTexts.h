#pragma once

#include <QString>

#include <span>

// Every text the windows show, in the three interface languages, kept in one table so a
// translation is checked in one place. A window that needs new texts adds ids at the end
// of TextId and rows at the end of the table, in the same order.
enum class TextId {
    kPanelTitle,              // note panel title (control 1005)
    kPanelVersion,            // note panel version line (control 1036)
    kNotePlaceholder,         // note panel note name before the first capture block (control 1035)
    kViolinCaption,           // violin tuning dialog caption
    kViolinStop,              // violin tuning dialog Stop button (control 1008)
    kHarmonicsCaption,        // harmonics dialog caption
    kHarmonicsByOrder,        // harmonics dialog radio button 1044
    kHarmonicsByInterval,     // harmonics dialog radio button 1045
    kNoteLockCaption,         // note lock dialog caption
    kBarKey,                  // settings bar label 1039
    kBarAmplitude,            // settings bar label 1040
    kBarFrequency,            // settings bar label 1009
    kBarInstrument,           // settings bar label 1010
    kBarMetronome,            // settings bar button 1011
    kBarSet,                  // settings bar button 1012 (microphone volume)
    kBarScaleTraining,        // settings bar button 1037
    kBarTimer,                // settings bar button 1042
    kMetronomeCaption,        // metronome window caption
    kMetronomeTempo,          // metronome group box 1012
    kMetronomeMeter,          // metronome group box 1021
    kMetronomeStart,          // metronome button 1001
    kMetronomeStop,           // metronome button 1008
    kPlayerCaption,           // player window caption
    kMicVolumeCaption,        // recording-level window caption
    kMicVolumeGroup,          // recording-level group box 32789
    kScaleCaption,            // scale training window caption
    kScaleKey,                // scale training label 1039
    kScaleScale,              // scale training label 1045
    kScaleSevenNotes,         // scale training scale list, item 0
    kScaleFiveNotes,          // scale training scale list, item 1
    kScaleStart,              // scale training button 1001
    kScaleStop,               // scale training button 1008
    kScaleAverageFormat,      // scale training final text, a printf format with one %d
    kScaleCentSuffix,         // scale training text after a judged deviation
    kTimerCaption,            // timer window caption
    kTimerHours,              // timer label 1055
    kTimerMinutes,            // timer label 1056
    kTimerSeconds,            // timer label 1057
    kTimerStart,              // timer button 1001
    kTimerPause,              // timer button 1002 while the count can be paused
    kTimerRestart,            // timer button 1002 while the count is paused
    kMicVolumePrecise,        // recording-level window check box 1046 (the pitch detector)
    kMicVolumeResponse,       // recording-level window label and name of list 1048
    kResponseFast,            // list 1048, item 0
    kResponseNormal,          // list 1048, item 1
    kResponseSteady,          // list 1048, item 2
    kBarTuning,               // settings bar button 1047
    kTuningCaption,           // tuning window caption
    kTuningTemperament,       // tuning window label 1061
    kTuningRoot,              // tuning window label 1063
    kTuningLoadScala,         // tuning window button 1065
    kTuningTransposition,     // tuning window label 1066
    kTuningShift,             // tuning window label 1068 (semitones)
    kTuningFreqA4,            // tuning window label 1070
    kTuningCalibrate,         // tuning window button 1072
    kTuningConcert,           // tuning window transposition list, item 0
    kTuningInstrumentFormat,  // an instrument in a key, a printf format with one %s
    kTuningListening,         // tuning window status 1073 while calibrating
    kTuningNoSteadyNote,      // tuning window status 1073 when calibration heard no steady note
    kTuningCalibrated,        // tuning window status 1073 after calibrating, a format with %.1f
    kTuningScalaFilter,       // file chooser filter
    kTuningStartupFallback,   // start-up message when the stored Scala file cannot be used
    kTuningNoScalaFile,       // its second line when the settings name no file
    kProfileSetAside,         // start-up message for a settings file set aside, %1 its new name
    kInputDefaultFormat,      // recording-level list, the default input: %1 its description
    kInputChannel,            // recording-level window channel list 1047, its name
    kInputAllChannels,        // the channel list's first item
    kInputChannelFormat,      // the channel list's other items, %1 the channel's number
    kInputFallbackFormat,     // message when the chosen input is not there, %1 its name
    kHistory,                 // Set window check box and the view under the spectrum
    kBarNotes,                // settings bar button (the Notes window)
    kNotesCaption,            // Notes window caption
    kNotesNote,               // Notes window column: the note
    kNotesCount,              // its column: how many times it was played
    kNotesMean,               // its column: mean deviation
    kNotesSpread,             // its column: standard deviation
    kNotesVibratoRate,        // its column: vibrato rate
    kNotesVibratoExtent,      // its column: vibrato extent
    kNotesOrder,              // Notes window label of the order list
    kNotesWorstFirst,         // the order list, item 0
    kNotesNoteOrder,          // the order list, item 1
    kNotesClear,              // Notes window button
    kNotesSave,               // Notes window button
    kNotesSaveCaption,        // the file chooser's caption
    kNotesSaveFilters,        // the file chooser's filters
    kNotesSavedFormat,        // after a save, %1 the results file, %2 the notes file
    kNotesSaveFailedFormat,   // a save that failed, %1 the file, %2 the reason
    kStrobe,                  // recording-level window check box 1074; the strobe's name
    kStrobePartials,          // recording-level window label and name of list 1075
    kStrobePartialFormat,     // a strobe track's name, %1 the partial's number
    kStrobeUsesPrecise,       // strobe notice while the classic detector is chosen
    kPartialsLineFormat,      // recording-level window line 1077, %1 B, %2 partials used
    kPartialsLineNone,        // the same line while no inharmonicity is measured
    kCount
};

struct UiTextRow {
    TextId id;
    const char* english;  // UTF-8
    const char* chinese;
    const char* japanese;
};

// Rows in TextId order, one per id.
std::span<const UiTextRow> UiTextTable();

// The text in a language id (4 Chinese, 17 Japanese, any other value English).
QString UiText(TextId id, int language);
// The text in the current interface language (CurrentUiLanguage).
QString UiText(TextId id);

// A transposition as lists and the status bar name it: "Concert pitch" for 0, the usual
// instruments by their key ("B♭ instrument", "E♭ instrument", "F ...", "A ...", "G ..."),
// any other shift signed ("+4", "-12").
QString TranspositionText(int shift, int language);
QString TranspositionText(int shift);
