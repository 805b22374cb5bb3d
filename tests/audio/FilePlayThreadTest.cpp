// The playback thread's state table on a recording device: what each request does to the
// device, to the dialog and to the analysis feed.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "FakeWaveOut.h"
#include "audio/CFilePlayThread.h"
#include "audio/PlayerFeed.h"
#include "support/TempDir.h"
#include "support/TestAudio.h"
#include "support/WaitUntil.h"

namespace {

// One call the listener received: its name and its values.
struct Notice {
    std::string what;
    uint64_t first = 0;
    uint64_t second = 0;
    bool operator==(const Notice&) const = default;
};

void PrintTo(const Notice& n, std::ostream* os) {
    *os << n.what << '(' << n.first << ", " << n.second << ')';
}

class RecordingDialog : public PlaybackListener {
public:
    bool IsAlive() const override { return alive; }
    void OnOpened(int kind, uint64_t length) override {
        notices.push_back({"opened", uint64_t(kind), length});
    }
    void OnStarted() override { notices.push_back({"started"}); }
    void OnPosition(uint64_t position, uint64_t length) override {
        notices.push_back({"position", position, length});
    }
    void OnEnded(uint64_t length, bool finished) override {
        notices.push_back({"ended", length, finished});
    }
    void OnFailed(uint32_t error) override { notices.push_back({"failed", error}); }
    bool alive = true;
    std::vector<Notice> notices;  // touched on the interface thread only
};

class FilePlayThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A ramp, so every byte offset names its own sample.
        std::vector<int16_t> ramp(44100);
        for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t(i % 30000);
        m_wav = m_dir / "ramp.wav";
        testsupport::WriteWav16(m_wav, ramp);
        m_thread = CFilePlayThread::Create();
    }
    void TearDown() override {
        m_thread->Quit();
        m_thread.reset();
        EXPECT_TRUE(testsupport::WaitUntil([&] {
            m_ui.RunPending();
            return CFilePlayThread::WaitForAllToEnd(std::chrono::milliseconds(1));
        }));
    }
    // Lets the thread work through its queue, answering its sends as the interface would.
    bool Until(const std::function<bool()>& pred) {
        return testsupport::WaitUntil([&] {
            m_ui.RunPending();
            return pred();
        });
    }
    void OpenRamp() {
        m_thread->Open(m_wav.string(), m_dialog);
        ASSERT_TRUE(Until([&] {
            return !m_dialog->notices.empty() && m_dialog->notices.back().what == "opened";
        }));
    }
    void Play(uint64_t position) {
        m_thread->Play(position);
        // Playing is set just before the feed is taken over; wait for both.
        ASSERT_TRUE(Until([&] { return m_thread->IsPlaying() && g_playerFeedActive; }));
    }
    // The device's calls, a run of writes told as one: how many buffers are queued is the
    // thread's own business.
    std::vector<std::string> Calls() {
        std::vector<std::string> calls = m_devices.Last().Calls();
        calls.erase(std::unique(calls.begin(), calls.end(),
                                [](const std::string& a, const std::string& b) {
                                    return a == "Write" && b == "Write";
                                }),
                    calls.end());
        return calls;
    }
    // Plays every queued buffer as the device would, round after round, until the thread
    // stops; returns all samples it was given, in order.
    std::vector<int16_t> PlayToTheEnd() {
        auto& device = m_devices.Last();
        while (m_thread->IsPlaying()) {
            const size_t writes = device.Writes().size();
            while (device.FinishOne()) {
            }
            // Each round the thread refills the finished buffers, or stops at the end.
            EXPECT_TRUE(
                Until([&] { return device.Writes().size() > writes || !m_thread->IsPlaying(); }));
        }
        std::vector<int16_t> played;
        for (const auto& write : device.Writes()) {
            played.insert(played.end(), write.samples.begin(), write.samples.end());
        }
        return played;
    }

    testsupport::TempDir m_dir;
    std::filesystem::path m_wav;
    fakeaudio::FakeUiThread m_ui;
    fakeaudio::FakeWaveOutFactory m_devices;
    fakeaudio::MessageLog m_messages;
    std::shared_ptr<RecordingDialog> m_dialog = std::make_shared<RecordingDialog>();
    std::shared_ptr<CFilePlayThread> m_thread;
};

