#include "cli/AnalyzeCommand.h"

#include <vector>

#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "audio/AudioFileLoader.h"
#include "audio/PlayerFeed.h"
#include "cli/ResultFormatter.h"
#include "music/CDoreme.h"
#include "music/NoteTable.h"

namespace {

// The whole clip through the feed conversion, sample i taken from the frame at or just
// before i / 44100 s.
std::vector<int16_t> ConvertClip(const PcmClip& clip) {
    const WAVEFORMATEX& format = clip.format;
    if (format.nBlockAlign == 0 || format.nSamplesPerSec == 0) return {};
    const double frames = double(clip.length / format.nBlockAlign);
    const size_t capacity = size_t(frames * kSampleRate / format.nSamplesPerSec) + 2;
    std::vector<int16_t> feed(capacity);
    feed.resize(ConvertToFeed(format, clip.data.data(), clip.length, 0, feed.data(), feed.size()));
    return feed;
}

}  // namespace

int RunAnalyze(const CommandLine& command, std::ostream& out, std::ostream& err) {
    if (command.freqA4) {
        g_doreme.m_dFreqA4 = *command.freqA4;
        BuildNoteTable(g_doreme);
    }
    g_lockedNote = command.lockedNote.value_or(-1);

    PcmClip clip;
    std::vector<DecodeError> errors;
    const int kind = LoadAudioFile(command.file, clip, errors);
    if (kind == 0) {
        if (errors.empty()) {
            err << command.file << ": not a file the player reads; the name must end in .mp3 or .wav\n";
        }
        for (DecodeError e : errors) err << command.file << ": " << DecodeErrorText(e) << '\n';
        return 1;
    }

    const std::vector<int16_t> feed = ConvertClip(clip);
    clip = PcmClip();  // the decoded file is not needed any more
    const size_t blocks = feed.size() / kBlockSamples;
    if (blocks == 0) {
        err << command.file << ": shorter than one analysis block (" << kBlockSamples
            << " samples at 44100 Hz); nothing to analyse\n";
    }

    ResetAnalysisState();
    ResultFormatter formatter(command.format, out);
    formatter.Header();
    for (size_t b = 0; b < blocks; ++b) {
        FeedBlock(feed.data() + b * kBlockSamples);
        RunAnalysisPass();
        formatter.Row({long(b), double(b) * kBlockSamples / kSampleRate, g_detectedFrequency,
                       g_noteIndex, g_centsDeviation});
    }
    out.flush();
    return 0;
}
