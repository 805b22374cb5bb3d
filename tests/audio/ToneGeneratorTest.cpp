/*
 * Checks a tone generator against fake wave devices, a fake user-interface thread and an
 * independent model of the waveform. Starting fills and queues two buffers; finishing one posts a
 * completion, and only when the test runs the pending work is that buffer filled again and
 * written. Tests therefore alternate between finishing buffers and running pending work, then
 * compare samples, phase, envelope and the device's call list. Most use a generator of their own,
 * while the last group drives the program's global one. The chosen note is global too, so the
 * fixtures reset it before and after a test.
 */
#include "audio/ToneGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "FakeWaveOut.h"
#include "music/CDoreme.h"
#include "music/NoteTable.h"

namespace {

using namespace fakeaudio;
using Samples = std::vector<int16_t>;

// The arc tangent of 1 is a quarter of pi, so eight of them make two pi. Samples and phases are
// compared for equality, so this must match the generator's own value to the last bit.
const double kTwoPi = 8.0 * std::atan(1.0);

// The tone written out the plain way, one sample after another, to compare whole buffers
// against.
struct ToneModel {
    // Phase and envelope carry over from one Render call to the next, so successive calls give
    // successive buffers of one unbroken tone, even if the frequency changes between them.
    double phase = 0.0;
    double envelope = 0.0;

    Samples Render(double hz) {
        const double step = hz * kTwoPi / 44100.0;
        Samples out(8192);
        for (int16_t& s : out) {
            // Moves 1/5000 of the remaining way to 1 per sample: 0.0002 after the first, about
            // 0.632 after 5000. Regrouping the arithmetic could change the rounding and break the
            // exact comparisons.
            envelope = (envelope * 4999.0 + 1.0) / 5000.0;
            const double v =
                0.5 * std::sin(2.0 * phase) + 0.4 * std::sin(phase) + 0.1 * std::sin(3.0 * phase);
            // The three weights add up to 1.0, so the product stays within 28000 either way and
            // fits 16 bits. The cast truncates toward zero.
            s = static_cast<int16_t>(v * 28000.0 * envelope);
            phase += step;
            // The comparison is strict, so a phase of exactly two pi is kept until the next step.
            // One subtraction is enough while a step is below two pi.
            if (phase > kTwoPi) phase -= kTwoPi;
        }
        return out;
    }
};

// Returns a copy, so the result survives a later refill of the same buffer.
Samples Contents(const ToneGenerator& tone, int k) {
    return Samples(tone.Buffer(k), tone.Buffer(k) + kToneBufferSamples);
}

// Looks at begin up to but not including end; an empty range gives 0.
int PeakMagnitude(const Samples& s, size_t begin, size_t end) {
    int peak = 0;
    for (size_t i = begin; i < end; ++i) peak = std::max(peak, std::abs(int(s[i])));
    return peak;
}

class ToneTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_toneNote = kNoteA4;
        tone.Init({});
    }
    void TearDown() override {
        tone.Stop();
        g_toneNote = kNoteA4;
    }

    // One buffer played out and its replacement handled on the user-interface thread.
    void CompleteOne() {
        // A fatal failure here leaves only this helper, not the test that called it.
        ASSERT_TRUE(devices.Last().FinishOne());
        ui.RunPending();
    }

    // Declared first so it goes last: the fakes hold callbacks into it.
    ToneGenerator tone;
    FakeWaveOutFactory devices;
    FakeUiThread ui;
    MessageLog messages;
};

TEST_F(ToneTest, StartOpensMonoPcmAndQueuesBothBuffersInOrder) {
    tone.Start();

    std::vector<WriteRecord> writes;
    // A fatal failure inside the helper would otherwise return only from the helper, and the loop
    // below could index missing writes.
    ASSERT_NO_FATAL_FAILURE(ExpectOneDeviceWithTwoBuffersQueued(devices, writes));
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(writes[k].header, &tone.Header(k));
        EXPECT_EQ(writes[k].flags, 0u);
        // 8192 samples of two bytes each.
        EXPECT_EQ(writes[k].header->length, 16384u);
        EXPECT_EQ(writes[k].header->data, reinterpret_cast<const uint8_t*>(tone.Buffer(k)));
    }
    EXPECT_TRUE(tone.IsPlaying());
}

class ToneSynthesis : public ToneTest, public ::testing::WithParamInterface<int> {};

