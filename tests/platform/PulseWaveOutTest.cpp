// The output device against the private sound server (PulseAudio or PipeWire's pulse server,
// whichever the test run started): every queued buffer comes back done and in order, however
// short or cut, the position ends at exactly what was played, pausing holds it, and formats
// and servers it cannot use are refused with the right reason.
#include "platform/PulseWaveOut.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"
#include "support/WaitUntil.h"

using namespace std::chrono_literals;

namespace {

WAVEFORMATEX Pcm(uint16_t channels, uint16_t bits, uint32_t rate = 44100) {
    WAVEFORMATEX f;
    f.wFormatTag = kWaveFormatPcm;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = uint16_t(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    f.cbSize = 0;
    return f;
}

// A quiet tone in any of the formats, so a listener hears nothing harsh.
std::vector<uint8_t> Tone(const WAVEFORMATEX& f, uint32_t bytes) {
    std::vector<uint8_t> data(bytes);
    const uint32_t sampleBytes = f.wBitsPerSample / 8;
    for (uint32_t i = 0; i + sampleBytes <= bytes; i += sampleBytes) {
        const double t = double(i / f.nBlockAlign) / f.nSamplesPerSec;
        const double v = 0.05 * std::sin(2 * M_PI * 440 * t);
        if (sampleBytes == 1) {
            data[i] = uint8_t(128 + std::lround(v * 127));
        } else {
            const auto s = int32_t(std::lround(v * (sampleBytes == 2 ? 32767.0 : 2147483647.0)));
            for (uint32_t b = 0; b < sampleBytes; ++b)
                data[i + b] = uint8_t(uint32_t(s) >> (8 * b));
        }
    }
    return data;
}

struct Played {
    std::vector<uint8_t> data;
    WaveHeader header;
};

class PulseWaveOutTest : public ::testing::Test {
protected:
    std::unique_ptr<PulseWaveOut> NewDevice() {
        return std::make_unique<PulseWaveOut>([this] { ++m_done; });
    }
    // Queues buffers of these lengths (bytes) in the format's tone.
    std::vector<std::unique_ptr<Played>> Queue(PulseWaveOut& out, const WAVEFORMATEX& f,
                                               const std::vector<uint32_t>& lengths) {
        std::vector<std::unique_ptr<Played>> buffers;
        for (uint32_t length : lengths) {
            auto p = std::make_unique<Played>();
            p->data = Tone(f, length);
            p->header.data = p->data.data();
            p->header.length = length;
            out.Write(&p->header);
            buffers.push_back(std::move(p));
        }
        return buffers;
    }

    std::atomic<int> m_done{0};
};

struct FormatCase {
    const char* name;
    WAVEFORMATEX format;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class PulseWaveOutFormats : public PulseWaveOutTest,
                            public ::testing::WithParamInterface<FormatCase> {};

// Lengths from one frame to a whole second, some ending inside a frame (that tail is left
// out), all in one queue: the last one is shorter than any server's period, which PipeWire
// would otherwise keep waiting for more.
TEST_P(PulseWaveOutFormats, EveryBufferIsDoneInOrderAndThePositionEndsAtItsFrames) {
    const WAVEFORMATEX f = GetParam().format;
    const uint32_t frame = f.nBlockAlign;
    const std::vector<uint32_t> lengths = {frame,
                                           frame + 1,
                                           200 * frame,
                                           44100 * frame,
                                           4410 * frame - 1,
                                           0,
                                           3 * frame + frame / 2,
                                           17 * frame};
    auto out = NewDevice();
    ASSERT_EQ(out->Open(f), uint32_t(kWaveOk));
    const auto buffers = Queue(*out, f, lengths);
    uint64_t whole = 0;
    for (uint32_t length : lengths) whole += length - length % frame;

    // Done in order: a buffer is never done while one queued before it is not.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            bool earlierDone = true;
            for (const auto& p : buffers) {
                const bool done = p->header.flags & kWhdrDone;
                EXPECT_TRUE(earlierDone || !done);
                earlierDone = done;
            }
            return m_done == int(lengths.size());
        },
        15s))
        << m_done << " of " << lengths.size() << " done";
    for (const auto& p : buffers) EXPECT_TRUE(p->header.flags & kWhdrDone);
    EXPECT_EQ(out->PositionBytes(), whole);
    EXPECT_EQ(out->Error(), uint32_t(kWaveOk));

