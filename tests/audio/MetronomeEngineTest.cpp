/*
 * Checks the metronome engine against fake audio devices, a fake user-interface thread and a
 * message log, so no sound hardware or real time is involved. Init turns a tempo and a meter into
 * a loop of whole bars, Start copies the loop into two device buffers, and a finished buffer is
 * refilled once the posted completion runs on the user-interface thread. The tests follow one
 * shared state through this cycle, the read position, which moves one buffer per copy and wraps at
 * the loop's end. Expected samples are worked out again from the rules or read back from the loop
 * at a computed position.
 */
#include "audio/MetronomeEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "FakeWaveOut.h"
#include "audio/MetronomeClick.h"

namespace {

using namespace fakeaudio;
using Samples = std::vector<int16_t>;

// Counted in samples; the device header counts bytes, so the same buffer shows up there as 32768.
constexpr int kBuffer = 16384;

Samples LoopContents(const MetronomeEngine& engine) {
    return Samples(engine.Loop(), engine.Loop() + engine.LoopLength());
}

// count samples of the loop from position, wrapping at its end.
Samples LoopFrom(const MetronomeEngine& engine, int position, int count) {
    Samples out;
    for (int i = 0; i < count; ++i) {
        // The remainder is taken for each sample, so a count longer than the loop simply goes
        // round again. The loop must be built first, because a zero length would divide by zero.
        out.push_back(engine.Loop()[(position + i) % engine.LoopLength()]);
    }
    return out;
}

class MetronomeTest : public ::testing::Test {
protected:
    // The engine exists before the fakes do, so it has to find its device and thread hooks later
    // than its constructor.
    MetronomeTest() : engine(std::make_unique<MetronomeEngine>()) {}

    // Runs while the fakes are still alive, and also after tests that never started playing, so
    // Stop has to accept an idle engine.
    void TearDown() override { engine->Stop(); }

    // Tempo and meter are set before Init because Init builds the loop from them. The empty
    // callback leaves completions to the engine's own refill.
    void Prepare(int tempo, int meter) {
        engine->tempo = tempo;
        engine->meter = meter;
        engine->Init({});
    }

    // Some buffers played out, each replaced on the user-interface thread.
    void Complete(int buffers) {
        for (int i = 0; i < buffers; ++i) {
            // A fatal assertion leaves this helper but not the test that called it, so the checks
            // after a failed Complete still run.
            ASSERT_TRUE(devices.Last().FinishOne());
            ui.RunPending();
        }
    }

    // Declared first so it goes last: the fakes hold callbacks into it.
    std::unique_ptr<MetronomeEngine> engine;
    FakeWaveOutFactory devices;
    FakeUiThread ui;
    MessageLog messages;
};

TEST(MetronomeClick, IsAShortKnockThatReachesBothLimits) {
    const auto& click = kMetronomeClick;
    // 864 samples is far below the shortest beat, 8820 samples at tempo 300, so a click has died
    // away before the next one starts.
    EXPECT_LE(click.size(), 864u);
    EXPECT_NE(std::find(click.begin(), click.end(), int16_t{32767}), click.end());
    EXPECT_NE(std::find(click.begin(), click.end(), int16_t{-32768}), click.end());

    // Percussive: loud at once, then dying away, and ending in silence so the gap after it
    // starts without a step.
    const auto loudest = std::max_element(click.begin(), click.end(), [](int16_t a, int16_t b) {
        // Compared as int because the magnitude of -32768 is 32768, which int16_t cannot hold.
        return std::abs(int(a)) < std::abs(int(b));
    });
    EXPECT_LT(loudest - click.begin(), 64);
    // Compares the energy of the first and last quarters; a ratio of 1000 means the tail lies at
    // least 30 dB below the head.
    const size_t quarter = click.size() / 4;
    double head = 0.0, tail = 0.0;
    for (size_t i = 0; i < quarter; ++i) {
        head += double(click[i]) * click[i];
        tail += double(click[click.size() - quarter + i]) * click[click.size() - quarter + i];
    }
    EXPECT_LT(tail, head / 1000.0);
    EXPECT_EQ(click.back(), 0);
}

// One requested tempo and meter with the results they should give: storedTempo is the tempo after
// limiting, beat the samples per beat, and accents holds one factor for each beat of the bar.
struct PatternCase {
    std::string name;
    int tempo;
    int meter;
    int storedTempo;
    int beat;
    int beatsPerBar;
    std::vector<double> accents;
    int loopLength;
};

// googletest finds this by argument type, so it has to sit in the same namespace as the struct;
// failures then show the case name.
void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.name; }

