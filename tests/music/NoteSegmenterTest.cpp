#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "music/NoteSegmenter.h"
#include "music/VibratoEstimator.h"

namespace {

// Results every 1024 samples, as --notes gives them with the precise detector.
constexpr double kHop = 1024.0 / 44100.0;
constexpr int kNone = -1;

// A stretch of results: one note (or none) for this long.
struct Stretch {
    int note;
    double seconds;
};

struct Found {
    int note;
    double start;
    double end;
};

// Feeds the stretches, one result a hop, and collects the notes as they end.
std::vector<HeldNote> Segment(const std::vector<Stretch>& stretches,
                              const NoteSegmenter::Params& params = {}) {
    NoteSegmenter segmenter(params);
    std::vector<HeldNote> notes;
    double from = 0.0;
    size_t s = 0;
    for (long i = 0; s < stretches.size(); ++i) {
        const double t = double(i) * kHop;
        while (s < stretches.size() && t >= from + stretches[s].seconds)
            from += stretches[s++].seconds;
        if (s == stretches.size()) break;
        const int note = stretches[s].note;
        if (auto n = segmenter.Feed({t, note != kNone, note, 0.0, -20.0})) notes.push_back(*n);
    }
    for (const HeldNote& n : segmenter.Finish()) notes.push_back(n);
    return notes;
}

struct SegmentCase {
    std::string name;
    std::vector<Stretch> stretches;
    std::vector<Found> expected;
};

void PrintTo(const SegmentCase& c, std::ostream* os) { *os << c.name; }

class NoteSegmenterRules : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(NoteSegmenterRules, FindsTheHeldNotes) {
    const SegmentCase& c = GetParam();
    const std::vector<HeldNote> notes = Segment(c.stretches);
    ASSERT_EQ(notes.size(), c.expected.size());
    for (size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(notes[i].noteIndex, c.expected[i].note) << "note " << i;
        // Ends are result times, a hop apart.
        EXPECT_NEAR(notes[i].startSeconds, c.expected[i].start, kHop) << "note " << i;
        EXPECT_NEAR(notes[i].endSeconds, c.expected[i].end, kHop) << "note " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, NoteSegmenterRules,
    ::testing::Values(
        SegmentCase{"OneHeldNote", {{kNone, 0.2}, {48, 0.5}, {kNone, 0.2}}, {{48, 0.2, 0.7}}},
        SegmentCase{"OpenAtTheEnd", {{48, 0.5}}, {{48, 0.0, 0.5}}},
        SegmentCase{"ShorterThan100MsIsNoNote", {{kNone, 0.2}, {48, 0.08}, {kNone, 0.2}}, {}},
        SegmentCase{
            "JustOver100MsIsANote", {{kNone, 0.2}, {48, 0.14}, {kNone, 0.2}}, {{48, 0.2, 0.34}}},
        SegmentCase{"ShortGapIsBridged", {{48, 0.4}, {kNone, 0.04}, {48, 0.4}}, {{48, 0.0, 0.84}}},
        SegmentCase{"LongerGapEndsTheNote",
                    {{48, 0.4}, {kNone, 0.09}, {48, 0.4}},
                    {{48, 0.0, 0.4}, {48, 0.49, 0.89}}},
        SegmentCase{
            "LegatoChangeEndsTheNote", {{48, 0.4}, {50, 0.4}}, {{48, 0.0, 0.4}, {50, 0.4, 0.8}}},
        SegmentCase{"ABlipOfAnotherNoteSplitsButIsNoNote",
                    {{48, 0.4}, {53, 0.05}, {48, 0.4}},
                    {{48, 0.0, 0.4}, {48, 0.45, 0.85}}},
        SegmentCase{"GapThenAnotherNote",
                    {{48, 0.3}, {kNone, 0.04}, {52, 0.3}},
                    {{48, 0.0, 0.3}, {52, 0.34, 0.64}}},
        SegmentCase{"NothingButSilence", {{kNone, 1.0}}, {}}),
    [](const auto& info) { return info.param.name; });

// A live pass shows a note once it is over: the result that ends it returns it, not the end
// of the stream.
TEST(NoteSegmenter, ANoteIsGivenAsSoonAsItEnds) {
    NoteSegmenter segmenter;
    double t = 0.0;
    for (; t < 0.5; t += kHop) ASSERT_FALSE(segmenter.Feed({t, true, 40, 1.0, -20.0}));
    std::optional<HeldNote> ended;
    int gapResults = 0;
    for (; !ended && gapResults < 10; t += kHop, ++gapResults)
        ended = segmenter.Feed({t, false, 0, 0.0, -90.0});
    ASSERT_TRUE(ended);
    // Three results without a note stand for 70 ms, more than the 60 ms a gap is bridged.
    EXPECT_EQ(gapResults, 3);
    EXPECT_EQ(ended->noteIndex, 40);
    EXPECT_TRUE(segmenter.Finish().empty());
}

// A note that follows soon after the last result of the one before, directly or after a
// short gap, changes halfway between the two ends the latencies give; after a longer gap, or
// on the same note, each end stays where its latency puts it.
TEST(NoteSegmenter, LatenciesMoveTheEndsAndALegatoChangeLiesBetween) {
    // As a detector that names a note soon after it starts and stops naming it later after
    // it ends: the results' own gap is shorter than the one played.
    constexpr double kStart = 0.05, kEnd = 0.10;
    NoteSegmenter::Params params;
    params.startLatency = kStart;
    params.endLatency = kEnd;
    params.legatoSeconds = 0.1;
    struct Case {
        std::vector<Stretch> stretches;
        bool legato;
    };
    const Case cases[] = {
        {{{kNone, 0.3}, {48, 0.5}, {50, 0.5}}, true},
        {{{kNone, 0.3}, {48, 0.5}, {kNone, 0.03}, {50, 0.5}}, true},
        {{{kNone, 0.3}, {48, 0.5}, {kNone, 0.2}, {50, 0.5}}, false},
        // Between the ends the latencies give this gap is 0.12 s: too long to bridge.
        {{{kNone, 0.3}, {48, 0.5}, {kNone, 0.07}, {48, 0.5}}, false},
    };
    for (const Case& c : cases) {
        const std::vector<HeldNote> notes = Segment(c.stretches, params);
        ASSERT_EQ(notes.size(), 2u);
        const double gap = c.stretches.size() == 4 ? c.stretches[2].seconds : 0.0;
        const double ownEnd = 0.8 - kEnd, ownStart = 0.8 + gap - kStart;
        EXPECT_NEAR(notes[0].startSeconds, 0.3 - kStart, kHop);
        EXPECT_NEAR(notes[1].endSeconds, 0.8 + gap + 0.5 - kEnd, kHop);
        if (c.legato) {
            EXPECT_DOUBLE_EQ(notes[0].endSeconds, notes[1].startSeconds) << gap;
            EXPECT_NEAR(notes[1].startSeconds, (ownEnd + ownStart) / 2.0, kHop) << gap;
        } else {
            EXPECT_NEAR(notes[0].endSeconds, ownEnd, kHop) << gap;
            EXPECT_NEAR(notes[1].startSeconds, ownStart, kHop) << gap;
        }
    }
}

// A detector that tells where the latest onset in its window lies: a note starts at its
// onset, and the same note played again after a silence is a new note, which the results'
// level shows (a window that held a silence holds less of the sound), while a note played on
// louder or after a break too short to bridge stays one.
TEST(NoteSegmenter, AnOnsetStartsANoteAndTheSameNotePlayedAfterASilenceIsAnother) {
    NoteSegmenter::Params params;
    params.windowSeconds = 8192.0 / 44100.0;
    params.startLatency = 0.05;
    params.endLatency = 0.1;
    struct Case {
        double dipDb;  // the level of the results whose window holds the break
        int notes;
    };
    const Case cases[] = {{-3.5, 2}, {-0.8, 1}, {+3.0, 1}};
    for (const Case& c : cases) {
        NoteSegmenter segmenter(params);
        std::vector<HeldNote> notes;
        for (double t = 0.15; t < 1.4; t += kHop) {
            NoteSegmenter::Result r{t, true, 48, 0.0, -12.0};
            if (t < 0.15 + 0.1) r.onsetSeconds = 0.1;
            if (t >= 0.7 && t < 0.7 + params.windowSeconds) r.onsetSeconds = 0.7;
            if (t >= 0.7 && t < 0.8) r.levelDb = -12.0 + c.dipDb;
            if (std::optional<HeldNote> n = segmenter.Feed(r)) notes.push_back(*n);
        }
        for (const HeldNote& n : segmenter.Finish()) notes.push_back(n);
        ASSERT_EQ(int(notes.size()), c.notes) << c.dipDb;
        EXPECT_DOUBLE_EQ(notes[0].startSeconds, 0.1);
        if (c.notes == 2) {
            // -3.5 dB: some 103 ms of the 186 ms window was silent.
            EXPECT_NEAR(notes[0].endSeconds, 0.7 - 0.103, 0.005);
            EXPECT_DOUBLE_EQ(notes[1].startSeconds, 0.7);
        }
    }
}

// The centre is the median, the spread the standard deviation, the level the loudest result;
// results in the settling time at either end are left out of the cents.
TEST(NoteSegmenter, FiguresOfAPlainNote) {
    NoteSegmenter::Params params;
    params.settleSeconds = 0.1;
    NoteSegmenter segmenter(params);
    std::vector<double> cents;
    double t = 0.0;
    for (int i = 0; t < 1.0; ++i, t += kHop) {
        // Attack and release far off; between them 2.0 and 4.0 in turn.
        const bool edge = t < 0.09 || t > 0.91;
        const double c = edge ? 30.0 : (i % 2 ? 4.0 : 2.0);
        segmenter.Feed({t, true, 30, c, t < 0.5 ? -30.0 : -25.0});
    }
    const std::vector<HeldNote> notes = segmenter.Finish();
    ASSERT_EQ(notes.size(), 1u);
    const HeldNote* note = &notes[0];
    EXPECT_DOUBLE_EQ(note->cents, 3.0);
    EXPECT_NEAR(note->spreadCents, 1.0, 1e-9);
    EXPECT_DOUBLE_EQ(note->levelDb, -25.0);
    EXPECT_FALSE(note->hasVibrato);
}

struct VibratoCase {
    std::string name;
    double hz;
    double extent;
    double seconds;
    double jitter;  // cents of alternating jitter on top
    bool found;
};

void PrintTo(const VibratoCase& c, std::ostream* os) { *os << c.name; }

class VibratoEstimation : public ::testing::TestWithParam<VibratoCase> {};

TEST_P(VibratoEstimation, FitsRateAndExtent) {
    const VibratoCase& c = GetParam();
    std::vector<double> times, cents;
    for (double t = 0.0; t < c.seconds; t += kHop) {
        times.push_back(t);
        const double jitter = (times.size() % 2 ? 1.0 : -1.0) * c.jitter * std::cos(7.7 * t);
        cents.push_back(3.0 + c.extent * std::sin(2.0 * std::numbers::pi * c.hz * t + 0.4) +
                        jitter);
    }
    const VibratoFit fit = VibratoEstimator().Fit(times, cents);
    ASSERT_EQ(fit.found, c.found);
    if (!c.found) return;
    EXPECT_NEAR(fit.hz, c.hz, 0.05);
    EXPECT_NEAR(fit.cents, c.extent, 0.02 * c.extent + c.jitter);
    EXPECT_NEAR(fit.centreCents, 3.0, 0.1 + c.jitter);
    EXPECT_LE(fit.residualCents, c.jitter + 0.05);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VibratoEstimation,
    ::testing::Values(VibratoCase{"Slow18", 4.8, 18.0, 1.5, 0.0, true},
                      VibratoCase{"Fast40", 6.2, 40.0, 1.5, 0.0, true},
                      VibratoCase{"WithJitter", 5.5, 25.0, 1.0, 1.0, true},
                      VibratoCase{"AtThreeHz", 3.0, 20.0, 1.2, 0.0, true},
                      VibratoCase{"SteadyToneJitterIsNone", 5.0, 0.0, 1.5, 0.1, false},
                      VibratoCase{"UnderTwoCyclesIsNone", 4.0, 30.0, 0.4, 0.0, false},
                      VibratoCase{"TooSmallIsNone", 5.0, 0.5, 1.5, 0.0, false},
                      VibratoCase{"TooNoisyIsNone", 5.0, 2.0, 1.5, 4.0, false}),
    [](const auto& info) { return info.param.name; });

// The same vibrato in the results reads wider the lower its note, by the gain's share for
// each octave from A4, and no further than the octaves the gain was measured over.
TEST(NoteSegmenter, AVibratosExtentFollowsItsNotesOctave) {
    NoteSegmenter::Params params;
    params.extentGain = 0.8;
    params.extentGainPerOctave = 0.1;
    params.extentOctavesBelow = 1.0;
    params.extentOctavesAbove = 0.5;
    const struct {
        int note;
        double gain;
    } cases[] = {{48, 0.8}, {36, 0.7}, {42, 0.75}, {12, 0.7}, {54, 0.85}, {72, 0.85}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        NoteSegmenter segmenter(params);
        for (double t = 0.0; t < 1.5; t += kHop)
            segmenter.Feed(
                {t, true, c.note, 20.0 * std::sin(2.0 * std::numbers::pi * 5.0 * t), -20.0});
        const std::vector<HeldNote> notes = segmenter.Finish();
        ASSERT_EQ(notes.size(), 1u);
        ASSERT_TRUE(notes[0].hasVibrato);
        EXPECT_NEAR(notes[0].vibratoCents, 20.0 / c.gain, 0.05);
    }
}

// A gap without a note whose results keep the note's level is the detector losing a note
// that sounds on, for a moment: bridged, though longer than bridgeSeconds between the ends
// the latencies give. A gap whose level shows a silence, or one that goes on too long, ends
// the note.
TEST(NoteSegmenter, AGapAtTheNotesLevelIsBridgedUpToItsLimit) {
    NoteSegmenter::Params params;
    params.windowSeconds = 8192.0 / 44100.0;
    params.startLatency = 0.08;
    params.endLatency = 0.11;
    params.heldGapSeconds = 0.25;
    struct Case {
        double gapSeconds;
        double gapDb;  // the level of the gap's results; the note's is -20
        size_t notes;
    };
    for (const Case c :
         {Case{0.07, -20.5, 1}, Case{0.2, -20.3, 1}, Case{0.07, -24.0, 2}, Case{0.4, -20.0, 2}}) {
        SCOPED_TRACE(c.gapSeconds);
        SCOPED_TRACE(c.gapDb);
        NoteSegmenter segmenter(params);
        std::vector<HeldNote> notes;
        double t = 0.0;
        for (; t < 0.6; t += kHop) segmenter.Feed({t, true, 48, 0.0, -20.0});
        for (const double end = t + c.gapSeconds; t < end; t += kHop) {
            if (auto n = segmenter.Feed({t, false, 0, 0.0, c.gapDb})) notes.push_back(*n);
        }
        for (const double end = t + 0.6; t < end; t += kHop) {
            if (auto n = segmenter.Feed({t, true, 48, 0.0, -20.0})) notes.push_back(*n);
        }
        for (const HeldNote& n : segmenter.Finish()) notes.push_back(n);
        EXPECT_EQ(notes.size(), c.notes);
    }
}

// A detector that also reads a swinging note in a shorter window follows its vibrato there,
// while its whole blocks read the swing's ends, off centre. When most of a note's results
// have such a reading, its figures come from those, its extent as a Hann-weighted mean over
// that window shows it; the whole block's readings still give the note and its ends.
TEST(NoteSegmenter, ANoteWithSwingReadingsTakesItsFiguresFromThem) {
    NoteSegmenter::Params params;
    params.windowSeconds = 8192.0 / 44100.0;
    params.endLatency = 0.1;
    params.swingWindowSeconds = 4096.0 / 44100.0;
    params.extentGain = 0.5;  // whole-block figures that would be far off if they were used
    constexpr double kPi = std::numbers::pi;
    // How much of a 5 Hz vibrato a Hann-weighted mean over the swing window keeps.
    double kept = 0.0, weights = 0.0;
    for (int i = 0; i < 1000; ++i) {
        const double x = (i + 0.5) / 1000.0;
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * x);
        kept += w * std::cos(2.0 * kPi * 5.0 * params.swingWindowSeconds * (x - 0.5));
        weights += w;
    }
    kept /= weights;
    // Readings that jump between the swing's ends, 3 cents off centre.
    const auto block = [](int i) { return (i / 3) % 2 ? 20.0 : -14.0; };
    const auto swing = [&](double t) { return 0.2 + 20.0 * kept * std::sin(2.0 * kPi * 5.0 * t); };
    struct Case {
        double swungFrom;  // seconds; results before have no swing reading
        bool bySwing;
    };
    for (const Case c : {Case{0.4, true}, Case{1.2, false}}) {
        SCOPED_TRACE(c.swungFrom);
        NoteSegmenter segmenter(params);
        double t = 0.0;
        for (int i = 0; t < 1.8; ++i, t += kHop)
            segmenter.Feed({t, true, 48, block(i), -20.0, -1.0, t >= c.swungFrom, swing(t)});
        const std::vector<HeldNote> notes = segmenter.Finish();
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_NEAR(notes[0].endSeconds, t - kHop - params.endLatency, 1e-9);
        if (!c.bySwing) {
            EXPECT_GT(std::fabs(notes[0].cents - 0.2), 1.0);
            continue;
        }
        ASSERT_TRUE(notes[0].hasVibrato);
        EXPECT_NEAR(notes[0].cents, 0.2, 0.02);
        EXPECT_NEAR(notes[0].vibratoHz, 5.0, 0.02);
        EXPECT_NEAR(notes[0].vibratoCents, 20.0, 0.1);
        EXPECT_NEAR(notes[0].spreadCents, 0.0, 0.01);
    }
}

// One result per 8192-sample block is 5.4 a second: a 3-9 Hz vibrato cannot show in it, so
// whatever the cents do, none is reported.
TEST(VibratoEstimator, ResultsTooSparseForAVibratoGiveNone) {
    std::vector<double> times, cents;
    const double block = 8192.0 / 44100.0;
    for (int i = 0; i < 20; ++i) {
        times.push_back(i * block);
        cents.push_back(i % 2 ? 20.0 : -20.0);
    }
    EXPECT_FALSE(VibratoEstimator().Fit(times, cents).found);
}

}  // namespace
