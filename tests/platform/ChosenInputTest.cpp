// Recording an input chosen by name, and one channel of it, on the real sound server: a
// stereo input of the test's own carries a different tone in each channel; the default input
// (the virtual microphone) carries a third, so a wrong choice is heard.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "analysis/Capture.h"
#include "common/ShowMessage.h"
#include "platform/AudioDevices.h"
#include "support/QtWait.h"
#include "support/SoundServer.h"
#include "support/TempDir.h"
#include "support/TestAudio.h"

using namespace std::chrono_literals;
using testsupport::PumpUntil;

namespace {

constexpr char kStereo[] = "melvane_test_stereo_in";
constexpr char kStereoFeed[] = "melvane_test_stereo_feed";
constexpr double kLeftHz = 440.0;
constexpr double kRightHz = 660.0;
constexpr double kMicHz = 330.0;

std::vector<int16_t> Tone(double hz, double seconds) {
    return testsupport::ToPcm16(testsupport::Sine(hz, 10000, int(seconds * 44100)));
}

// A stereo input that hears what is played to its feed sink, paced like a real device.
class StereoInput {
public:
    StereoInput() {
        // A run that died before its destructor (a sanitizer's stop) leaves its modules
        // behind, and the next test would list or record them.
        testsupport::Shell(
            "pactl list short modules | awk '/melvane_test_stereo_/ {print $1}' | "
            "xargs -r -n1 pactl unload-module");
        const std::string channels = " channels=2 channel_map=front-left,front-right";
        if (testsupport::ServerIsPipeWire()) {
            Load("module-null-sink rate=44100 sink_name=" + std::string(kStereoFeed) + channels);
            Load("module-remap-source source_name=" + std::string(kStereo) +
                 " master=" + kStereoFeed + ".monitor" + channels +
                 " \"source_properties='device.description=Stereo'\"");
        } else {
            Load("module-virtual-source source_name=" + std::string(kStereo) + " master=" +
                 testsupport::SoundServerName("CLOCK_SOURCE") + " uplink_sink=" + kStereoFeed +
                 channels + " \"source_properties='device.description=Stereo'\"");
        }
    }
    ~StereoInput() { Unload(); }
    bool Loaded() const { return !m_modules.empty(); }
    void Unload() {
        for (auto it = m_modules.rbegin(); it != m_modules.rend(); ++it)
            testsupport::Shell("pactl unload-module " + *it);
        m_modules.clear();
    }

private:
    void Load(const std::string& module) {
        testsupport::CommandResult r = testsupport::Shell("pactl load-module " + module);
        ASSERT_EQ(r.status, 0) << r.output;
        r.output.erase(std::min(r.output.find_first_of(" \n"), r.output.size()));
        m_modules.push_back(r.output);
    }
    std::vector<std::string> m_modules;
};

class ChosenInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallPlatformAudioDevices();
        m_previousHandler = SetMessageHandler(
            [this](const std::string& text, MessageIcon) { m_messages.push_back(text); });
        const auto left = Tone(kLeftHz, 60), right = Tone(kRightHz, 60);
        std::vector<int16_t> stereo;
        for (size_t n = 0; n < left.size(); ++n) stereo.insert(stereo.end(), {left[n], right[n]});
        testsupport::WriteWav16(m_stereoWav, stereo, 2);
        testsupport::WriteWav16(m_micWav, Tone(kMicHz, 60));
    }
    void TearDown() override {
        StopCapture();
        StopAnalysisThread();
        SetCaptureInput({}, 0);
        SetMessageHandler(m_previousHandler);
    }
    std::unique_ptr<testsupport::ChildProcess> FeedStereo() {
        return std::make_unique<testsupport::ChildProcess>(
            std::vector<std::string>{"paplay", "-d", kStereoFeed, m_stereoWav.string()});
    }
    // The analysis thread a capture started goes on after StopCapture; it must have ended
    // before its state is reset for the next start.
    void Start(const std::string& name, int channel) {
        StopAnalysisThread();
        ResetAnalysisState();
        InitCapture({});
        SetCaptureInput(name, channel);
        StartCapture();
        ASSERT_TRUE(g_capturing) << (m_messages.empty() ? "" : m_messages.front());
    }
    static bool Hears(double hz) { return std::abs(g_detectedFrequency - hz) < 2.0; }

    testsupport::TempDir m_dir;
    std::filesystem::path m_stereoWav = m_dir / "stereo.wav";
    std::filesystem::path m_micWav = m_dir / "mic.wav";
    std::vector<std::string> m_messages;
    MessageHandler m_previousHandler;
};