class MetronomePattern : public MetronomeTest, public ::testing::WithParamInterface<PatternCase> {};

// The whole loop against a sample-by-sample reading of the rules: beat i of every bar
// starts with the click scaled by its accent (truncated) and is silent after it.
TEST_P(MetronomePattern, LoopHoldsWholeBarsOfScaledClicks) {
    const PatternCase& c = GetParam();
    Prepare(c.tempo, c.meter);

    EXPECT_EQ(engine->tempo, c.storedTempo);
    ASSERT_EQ(engine->LoopLength(), c.loopLength);
    const int bar = c.beat * c.beatsPerBar;
    // The loop holds as many whole bars as fit. For "3" at 100 a bar is 3 * 26460 = 79380 samples;
    // six bars make 476280, and a seventh would pass the capacity.
    EXPECT_EQ(c.loopLength % bar, 0);
    EXPECT_GT(c.loopLength + bar, kMetronomeLoopCapacity);
    Samples expected(c.loopLength);
    for (int s = 0; s < c.loopLength; ++s) {
        // Sample 30000 of "3" at 100 lies in the second beat with j = 30000 - 26460 = 3540, past
        // the end of the click, so silence is expected there.
        const int inBar = s % bar;
        const int j = inBar % c.beat;
        const double accent = c.accents[inBar / c.beat];
        expected[s] = j < int(kMetronomeClick.size())
                          ? static_cast<int16_t>(kMetronomeClick[j] * accent)
                          : int16_t{0};
    }
    EXPECT_EQ(LoopContents(*engine), expected);
}

// A beat is 44100 * 60 / tempo rounded down: 2646000 / 77 = 34363.6 gives 34363, and 15 such beats
// make 515445. Tempos outside 30 to 300 move to the nearer limit, while a meter outside the table
// falls back to a single accented beat.
INSTANTIATE_TEST_SUITE_P(
    TempoAndMeter, MetronomePattern,
    ::testing::Values(
        PatternCase{"slowest_six_is_one_bar", 30, 6, 30, 88200, 6, {1, .1, .1, .3, .1, .1}, 529200},
        PatternCase{"fastest_one_is_60_bars", 300, 0, 300, 8820, 1, {1}, 529200},
        PatternCase{"three_at_100_leaves_a_gap", 100, 2, 100, 26460, 3, {1, .1, .1}, 476280},
        PatternCase{"four_at_120", 120, 3, 120, 22050, 4, {1, .1, .3, .1}, 529200},
        PatternCase{"beat_rounds_down", 77, 0, 77, 34363, 1, {1}, 515445},
        PatternCase{"three_plus_two_at_77", 77, 4, 77, 34363, 5, {1, .1, .1, .3, .1}, 515445},
        PatternCase{"two_plus_three_at_200", 200, 5, 200, 13230, 5, {1, .1, .3, .1, .1}, 529200},
        PatternCase{"too_slow_is_30", 29, 0, 30, 88200, 1, {1}, 529200},
        PatternCase{"far_too_slow_is_30", -500, 1, 30, 88200, 2, {1, .1}, 529200},
        PatternCase{"too_fast_is_300", 301, 0, 300, 8820, 1, {1}, 529200},
        PatternCase{"meter_past_the_table_plays_one", 120, 7, 120, 22050, 1, {1}, 529200},
        PatternCase{"negative_meter_plays_one", 120, -1, 120, 22050, 1, {1}, 529200}),
    [](const auto& info) { return info.param.name; });

struct MeterCase {
    int meter;
    std::string text;
    std::vector<double> accents;
};

class MetronomeMeter : public MetronomeTest, public ::testing::WithParamInterface<MeterCase> {};

// What the dialog lists, and what each beat of the first bar peaks at: the loudest click
// scaled and truncated, so 0.1 gives 3276 and 0.3 gives 9830 on both sides.
TEST_P(MetronomeMeter, TableAndBeatPeaksFollowTheAccents) {
    const MeterCase& c = GetParam();
    const MeterInfo& info = kMeters[c.meter];
    EXPECT_EQ(info.text, c.text);
    // Fatal, since the loops below index both accent lists by this count.
    ASSERT_EQ(info.beats, int(c.accents.size()));
    for (int i = 0; i < info.beats; ++i) EXPECT_EQ(info.accents[i], c.accents[i]) << i;

    Prepare(120, c.meter);
    const int16_t* loop = engine->Loop();
    for (int i = 0; i < info.beats; ++i) {
        SCOPED_TRACE(i);
        // 22050 samples is one beat at tempo 120, so each window covers one click and the silence
        // after it.
        const int16_t* beat = loop + i * 22050;
        const int peak = c.accents[i] == 1.0 ? 32767 : c.accents[i] == 0.3 ? 9830 : 3276;
        EXPECT_EQ(*std::max_element(beat, beat + 22050), peak);
        // The two limits differ by one only at full accent; scaled, -32768 * 0.3 = -9830.4
        // truncates to -9830, the mirror of the positive peak.
        EXPECT_EQ(*std::min_element(beat, beat + 22050), c.accents[i] == 1.0 ? -32768 : -peak);
    }
}

