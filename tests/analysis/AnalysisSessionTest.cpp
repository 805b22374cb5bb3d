/*
 * Checks how a sample stream becomes analysis passes and how their results reach readers. The ring
 * tests cover which samples can still be copied out; the session tests write a stream in pieces
 * and check where each pass ends, for the classic detector's consecutive blocks and the precise
 * detector's overlapping ones. The publication tests then check that a reader gets whole records
 * and that a snapshot it holds is left alone by later writes. Only the torn-read test uses a
 * second thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "analysis/AnalysisPublication.h"
#include "analysis/AnalysisSession.h"
#include "analysis/AnalysisThread.h"
#include "analysis/PitchAnalyser.h"
#include "analysis/SampleRing.h"
#include "music/NoteTable.h"
#include "support/TestAudio.h"

namespace {

// Starts from the program's current inputs, so table and tuning come from there; the lock is
// cleared so that the whole range is searched.
PassInputs Inputs(Detector detector, int hop) {
    PassInputs inputs = CurrentPassInputs();
    inputs.lockedNote = -1;
    inputs.detector = detector;
    inputs.hop = hop;
    return inputs;
}

// A stream written in pieces of `piece` samples, with the passes due run after each piece.
std::vector<AnalysisRecord> RunInPieces(AnalysisSession& session, const std::vector<double>& signal,
                                        int piece, const PassInputs& inputs) {
    std::vector<AnalysisRecord> records;
    uint64_t seen = session.Publication().Sequence();
    // A tail shorter than one piece is not written, so callers choose signal lengths that the
    // piece size divides.
    for (size_t at = 0; at + size_t(piece) <= signal.size(); at += size_t(piece)) {
        session.Ring().Write(signal.data() + at, piece, kSampleRate);
        // Each call is expected to publish one record, so the loop drains the backlog one pass at
        // a time. The record is copied because the next pass replaces the latest one.
        while (session.RunDuePasses(inputs) > 0) {
            EXPECT_EQ(session.Publication().Sequence(), seen + 1);
            seen = session.Publication().Sequence();
            records.push_back(*session.Publication().Latest());
        }
    }
    return records;
}

TEST(SampleRingTest, KeepsTheNewestSamplesAcrossItsEnd) {
    SampleRing ring;
    std::vector<double> stream(SampleRing::kCapacity + 5000);
    // The ramp repeats only every 30000 samples, so a block copied from a slightly wrong position
    // shows up as different values.
    for (size_t n = 0; n < stream.size(); ++n) stream[n] = double(n % 30000);
    for (size_t at = 0; at < stream.size(); at += 1000)
        ring.Write(stream.data() + at, int(std::min<size_t>(1000, stream.size() - at)), 48000);
    ASSERT_EQ(ring.Written(), stream.size());
    std::vector<double> block(kBlockSamples);
    int rate = 0;
    // The first argument is the position where the block ends, counted from the start of the
    // stream, not where it begins.
    ASSERT_TRUE(ring.Copy(ring.Written(), kBlockSamples, block.data(), &rate));
    EXPECT_EQ(rate, 48000);
    for (int n = 0; n < kBlockSamples; ++n)
        ASSERT_EQ(block[size_t(n)], stream[stream.size() - kBlockSamples + size_t(n)]);
    // Overwritten, or not written yet: nothing.
    EXPECT_FALSE(ring.Copy(kBlockSamples, kBlockSamples, block.data(), &rate));
    EXPECT_FALSE(ring.Copy(ring.Written() + 1, kBlockSamples, block.data(), &rate));
}

TEST(SampleRingTest, ThePlayersFeedBecomesTheNewestBlock) {
    SampleRing ring;
    std::vector<int16_t> feed(kBlockSamples);
    for (int n = 0; n < kBlockSamples; ++n) feed[size_t(n)] = int16_t(n - 4000);
    ring.WriteNewest(feed.data(), kBlockSamples, 1024, 22050);
    EXPECT_EQ(ring.Written(), 1024u);  // the stream has moved on by one fragment only
    // Nine calls move the stream on by 9216 samples, enough for a whole block to be copied. The
    // block equals the feed only if each call rewrites the whole newest block; appending just the
    // last 1024 samples would repeat that fragment instead.
    for (int k = 0; k < 8; ++k) ring.WriteNewest(feed.data(), kBlockSamples, 1024, 22050);
    std::vector<double> block(kBlockSamples);
    int rate = 0;
    ASSERT_TRUE(ring.Copy(ring.Written(), kBlockSamples, block.data(), &rate));
    EXPECT_EQ(rate, 22050);
    for (int n = 0; n < kBlockSamples; ++n) ASSERT_EQ(block[size_t(n)], double(feed[size_t(n)]));
}

// The classic detector analyses the same consecutive blocks whether the stream comes in
// small fragments or in whole blocks.
TEST(AnalysisSessionTest, ClassicAnalysesConsecutiveBlocksWhateverTheFragments) {
    const std::vector<double> signal = testsupport::Sine(329.63, 9000, 6 * kBlockSamples);
    const PassInputs inputs = Inputs(Detector::Classic, kLiveHop);
    AnalysisSession fragments;
    const std::vector<AnalysisRecord> got = RunInPieces(fragments, signal, 1024, inputs);
    ASSERT_EQ(got.size(), 6u);

    // One analyser takes all the blocks in order, so whatever it carries between blocks builds up
    // as in the session, and the results can be compared for exact equality.
    PitchAnalyser whole;
    for (size_t b = 0; b < got.size(); ++b) {
        const PitchResult r = whole.Analyse(signal.data() + b * kBlockSamples, *inputs.table,
                                            *inputs.tuning, -1, Detector::Classic);
        EXPECT_EQ(got[b].endSample, (b + 1) * kBlockSamples);
        // The classic detector's record says hop 0 although the inputs asked for kLiveHop.
        EXPECT_EQ(got[b].hop, 0);
        EXPECT_EQ(got[b].Frequency(), r.frequency);
        EXPECT_EQ(got[b].cents, r.cents);
        EXPECT_EQ(got[b].noteIndex, r.noteIndex);
    }
}

TEST(AnalysisSessionTest, PreciseRunsAPassEveryHopOnTheNewestBlock) {
    struct Case {
        int hop;
        int piece;
    };
    // The pieces equal the hop or divide it: with 256 samples a piece, only every fourth write
    // completes a hop of 1024.
    for (const Case c : {Case{1024, 1024}, Case{1024, 256}, Case{512, 512}, Case{2048, 1024}}) {
        SCOPED_TRACE(testing::Message() << "hop " << c.hop << ", pieces of " << c.piece);
        const std::vector<double> signal = testsupport::Sine(440.0, 9000, 3 * kBlockSamples);
        AnalysisSession session;
        const std::vector<AnalysisRecord> got =
            RunInPieces(session, signal, c.piece, Inputs(Detector::Precise, c.hop));
        // The first pass needs a full block; the remaining two blocks of signal then give one more
        // pass for each hop.
        ASSERT_EQ(got.size(), size_t((3 * kBlockSamples - kBlockSamples) / c.hop + 1));
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].endSample, kBlockSamples + k * size_t(c.hop));
            EXPECT_EQ(got[k].hop, c.hop);
        }
        EXPECT_TRUE(got.back().noteHeard);
        EXPECT_EQ(got.back().noteIndex, kNoteA4);
    }
}

// Fragments that arrive together are caught up with, a pass for every hop in order, so the
// detector's times stay right; an analysis a whole block behind skips to the newest hop
// instead, so the backlog never grows.
TEST(AnalysisSessionTest, ASmallBacklogIsCaughtUpAndALargeOneSkipped) {
    const std::vector<double> signal = testsupport::Sine(440.0, 9000, 5 * kBlockSamples);
    AnalysisSession session;
    const PassInputs inputs = Inputs(Detector::Precise, 1024);
    // Passes fall due at one block plus 0, 1, 2 and 3 hops. The 300 samples left over are less
    // than a hop, so the fifth call finds nothing to do.
    session.Ring().Write(signal.data(), kBlockSamples + 3 * 1024 + 300, kSampleRate);
    for (int k = 0; k <= 3; ++k) {
        EXPECT_EQ(session.RunDuePasses(inputs), 1);
        EXPECT_EQ(session.Publication().Latest()->endSample, uint64_t(kBlockSamples + k * 1024));
    }
    EXPECT_EQ(session.RunDuePasses(inputs), 0);

    // The last pass ended at hop 3, and the stream now reaches 300 samples beyond hop 15. Twelve
    // hops are waiting, and a single pass at hop 15 replaces them all.
    session.Ring().Write(signal.data(), 12 * 1024, kSampleRate);
    EXPECT_EQ(session.RunDuePasses(inputs), 1);
    EXPECT_EQ(session.Publication().Latest()->endSample, uint64_t(kBlockSamples + 15 * 1024));
    EXPECT_EQ(session.RunDuePasses(inputs), 0);
}

// The history keeps one entry per block of stream time however often the precise detector
// publishes, so the graph's trail spans the same time in both detectors.
TEST(AnalysisSessionTest, HistoryMovesOnOncePerBlockOfStreamTime) {
    const std::vector<double> signal = testsupport::Sine(440.0, 9000, 4 * kBlockSamples);
    AnalysisSession session;
    const std::vector<AnalysisRecord> got =
        RunInPieces(session, signal, 1024, Inputs(Detector::Precise, 1024));
    ASSERT_FALSE(got.empty());
    // Unused entries are zero, so counting the positive ones tells how often the history moved on.
    // One entry per pass would give far more than the four blocks of signal.
    int filled = 0;
    for (double f : got.back().history) filled += f > 0.0 ? 1 : 0;
    EXPECT_LE(filled, 4);
    EXPECT_GE(filled, 2);
}

TEST(AnalysisPublicationTest, EverySnapshotIsOnePublicationWhole) {
    AnalysisPublication publication;
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!stop) {
            // All the comparisons use this one snapshot; asking for the latest again could return
            // a newer record and look like a torn one.
            const AnalysisSnapshot s = publication.Latest();
            const double mark = s->spectrum[0];
            // The first record (number 0) is all zeros; each later one carries its number.
            if (s->spectrum[kSpectrumBins - 1] != mark || s->history[0] != mark ||
                s->cents != mark || double(s->sequence) != mark) {
                ++torn;
            }
            ++reads;
        }
    });
    // Until the reader has taken many snapshots while publications went on.
    for (int k = 1; k < 3000 || reads < 1000; ++k) {
        AnalysisRecord& r = publication.BeginWrite();
        // The mark equals the sequence number that Publish() is about to give, which lets the
        // reader match contents against number.
        r.spectrum.fill(double(k));
        r.history.fill(double(k));
        r.cents = double(k);
        publication.Publish();
        EXPECT_EQ(publication.Sequence(), uint64_t(k));
    }
    // The reader must be stopped and joined before the test returns, since destroying a joinable
    // thread ends the program. The loop above therefore uses EXPECT, which does not return early.
    stop = true;
    reader.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(torn, 0);
}

TEST(AnalysisPublicationTest, AHeldSnapshotStaysWhilePublicationsGoOn) {
    AnalysisPublication publication;
    AnalysisRecord& first = publication.BeginWrite();
    first.cents = 12.5;
    first.spectrum.fill(7.0);
    publication.Publish();
    const AnalysisSnapshot held = publication.Latest();
    for (int k = 0; k < 50; ++k) {
        AnalysisRecord& r = publication.BeginWrite();
        // While the snapshot is held, its record must not be handed out for writing; fifty rounds
        // give any reuse of records a chance to reach it.
        EXPECT_NE(&r, &*held);
        r.cents = -1.0;
        r.spectrum.fill(0.0);
        publication.Publish();
    }
    EXPECT_EQ(held->cents, 12.5);
    EXPECT_EQ(held->spectrum[100], 7.0);
    EXPECT_EQ(publication.Latest()->cents, -1.0);
}

}  // namespace