    // Writing again after the queue ran dry plays on.
    m_done = 0;
    const auto more = Queue(*out, f, {1000 * frame});
    ASSERT_TRUE(testsupport::WaitUntil([&] { return m_done == 1; }, 10s));
    EXPECT_EQ(out->PositionBytes(), whole + 1000 * frame);
    out->Close();
}

INSTANTIATE_TEST_SUITE_P(Cases, PulseWaveOutFormats,
                         ::testing::Values(FormatCase{"mono16", Pcm(1, 16)},
                                           FormatCase{"stereo8", Pcm(2, 8)},
                                           FormatCase{"stereo32at48k", Pcm(2, 32, 48000)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PulseWaveOutTest, PauseHoldsThePositionAndRestartPlaysOnToTheEnd) {
    const WAVEFORMATEX f = Pcm(1, 16);
    auto out = NewDevice();
    ASSERT_EQ(out->Open(f), uint32_t(kWaveOk));
    const auto buffers = Queue(*out, f, {2 * 44100 * 2});
    ASSERT_TRUE(testsupport::WaitUntil([&] { return out->PositionBytes() > 8820; }, 10s));

    ASSERT_TRUE(out->Pause());
    std::this_thread::sleep_for(300ms);
    const uint64_t paused = out->PositionBytes();
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(out->PositionBytes(), paused);
    EXPECT_EQ(m_done, 0);
    EXPECT_LT(paused, uint64_t(2 * 44100 * 2));

    ASSERT_TRUE(out->Restart());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return out->PositionBytes() > paused; }, 10s));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return m_done == 1; }, 10s));
    EXPECT_EQ(out->PositionBytes(), uint64_t(2 * 44100 * 2));
}

TEST_F(PulseWaveOutTest, ResetHandsEveryQueuedBufferBackAtOnce) {
    const WAVEFORMATEX f = Pcm(1, 16);
    auto out = NewDevice();
    ASSERT_EQ(out->Open(f), uint32_t(kWaveOk));
    const auto buffers = Queue(*out, f, {44100 * 2, 44100 * 2, 44100 * 2});
    out->Reset();
    EXPECT_EQ(m_done, 3);
    for (const auto& p : buffers) EXPECT_TRUE(p->header.flags & kWhdrDone);
    out->Close();
    // Nothing comes back after Close, even for what was still playing.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(m_done, 3);
}

TEST_F(PulseWaveOutTest, FormatsAndServersItCannotUseAreRefusedWithTheirReason) {
    auto out = NewDevice();
    WAVEFORMATEX tagged = Pcm(1, 32);
    tagged.wFormatTag = 3;  // floating point: the files the program reads never have it
    WAVEFORMATEX misaligned = Pcm(2, 16);
    misaligned.nBlockAlign = 3;
    for (const WAVEFORMATEX& f :
         {Pcm(1, 24), Pcm(0, 16), Pcm(1, 16, 0), Pcm(1, 16, 10'000'000), tagged, misaligned}) {
        SCOPED_TRACE(std::to_string(f.nChannels) + " channels, " +
                     std::to_string(f.wBitsPerSample) + " bits, " +
                     std::to_string(f.nSamplesPerSec) + " Hz, tag " + std::to_string(f.wFormatTag));
        EXPECT_EQ(out->Open(f), uint32_t(kWaveBadFormat));
    }

    // A server that is not there; the library reads the address at every connection.
    testsupport::TempDir dir;
    const char* server = std::getenv("PULSE_SERVER");
    const std::string saved = server ? server : "";
    ::setenv("PULSE_SERVER", ("unix:" + (dir / "none").string()).c_str(), 1);
    const uint32_t noServer = out->Open(Pcm(1, 16));
    if (server) {
        ::setenv("PULSE_SERVER", saved.c_str(), 1);
    } else {
        ::unsetenv("PULSE_SERVER");
    }
    EXPECT_EQ(noServer, uint32_t(kWaveNoServer));

    // Every call on a device that is not open returns at once and hands buffers back.
    std::vector<uint8_t> data(100);
    WaveHeader header;
    header.data = data.data();
    header.length = 100;
    out->Write(&header);
    EXPECT_TRUE(header.flags & kWhdrDone);
    EXPECT_EQ(m_done, 1);
    EXPECT_FALSE(out->Pause());
    EXPECT_FALSE(out->Restart());
    EXPECT_EQ(out->PositionBytes(), 0u);
    EXPECT_EQ(out->Open(Pcm(1, 16)), uint32_t(kWaveOk));
}

}  // namespace