INSTANTIATE_TEST_SUITE_P(Meters, MetronomeMeter,
                         ::testing::Values(MeterCase{0, "1", {1}}, MeterCase{1, "2", {1, .1}},
                                           MeterCase{2, "3", {1, .1, .1}},
                                           MeterCase{3, "4", {1, .1, .3, .1}},
                                           MeterCase{4, "3+2", {1, .1, .1, .3, .1}},
                                           MeterCase{5, "2+3", {1, .1, .3, .1, .1}},
                                           MeterCase{6, "6", {1, .1, .1, .3, .1, .1}}));

TEST_F(MetronomeTest, BeforeInitNothingIsBuiltOrPlayed) {
    // An out-of-range tempo shows whether BuildPattern did anything: a build would have limited it
    // to 300, so finding 1000 afterwards means it returned early.
    engine->tempo = 1000;
    engine->BuildPattern();
    engine->Start();

    EXPECT_EQ(engine->Loop(), nullptr);
    EXPECT_EQ(engine->LoopLength(), 0);
    EXPECT_EQ(engine->tempo, 1000);
    EXPECT_EQ(devices.Created(), 0u);
    EXPECT_FALSE(engine->IsPlaying());
}

TEST_F(MetronomeTest, InitAgainKeepsTheLoopBufferAndRebuilds) {
    Prepare(120, 0);
    const int16_t* loop = engine->Loop();
    engine->tempo = 100;
    engine->meter = 2;
    engine->Init({});

    // The same address means that a pointer taken from Loop stays usable across a second Init,
    // although the contents and length change.
    EXPECT_EQ(engine->Loop(), loop);
    EXPECT_EQ(engine->LoopLength(), 476280);
}

TEST_F(MetronomeTest, StartQueuesTheLoopFromItsStart) {
    Prepare(120, 3);
    engine->Start();

    std::vector<WriteRecord> writes;
    // Without this wrapper a fatal failure inside the helper would let the test go on and index a
    // list that may be empty.
    ASSERT_NO_FATAL_FAILURE(ExpectOneDeviceWithTwoBuffersQueued(devices, writes));
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(writes[k].header, &engine->Header(k));
        EXPECT_EQ(writes[k].header->length, 32768u);
        EXPECT_EQ(writes[k].flags, 0u);
        EXPECT_EQ(writes[k].samples, LoopFrom(*engine, k * kBuffer, kBuffer));
    }
    // The position tells how far the loop has been copied, not how far it has been heard, so it is
    // two buffers ahead as soon as playing starts.
    EXPECT_EQ(engine->ReadPosition(), 2 * kBuffer);
    EXPECT_TRUE(engine->IsPlaying());
}

struct StreamCase {
    int tempo;
    int meter;
};

class MetronomeStream : public MetronomeTest, public ::testing::WithParamInterface<StreamCase> {};

// Everything handed to the device, end to end, is the loop over and over without a seam.
TEST_P(MetronomeStream, PlaysTheLoopRoundAndRound) {
    Prepare(GetParam().tempo, GetParam().meter);
    engine->Start();
    const int length = engine->LoopLength();
    // Enough refills to pass three loops. For 120 in "4", 3 * 529200 / 16384 gives 96, plus 2 is
    // 98; with the two buffers from Start that is 100 * 16384 = 1638400 samples, more than
    // 1587600.
    Complete(3 * length / kBuffer + 2);

    Samples played;
    for (const auto& w : devices.Last().Writes()) {
        played.insert(played.end(), w.samples.begin(), w.samples.end());
    }
    ASSERT_GT(played.size(), 3u * length);
    EXPECT_EQ(played, LoopFrom(*engine, 0, int(played.size())));
    // Writes alternate between the two buffers.
    const auto writes = devices.Last().Writes();
    for (size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].header, &engine->Header(int(i % 2))) << i;
    }
}

// None of these loop lengths is a multiple of the buffer, so some copies have to join the loop's
// end to its start.
INSTANTIATE_TEST_SUITE_P(Patterns, MetronomeStream,
                         ::testing::Values(StreamCase{120, 3}, StreamCase{77, 4},
                                           StreamCase{300, 0}, StreamCase{265, 6}));