// Rendering twice with one model shows that buffer 1 continues where buffer 0 ended, and the final
// phase and envelope show that exactly two buffers were generated.
TEST_P(ToneSynthesis, BothFirstBuffersMatchThePlainComputation) {
    g_toneNote = GetParam();
    tone.Start();

    ToneModel model;
    const double hz = NoteFrequency(GetParam());
    const Samples first = model.Render(hz);
    const Samples second = model.Render(hz);
    EXPECT_EQ(Contents(tone, 0), first);
    EXPECT_EQ(Contents(tone, 1), second);
    EXPECT_EQ(first[0], 0);  // silent start: phase 0 and almost no envelope yet
    EXPECT_EQ(tone.Phase(), model.phase);
    EXPECT_EQ(tone.Envelope(), model.envelope);
    EXPECT_GE(tone.Phase(), 0.0);
    EXPECT_LE(tone.Phase(), kTwoPi);
}

// Every note: over 1.4 million samples, so the rare samples that sit almost exactly on an
// integer before truncation turn up too.
INSTANTIATE_TEST_SUITE_P(Notes, ToneSynthesis, ::testing::Range(0, kNoteCount));

// The expected ratio is 1 - 1/e, about 0.632, because 5000 samples is one time constant of the
// envelope. One period of A4 is about 100 samples, so the 200-sample window is sure to contain a
// crest.
TEST_F(ToneTest, AttackReachesAboutTwoThirdsAfter5000Samples) {
    tone.Start();
    const Samples attack = Contents(tone, 0);
    // Two periods of A4 around sample 5000, against the full level many buffers later.
    const int atAttack = PeakMagnitude(attack, 4900, 5100);
    // Twelve refills after the first two buffers put the last one 13 * 8192 = 106496 samples in,
    // over 21 time constants, where the envelope is practically 1.
    for (int i = 0; i < 12; ++i) CompleteOne();
    const Samples steady = devices.Last().Writes().back().samples;
    const int full = PeakMagnitude(steady, 0, steady.size());

    EXPECT_NEAR(double(atAttack) / full, 0.632, 0.01);
    // And the level only grows on the way there.
    int previous = 0;
    // Eight blocks of 1024 cover the whole buffer. Each spans about ten periods, so its peak
    // follows the envelope and not the position within a cycle.
    for (size_t block = 0; block < 8; ++block) {
        const int peak = PeakMagnitude(attack, block * 1024, (block + 1) * 1024);
        EXPECT_GT(peak, previous) << "block " << block;
        previous = peak;
    }
}

TEST_F(ToneTest, StartWhilePlayingChangesNothing) {
    tone.Start();
    // Moves the tone past its starting state, so that a restart would show in the phase, the
    // envelope and the calls.
    CompleteOne();
    const double phase = tone.Phase();
    const double envelope = tone.Envelope();
    const auto calls = devices.Last().Calls();

    tone.Start();

    EXPECT_EQ(devices.Created(), 1u);
    EXPECT_EQ(devices.Last().Calls(), calls);
    EXPECT_EQ(tone.Phase(), phase);
    EXPECT_EQ(tone.Envelope(), envelope);
    EXPECT_TRUE(tone.IsPlaying());
}

TEST_F(ToneTest, NewNoteIsHeardFromTheNextRefilledBufferWithoutAPhaseJump) {
    g_toneNote = kNoteA4;
    tone.Start();
    ToneModel model;
    const Samples queued0 = model.Render(NoteFrequency(kNoteA4));
    const Samples queued1 = model.Render(NoteFrequency(kNoteA4));

    // Buffers already queued keep the old note; the new one is read when a buffer is next filled.
    g_toneNote = 55;
    EXPECT_EQ(Contents(tone, 0), queued0);
    EXPECT_EQ(Contents(tone, 1), queued1);
    CompleteOne();

    const auto writes = devices.Last().Writes();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[2].header, &tone.Header(0));
    EXPECT_EQ(writes[2].samples, model.Render(NoteFrequency(55)));
    EXPECT_EQ(Contents(tone, 1), queued1);
    // Played back to back, buffer 1 then the new buffer 0 must join smoothly: the waveform's
    // slope is at most 1.7 * 28000 per radian.
    const double step = NoteFrequency(55) * kTwoPi / 44100.0;
    // The slope bound is 0.5 * 2 + 0.4 * 1 + 0.1 * 3 = 1.7. With a step of about 0.094 the limit
    // is near 4472, and the extra 1 covers truncation. The step across the join is still A4's,
    // which is smaller.
    EXPECT_LE(std::abs(writes[2].samples.front() - queued1.back()), 1.7 * 28000.0 * step + 1.0);
}