TEST_F(ChosenInputTest, EachChannelChoiceHearsWhatThatChannelCarries) {
    StereoInput input;
    ASSERT_TRUE(input.Loaded());
    auto feed = FeedStereo();
    auto mic = testsupport::PlayIntoMicrophone(m_micWav);
    // All mixed is what the server's mono mix of the two tones gives: their common
    // fundamental, 220 Hz, is the strongest partial the classic detector names.
    const struct {
        int channel;
        double hz;
    } cases[] = {{1, kLeftHz}, {2, kRightHz}, {0, 220.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        Start(kStereo, c.channel);
        EXPECT_TRUE(PumpUntil([&] { return Hears(c.hz); }, 10s)) << g_detectedFrequency;
        StopCapture();
    }
    EXPECT_TRUE(m_messages.empty()) << m_messages.front();
}

TEST_F(ChosenInputTest, AnInputThatGoesAwayFallsBackOnceAndIsTakenAgainWhenBack) {
    auto input = std::make_unique<StereoInput>();
    ASSERT_TRUE(input->Loaded());
    auto feed = FeedStereo();
    auto mic = testsupport::PlayIntoMicrophone(m_micWav);
    Start(kStereo, 2);
    ASSERT_TRUE(PumpUntil([&] { return Hears(kRightHz); }, 10s)) << g_detectedFrequency;

    feed.reset();
    input.reset();
    EXPECT_TRUE(PumpUntil([&] { return Hears(kMicHz); }, 10s)) << g_detectedFrequency;
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], std::string("The input ") + kStereo +
                                 " is not there; recording the default input until it is back.");

    input = std::make_unique<StereoInput>();
    ASSERT_TRUE(input->Loaded());
    feed = FeedStereo();
    EXPECT_TRUE(PumpUntil([&] { return Hears(kRightHz); }, 15s)) << g_detectedFrequency;
    EXPECT_TRUE(g_capturing && !g_captureLost);
    EXPECT_EQ(m_messages.size(), 1u);
}

// The console: the inputs listed, and --listen on one of them. The test server's speaker
// capture hears what is played to its speaker, while the microphone carries another tone.
TEST_F(ChosenInputTest, ListInputsPrintsNameAndDescriptionTheDefaultFirst) {
    const testsupport::CommandResult r =
        testsupport::Shell(std::string("'") + MELVANE_EXECUTABLE + "' --list-inputs 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    std::istringstream lines(r.output);
    std::string first;
    std::getline(lines, first);
    EXPECT_EQ(first, testsupport::SoundServerName("MIC_SOURCE") + "\tVirtual Microphone");
    EXPECT_NE(r.output.find("\n" + testsupport::SoundServerName("SPEAKER_CAPTURE_SOURCE") +
                            "\tSpeaker capture\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find(".monitor"), std::string::npos) << r.output;
}

TEST_F(ChosenInputTest, ListenRecordsTheNamedInputAndSaysOnceWhenItIsNotThere) {
    const auto speakerWav = m_dir / "a5.wav";
    testsupport::WriteWav16(speakerWav, Tone(880.0, 30));
    testsupport::ChildProcess speaker(
        {"paplay", "-d", testsupport::SoundServerName("SPEAKER_SINK"), speakerWav.string()});
    auto mic = testsupport::PlayIntoMicrophone(m_micWav);
    const struct {
        std::string input;
        const char* note;
        int messageLines;
    } cases[] = {
        {testsupport::SoundServerName("SPEAKER_CAPTURE_SOURCE"), ",60,A5,", 0},
        {"melvane_no_such_input", ",43,E4,", 1},  // the microphone's 330 Hz stands in
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const auto out = m_dir / "out.csv", err = m_dir / "err.txt";
        testsupport::ChildProcess listen(
            {"sh", "-c",
             std::string("'") + MELVANE_EXECUTABLE + "' --listen --input " + c.input +
                 " --seconds 3 --format csv >'" + out.string() + "' 2>'" + err.string() + "'"});
        const int status = listen.WaitFor(20000);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        std::ifstream in(out);
        std::string line;
        int heard = 0;
        while (std::getline(in, line)) heard += line.find(c.note) != std::string::npos;
        EXPECT_GE(heard, 5);
        std::ifstream errors(err);
        std::vector<std::string> said;
        while (std::getline(errors, line)) said.push_back(line);
        ASSERT_EQ(int(said.size()), c.messageLines);
        if (c.messageLines) {
            EXPECT_EQ(said[0], "The input " + c.input +
                                   " is not there; recording the default input until it is back.");
        }
    }
}

}  // namespace