TEST_F(FilePlayThreadTest, OpenReportsKindAndLength) {
    OpenRamp();
    EXPECT_EQ(m_dialog->notices, (std::vector<Notice>{{"opened", 2, 88200}}));
    EXPECT_EQ(m_thread->LoadedKind(), 2);
    EXPECT_EQ(m_thread->BlockAlign(), 2);
    EXPECT_EQ(m_thread->SamplesPerSec(), 44100u);
    EXPECT_FALSE(m_thread->IsPlaying());
    EXPECT_EQ(m_devices.Created(), 0u);  // no device until play
}

TEST_F(FilePlayThreadTest, PlayQueuesTheRestOfTheFileFromAMultipleOfFour) {
    OpenRamp();
    Play(1003);
    const auto writes = m_devices.Last().Writes();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes[0].samples[0], 500);  // byte 1000 is sample 500
    EXPECT_EQ(m_devices.Last().OpenedFormat().nSamplesPerSec, 44100u);
    EXPECT_TRUE(g_playerFeedActive);

    // A second play while playing changes nothing.
    m_thread->Play(0);
    m_thread->Tick();
    ASSERT_TRUE(Until([&] { return m_dialog->notices.back().what == "position"; }));
    EXPECT_EQ(m_devices.Created(), 1u);
    // The tick reports the position and fills the feed from it.
    EXPECT_EQ(m_dialog->notices.back(), (Notice{"position", 1000, 88200}));
    std::lock_guard lock(g_playerFeedLock);
    EXPECT_EQ(g_playerFeed[0], 500);
    EXPECT_EQ(g_playerFeed[100], 600);
}

// The file reaches the device in pieces as it plays: every sample once, in order, and no
// more than a second or so queued at a time.
TEST_F(FilePlayThreadTest, TheFileReachesTheDeviceInPiecesToItsEnd) {
    std::vector<int16_t> ramp(10 * 44100);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t(i % 30000);
    const auto longer = m_dir / "long.wav";
    testsupport::WriteWav16(longer, ramp);
    m_thread->Open(longer.string(), m_dialog);
    ASSERT_TRUE(Until(
        [&] { return !m_dialog->notices.empty() && m_dialog->notices.back().what == "opened"; }));
    Play(2000);
    size_t queued = 0;
    for (const auto& write : m_devices.Last().Writes()) queued += write.samples.size();
    EXPECT_GT(queued, 0u);
    EXPECT_LE(queued, 2u * 44100);
    const std::vector<int16_t> played = PlayToTheEnd();
    EXPECT_EQ(played, std::vector<int16_t>(ramp.begin() + 1000, ramp.end()));
    ASSERT_TRUE(Until([&] {
        return m_dialog->notices.back() == Notice{"ended", ramp.size() * 2, true};
    }));
}

TEST_F(FilePlayThreadTest, AFileCutInsideAFrameIsPlayedToItsLastWholeFrame) {
    // Stereo, so a frame is four bytes; the file ends three bytes into one.
    std::vector<int16_t> samples(2000, 100);
    const auto cut = m_dir / "cut.wav";
    testsupport::WriteWav16(cut, samples, 2);
    auto bytes = testsupport::ReadFileBytes(cut);
    bytes.resize(bytes.size() - 1);
    testsupport::WriteFileBytes(cut, bytes);
    m_thread->Open(cut.string(), m_dialog);
    ASSERT_TRUE(Until(
        [&] { return !m_dialog->notices.empty() && m_dialog->notices.back().what == "opened"; }));
    ASSERT_EQ(m_thread->LoadedKind(), 2);
    Play(0);
    EXPECT_EQ(PlayToTheEnd().size(), (4000u - 4) / 2);
}

