#pragma once

#include <memory>

#include "music/NoteTable.h"
#include "music/Tuning.h"

// Which estimator names the pitch: the classic strongest-partial estimator (the default, a
// note for every block) or the precise detector (tenths of a cent, no note for noise).
enum class Detector { Classic, Precise };

// One block's result.
struct PitchResult {
    bool hasNote = true;      // false: silence, noise or breath (precise detector only)
    double frequency = 0.0;   // Hz; 0 without a note
    int noteIndex = kNoteA4;  // nearest note of the table (the locked note when locked)
    double cents = 0.0;       // deviation from that note's reference, positive = sharp
    double levelDb = -120.0;  // RMS level of the block, dBFS
    double confidence = 1.0;  // 0..1; the classic estimator always says 1
    // Results every hop (precise detector): how many of the block's newest samples follow
    // its latest onset, 0 when none lies within the block.
    int sinceOnset = 0;
    // Results every 1024 samples or more often (precise detector): while a held note
    // swings, the same note read in the block's newest 4096 samples, which follow a vibrato
    // that the whole block reads near one end or the other (cents from the same reference).
    bool swung = false;
    double swingCents = 0.0;
};

// The whole analysis of a stream of blocks: transform, noise floor, estimator. It owns its
// noise floor, work arrays, transform plan and detector, allocated at construction; a pass
// allocates nothing. One object serves one stream on one thread at a time; objects on
// several threads run independently.
class PitchAnalyser {
public:
    PitchAnalyser();
    // Blocks that start `hop` samples apart and so overlap (0: consecutive blocks): the
    // precise detector's times, such as how long a note must be named before it holds, are
    // counted in hops of that length.
    explicit PitchAnalyser(int hop);
    ~PitchAnalyser();
    PitchAnalyser(const PitchAnalyser&) = delete;
    PitchAnalyser& operator=(const PitchAnalyser&) = delete;

    // Back to the state of a new stream: no noise floor, no detector history.
    void Reset();

    // The rate the stream had before it reached 44100 Hz (a file's own rate), until set
    // again: the precise detector looks for partials only below half of it. The classic
    // estimator does not read it.
    void SetSourceRate(double hz);

    // The first half of a pass: the noise-floored magnitude spectrum (kSpectrumBins bins) of
    // one block of kBlockSamples raw 16-bit sample values. Valid until the next call.
    const double* Transform(const double* block);
    // The second half: the pitch of the block last transformed. lockedNote -1 is free
    // analysis, 0..87 measures around that note only.
    // In equal temperament the table alone names the note; another tuning names the
    // nearest of its own notes and takes the cents (and a locked note's reference) from its
    // targets.
    PitchResult Estimate(const NoteTable& table, const Tuning& tuning, int lockedNote,
                         Detector detector);
    // Equal temperament.
    PitchResult Estimate(const NoteTable& table, int lockedNote, Detector detector);

    // Both halves.
    PitchResult Analyse(const double* block, const NoteTable& table, const Tuning& tuning,
                        int lockedNote, Detector detector);
    PitchResult Analyse(const double* block, const NoteTable& table, int lockedNote,
                        Detector detector);

private:
    struct Work;
    std::unique_ptr<Work> m_work;
};
