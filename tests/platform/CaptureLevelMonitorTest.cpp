// The lasting sound-server connection behind the recording-level window, against real
// servers: the shared private one of the ctest fixture, and servers of the test's own that
// are killed, stopped (SIGSTOP) and started again. pactl and the one-shot calls of
// PulseServer.h, clients of their own, are the witnesses for what a server really holds.
#include "platform/CaptureLevelMonitor.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/CMicVolume.h"
#include "platform/PulseServer.h"
#include "support/MicVolumeChecks.h"
#include "support/SoundServer.h"
#include "support/TempDir.h"
#include "support/UnixListener.h"
#include "support/WaitUntil.h"

using namespace std::chrono_literals;
using testsupport::WaitUntil;

namespace {

using testsupport::CommandResult;
using testsupport::OwnSoundServer;
using testsupport::PactlSourceVolumes;
using testsupport::Shell;

constexpr uint32_t kNorm = 65536;

std::optional<CaptureLevel> Named(const CaptureLevelMonitor& monitor, const std::string& name) {
    for (const CaptureLevel& source : monitor.Sources()) {
        if (source.name == name) {
            return source;
        }
    }
    return std::nullopt;
}

// The shared server, with the volumes of its capture sources put back afterwards so the
// other sound tests find them as the server started.
class CaptureLevelMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(testsupport::SoundServerDir().empty()) << "run through ctest";
        m_mic = testsupport::SoundServerName("MIC_SOURCE");
        ASSERT_FALSE(m_mic.empty());
        for (const CaptureSource& source : ListCaptureSources()) {
            m_saved.emplace_back(source.name, PactlSourceVolumes(source.name));
        }
        ASSERT_FALSE(m_saved.empty());
    }
    void TearDown() override {
        if (!m_module.empty()) {
            Shell("pactl unload-module " + m_module);
        }
        for (const auto& [name, volumes] : m_saved) {
            std::string command = "pactl set-source-volume " + name;
            for (uint32_t v : volumes) {
                command += " " + std::to_string(v);
            }
            Shell(command);
        }
    }

    // A two-channel source loaded for this test and unloaded after it.
    void LoadStereoSource() {
        const CommandResult loaded =
            testsupport::LoadSilentSource("melvane_test_stereo", 2, "Stereo test");
        ASSERT_EQ(loaded.status, 0) << loaded.output;
        m_module = loaded.output;
    }
    void UnloadStereoSource() {
        ASSERT_EQ(Shell("pactl unload-module " + m_module).status, 0);
        m_module.clear();
    }

    std::string m_mic;
    std::string m_module;
    std::vector<std::pair<std::string, std::vector<uint32_t>>> m_saved;
};

TEST_F(CaptureLevelMonitorTest, ListsTheCaptureSourcesWithTheirVolumesAsTheServerHasThem) {
    CaptureLevelMonitor monitor;
    ASSERT_TRUE(monitor.WaitForList(20s));
    EXPECT_TRUE(monitor.Connected());

    const std::vector<CaptureSource> expected = ListCaptureSources();
    const std::vector<CaptureLevel> sources = monitor.Sources();
    ASSERT_EQ(sources.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(sources[i].index, expected[i].index);
        EXPECT_EQ(sources[i].name, expected[i].name);
        EXPECT_EQ(sources[i].description, expected[i].description);
        EXPECT_EQ(sources[i].channels, 1);
        EXPECT_EQ(std::optional<uint32_t>(sources[i].volume), GetSourceVolume(expected[i].index));
    }
    // The sinks' monitors are not capture devices.
    for (const CaptureLevel& source : sources) {
        EXPECT_FALSE(source.name.ends_with(".monitor")) << source.name;
    }
    const std::optional<CaptureLevel> mic = Named(monitor, m_mic);
    ASSERT_TRUE(mic.has_value());
    EXPECT_EQ(mic->description, "Virtual Microphone");
    EXPECT_EQ(monitor.Find(mic->index)->name, m_mic);
    EXPECT_EQ(monitor.Find(987654), std::nullopt);
}