// At 265 beats per minute in "6" the loop is 479232 samples, 29.25 buffers, so the 117th
// copy starts exactly one buffer before the end.
TEST_F(MetronomeTest, PositionExactlyOneBufferFromTheEndWrapsToTheStart) {
    Prepare(265, 6);
    ASSERT_EQ(engine->LoopLength(), 479232);
    engine->Start();
    // Start and 114 refills make 116 copies, or 1900544 samples; less three loops of 479232 that
    // leaves 462848, exactly one buffer before the end.
    Complete(114);
    ASSERT_EQ(engine->ReadPosition(), 479232 - kBuffer);

    Complete(1);

    // The copy ends exactly on the loop's length, which must be stored as 0 and not as 479232.
    EXPECT_EQ(engine->ReadPosition(), 0);
    EXPECT_EQ(devices.Last().Writes().back().samples, LoopFrom(*engine, 479232 - kBuffer, kBuffer));
}

struct RebuildCase {
    std::string name;
    int tempo;
    int meter;
    int completions;  // after Start
    int newTempo;
    int newMeter;
    int expectedPosition;
};

void PrintTo(const RebuildCase& c, std::ostream* os) { *os << c.name; }

class MetronomeRebuild : public MetronomeTest, public ::testing::WithParamInterface<RebuildCase> {};

TEST_P(MetronomeRebuild, KeepsThePositionUnlessInTheLastBufferOfTheNewLoop) {
    const RebuildCase& c = GetParam();
    Prepare(c.tempo, c.meter);
    engine->Start();
    // Start has already copied two buffers, so the position is (completions + 2) * 16384: 26
    // completions give 458752, below the limit of 459896, and 27 give 475136, beyond it.
    Complete(c.completions);

    engine->tempo = c.newTempo;
    engine->meter = c.newMeter;
    engine->BuildPattern();

    EXPECT_EQ(engine->ReadPosition(), c.expectedPosition);
    EXPECT_TRUE(engine->IsPlaying());
    // The next refill shows that the position is really used, and that the samples now come from
    // the rebuilt loop.
    Complete(1);
    EXPECT_EQ(devices.Last().Writes().back().samples,
              LoopFrom(*engine, c.expectedPosition, kBuffer));
}

// 120 in "1" moves 16384 samples per buffer; the new loop of 100 in "3" is 476280 long, so
// its last buffer's length starts at 459896.
INSTANTIATE_TEST_SUITE_P(
    Positions, MetronomeRebuild,
    ::testing::Values(RebuildCase{"early_position_kept", 120, 0, 0, 100, 2, 32768},
                      RebuildCase{"just_before_the_last_buffer_kept", 120, 0, 26, 100, 2, 458752},
                      RebuildCase{"inside_the_last_buffer_restarts", 120, 0, 27, 100, 2, 0},
                      RebuildCase{"exactly_one_buffer_from_the_end_restarts", 265, 6, 114, 265, 6,
                                  0}),
    [](const auto& info) { return info.param.name; });

TEST_F(MetronomeTest, StartAgainKeepsTheBarButStopThenStartBeginsIt) {
    Prepare(120, 3);
    engine->Start();
    Complete(3);
    // Held as a copy, so that calls made by the second Start would show up as a difference.
    const auto calls = devices.Last().Calls();

    engine->Start();
    EXPECT_EQ(devices.Created(), 1u);
    EXPECT_EQ(devices.Last().Calls(), calls);
    EXPECT_EQ(engine->ReadPosition(), 5 * kBuffer);

    engine->Stop();
    auto& first = devices.Last();
    EXPECT_EQ(first.Calls().back(), "Close");
    // Reset has to come before Close, because a waveOut device refuses to close while buffers are
    // still queued.
    EXPECT_EQ(first.Calls()[first.Calls().size() - 2], "Reset");
    EXPECT_TRUE(first.Destroyed());
    EXPECT_FALSE(engine->IsPlaying());

    engine->Start();
    ASSERT_EQ(devices.Created(), 2u);
    EXPECT_EQ(devices.Last().Writes().front().samples, LoopFrom(*engine, 0, kBuffer));
    EXPECT_EQ(engine->ReadPosition(), 2 * kBuffer);
}