TEST_F(ToneTest, StopWhileIdleTouchesNoDevice) {
    tone.Stop();

    EXPECT_EQ(devices.Created(), 0u);
    EXPECT_EQ(tone.Phase(), 0.0);
    EXPECT_FALSE(tone.IsPlaying());
}

TEST_F(ToneTest, StopResetsAndClosesAndLateCompletionsRefillNothing) {
    tone.Start();
    CompleteOne();
    const Samples held0 = Contents(tone, 0);
    const Samples held1 = Contents(tone, 1);
    auto& device = devices.Last();

    tone.Stop();

    EXPECT_EQ(device.Calls(),
              (std::vector<std::string>{"Open", "Write", "Write", "Write", "Reset", "Close"}));
    EXPECT_TRUE(device.Destroyed());
    EXPECT_FALSE(tone.IsPlaying());
    EXPECT_EQ(tone.Phase(), 0.0);
    // Reset reported both queued buffers; a straggler comes after that.
    EXPECT_EQ(ui.Pending(), 2u);
    device.CallBackLate();
    // The two buffers returned by Reset and the late one make three completions. They still run
    // after the stop, but must neither write nor alter a buffer.
    EXPECT_EQ(ui.RunPending(), 3);
    EXPECT_EQ(device.Writes().size(), 3u);
    EXPECT_EQ(Contents(tone, 0), held0);
    EXPECT_EQ(Contents(tone, 1), held1);
}

TEST_F(ToneTest, InitSilencesTheBuffersOfAnEarlierTone) {
    tone.Start();
    tone.Stop();
    // Stopping leaves the old samples in place, so it is this second Init that has to clear them.
    tone.Init({});

    EXPECT_EQ(Contents(tone, 0), Samples(kToneBufferSamples, 0));
    EXPECT_EQ(Contents(tone, 1), Samples(kToneBufferSamples, 0));
    EXPECT_EQ(tone.Header(0).length, 16384u);
    EXPECT_EQ(tone.Header(1).data, reinterpret_cast<const uint8_t*>(tone.Buffer(1)));
}

// With A4 at 22050 Hz the step is exactly half of twoPi, so every second step lands exactly
// on twoPi. A phase equal to twoPi stays; after an even number of steps it is twoPi, not 0.
TEST_F(ToneTest, PhaseLandingExactlyOnTwoPiIsReducedOnlyOnTheNextStep) {
    // Rebuilds the global note table when the scope ends, also when a failed ASSERT returns early,
    // so later tests get normal pitches.
    struct RestoreTable {
        ~RestoreTable() { BuildNoteTable(g_doreme); }
    } restore;
    g_noteTable.Replace(MakeNoteTable(22050.0));
    const double step = NoteFrequency(kNoteA4) * kTwoPi / 44100.0;
    ASSERT_EQ(step + step, kTwoPi);

    tone.Start();

    // The phase runs 0, pi, two pi, pi, two pi and so on. Two buffers take 16384 steps, an even
    // number, so it ends on two pi.
    EXPECT_EQ(tone.Phase(), kTwoPi);
    EXPECT_EQ(AdvanceTonePhase(kTwoPi - step, step, kTwoPi), kTwoPi);
    EXPECT_EQ(AdvanceTonePhase(kTwoPi, step, kTwoPi), step);
}

TEST_F(ToneTest, CompletionIsHandledOnlyOnTheUiThread) {
    tone.Start();
    // The device's own thread reports the buffer.
    std::thread deviceThread([&] { devices.Last().FinishOne(); });
    // Joining first makes sure the completion has been posted before the checks, so a write count
    // still at 2 means the refill is waiting for the user-interface thread.
    deviceThread.join();

    EXPECT_EQ(devices.Last().Writes().size(), 2u);
    EXPECT_EQ(ui.RunPending(), 1);
    const auto writes = devices.Last().Writes();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[2].header, &tone.Header(0));
    EXPECT_EQ(writes[2].flags, 0u);
}

TEST_F(ToneTest, EachCallRefillsAtMostOneFinishedBuffer) {
    tone.Start();
    auto& device = devices.Last();
    device.FinishOne();
    device.FinishOne();
    const auto writesBefore = device.Writes().size();

    // Called directly, leaving the posted completions pending. The result is 1 even when no buffer
    // was finished, as the third call shows, so it does not count refills; the write list does.
    EXPECT_EQ(tone.OnBufferDone(), 1);
    ASSERT_EQ(device.Writes().size(), writesBefore + 1);
    EXPECT_EQ(device.Writes().back().header, &tone.Header(0));
    EXPECT_NE(tone.Header(1).flags & kWhdrDone, 0u);

    EXPECT_EQ(tone.OnBufferDone(), 1);
    ASSERT_EQ(device.Writes().size(), writesBefore + 2);
    EXPECT_EQ(device.Writes().back().header, &tone.Header(1));

    // Nothing finished: nothing to do, also for the two completions still queued.
    EXPECT_EQ(tone.OnBufferDone(), 1);
    ui.RunPending();
    EXPECT_EQ(device.Writes().size(), writesBefore + 2);
}

