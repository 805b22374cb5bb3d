// The engines on the real devices of a real sound server: a tone fed into the virtual
// microphone is captured and analysed, and what the program plays is recorded from the
// virtual speaker.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "analysis/Capture.h"
#include "audio/CFilePlayThread.h"
#include "audio/MetronomeEngine.h"
#include "audio/PlayerFeed.h"
#include "audio/ToneGenerator.h"
#include "common/ShowMessage.h"
#include "platform/AudioDevices.h"
#include "support/QtWait.h"
#include "support/SoundServer.h"
#include "support/TempDir.h"
#include "support/TestAudio.h"

using namespace std::chrono_literals;
using testsupport::PumpFor;
using testsupport::PumpUntil;

namespace {

// The sample count is fixed at 44100 a second, the rate Magnitude and the sample arithmetic of
// these tests also assume.
std::vector<int16_t> ToneSamples(double hz, double seconds, double amplitude = 12000) {
    return testsupport::ToPcm16(testsupport::Sine(hz, amplitude, int(seconds * 44100)));
}

// Magnitude of one frequency in a stretch of samples.
double Magnitude(const std::vector<int16_t>& x, size_t from, size_t count, double hz) {
    // This is one bin of a Fourier transform: the samples are turned against a rotating unit
    // vector, so only the part at hz adds up. The result is divided by count, which makes a sine
    // of amplitude A give about A / 2; 9000 reads as roughly 4500. The phase counts from the start
    // of the stretch, which does not matter because only the absolute value is returned.
    std::complex<double> sum;
    // A stretch that runs past the end is cut there, but the sum is still divided by the full
    // count, so the result comes out smaller.
    for (size_t n = 0; n < count && from + n < x.size(); ++n) {
        sum += double(x[from + n]) * std::polar(1.0, -2.0 * M_PI * hz * double(n) / 44100.0);
    }
    return std::abs(sum) / double(count);
}

// Gives the index of the first sample louder than the threshold, or x.size() when there is none.
// Callers rely on that: a silent recording then fails their check that enough samples follow the
// start.
size_t FirstSound(const std::vector<int16_t>& x, int threshold) {
    for (size_t n = 0; n < x.size(); ++n) {
        if (std::abs(x[n]) > threshold) return n;
    }
    return x.size();
}

class LiveAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallPlatformAudioDevices();
        m_previousHandler = SetMessageHandler(
            [this](const std::string& text, MessageIcon) { m_messages.push_back(text); });
    }
    void TearDown() override {
        StopCapture();
        StopAnalysisThread();
        SetMessageHandler(m_previousHandler);
        g_lockedNote = -1;
    }
    void StartAnalysis() {
        ResetAnalysisState();
        InitCapture({});
        StartCapture();
        ASSERT_TRUE(g_capturing) << (m_messages.empty() ? "" : m_messages.front());
    }
    // Runs --listen with `options` as CSV into a file; `rows` gets every line after the
    // header, which is checked against `header`.
    void ListenRows(const std::string& options, const std::string& header,
                    std::vector<std::string>& rows) {
        const std::string out = (m_dir / "listen.csv").string();
        testsupport::ChildProcess listen({"sh", "-c",
                                          std::string("'") + MELVANE_EXECUTABLE + "' --listen " +
                                              options + " --format csv > '" + out + "'"});
        const int status = listen.WaitFor(20000);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        std::ifstream in(out);
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line, header);
        while (std::getline(in, line)) rows.push_back(line);
    }

    testsupport::TempDir m_dir;
    std::vector<std::string> m_messages;
    MessageHandler m_previousHandler;
};

