/*
 * Checks CMicVolume and the functions that list sources and read defaults against a running sound
 * server, with pactl as a second client that confirms what the server holds. Tests built on
 * SoundServerTest change real volumes, so the fixture records each capture source's volumes before
 * the test and writes them back after it. StereoSourceTest adds a temporary two-channel source on
 * top of that. The NoSoundServerTest cases skip the fixture and point PULSE_SERVER at an address
 * where no server answers, to check that calls fail and return.
 */
#include "platform/CMicVolume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/PulseServer.h"
#include "support/MicVolumeChecks.h"
#include "support/SoundServer.h"
#include "support/TempDir.h"
#include "support/UnixListener.h"

// These tests talk to the private sound server of scripts/sound-server.sh, which ctest starts
// and whose address it passes in the environment. pactl, a client of its own, is the witness
// for what the server really holds.

namespace {

using testsupport::CommandResult;
using testsupport::OwnSoundServer;
using testsupport::PactlSourceVolumes;
using testsupport::Shell;

// Descriptions that scripts/sound-server.sh gives its devices.
constexpr const char* kMicDescription = "Virtual Microphone";
constexpr const char* kSpeakerCaptureDescription = "Speaker capture";

std::string MicSource() { return testsupport::SoundServerName("MIC_SOURCE"); }
std::string SpeakerSink() { return testsupport::SoundServerName("SPEAKER_SINK"); }

constexpr uint32_t kNorm = 65536;
// Two thirds of kNorm: 65536 * 2 / 3 is 43690.67, rounded up. This is the level
// SetAllRecordingVolumes is expected to leave on each capture source.
constexpr uint32_t kTwoThirds = 43691;

struct PactlSource {
    uint32_t index;
    std::string name;
};

// The server's sources by pactl, in the server's order: the capture sources, or the sinks'
// monitors.
std::vector<PactlSource> PactlSources(bool monitors) {
    std::vector<PactlSource> sources;
    std::istringstream lines(Shell("pactl list short sources").output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        PactlSource source{};
        // The index and name are the first two fields of a line, and the rest is ignored.
        // Comparing the suffix test with `monitors` lets one loop serve both lists: with false,
        // "mic" is kept (false == false) and "speaker.monitor" is dropped.
        if ((fields >> source.index >> source.name) &&
            source.name.ends_with(".monitor") == monitors) {
            sources.push_back(source);
        }
    }
    return sources;
}
std::vector<PactlSource> PactlCaptureSources() { return PactlSources(false); }
std::vector<PactlSource> PactlMonitorSources() { return PactlSources(true); }

// Looks the name up through the library's own list, not pactl's, so a source the library fails to
// list gives nullopt. Callers assert that there is a value before they use it.
std::optional<uint32_t> IndexOf(const std::string& name) {
    for (const CaptureSource& source : ListCaptureSources()) {
        if (source.name == name) {
            return source.index;
        }
    }
    return std::nullopt;
}

// Puts the volumes of all capture sources back as they were, so the other sound tests find
// the microphone at the level the server started with.
class SoundServerTest : public testing::Test {
protected:
    // A failed ASSERT here skips the test body, but TearDown still runs and restores whatever was
    // saved up to that point.
    void SetUp() override {
        ASSERT_FALSE(testsupport::SoundServerDir().empty())
            << "run through ctest, or `source DIR/env` after scripts/sound-server.sh start DIR";
        ASSERT_FALSE(MicSource().empty()) << "no device names in the server's env file";
        for (const PactlSource& source : PactlCaptureSources()) {
            std::vector<uint32_t> volumes = PactlSourceVolumes(source.name);
            ASSERT_FALSE(volumes.empty()) << source.name;
            m_saved.push_back({source.name, volumes});
        }
        ASSERT_FALSE(m_saved.empty()) << "the sound server lists no capture sources";
    }