// Volume changes, a source that comes (with two channels, averaged) and goes again: the copy
// follows each without being asked.
TEST_F(CaptureLevelMonitorTest, FollowsWhatHappensOnTheServer) {
    CaptureLevelMonitor monitor;
    ASSERT_TRUE(monitor.WaitForList(20s));
    const uint32_t mic = Named(monitor, m_mic)->index;

    for (uint32_t value : {12345u, 54321u, 100000u}) {
        SCOPED_TRACE(value);
        const uint64_t before = monitor.Revision();
        ASSERT_EQ(Shell("pactl set-source-volume " + m_mic + " " + std::to_string(value)).status,
                  0);
        EXPECT_TRUE(WaitUntil([&] { return monitor.Find(mic)->volume == value; }));
        EXPECT_GT(monitor.Revision(), before);
    }

    ASSERT_NO_FATAL_FAILURE(LoadStereoSource());
    ASSERT_TRUE(WaitUntil([&] { return Named(monitor, "melvane_test_stereo").has_value(); }));
    std::optional<CaptureLevel> stereo = Named(monitor, "melvane_test_stereo");
    EXPECT_EQ(stereo->description, "Stereo test");
    EXPECT_EQ(stereo->channels, 2);
    ASSERT_EQ(Shell("pactl set-source-volume melvane_test_stereo 20000 40000").status, 0);
    EXPECT_TRUE(WaitUntil([&] { return monitor.Find(stereo->index)->volume == 30000u; }));
    // Still in the server's order.
    const std::vector<CaptureLevel> sources = monitor.Sources();
    EXPECT_TRUE(std::is_sorted(
        sources.begin(), sources.end(),
        [](const CaptureLevel& a, const CaptureLevel& b) { return a.index < b.index; }));
    EXPECT_EQ(sources.size(), ListCaptureSources().size());

    ASSERT_NO_FATAL_FAILURE(UnloadStereoSource());
    EXPECT_TRUE(WaitUntil([&] { return !monitor.Find(stereo->index).has_value(); }));
    EXPECT_EQ(monitor.Sources().size(), ListCaptureSources().size());
}

struct SetCase {
    uint32_t set;
    uint32_t server;  // what the server keeps: above 100 % amplifies, beyond its top is its top
};

TEST_F(CaptureLevelMonitorTest, SetVolumeIsSentAndTheCopyShowsWhatTheServerTook) {
    CaptureLevelMonitor monitor;
    ASSERT_TRUE(monitor.WaitForList(20s));
    const uint32_t mic = Named(monitor, m_mic)->index;
    for (const SetCase& c : {SetCase{30000, 30000}, SetCase{0, 0}, SetCase{kNorm, kNorm},
                             SetCase{100000, 100000}, SetCase{UINT32_MAX, 0x7FFFFFFF}}) {
        SCOPED_TRACE(c.set);
        EXPECT_TRUE(monitor.SetVolume(mic, c.set));
        EXPECT_TRUE(WaitUntil([&] { return GetSourceVolume(mic) == c.server; }));
        EXPECT_TRUE(WaitUntil([&] { return monitor.Find(mic)->volume == c.server; }));
    }
    EXPECT_FALSE(monitor.SetVolume(987654, 30000));

    // Every channel of a source gets the value.
    ASSERT_NO_FATAL_FAILURE(LoadStereoSource());
    ASSERT_TRUE(WaitUntil([&] { return Named(monitor, "melvane_test_stereo").has_value(); }));
    EXPECT_TRUE(monitor.SetVolume(Named(monitor, "melvane_test_stereo")->index, 25000));
    EXPECT_TRUE(WaitUntil([&] {
        return PactlSourceVolumes("melvane_test_stereo") == std::vector<uint32_t>{25000, 25000};
    }));
}