TEST_F(ToneTest, ForwardTargetReceivesEveryCompletionInsteadOfTheRefill) {
    int forwarded = 0;
    tone.Init([&] { ++forwarded; });
    tone.Start();
    devices.Last().FinishOne();
    devices.Last().FinishOne();

    // Even a forwarded completion goes through the user-interface thread and does not run inside
    // FinishOne.
    EXPECT_EQ(forwarded, 0);
    ui.RunPending();
    EXPECT_EQ(forwarded, 2);
    EXPECT_EQ(devices.Last().Writes().size(), 2u);
}

// The program's generator, through the functions the windows call.
class ProgramToneTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_toneNote = kNoteA4;
        InitToneGenerator({});
    }
    // The global generator outlives each test, so it must be stopped while this fixture's fakes
    // still exist. The tuning flag is global as well and goes back to 0.
    void TearDown() override {
        StopTone();
        g_doreme.m_bPythagorean = 0;
        g_toneNote = kNoteA4;
    }

    FakeWaveOutFactory devices;
    FakeUiThread ui;
    MessageLog messages;
};

struct OpenFailureCase {
    uint32_t code;
    std::string text;
};

class ToneOpenFailure : public ProgramToneTest,
                        public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(ToneOpenFailure, ShowsTheErrorOnceStaysIdleAndCanTryAgain) {
    devices.SetOpenResult(GetParam().code);
    StartTone();

    EXPECT_EQ(messages.Messages(), (std::vector<Message>{{GetParam().text, MessageIcon::None}}));
    EXPECT_FALSE(IsTonePlaying());
    // A failed open must be the only call: nothing is written, reset or closed. The retry then
    // creates a second device instead of reusing this one.
    EXPECT_EQ(devices.Last().Calls(), (std::vector<std::string>{"Open"}));

    devices.SetOpenResult(kWaveOk);
    StartTone();
    EXPECT_TRUE(IsTonePlaying());
    EXPECT_EQ(devices.Created(), 2u);
    EXPECT_EQ(devices.Last().Writes().size(), 2u);
    EXPECT_EQ(messages.Messages().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ToneOpenFailure,
    ::testing::Values(
        OpenFailureCase{kWaveNoDevice, "Error = 0x00000002, : There is no such audio device."},
        OpenFailureCase{kWaveStartFailed,
                        "Error = 0x00000004, : The audio device could not be started."}));

struct TuningCase {
    int pythagorean;
    double hz;  // what note 55 (E5) must sound at
};

class ToneTuning : public ProgramToneTest, public ::testing::WithParamInterface<TuningCase> {};

TEST_P(ToneTuning, E5FollowsThePythagoreanSetting) {
    // Only the flag is set; the test rebuilds no note table, so the new tuning has to take effect
    // without further help.
    g_doreme.m_bPythagorean = GetParam().pythagorean;
    g_toneNote = 55;
    StartTone();

    ToneModel model;
    EXPECT_EQ(Contents(g_toneGenerator, 0), model.Render(GetParam().hz));
}

// E5 lies seven semitones above A4: 440 * 2^(7/12) is about 659.26 Hz in equal temperament, while
// the pure fifth gives 440 * 3/2 = 660 Hz. Over one buffer the two drift about 0.87 radians apart,
// enough to tell them apart by samples.
INSTANTIATE_TEST_SUITE_P(Settings, ToneTuning,
                         ::testing::Values(TuningCase{0, 440.0 * std::pow(2.0, 7.0 / 12.0)},
                                           TuningCase{1, 660.0}));

TEST_F(ProgramToneTest, PlaysRefillsAndStops) {
    StartTone();
    ASSERT_TRUE(IsTonePlaying());
    devices.Last().FinishOne();
    ui.RunPending();
    EXPECT_EQ(devices.Last().Writes().size(), 3u);

    StopTone();
    EXPECT_FALSE(IsTonePlaying());
    EXPECT_EQ(devices.Last().Calls().back(), "Close");
}

}  // namespace