    void TearDown() override {
        for (const auto& [name, volumes] : m_saved) {
            // pactl takes one raw value per channel, so a source saved as 20000 and 40000 gets
            // both back, in channel order.
            std::string command = "pactl set-source-volume " + name;
            for (uint32_t v : volumes) {
                command += " " + std::to_string(v);
            }
            Shell(command);
        }
    }

private:
    std::vector<std::pair<std::string, std::vector<uint32_t>>> m_saved;
};

using MicVolumeTest = SoundServerTest;

TEST_F(MicVolumeTest, EnumerateListsCaptureSourcesInServerOrderWithoutMonitors) {
    CMicVolume mixer;
    EXPECT_TRUE(mixer.EnumerateMixers());

    // The lists are compared position by position, so a wrong order fails as well as a wrong set.
    // Names and ids must stay parallel, as index i in one belongs to index i in the other.
    std::vector<PactlSource> expected = PactlCaptureSources();
    ASSERT_EQ(mixer.m_arrMixerIds.size(), expected.size());
    ASSERT_EQ(mixer.m_arrNames.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(mixer.m_arrMixerIds[i], expected[i].index) << expected[i].name;
    }

    // The descriptions, not the internal names, are what the user picks from.
    EXPECT_NE(std::find(mixer.m_arrNames.begin(), mixer.m_arrNames.end(), kMicDescription),
              mixer.m_arrNames.end());
    EXPECT_NE(
        std::find(mixer.m_arrNames.begin(), mixer.m_arrNames.end(), kSpeakerCaptureDescription),
        mixer.m_arrNames.end());
    EXPECT_EQ(std::find(mixer.m_arrNames.begin(), mixer.m_arrNames.end(), MicSource()),
              mixer.m_arrNames.end());

    std::vector<PactlSource> monitors = PactlMonitorSources();
    // Without at least one monitor the loop below would check nothing and still pass.
    ASSERT_FALSE(monitors.empty()) << "the server should have sink monitors to leave out";
    for (const PactlSource& monitor : monitors) {
        EXPECT_EQ(std::find(mixer.m_arrMixerIds.begin(), mixer.m_arrMixerIds.end(), monitor.index),
                  mixer.m_arrMixerIds.end())
            << monitor.name;
    }
    for (const std::string& name : mixer.m_arrNames) {
        EXPECT_EQ(name.find("Monitor of"), std::string::npos) << name;
    }
}

// Each call adds a full copy of the list and removes no duplicates. With two sources the arrays
// hold five entries: the old one at 0, the first pass at 1 and 2, the second at 3 and 4.
TEST_F(MicVolumeTest, EnumerateAppendsToWhatIsListed) {
    CMicVolume mixer;
    mixer.m_arrNames = {"kept"};
    mixer.m_arrMixerIds = {777};
    mixer.EnumerateMixers();
    mixer.EnumerateMixers();

    size_t n = PactlCaptureSources().size();
    ASSERT_EQ(mixer.m_arrNames.size(), 1 + 2 * n);
    ASSERT_EQ(mixer.m_arrMixerIds.size(), 1 + 2 * n);
    EXPECT_EQ(mixer.m_arrNames[0], "kept");
    EXPECT_EQ(mixer.m_arrMixerIds[0], 777u);
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(mixer.m_arrNames[1 + i], mixer.m_arrNames[1 + n + i]);
        EXPECT_EQ(mixer.m_arrMixerIds[1 + i], mixer.m_arrMixerIds[1 + n + i]);
    }
}

TEST_F(MicVolumeTest, DefaultsAreTheVirtualDevices) {
    std::optional<std::string> source = DefaultSourceName();
    ASSERT_TRUE(source.has_value());
    EXPECT_EQ(*source, MicSource());
    std::optional<std::string> sink = DefaultSinkName();
    ASSERT_TRUE(sink.has_value());
    EXPECT_EQ(*sink, SpeakerSink());

    std::vector<CaptureSource> sources = ListCaptureSources();
    auto found = std::find_if(sources.begin(), sources.end(),
                              [&](const CaptureSource& s) { return s.name == *source; });
    ASSERT_NE(found, sources.end());
    EXPECT_EQ(found->description, kMicDescription);
}