TEST_F(MetronomeTest, CompletionsAfterStopRefillNothing) {
    Prepare(120, 0);
    engine->Start();
    Complete(1);
    auto& device = devices.Last();
    // Copied before Stop, so that a refill by a late completion would be seen as changed contents.
    const Samples held0(engine->Buffer(0), engine->Buffer(0) + kBuffer);
    const Samples held1(engine->Buffer(1), engine->Buffer(1) + kBuffer);

    engine->Stop();
    device.CallBackLate();
    EXPECT_EQ(ui.RunPending(), 3);  // two from Reset, one straggler

    // Two writes from Start and one from the completed buffer; the three late completions add
    // none.
    EXPECT_EQ(device.Writes().size(), 3u);
    EXPECT_EQ(Samples(engine->Buffer(0), engine->Buffer(0) + kBuffer), held0);
    EXPECT_EQ(Samples(engine->Buffer(1), engine->Buffer(1) + kBuffer), held1);
}

TEST_F(MetronomeTest, CompletionIsHandledOnlyOnTheUiThreadOneBufferAtATime) {
    Prepare(120, 0);
    engine->Start();
    auto& device = devices.Last();
    device.FinishOne();
    device.FinishOne();
    EXPECT_EQ(device.Writes().size(), 2u);

    // Both buffers are finished by now, yet one call refills just the first, which keeps the
    // copies in playing order.
    EXPECT_EQ(engine->OnBufferDone(), 1);
    ASSERT_EQ(device.Writes().size(), 3u);
    EXPECT_EQ(device.Writes().back().header, &engine->Header(0));
    EXPECT_EQ(device.Writes().back().flags, 0u);

    // The two posted completions: one finds buffer 1 done, the other finds nothing.
    EXPECT_EQ(ui.RunPending(), 2);
    ASSERT_EQ(device.Writes().size(), 4u);
    EXPECT_EQ(device.Writes().back().header, &engine->Header(1));
    EXPECT_EQ(device.Writes().back().samples, LoopFrom(*engine, 3 * kBuffer, kBuffer));
}

TEST_F(MetronomeTest, ForwardTargetReceivesEveryCompletionInsteadOfTheRefill) {
    int forwarded = 0;
    engine->Init([&] { ++forwarded; });
    engine->Start();
    devices.Last().FinishOne();

    // The target is not called from the device's callback; it waits until the user-interface
    // thread runs its pending work.
    EXPECT_EQ(forwarded, 0);
    ui.RunPending();
    EXPECT_EQ(forwarded, 1);
    EXPECT_EQ(devices.Last().Writes().size(), 2u);
}

TEST_F(MetronomeTest, OpenFailureShowsTheErrorOnceAndStaysIdle) {
    Prepare(120, 0);
    devices.SetOpenResult(kWaveNoDevice);
    engine->Start();

    EXPECT_EQ(messages.Messages(),
              (std::vector<Message>{
                  {"Error = 0x00000002, : There is no such audio device.", MessageIcon::None}}));
    EXPECT_FALSE(engine->IsPlaying());
    // A device that failed to open is neither reset nor closed.
    EXPECT_EQ(devices.Last().Calls(), (std::vector<std::string>{"Open"}));

    devices.SetOpenResult(kWaveOk);
    // The failed attempt leaves nothing behind that would stop a later Start from succeeding.
    engine->Start();
    EXPECT_TRUE(engine->IsPlaying());
    EXPECT_EQ(devices.Last().Writes().size(), 2u);
    EXPECT_EQ(messages.Messages().size(), 1u);
}

// The program's metronome, through the functions the windows call.
TEST(ProgramMetronome, PlaysRefillsRebuildsAndStops) {
    FakeWaveOutFactory devices;
    FakeUiThread ui;
    g_metronome.tempo = 100;
    g_metronome.meter = 2;
    InitMetronomeEngine({});
    EXPECT_EQ(g_metronome.LoopLength(), 476280);

    StartMetronome();
    ASSERT_TRUE(IsMetronomePlaying());
    devices.Last().FinishOne();
    ui.RunPending();
    EXPECT_EQ(devices.Last().Writes().size(), 3u);
    // The finished buffer was refilled by the posted completion already, so the result of 1 here
    // is not a count of refills.
    EXPECT_EQ(OnMetronomeBufferDone(), 1);

    g_metronome.tempo = 500;
    BuildMetronomePattern();
    EXPECT_EQ(g_metronome.tempo, 300);

    // The global engine outlives the local fakes, so it has to let go of its device before they
    // are destroyed.
    StopMetronome();
    EXPECT_FALSE(IsMetronomePlaying());
    EXPECT_EQ(devices.Last().Calls().back(), "Close");
    // The engine is shared by the whole test program, so its settings are put back for whatever
    // runs next.
    g_metronome.tempo = kMetronomeInitialTempo;
    g_metronome.meter = 0;
}

}  // namespace
