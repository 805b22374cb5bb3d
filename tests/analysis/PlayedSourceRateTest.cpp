// A file at a low rate played as the window's player plays it, on the real sound server: the
// analysis hears it through the player's feed and the precise detector names its note, not
// the octave below that the feed's images would make.
#include <gtest/gtest.h>

#include <memory>

#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "analysis/Capture.h"
#include "audio/CFilePlayThread.h"
#include "audio/PlayerFeed.h"
#include "music/CDoreme.h"
#include "platform/AudioDevices.h"
#include "support/QtWait.h"
#include "support/TempDir.h"
#include "support/TestAudio.h"

using namespace std::chrono_literals;
using testsupport::PumpFor;
using testsupport::PumpUntil;

namespace {

class Listener : public PlaybackListener {
public:
    void OnOpened(int, uint64_t) override { ++opened; }
    void OnPosition(uint64_t, uint64_t) override {}
    void OnEnded(uint64_t, bool) override {}
    void OnFailed(uint32_t) override {}
    int opened = 0;
};

TEST(PlayedSourceRate, PlayerFeedOfALowRateFileNamesItsNote) {
    InstallPlatformAudioDevices();
    ResetAnalysisState();
    g_doreme.m_bPreciseDetection = 1;
    InitCapture({});
    StartCapture();
    ASSERT_TRUE(g_capturing);
    testsupport::TempDir dir;
    const auto wav = dir.path() / "a3-1000.wav";
    // 220 and 440 Hz at 1000 Hz: the octave lies close under half the rate.
    testsupport::WriteWav16(
        wav,
        testsupport::ToPcm16(testsupport::HarmonicTone(220.0, {1.0, 1.0}, 8000, 8 * 1000, 1000)), 1,
        1000);
    auto thread = CFilePlayThread::Create();
    auto listener = std::make_shared<Listener>();
    thread->Open(wav.string(), listener);
    ASSERT_TRUE(PumpUntil([&] { return listener->opened == 1; }));
    thread->Play(0);
    int heard = 0;
    EXPECT_TRUE(PumpUntil(
        [&] {
            thread->Tick();
            PumpFor(100ms);
            // Several passes in a row, so that one block at the start proves nothing.
            heard = g_playerFeedActive && g_noteHeard == 1 && g_noteIndex == 36 ? heard + 1 : 0;
            return heard >= 5;
        },
        10s))
        << "note " << g_noteIndex << ", " << g_detectedFrequency << " Hz";
    thread->Stop();
    EXPECT_TRUE(PumpUntil([&] { return !thread->IsPlaying() && !g_playerFeedActive; }));
    thread->Quit();
    EXPECT_TRUE(CFilePlayThread::WaitForAllToEnd(5s));
    StopCapture();
    StopAnalysisThread();
    g_doreme.m_bPreciseDetection = 0;
}

}  // namespace