TEST_F(LiveAudioTest, MicrophoneToneIsCapturedAndPublished) {
    StartAnalysis();
    // Both tones belong to note 48, A4. 446 Hz lies 1200 * log2(446 / 440), about 23.4 cents,
    // above it, so the second case checks the deviation as well as the note.
    const struct {
        double hz;
        double cents;
    } tones[] = {{440.0, 0.0}, {446.0, 1200.0 * std::log2(446.0 / 440.0)}};
    for (const auto& tone : tones) {
        SCOPED_TRACE(tone.hz);
        const auto wav = m_dir / ("tone" + std::to_string(int(tone.hz)) + ".wav");
        testsupport::WriteWav16(wav, ToneSamples(tone.hz, 4.0));
        auto player = testsupport::PlayIntoMicrophone(wav);
        // Frequency, note and cents must all fit at the same moment. The tones are 6 Hz apart and
        // the tolerance is 1 Hz, so the reading left from 440 Hz cannot pass for 446 Hz.
        EXPECT_TRUE(PumpUntil(
            [&] {
                return std::abs(g_detectedFrequency - tone.hz) < 1.0 && g_noteIndex == 48 &&
                       std::abs(g_centsDeviation - tone.cents) <= 1.0;
            },
            10s))
            << "note " << g_noteIndex << " cents " << g_centsDeviation << " hz "
            << g_detectedFrequency;
        player.Stop();
    }
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(LiveAudioTest, ListenCommandPrintsWhatTheMicrophoneHears) {
    const auto wav = m_dir / "a4.wav";
    testsupport::WriteWav16(wav, ToneSamples(440.0, 6.0));
    auto player = testsupport::PlayIntoMicrophone(wav);
    std::vector<std::string> lines;
    ASSERT_NO_FATAL_FAILURE(
        ListenRows("--seconds 3", "block,time_s,frequency_hz,note_index,note,cents", lines));
    int rows = 0, a4 = 0;
    for (const std::string& line : lines) {
        ++rows;
        const size_t at = line.find(",48,A4,");
        if (at != std::string::npos && std::abs(std::stod(line.substr(at + 7))) <= 1.0) ++a4;
    }
    EXPECT_GE(rows, 10);  // about 5.4 results a second
    EXPECT_GE(a4, 5);
}

// The precise detector prints a row every hop of 1024 samples, each stamped with the time
// of its newest sample; a note that follows another is named soon after it starts.
TEST_F(LiveAudioTest, PreciseListenPrintsARowEveryHopAndFollowsANoteChange) {
    const auto wav = m_dir / "a4e5.wav";
    std::vector<int16_t> samples = ToneSamples(440.0, 2.0);
    const std::vector<int16_t> second = ToneSamples(659.255, 2.0);
    samples.insert(samples.end(), second.begin(), second.end());
    testsupport::WriteWav16(wav, samples);
    auto player = testsupport::PlayIntoMicrophone(wav);
    std::vector<std::string> lines;
    ASSERT_NO_FATAL_FAILURE(ListenRows("--detector precise --seconds 4",
                                       "block,time_s,end_s,frequency_hz,note_index,note,cents",
                                       lines));
    struct Row {
        double time;
        double end;
        std::string note;
    };
    std::vector<Row> rows;
    for (const std::string& line : lines) {
        std::vector<std::string> cells;
        std::stringstream cellsIn(line);
        for (std::string cell; std::getline(cellsIn, cell, ',');) cells.push_back(cell);
        ASSERT_GE(cells.size(), 3u) << line;
        rows.push_back(
            {std::stod(cells[1]), std::stod(cells[2]), cells.size() > 5 ? cells[5] : ""});
    }
    ASSERT_GE(rows.size(), 100u);
    const double span = rows.back().end - rows.front().end;
    EXPECT_GE(double(rows.size() - 1) / span, 40.0);
    // One row for every hop, none skipped, however the server bunches its fragments (times
    // are printed to 0.1 ms, some 4 samples).
    for (size_t k = 1; k < rows.size(); ++k) {
        EXPECT_NEAR((rows[k].end - rows[k - 1].end) * 44100.0, 1024.0, 5.0) << "row " << k;
        EXPECT_NEAR(rows[k].end - rows[k].time, 8191.0 / 44100.0, 0.0002);
    }
    auto first = [&](const std::string& note) {
        for (const Row& r : rows)
            if (r.note == note) return r.end;
        return -1.0;
    };
    const double a4 = first("A4");
    const double e5 = first("E5");
    ASSERT_GT(a4, 0.0);
    ASSERT_GT(e5, 0.0);
    // E5 starts 2 s after A4 in the same stream; the first E5 row may be at most a few
    // hundred ms later after that than the first A4 row was after its own start.
    EXPECT_LT(e5 - a4 - 2.0, 0.3);
}

// A stiff string's partials through the microphone: each row that names the note gives every
// partial's stretch and the string's inharmonicity.
TEST_F(LiveAudioTest, PreciseListenWithPartialsGivesEachRowTheStringsStretch) {
    constexpr double kB = 0.0005, kF1 = 220.0;
    std::vector<double> signal(size_t(3.5 * 44100), 0.0);
    for (int k = 1; k <= 5; ++k) {
        const double hz = k * kF1 * std::sqrt((1.0 + kB * k * k) / (1.0 + kB));
        for (size_t n = 0; n < signal.size(); ++n)
            signal[n] += 6000.0 / k * std::sin(2.0 * M_PI * hz * double(n) / 44100.0);
    }
    const auto wav = m_dir / "stiff.wav";
    testsupport::WriteWav16(wav, testsupport::ToPcm16(signal));
    auto player = testsupport::PlayIntoMicrophone(wav);
    std::vector<std::string> lines;
    ASSERT_NO_FATAL_FAILURE(
        ListenRows("--detector precise --partials 4 --seconds 3",
                   "block,time_s,end_s,frequency_hz,note_index,note,cents,p1_cents,p2_cents,"
                   "p3_cents,p4_cents,inharmonicity",
                   lines));
    int measured = 0;
    for (const std::string& line : lines) {
        std::vector<std::string> cells;
        std::stringstream in(line);
        for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
        if (cells.size() < 12 || cells[5] != "A3" || cells[11].empty()) continue;
        ++measured;
        for (int k = 2; k <= 4; ++k) {
            const double stretch = 600.0 * std::log2((1.0 + kB * k * k) / (1.0 + kB));
            EXPECT_NEAR(std::stod(cells[size_t(6 + k)]), stretch, 0.2) << line;
        }
        EXPECT_NEAR(std::stod(cells[11]), kB, 0.05 * kB) << line;
    }
    EXPECT_GE(measured, 40);
}

TEST_F(LiveAudioTest, ListenRunsUntilInterruptedAndEndsCleanly) {
    const auto wav = m_dir / "a4.wav";
    testsupport::WriteWav16(wav, ToneSamples(440.0, 4.0));
    auto player = testsupport::PlayIntoMicrophone(wav);
    // No --seconds is given, so the run has no set end and must still be going when it is looked
    // at 1.5 seconds later.
    testsupport::ChildProcess listen({MELVANE_EXECUTABLE, "--listen", "--format", "json"});
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(listen.WaitFor(0), -1);  // still listening
    const int status = listen.Stop();  // Ctrl-C
    // WIFEXITED tells a program that handled the interrupt and returned from one the signal
    // killed; only the first has an exit code to compare.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal: " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(LiveAudioTest, ReferenceToneSoundsTheNoteWithoutGapsOrClicks) {
    InitToneGenerator({});
    const auto wav = m_dir / "speaker.wav";
    auto recorder = testsupport::RecordSpeaker(wav);
    // The recorder gets a head start so that the attack of the tone is in the file.
    PumpFor(300ms);
    g_toneNote = 48;
    StartTone();
    ASSERT_TRUE(IsTonePlaying());
    PumpFor(1500ms);
    g_toneNote = 50;  // B4: heard from the next refilled buffer, without a new attack
    PumpFor(1500ms);
    StopTone();
    PumpFor(300ms);
    recorder.Stop();
    const auto x = testsupport::ReadWavSamples(wav);
    const size_t start = FirstSound(x, 200);
    // The last sample read below is at start + 2.6 s + 8192, about 2.79 s, so three seconds after
    // the start cover every index used.
    ASSERT_LT(start + 3 * 44100, x.size());

    // After the attack: A4, with its second harmonic the strongest partial.
    const size_t a = start + 22050;
    // The stretch begins half a second after the start, past the attack and a second before the
    // note changes.
    const double h1 = Magnitude(x, a, 8192, 440.0), h2 = Magnitude(x, a, 8192, 880.0),
                 h3 = Magnitude(x, a, 8192, 1320.0);
    EXPECT_GT(h2, h1);
    EXPECT_GT(h1, h3);
    EXPECT_GT(h3, 0.0);
    // Over 8192 samples one bin is about 5.4 Hz wide, so B4 lies ten bins from A4 and little of A4
    // leaks into it. This shows that the new note has not begun yet.
    EXPECT_LT(Magnitude(x, a, 8192, 493.88), h1 / 20);
    // Later: B4.
    const size_t b = start + int(2.6 * 44100);
    // The second harmonics are compared, 987.76 Hz against 880 Hz, since they are the strongest
    // partials. The stretch starts about 1.1 s after the change, leaving time for the buffers
    // already filled with A4 to play out.
    EXPECT_GT(Magnitude(x, b, 8192, 2 * 493.88), 10 * Magnitude(x, b, 8192, 880.0));

    // No gap and no click anywhere from the end of the attack to the stop: the level never
    // sags, and no step between samples is steeper than the tone itself can be.
    const double fullSlope =
        28000.0 * 2 * M_PI / 44100 * (0.4 * 493.88 + 0.5 * 2 * 493.88 + 0.1 * 3 * 493.88);
    // The loudest sample in 100 ms of settled tone is the yardstick for both checks below, so they
    // do not depend on the playback volume.
    double steady = 0;
    for (size_t n = a; n < a + 4410; ++n) steady = std::max(steady, std::abs(double(x[n])));
    const size_t end = b + 8192;
    // Each window is 10 ms and holds more than four periods of A4, so a sounding tone reaches its
    // peak in every one. The run from a to end includes the change of note.
    for (size_t from = a; from + 441 < end; from += 441) {
        double peak = 0;
        for (size_t n = from; n < from + 441; ++n) peak = std::max(peak, std::abs(double(x[n])));
        ASSERT_GT(peak, 0.5 * steady) << "gap at sample " << from;
    }
    for (size_t n = a; n + 1 < end; ++n) {
        // fullSlope adds the steepest slopes of the three B4 partials at a peak of 28000, about
        // 3349 a sample; B4 is the higher note, so it bounds A4 too. It is scaled to the level
        // heard, with 30 % and 200 to spare. With steady at 14000 the limit is about 2377.
        ASSERT_LT(std::abs(double(x[n + 1]) - x[n]), 1.3 * fullSlope * steady / 28000.0 + 200)
            << "click at sample " << n;
    }
}

TEST_F(LiveAudioTest, MetronomeClicksAtTheTempoWithTheAccentPattern) {
    InitMetronomeEngine({});
    g_metronome.tempo = 120;
    g_metronome.meter = 3;  // "4": 1, 0.1, 0.3, 0.1
    // Tempo and meter are set first because the pattern is built from them.
    BuildMetronomePattern();
    const auto wav = m_dir / "metronome.wav";
    auto recorder = testsupport::RecordSpeaker(wav);
    PumpFor(300ms);
    StartMetronome();
    ASSERT_TRUE(IsMetronomePlaying());
    // At 120 beats a minute a click comes every 22050 samples. The fifth starts 2 s after the
    // first, so 2.7 s hold one whole bar and the next accent.
    PumpFor(2700ms);
    StopMetronome();
    PumpFor(200ms);
    recorder.Stop();
    const auto x = testsupport::ReadWavSamples(wav);
    const size_t first = FirstSound(x, 1500);
    ASSERT_LT(first + 4 * 22050 + 1000, x.size());
    const double expected[] = {1.0, 0.1, 0.3, 0.1};
    double peaks[5] = {};
    size_t onsets[5] = {};
    for (int beat = 0; beat < 5; ++beat) {
        // The window opens 1000 samples before the click is due and closes 3000 after, so an early
        // or late click is still caught and measured.
        const size_t from = first + beat * 22050 - 1000;
        for (size_t n = from; n < from + 4000; ++n) {
            if (std::abs(double(x[n])) > peaks[beat]) peaks[beat] = std::abs(double(x[n]));
        }
        // The threshold is 30 % of the click's own peak, so loud and quiet clicks are timed at the
        // same point of their rise. A fixed level would find the quiet ones later. FirstSound
        // counts from the start of the slice, hence the added from.
        onsets[beat] =
            from + FirstSound(std::vector<int16_t>(x.begin() + from, x.begin() + from + 4000),
                              int(peaks[beat] * 0.3));
    }
    for (int beat = 0; beat < 5; ++beat) {
        // Levels are taken relative to the first click, which removes the speaker volume. Beat 4
        // wraps round to expected[0], the accent of the next bar.
        EXPECT_NEAR(peaks[beat] / peaks[0], expected[beat % 4], 0.02) << "beat " << beat;
    }
    for (int beat = 1; beat < 5; ++beat) {
        // Forty samples are about 0.9 ms. Neighbouring clicks are compared, so each interval is
        // checked by itself.
        EXPECT_NEAR(double(onsets[beat] - onsets[beat - 1]), 22050.0, 40.0) << "beat " << beat;
    }
    // Silence between the clicks.
    EXPECT_LT(Magnitude(x, first + 5000, 10000, 1000.0), 5.0);
}

// Files the decoder accepts, played by the console player to the virtual speaker: each
// ends by itself, cleanly, and is heard.
TEST_F(LiveAudioTest, PlayCommandPlaysEveryFileTheDecoderAccepts) {
    // Low byte first, as WAV stores samples. The cast to uint16_t comes before the shift so that a
    // negative sample gives its plain high byte: -2 becomes FE FF.
    auto bytesOf = [](const std::vector<int16_t>& samples) {
        std::vector<uint8_t> bytes;
        for (int16_t v : samples) {
            bytes.push_back(uint8_t(v & 0xff));
            bytes.push_back(uint8_t(uint16_t(v) >> 8));
        }
        return bytes;
    };
    auto stereo = [](const std::vector<int16_t>& mono) {
        std::vector<int16_t> both;
        for (int16_t v : mono) both.insert(both.end(), {v, v});
        return both;
    };
    const auto tone44 = ToneSamples(440.0, 2.0, 9000);
    const auto tone96 = testsupport::ToPcm16(testsupport::Sine(440.0, 9000, 2 * 96000, 96000));
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> write;
    } files[] = {
        // Cut short inside a frame, as a file cut off in a download or by `head -c` is.
        {"cut inside a frame",
         [&](const std::filesystem::path& path) {
             testsupport::WriteWav16(path, stereo(tone44), 2);
             auto bytes = testsupport::ReadFileBytes(path);
             // A stereo frame is four bytes. Removing 1000 frames and one byte more leaves three
             // bytes of the last frame, while the header at the front stays as written.
             bytes.resize(bytes.size() - 4 * 1000 - 1);
             testsupport::WriteFileBytes(path, bytes);
         }},
        {"96 kHz 24-bit stereo",
         [&](const std::filesystem::path& path) {
             std::vector<uint8_t> pcm;
             // A zero goes in front of each pair of bytes, as the lowest byte: 0x1234 arrives as
             // 34 12 and is stored as 00 34 12, which is 0x123400. The size is a multiple of three
             // only at the start of a sample, so the high byte gets no zero.
             for (uint8_t byte : bytesOf(stereo(tone96))) {
                 // Each 16-bit sample becomes the top of a 24-bit one.
                 if (pcm.size() % 3 == 0) pcm.push_back(0);
                 pcm.push_back(byte);
             }
             testsupport::WriteWav(path, pcm, 2, 96000, 24);
         }},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const auto wav = m_dir / "file.wav";
        f.write(wav);
        const auto speaker = m_dir / "speaker.wav";
        const auto err = m_dir / "stderr";
        auto recorder = testsupport::RecordSpeaker(speaker);
        std::this_thread::sleep_for(300ms);
        testsupport::ChildProcess play({"sh", "-c",
                                        std::string("'") + MELVANE_EXECUTABLE + "' --play '" +
                                            wav.string() + "' --seconds 20 >/dev/null 2>'" +
                                            err.string() + "'"});
        // The wait is longer than the --seconds limit, so -1 here means the player hung rather
        // than that it was still within its time.
        const int status = play.WaitFor(30000);
        recorder.Stop();
        ASSERT_NE(status, -1) << "--play did not end";
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        std::ifstream errors(err);
        const std::string said((std::istreambuf_iterator<char>(errors)), {});
        // Leaving out the first letter matches both "Error" and "error".
        EXPECT_EQ(said.find("rror"), std::string::npos) << said;
        const auto x = testsupport::ReadWavSamples(speaker);
        const size_t start = FirstSound(x, 1000);
        ASSERT_LT(start + 30000, x.size()) << "nothing was heard";
        // The tone's amplitude of 9000 would read about 4500 at full level, so 1000 leaves room
        // for a lower volume. Wrong speed is caught as well: 96 kHz samples played at 44.1 kHz
        // would sound at about 202 Hz.
        EXPECT_GT(Magnitude(x, start + 8192, 8192, 440.0), 1000.0);
    }
}