TEST_F(MicVolumeTest, SetVolumeIsWhatTheServerAndReadVolumeReport) {
    std::optional<uint32_t> mic = IndexOf(MicSource());
    ASSERT_TRUE(mic.has_value());

    struct Case {
        uint32_t set;
        uint32_t read;
    };
    // Above 100 % the server amplifies; beyond what it takes, its largest volume applies.
    const Case cases[] = {
        {30000, 30000},           {0, 0},           {kNorm, kNorm},
        {kTwoThirds, kTwoThirds}, {100000, 100000}, {UINT32_MAX, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        CMicVolume mixer;
        // Values that no call should produce, so the checks after SetVolume show that it overwrote
        // both members.
        mixer.m_dwVolume = 5;
        mixer.m_dwMaximum = 6;
        EXPECT_TRUE(mixer.SetVolume(c.set, *mic));
        // SetVolume does not store the new level in the object. It leaves 0 and 0xFFFF, and the
        // level shows up only after ReadVolume.
        EXPECT_EQ(mixer.m_dwVolume, 0u);
        EXPECT_EQ(mixer.m_dwMaximum, 0xFFFFu);

        // Comparing with a one-element vector also requires the microphone to have a single
        // channel.
        EXPECT_EQ(PactlSourceVolumes(MicSource()), std::vector<uint32_t>{c.read});
        // ReadVolume takes its source from m_nMixerId, while SetVolume gets the id as an argument,
        // so the member must be set first.
        mixer.m_nMixerId = *mic;
        EXPECT_TRUE(mixer.ReadVolume());
        EXPECT_EQ(mixer.m_dwVolume, c.read);
        EXPECT_EQ(mixer.m_dwMaximum, kNorm);
    }
}

TEST_F(MicVolumeTest, ReadVolumeSeesAChangeMadeElsewhere) {
    std::optional<uint32_t> mic = IndexOf(MicSource());
    ASSERT_TRUE(mic.has_value());
    CMicVolume mixer;
    mixer.m_nMixerId = *mic;
    // The same object reads twice with different values, so a level remembered from the first read
    // would fail the second.
    for (uint32_t value : {12345u, 54321u}) {
        ASSERT_EQ(
            Shell("pactl set-source-volume " + MicSource() + " " + std::to_string(value)).status,
            0);
        EXPECT_TRUE(mixer.ReadVolume());
        EXPECT_EQ(mixer.m_dwVolume, value);
        EXPECT_EQ(mixer.m_dwMaximum, kNorm);
    }
}

TEST_F(MicVolumeTest, SetAllRecordingVolumesReachesEveryListedSource) {
    std::vector<PactlSource> sources = PactlCaptureSources();
    // With a single source, the test could not tell "every source" from "the first source".
    ASSERT_GE(sources.size(), 2u);
    for (const PactlSource& source : sources) {
        // A start level other than the target, so a source that was missed stands out.
        ASSERT_EQ(Shell("pactl set-source-volume " + source.name + " 10000").status, 0);
    }

    CMicVolume mixer;
    mixer.SetAllRecordingVolumes();

    // The mixer was never enumerated here, so SetAllRecordingVolumes must have filled the list
    // itself.
    EXPECT_EQ(mixer.m_arrMixerIds.size(), sources.size());
    for (const PactlSource& source : sources) {
        std::vector<uint32_t> volumes = PactlSourceVolumes(source.name);
        // An empty list would let the loop below pass without a check.
        EXPECT_FALSE(volumes.empty()) << source.name;
        for (uint32_t v : volumes) {
            EXPECT_EQ(v, kTwoThirds) << source.name;
        }
    }
    for (const PactlSource& monitor : PactlMonitorSources()) {
        for (uint32_t v : PactlSourceVolumes(monitor.name)) {
            EXPECT_EQ(v, kNorm) << monitor.name;
        }
    }
}

TEST_F(MicVolumeTest, UnknownSourceFailsAndLeavesTheUnreadValues) {
    CMicVolume mixer;
    testsupport::ExpectUnknownSourceUnread(mixer);

    mixer.m_dwVolume = 5;
    mixer.m_dwMaximum = 6;
    EXPECT_FALSE(mixer.SetVolume(30000, 987654));
    // These are the same values a successful SetVolume leaves, so only the return value tells
    // failure from success.
    EXPECT_EQ(mixer.m_dwVolume, 0u);
    EXPECT_EQ(mixer.m_dwMaximum, 0xFFFFu);
    EXPECT_EQ(GetSourceVolume(987654), std::nullopt);
}

// A source with two channels: reading averages them, setting reaches both.
class StereoSourceTest : public SoundServerTest {
protected:
    void SetUp() override {
        SoundServerTest::SetUp();
        // An ASSERT in the base SetUp returns from that function only, so the failure has to be
        // checked before a module is loaded.
        if (HasFatalFailure()) {
            return;
        }
        CommandResult loaded =
            testsupport::LoadSilentSource("melvane_test_stereo", 2, "Stereo test");
        ASSERT_EQ(loaded.status, 0) << loaded.output;
        // On success the output is the module's index, which TearDown needs to unload it. It stays
        // empty if loading failed, and then nothing is unloaded.
        m_module = loaded.output;
    }
    void TearDown() override {
        if (!m_module.empty()) {
            Shell("pactl unload-module " + m_module);
        }
        SoundServerTest::TearDown();
    }

private:
    std::string m_module;
};

TEST_F(StereoSourceTest, ReadAveragesAndSetReachesEveryChannel) {
    std::optional<uint32_t> stereo = IndexOf("melvane_test_stereo");
    ASSERT_TRUE(stereo.has_value());
    ASSERT_EQ(Shell("pactl set-source-volume melvane_test_stereo 20000 40000").status, 0);

    CMicVolume mixer;
    mixer.m_nMixerId = *stereo;
    EXPECT_TRUE(mixer.ReadVolume());
    // The mean of the two channels: (20000 + 40000) / 2.
    EXPECT_EQ(mixer.m_dwVolume, 30000u);

    EXPECT_TRUE(mixer.SetVolume(25000, *stereo));
    // Both channels get the same value; the earlier 1:2 balance is not kept.
    EXPECT_EQ(PactlSourceVolumes("melvane_test_stereo"), (std::vector<uint32_t>{25000, 25000}));
}

// Points the library at a server address for one test and puts the old one back.
class ServerAddress {
public:
    explicit ServerAddress(const std::string& address) {
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        // An unset variable stays nullopt, so the destructor can unset it again instead of leaving
        // it empty.
        if (const char* old = std::getenv("PULSE_SERVER")) {
            m_old = old;
        }
        ::setenv("PULSE_SERVER", address.c_str(), 1);
    }
    ~ServerAddress() {
        if (m_old) {
            ::setenv("PULSE_SERVER", m_old->c_str(), 1);
        } else {
            ::unsetenv("PULSE_SERVER");
        }
    }

private:
    std::optional<std::string> m_old;
};

TEST(NoSoundServerTest, EverythingFailsQuietly) {
    testsupport::TempDir dir;
    // The directory "absent" is never created, so there is no socket to connect to.
    ServerAddress address("unix:" + (dir / "absent" / "native").string());

    EXPECT_EQ(DefaultSourceName(), std::nullopt);
    EXPECT_EQ(DefaultSinkName(), std::nullopt);
    EXPECT_TRUE(ListCaptureSources().empty());

    CMicVolume mixer;
    mixer.m_arrNames = {"kept"};
    mixer.m_arrMixerIds = {1};
    // EnumerateMixers returns true even with no server, so its result does not show whether any
    // source was found; the lists simply stay as they were.
    EXPECT_TRUE(mixer.EnumerateMixers());
    EXPECT_EQ(mixer.m_arrNames, std::vector<std::string>{"kept"});
    EXPECT_EQ(mixer.m_arrMixerIds, std::vector<unsigned>{1});

    mixer.m_dwVolume = 5;
    mixer.m_dwMaximum = 6;
    EXPECT_FALSE(mixer.ReadVolume());
    EXPECT_EQ(mixer.m_dwVolume, 0u);
    EXPECT_EQ(mixer.m_dwMaximum, 0xFFFFu);

    EXPECT_FALSE(mixer.SetVolume(30000, 1));
    // Tries the id listed before, which fails like everything else, and returns.
    mixer.SetAllRecordingVolumes();
    EXPECT_EQ(mixer.m_arrMixerIds, std::vector<unsigned>{1});
}

// A server that takes the connection and then never answers: the calls must give up
// rather than wait for ever.
TEST(NoSoundServerTest, SilentServerIsGivenUpOn) {
    testsupport::TempDir dir;
    std::string path = (dir / "native").string();
    testsupport::UnixListener listener;
    ASSERT_TRUE(listener.Listen(path, 4));
    // Declared last, so it is destroyed first: the old address is back before the listener and its
    // directory go away.
    ServerAddress address("unix:" + path);

    EXPECT_EQ(DefaultSourceName(), std::nullopt);
    CMicVolume mixer;
    // The test sets no time limit of its own, so a call that never gave up would hang here instead
    // of failing.
    EXPECT_FALSE(mixer.ReadVolume());
    EXPECT_EQ(mixer.m_dwVolume, 0u);
    EXPECT_EQ(mixer.m_dwMaximum, 0xFFFFu);
}

}  // namespace
