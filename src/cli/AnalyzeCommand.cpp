#include "cli/AnalyzeCommand.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "audio/AudioFileStream.h"
#include "audio/PlayerFeed.h"
#include "cli/ResultFormatter.h"
#include "music/CDoreme.h"
#include "music/NoteTable.h"

namespace {

// The pass names a note for every block, silence included (a silent block reads as A2), so
// the summary leaves out blocks whose level is below -60 dBFS RMS: digital silence, dither
// and a quiet room, but not a played note however soft.
constexpr double kSilentRms = 32768.0 / 1000.0;

bool IsSilent(const int16_t* samples) {
    double sum = 0.0;
    for (size_t i = 0; i < kBlockSamples; ++i) sum += double(samples[i]) * samples[i];
    return sum < kSilentRms * kSilentRms * kBlockSamples;
}

struct BlockResult {
    double frequency;
    int noteIndex;
    double cents;
};

double Median(std::vector<double> values) {
    const size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + mid, values.end());
    const double upper = values[mid];
    if (values.size() % 2 == 1) return upper;
    const double lower = *std::max_element(values.begin(), values.begin() + mid);
    return (lower + upper) / 2.0;
}

// The note of the median frequency (the locked note when one is locked, as the blocks'
// cents are then taken from it), its cents, and the standard deviation of the cents of the
// blocks that name that note.
void Summarise(const std::vector<BlockResult>& voiced, SummaryRow& row) {
    if (voiced.empty()) return;
    std::vector<double> freqs;
    for (const BlockResult& b : voiced) freqs.push_back(b.frequency);
    const auto table = g_noteTable.Snapshot();
    row.hasNote = true;
    row.frequency = Median(std::move(freqs));
    row.noteIndex =
        g_lockedNote != -1 ? int(g_lockedNote) : NearestNote(row.frequency, table->freqA4);
    row.cents = Cents(row.frequency, table->Frequency(row.noteIndex));
    double sum = 0.0, sumSquares = 0.0;
    for (const BlockResult& b : voiced) {
        if (b.noteIndex != row.noteIndex) continue;
        ++row.noteBlocks;
        sum += b.cents;
    }
    if (row.noteBlocks == 0) return;
    const double mean = sum / double(row.noteBlocks);
    for (const BlockResult& b : voiced) {
        if (b.noteIndex == row.noteIndex) sumSquares += (b.cents - mean) * (b.cents - mean);
    }
    row.spreadCents = std::sqrt(sumSquares / double(row.noteBlocks));
}

}  // namespace

int RunAnalyze(const CommandLine& command, std::ostream& out, std::ostream& err) {
    if (command.freqA4) {
        g_doreme.m_dFreqA4 = *command.freqA4;
        BuildNoteTable(g_doreme);
    }
    g_lockedNote = command.lockedNote.value_or(-1);

    const std::vector<std::string> files =
        command.files.empty() ? std::vector<std::string>{command.file} : command.files;
    const bool several = files.size() > 1;
    ResultFormatter formatter(command.format, out, several);
    bool headed = false;
    bool failed = false;

    // One block of feed at a time, whatever the file's length or rate: a low rate expands a
    // file up to 44 times, and an hour of audio would otherwise be held whole.
    std::vector<int16_t> samples(kBlockSamples);
    for (const std::string& file : files) {
        AudioFileStream stream;
        std::vector<DecodeFailure> failures;
        const int kind = stream.Open(file, failures);
        if (kind == kLoadedNone) {
            if (failures.empty()) {
                err << file << ": not a file the player reads; the name must end in .mp3 or .wav\n";
            }
            for (const DecodeFailure& f : failures)
                err << file << ": " << DecodeFailureText(f) << '\n';
            failed = true;
            continue;
        }

        // Every file is a recording of its own: no noise floor or history carries over.
        ResetAnalysisState();
        SummaryRow summary;
        summary.file = file;
        std::vector<BlockResult> voiced;
        if (command.summary) {
            if (!headed) formatter.SummaryHeader();
        } else if (several) {
            formatter.BeginFile(file);
        } else if (!headed) {
            formatter.Header();
        }
        headed = true;
        uint64_t blocks = 0;
        for (; stream.NextBlock(samples.data(), kBlockSamples); ++blocks) {
            FeedBlock(samples.data());
            RunAnalysisPass();
            if (command.summary) {
                if (!IsSilent(samples.data()))
                    voiced.push_back({g_detectedFrequency, g_noteIndex, g_centsDeviation});
            } else {
                formatter.Row({long(blocks), double(blocks) * kBlockSamples / kSampleRate,
                               g_detectedFrequency, g_noteIndex, g_centsDeviation});
            }
        }
        if (stream.Error() != DecodeError::kNone) {
            err << file << ": " << DecodeErrorText(stream.Error()) << '\n';
            failed = true;
        }
        if (blocks == 0) {
            err << file << ": shorter than one analysis block (" << kBlockSamples
                << " samples at 44100 Hz); nothing to analyse\n";
        }
        if (command.summary) {
            summary.blocks = long(blocks);
            Summarise(voiced, summary);
            formatter.Summary(summary);
        }
        // Each file's rows reach the reader before the next file is decoded.
        out.flush();
    }
    return failed ? 1 : 0;
}