// CMicVolume on a monitor keeps its meaning: the list, a read and a set, and the unread
// values when the source is not known.
TEST_F(CaptureLevelMonitorTest, MicVolumeOnAMonitorWorksOnItsCopy) {
    auto monitor = std::make_shared<CaptureLevelMonitor>();
    ASSERT_TRUE(monitor->WaitForList(20s));
    CMicVolume mixer(monitor);
    mixer.m_arrNames = {"kept"};
    mixer.m_arrMixerIds = {777};
    EXPECT_TRUE(mixer.EnumerateMixers());
    const std::vector<CaptureLevel> sources = monitor->Sources();
    ASSERT_EQ(mixer.m_arrMixerIds.size(), 1 + sources.size());
    for (size_t i = 0; i < sources.size(); ++i) {
        EXPECT_EQ(mixer.m_arrMixerIds[1 + i], sources[i].index);
        EXPECT_EQ(mixer.m_arrNames[1 + i], sources[i].description);
    }

    const uint32_t mic = Named(*monitor, m_mic)->index;
    ASSERT_EQ(Shell("pactl set-source-volume " + m_mic + " 23456").status, 0);
    ASSERT_TRUE(WaitUntil([&] { return monitor->Find(mic)->volume == 23456u; }));
    mixer.m_nMixerId = mic;
    EXPECT_TRUE(mixer.ReadVolume());
    EXPECT_EQ(mixer.m_dwVolume, 23456u);
    EXPECT_EQ(mixer.m_dwMaximum, kNorm);

    mixer.m_dwVolume = 5;
    EXPECT_TRUE(mixer.SetVolume(30000, mic));
    EXPECT_EQ(mixer.m_dwVolume, 0u);
    EXPECT_EQ(mixer.m_dwMaximum, 0xFFFFu);
    EXPECT_TRUE(WaitUntil([&] { return GetSourceVolume(mic) == 30000u; }));

    testsupport::ExpectUnknownSourceUnread(mixer);
    EXPECT_FALSE(mixer.SetVolume(30000, 987654));
}

class CaptureLevelMonitorOwnSoundServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_server.Start()); }

    testsupport::TempDir m_dir;
    OwnSoundServer m_server{m_dir / "server"};
};

TEST_F(CaptureLevelMonitorOwnSoundServerTest, LostServerEmptiesTheCopyAndIsReachedAgainWhenBack) {
    CaptureLevelMonitor monitor(m_server.Address());
    ASSERT_TRUE(monitor.WaitForList(20s));
    const std::optional<CaptureLevel> mic = Named(monitor, "melvane_mic");
    ASSERT_TRUE(mic.has_value());

    m_server.Kill();
    ASSERT_TRUE(WaitUntil([&] { return !monitor.Connected(); }));
    EXPECT_FALSE(monitor.Listed());
    EXPECT_TRUE(monitor.Sources().empty());
    EXPECT_FALSE(monitor.SetVolume(mic->index, 30000));
    // Nothing to wait for while the server is away.
    EXPECT_FALSE(monitor.WaitForList(20s));

    ASSERT_TRUE(m_server.Start());
    ASSERT_TRUE(WaitUntil([&] { return monitor.Listed(); }));
    EXPECT_TRUE(monitor.Connected());
    const std::optional<CaptureLevel> again = Named(monitor, "melvane_mic");
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(monitor.SetVolume(again->index, 31000));
    EXPECT_TRUE(WaitUntil([&] {
        return PactlSourceVolumes("melvane_mic", m_server.Env()) == std::vector<uint32_t>{31000};
    }));
}