// Files with nothing or next to nothing to play: the console player ends by itself, at once,
// with the status and the words the file deserves.
TEST_F(LiveAudioTest, PlayCommandEndsFilesWithLittleOrNothingToPlay) {
    const auto empty = m_dir / "empty.wav";
    testsupport::WriteWav16(empty, {});
    const auto framesOfMp3 = m_dir / "nothing.mp3";
    ASSERT_TRUE(testsupport::EncodeMp3WithLame(empty, framesOfMp3));
    const auto partOfAFrame = m_dir / "part.wav";
    testsupport::WriteWav(partOfAFrame, std::vector<uint8_t>{1, 2, 3}, 2, 44100, 16);
    const auto shortTone = m_dir / "short.wav";
    testsupport::WriteWav16(shortTone, ToneSamples(440.0, 100.0 / 44100));
    const struct {
        const char* what;
        std::filesystem::path file;
        int status;
        const char* said;
    } files[] = {
        {"no samples", empty, 0, ""},
        {"less than one frame", partOfAFrame, 0, ""},
        {"shorter than one buffer", shortTone, 0, ""},
        // The encoder's header frame alone decodes to no sound at all.
        {"an MP3 of no sound", framesOfMp3, 1, "Mp3 can not be converted to wav.\n"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.what);
        const auto err = m_dir / "stderr";
        testsupport::ChildProcess play({"sh", "-c",
                                        std::string("'") + MELVANE_EXECUTABLE + "' --play '" +
                                            f.file.string() + "' >/dev/null 2>'" + err.string() +
                                            "'"});
        const int status = play.WaitFor(30000);
        ASSERT_NE(status, -1) << "--play did not end";
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), f.status);
        std::ifstream errors(err);
        const std::string said((std::istreambuf_iterator<char>(errors)), {});
        EXPECT_EQ(said, f.said);
    }
}

