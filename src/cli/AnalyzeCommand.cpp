#include "cli/AnalyzeCommand.h"

#include <vector>

#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "audio/AudioFileLoader.h"
#include "audio/PlayerFeed.h"
#include "cli/ResultFormatter.h"
#include "music/CDoreme.h"
#include "music/NoteTable.h"

int RunAnalyze(const CommandLine& command, std::ostream& out, std::ostream& err) {
    if (command.freqA4) {
        g_doreme.m_dFreqA4 = *command.freqA4;
        BuildNoteTable(g_doreme);
    }
    g_lockedNote = command.lockedNote.value_or(-1);

    PcmClip clip;
    std::vector<DecodeFailure> failures;
    const int kind = LoadAudioFile(command.file, clip, failures);
    if (kind == 0) {
        if (failures.empty()) {
            err << command.file << ": not a file the player reads; the name must end in .mp3 or .wav\n";
        }
        for (const DecodeFailure& f : failures) {
            err << command.file << ": " << DecodeFailureText(f) << '\n';
        }
        return 1;
    }

    ResetAnalysisState();
    ResultFormatter formatter(command.format, out);
    formatter.Header();
    // One block at a time: a low rate expands the clip up to 44 times, and the whole feed
    // would be far larger than the file.
    const uint64_t blocks = ForEachFeedBlock(
        clip.format, clip.data.data(), clip.length, kBlockSamples,
        [&](uint64_t b, const int16_t* samples) {
            FeedBlock(samples);
            RunAnalysisPass();
            formatter.Row({long(b), double(b) * kBlockSamples / kSampleRate, g_detectedFrequency,
                           g_noteIndex, g_centsDeviation});
        });
    if (blocks == 0) {
        err << command.file << ": shorter than one analysis block (" << kBlockSamples
            << " samples at 44100 Hz); nothing to analyse\n";
    }
    out.flush();
    return 0;
}