TEST_F(FilePlayThreadTest, PauseAndResumeOnlyWhilePlaying) {
    OpenRamp();
    m_thread->Pause();
    m_thread->Resume();
    Play(0);
    m_thread->Pause();
    ASSERT_TRUE(Until([&] { return m_thread->IsPaused(); }));
    EXPECT_TRUE(g_playerFeedActive);  // paused, the feed stays at the pause point
    m_thread->Resume();
    ASSERT_TRUE(Until([&] { return !m_thread->IsPaused(); }));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Open", "Write", "Pause", "Restart"}));
}

TEST_F(FilePlayThreadTest, StopWithoutSuppressionSendsTheDialogBackToZero) {
    OpenRamp();
    Play(0);
    m_thread->Stop();
    ASSERT_TRUE(Until([&] { return m_dialog->notices.back() == Notice{"ended", 88200, false}; }));
    EXPECT_FALSE(m_thread->IsPlaying());
    EXPECT_FALSE(g_playerFeedActive);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Open", "Write", "Pause", "Reset", "Close"}));
    EXPECT_TRUE(m_devices.Last().Destroyed());
}

TEST_F(FilePlayThreadTest, SuppressedStopLeavesTheDialogWhereTheUserPutIt) {
    OpenRamp();
    Play(0);
    // The thread is playing before its "started" reaches the dialog; count from after it.
    ASSERT_TRUE(Until([&] { return m_dialog->notices.back().what == "started"; }));
    const size_t before = m_dialog->notices.size();
    m_thread->Stop(true);
    m_thread->Stop(true);  // while stopped: nothing either
    ASSERT_TRUE(Until([&] { return !m_thread->IsPlaying(); }));
    // The next play is heard from, and its end is reported.
    Play(0);
    PlayToTheEnd();
    ASSERT_TRUE(Until([&] { return m_dialog->notices.size() == before + 2; }));
    EXPECT_EQ(m_dialog->notices[before], Notice{"started"});
    EXPECT_EQ(m_dialog->notices.back(), (Notice{"ended", 88200, true}));
}

TEST_F(FilePlayThreadTest, TheEndOfTheFileStopsAndSkipsAVanishedDialog) {
    OpenRamp();
    Play(0);
    m_dialog->alive = false;
    const size_t before = m_dialog->notices.size();
    PlayToTheEnd();
    // Stopping ends with the device closed and the feed released.
    ASSERT_TRUE(Until([&] {
        return !m_thread->IsPlaying() && m_devices.Last().Destroyed() && !g_playerFeedActive;
    }));
    EXPECT_EQ(m_dialog->notices.size(), before);
}