// Stands in for the player window.
class TestPlayerDialog : public PlaybackListener {
public:
    void OnOpened(int, uint64_t fileLength) override {
        // Calls are counted rather than flagged, so the waits for exactly 1 would not accept a
        // second report.
        ++opened;
        length = fileLength;
    }
    void OnPosition(uint64_t position, uint64_t) override { lastPosition = position; }
    void OnEnded(uint64_t, bool) override { ++ended; }
    void OnFailed(uint32_t) override {}
    int opened = 0;
    int ended = 0;
    uint64_t length = 0;
    uint64_t lastPosition = 0;
};

TEST_F(LiveAudioTest, PlayedFilesReachTheAnalysisThroughTheFeed) {
    StartAnalysis();
    const auto wav = m_dir / "e5.wav";
    // Tones with partials, as instruments have: a pure low sine is taken for a
    // subharmonic by the comb, which is how the estimator is meant to weigh partials.
    auto instrument = [](double hz) {
        return testsupport::ToPcm16(
            testsupport::HarmonicTone(hz, {1.0, 0.6, 0.4, 0.2}, 6000, 8 * 44100));
    };
    testsupport::WriteWav16(wav, instrument(659.26));
    const auto mp3 = m_dir / "d4.mp3";
    testsupport::WriteWav16(m_dir / "d4.wav", instrument(293.66));
    ASSERT_TRUE(testsupport::EncodeMp3WithLame(m_dir / "d4.wav", mp3, "-b 128"));

    // The note numbers count semitones from the same table as A4 at 48: E5 is seven above, 55, and
    // D4 seven below, 41. Because they differ, the second file cannot pass on the first one's
    // result.
    const struct {
        std::filesystem::path file;
        int note;
    } files[] = {{wav, 55}, {mp3, 41}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.file.string());
        auto thread = CFilePlayThread::Create();
        auto dialog = std::make_shared<TestPlayerDialog>();
        thread->Open(f.file.string(), dialog);
        ASSERT_TRUE(PumpUntil([&] { return dialog->opened == 1; }));
        ASSERT_GT(dialog->length, 0u);
        thread->Play(0);
        // No window with a timer exists here, so the test calls Tick itself inside its waits.
        auto tick = [&] { thread->Tick(); };
        EXPECT_TRUE(PumpUntil(
            [&] {
                tick();
                PumpFor(100ms);
                return g_noteIndex == f.note && thread->IsPlaying() && g_playerFeedActive;
            },
            10s))
            << "note " << g_noteIndex;

        // Paused, the feed keeps the sound at the pause point. The server stops reading a
        // moment after the pause is asked (later on a loaded machine), so the position is
        // let settle first.
        thread->Pause();
        ASSERT_TRUE(PumpUntil([&] { return thread->IsPaused(); }));
        // No real position equals this start value, so the wait needs two equal readings 200 ms
        // apart before it counts the position as settled.
        uint64_t settled = UINT64_MAX;
        ASSERT_TRUE(PumpUntil(
            [&] {
                tick();
                PumpFor(200ms);
                const uint64_t now = dialog->lastPosition;
                const bool still = now == settled;
                settled = now;
                return still;
            },
            5s));
        std::vector<int16_t> before;
        {
            // The feed is shared with the playing side, so it is copied and later compared under
            // its lock.
            std::lock_guard lock(g_playerFeedLock);
            before.assign(g_playerFeed, g_playerFeed + kFeedSamples);
        }
        // The time and the extra tick give a late refill the chance to show itself as a difference
        // from the copy.
        PumpFor(400ms);
        tick();
        PumpFor(300ms);
        {
            std::lock_guard lock(g_playerFeedLock);
            EXPECT_TRUE(std::equal(before.begin(), before.end(), g_playerFeed));
        }
        EXPECT_TRUE(g_playerFeedActive);
        EXPECT_EQ(g_noteIndex, f.note);

        thread->Resume();
        ASSERT_TRUE(PumpUntil([&] { return !thread->IsPaused(); }));
        // Stop: playing ends, the feed is released and the window hears of the end.
        thread->Stop();
        EXPECT_TRUE(PumpUntil([&] { return !thread->IsPlaying() && !g_playerFeedActive; }));
        EXPECT_TRUE(PumpUntil([&] { return dialog->ended == 1; }));
        thread->Quit();
    }
    // Quit only asks; this confirms that the threads of both turns have really ended before the
    // fixture is taken down.
    EXPECT_TRUE(CFilePlayThread::WaitForAllToEnd(5s));
    EXPECT_TRUE(m_messages.empty());
}

}  // namespace