// A stopped server answers nothing, yet every call returns; what was asked meanwhile is
// done once it runs again. A monitor made while it is stopped waits only as long as told,
// and going away does not wait for it.
TEST_F(CaptureLevelMonitorOwnSoundServerTest,
       StoppedServerKeepsEveryCallImmediateAndCatchesUpWhenItRuns) {
    CaptureLevelMonitor monitor(m_server.Address());
    ASSERT_TRUE(monitor.WaitForList(20s));
    const uint32_t mic = Named(monitor, "melvane_mic")->index;

    m_server.Freeze(true);
    const std::vector<CaptureLevel> frozenCopy = monitor.Sources();
    EXPECT_FALSE(frozenCopy.empty());
    EXPECT_TRUE(monitor.SetVolume(mic, 22222));
    EXPECT_TRUE(monitor.WaitForList(10ms));
    {
        auto late = std::make_unique<CaptureLevelMonitor>(m_server.Address());
        EXPECT_FALSE(late->WaitForList(50ms));
        EXPECT_FALSE(late->Connected());
        EXPECT_TRUE(late->Sources().empty());
        EXPECT_FALSE(late->SetVolume(mic, 1));
        late.reset();
    }
    auto waiting = std::make_unique<CaptureLevelMonitor>(m_server.Address());

    m_server.Freeze(false);
    EXPECT_TRUE(WaitUntil([&] { return monitor.Find(mic)->volume == 22222u; }));
    EXPECT_EQ(PactlSourceVolumes("melvane_mic", m_server.Env()), std::vector<uint32_t>{22222});
    // The one made while the server stood still gets its list too.
    EXPECT_TRUE(waiting->WaitForList(20s));
    EXPECT_TRUE(Named(*waiting, "melvane_mic").has_value());
    ASSERT_EQ(Shell(m_server.Env() + "pactl set-source-volume melvane_mic 11111").status, 0);
    EXPECT_TRUE(WaitUntil([&] { return waiting->Find(mic)->volume == 11111u; }));
}

// A socket that takes each connection and closes it at once: every attempt fails. The
// monitor keeps trying by itself, but with two seconds between attempts.
TEST(CaptureLevelMonitorNoServerTest, TriesAgainByItselfAtMostEveryTwoSeconds) {
    testsupport::TempDir dir;
    const std::string path = (dir / "native").string();
    testsupport::UnixListener socket;
    ASSERT_TRUE(socket.Listen(path, 8));
    const int listener = socket.fd();

    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> attempts;
    std::atomic<bool> done{false};
    std::thread acceptor([&] {
        while (!done) {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                const int connection = ::accept(listener, nullptr, nullptr);
                if (connection >= 0) {
                    ::close(connection);
                    std::lock_guard lock(mutex);
                    attempts.push_back(std::chrono::steady_clock::now());
                }
            }
        }
    });
    auto count = [&] {
        std::lock_guard lock(mutex);
        return attempts.size();
    };
    {
        CaptureLevelMonitor monitor("unix:" + path);
        EXPECT_FALSE(monitor.WaitForList(20s));
        EXPECT_TRUE(WaitUntil([&] { return count() >= 3; }));
        EXPECT_FALSE(monitor.Connected());
        EXPECT_TRUE(monitor.Sources().empty());
    }
    done = true;
    acceptor.join();
    std::lock_guard lock(mutex);
    for (size_t i = 1; i < attempts.size(); ++i) {
        // The accept comes a moment after the attempt began, so allow a little.
        EXPECT_GE(attempts[i] - attempts[i - 1], 1900ms) << "attempt " << i;
    }
}

// No server at all: nothing is listed, nothing can be set, and waiting ends at once.
TEST(CaptureLevelMonitorNoServerTest, AbsentServerListsNothing) {
    testsupport::TempDir dir;
    CaptureLevelMonitor monitor("unix:" + (dir / "absent" / "native").string());
    EXPECT_FALSE(monitor.WaitForList(20s));
    EXPECT_FALSE(monitor.Connected());
    EXPECT_TRUE(monitor.Sources().empty());
    EXPECT_FALSE(monitor.SetVolume(0, 30000));
    CMicVolume mixer(
        std::make_shared<CaptureLevelMonitor>("unix:" + (dir / "absent" / "native").string()));
    EXPECT_TRUE(mixer.EnumerateMixers());
    EXPECT_TRUE(mixer.m_arrMixerIds.empty());
    EXPECT_FALSE(mixer.ReadVolume());
}

}  // namespace