// A device reports only buffers that held sound, so a play with nothing to give the device
// ends by itself, at once, and hands the analysis back to the microphone.
TEST_F(FilePlayThreadTest, PlayWithNothingToPlayEndsAtOnce) {
    const auto empty = m_dir / "empty.wav";
    testsupport::WriteWav16(empty, {});
    // Stereo 16-bit, so three bytes are less than one frame.
    const auto partOfAFrame = m_dir / "part.wav";
    testsupport::WriteWav(partOfAFrame, std::vector<uint8_t>{1, 2, 3}, 2, 44100, 16);
    const struct {
        const char* what;
        std::filesystem::path file;
        uint64_t position;
        uint64_t length;
    } cases[] = {{"a start past the end", m_wav, 1 << 30, 88200},
                 {"a start at the end", m_wav, 88200, 88200},
                 {"no samples", empty, 0, 0},
                 {"less than one frame", partOfAFrame, 0, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_thread->Open(c.file.string(), m_dialog);
        ASSERT_TRUE(Until([&] {
            return !m_dialog->notices.empty() && m_dialog->notices.back().what == "opened";
        }));
        ASSERT_EQ(m_thread->LoadedKind(), 2);
        const size_t before = m_dialog->notices.size();
        const size_t devices = m_devices.Created();
        m_thread->Play(c.position);
        ASSERT_TRUE(Until([&] { return m_dialog->notices.size() > before; }));
        EXPECT_EQ(m_dialog->notices.back(), (Notice{"ended", c.length, true}));
        EXPECT_EQ(m_dialog->notices.size(), before + 1) << "nothing started";
        EXPECT_FALSE(m_thread->IsPlaying());
        EXPECT_FALSE(g_playerFeedActive);
        ASSERT_EQ(m_devices.Created(), devices + 1);
        EXPECT_TRUE(m_devices.Last().Writes().empty());
        EXPECT_TRUE(m_devices.Last().Destroyed());
    }
    EXPECT_TRUE(m_messages.Messages().empty());
}

TEST_F(FilePlayThreadTest, UnreadableFileIsShownAndLeavesTheThreadEmpty) {
    OpenRamp();
    Play(0);
    const size_t before = m_dialog->notices.size();
    m_thread->Open((m_dir / "missing.wav").string(), m_dialog);
    // Opened comes once; the end notice of the stopped first file may come after it.
    auto openedSince = [&](size_t from) {
        return std::count_if(m_dialog->notices.begin() + long(from), m_dialog->notices.end(),
                             [](const Notice& n) { return n.what == "opened"; });
    };
    ASSERT_TRUE(Until([&] { return openedSince(before) == 1; }));
    EXPECT_EQ(m_thread->LoadedKind(), 0);
    EXPECT_FALSE(m_thread->IsPlaying());  // the first file was stopped before the new one was read
    EXPECT_EQ(m_messages.Messages(),
              (std::vector<fakeaudio::Message>{{"Can not open file.", MessageIcon::Warning}}));
    m_thread->Play(0);
    m_thread->Tick();
    // A name with another ending loads nothing and says nothing.
    const size_t beforeFlac = m_dialog->notices.size();
    m_thread->Open((m_dir / "song.flac").string(), m_dialog);
    ASSERT_TRUE(Until([&] { return openedSince(beforeFlac) == 1; }));
    EXPECT_EQ(m_devices.Created(), 1u);  // nothing to play, no device, no word
    EXPECT_EQ(m_messages.Messages().size(), 1u);
}

TEST_F(FilePlayThreadTest, DeviceThatWillNotOpenSaysWhyAndLeavesTheFileLoadedAndStopped) {
    OpenRamp();
    for (uint32_t error : {kWaveNoDevice, kWaveBadFormat}) {
        SCOPED_TRACE(error);
        const size_t before = m_dialog->notices.size();
        const size_t messages = m_messages.Messages().size();
        m_devices.SetOpenResult(error);
        m_thread->Play(0);
        ASSERT_TRUE(Until([&] { return m_dialog->notices.size() > before; }));
        EXPECT_EQ(m_dialog->notices.back(), (Notice{"failed", error}));
        ASSERT_EQ(m_messages.Messages().size(), messages + 1);
        EXPECT_EQ(m_messages.Messages().back(),
                  (fakeaudio::Message{WaveErrorMessage(error), MessageIcon::None}));
        EXPECT_FALSE(m_thread->IsPlaying());
        EXPECT_FALSE(g_playerFeedActive);
        EXPECT_EQ(m_thread->LoadedKind(), 2);
    }
}

// A device that takes nothing but the analysis feed's format gets the file as the feed reads
// it, converted piece by piece to exactly what one conversion of the whole would give.
TEST_F(FilePlayThreadTest, ADeviceOfTheFeedFormatOnlyGetsTheWholeFeed) {
    m_devices.AcceptOnly([](const WAVEFORMATEX& f) {
        return f.nChannels == 1 && f.nSamplesPerSec == kFeedRate && f.wBitsPerSample == 16;
    });
    std::vector<uint8_t> pcm;
    for (int i = 0; i < 3 * 48000; ++i) {
        for (int channel = 0; channel < 2; ++channel) {
            const int value = (i * 37 + channel * 1000) % 65536 - 32768;
            pcm.insert(pcm.end(), {0x5a, uint8_t(value & 0xff), uint8_t((value >> 8) & 0xff)});
        }
    }
    const auto wav = m_dir / "feed.wav";
    testsupport::WriteWav(wav, {.channels = 2, .rate = 48000, .bits = 24}, pcm);
    m_thread->Open(wav.string(), m_dialog);
    ASSERT_TRUE(Until(
        [&] { return !m_dialog->notices.empty() && m_dialog->notices.back().what == "opened"; }));
    const uint64_t start = 6 * 1234;
    Play(start);
    const std::vector<int16_t> played = PlayToTheEnd();
    WAVEFORMATEX format{};
    format.wFormatTag = kWaveFormatPcm;
    format.nChannels = 2;
    format.nSamplesPerSec = 48000;
    format.nBlockAlign = 6;
    format.wBitsPerSample = 24;
    std::vector<int16_t> whole(pcm.size());
    whole.resize(ConvertToFeed(format, pcm.data(), pcm.size(), start, whole.data(), whole.size()));
    EXPECT_EQ(played.size(), whole.size());
    EXPECT_TRUE(played == whole);
}

// A device that takes only 16-bit PCM still plays 24-bit, 8-bit and floating-point files,
// extensible ones too: the same frames, converted as the analysis reads them, and positions
// still count in the file's bytes.
TEST_F(FilePlayThreadTest, FormatsTheDeviceRefusesAreConvertedTo16Bit) {
    m_devices.AcceptOnly([](const WAVEFORMATEX& f) {
        return f.wFormatTag == kWaveFormatPcm && f.wBitsPerSample == 16;
    });
    const struct {
        const char* name;
        testsupport::WavHeader header;
        std::vector<uint8_t> frame;  // one stereo frame of the file
        std::vector<int16_t> played;
    } cases[] = {
        {"24-bit",
         {.channels = 2, .rate = 96000, .bits = 24},
         {0x11, 0x34, 0x12, 0x22, 0xcc, 0xed},
         {0x1234, int16_t(0xedcc)}},
        {"8-bit", {.channels = 2, .rate = 96000, .bits = 8}, {0x80, 0x00}, {0, -32768}},
        {"24-bit extensible",
         {.channels = 2, .rate = 96000, .bits = 24, .extensible = true},
         {0x11, 0x34, 0x12, 0x22, 0xcc, 0xed},
         {0x1234, int16_t(0xedcc)}},
        {"32-bit float",
         {.tag = 3, .channels = 2, .rate = 96000, .bits = 32},
         testsupport::EncodeSamples({0.5, -0.25}, 32, true),
         {16384, -8192}},
        {"64-bit float extensible",
         {.tag = 3, .channels = 2, .rate = 96000, .bits = 64, .extensible = true},
         testsupport::EncodeSamples({1.5, -1.0}, 64, true),
         {32767, -32768}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> pcm;
        for (int i = 0; i < 96000; ++i) pcm.insert(pcm.end(), c.frame.begin(), c.frame.end());
        const auto wav = m_dir / (std::string(c.name) + ".wav");
        testsupport::WriteWav(wav, c.header, pcm);
        const size_t before = m_dialog->notices.size();
        m_thread->Open(wav.string(), m_dialog);
        ASSERT_TRUE(Until([&] {
            return m_dialog->notices.size() > before && m_dialog->notices.back().what == "opened";
        }));
        Play(uint64_t(c.frame.size()) * 1000);
        EXPECT_EQ(Calls(), (std::vector<std::string>{"Open", "Open", "Write"}));
        const auto& device = m_devices.Last();
        EXPECT_EQ(device.OpenedFormat().wBitsPerSample, 16);
        EXPECT_EQ(device.OpenedFormat().nChannels, 2);
        EXPECT_EQ(device.OpenedFormat().nSamplesPerSec, 96000u);
        EXPECT_EQ(device.OpenedFormat().nBlockAlign, 4);
        m_thread->Tick();
        ASSERT_TRUE(Until([&] { return m_dialog->notices.back().what == "position"; }));
        // The fake device has played nothing, so the position is where playing started.
        EXPECT_EQ(m_dialog->notices.back(),
                  (Notice{"position", c.frame.size() * 1000, pcm.size()}));
        const std::vector<int16_t> played = PlayToTheEnd();
        ASSERT_EQ(played.size(), 2u * (96000 - 1000));
        EXPECT_EQ(std::vector<int16_t>(played.begin(), played.begin() + 2), c.played);
        EXPECT_EQ(std::vector<int16_t>(played.end() - 2, played.end()), c.played);
    }
    EXPECT_TRUE(m_messages.Messages().empty());
}

}  // namespace
