// The tuner window with the strobe on the real sound server: a tone a few cents off A4 into
// the virtual microphone moves each track's painted bands at that partial's beat against its
// target, in its direction; in tune they stand, and a vibrato sways them. Speeds are read from the
// window's pixels against the samples' own time (each shown result's stream position), never
// against a clock.
#include <gtest/gtest.h>

#include <QLabel>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "analysis/Capture.h"
#include "displays/CMelvaneDlg.h"
#include "displays/CStrobe.h"
#include "displays/StrobeGeometry.h"
#include "platform/AudioDevices.h"
#include "platform/CTunerHub.h"
#include "shell/CMainFrame.h"
#include "support/GlobalsGuard.h"
#include "support/QtWait.h"
#include "support/SoundServer.h"
#include "support/StrobePixels.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"
#include "support/TestAudio.h"

using namespace std::chrono_literals;

namespace {

constexpr int kPartials = 3;  // in the tone
constexpr int kTracks = 4;    // on the strobe: the fourth partial is not there

// A least-squares slope of y over x.
double Slope(const std::vector<double>& x, const std::vector<double>& y) {
    double mx = 0.0, my = 0.0;
    for (size_t i = 0; i < x.size(); ++i) mx += x[i], my += y[i];
    mx /= double(x.size());
    my /= double(y.size());
    double sxy = 0.0, sxx = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
    }
    return sxy / sxx;
}

struct ToneCase {
    const char* name;
    double cents;    // the tone's centre from A4
    double vibrato;  // cents either way, at 5 Hz (swung evenly in hertz, so its mean is the centre)
};

void PrintTo(const ToneCase& c, std::ostream* os) { *os << c.name; }

// Partials 1, 2 and 3 of the tone, rounded to 16 bits.
std::vector<double> Tone(const ToneCase& c, int samples) {
    const double centre = 440.0 * std::exp2(c.cents / 1200.0);
    const double swing = centre * (std::exp2(c.vibrato / 1200.0) - 1.0);
    const double levels[kPartials] = {1.0, 0.5, 0.35};
    std::vector<double> out(static_cast<size_t>(samples), 0.0);
    double cycles = 0.0;  // of the fundamental
    for (int n = 0; n < samples; ++n) {
        double v = 0.0;
        for (int k = 1; k <= kPartials; ++k)
            v += levels[k - 1] * std::sin(2.0 * M_PI * k * (cycles - std::floor(cycles)));
        out[size_t(n)] = std::round(9000.0 * v);
        cycles += (centre + swing * std::sin(2.0 * M_PI * 5.0 * n / 44100.0)) / 44100.0;
    }
    return out;
}

class StrobeWindowTest : public testing::TestWithParam<ToneCase> {};

TEST_P(StrobeWindowTest, PaintedBandsMoveAtEachPartialsBeatInItsDirection) {
    testsupport::GlobalsGuard globals;
    testsupport::TempDir dir;
    testsupport::UseTemporaryProfile(dir.path());
    InstallPlatformAudioDevices();
    ResetAnalysisState();
    CMelvaneDlg::ResetStrobeNoticeForTesting();
    const ToneCase& c = GetParam();
    const double f0 = 440.0 * std::exp2(c.cents / 1200.0);
    const auto wav = dir / "tone.wav";
    testsupport::WriteWav16(wav, testsupport::ToPcm16(Tone(c, 16 * 44100)));
    {
        CTunerHub hub;
        // Chosen as the classic detector: the strobe runs the precise one and says so.
        ASSERT_FALSE(hub.IsPreciseDetection());
        hub.SetStrobe(true);
        hub.SetStrobePartials(kTracks);
        CMainFrame frame(
            hub, [] {}, QString());
        frame.show();
        CMelvaneDlg* panel = frame.NotePanel();
        CStrobe* strobe = panel->Strobe();
        ASSERT_TRUE(strobe->isVisible());
        EXPECT_TRUE(strobe->NoticeShown());
        ASSERT_TRUE(testsupport::PumpUntil([] { return bool(g_capturing); }, 5s));
        auto player = testsupport::PlayIntoMicrophone(wav);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return panel->NoteText()->text() == "A4"; }, 10s))
            << panel->NoteText()->text().toStdString();
        // A second of sound for the tracks' filters to settle.
        const uint64_t named = strobe->TakenEndSample();
        ASSERT_TRUE(
            testsupport::PumpUntil([&] { return strobe->TakenEndSample() >= named + 44100; }, 5s));

        // Every new result shown is grabbed; between two of them the bands move far less than
        // half a period, so the positions unwrap.
        std::vector<double> seconds;
        std::vector<std::vector<double>> phases(kPartials);
        std::vector<double> last(kPartials, 0.0);
        const uint64_t start = strobe->TakenEndSample();
        uint64_t shown = 0;
        double missingPhase = 0.0;
        while (strobe->TakenEndSample() < start + 5 * 44100) {
            ASSERT_TRUE(
                testsupport::PumpUntil([&] { return strobe->TakenEndSample() != shown; }, 2s));
            shown = strobe->TakenEndSample();
            const QImage image = strobe->grab().toImage();
            seconds.push_back(double(shown - start) / 44100.0);
            for (int k = 0; k < kPartials; ++k) {
                const QRect pattern =
                    StrobeRowOf(strobe->size(), kTracks, k, strobe->NoticeShown()).pattern;
                const testsupport::PaintedBands bands = testsupport::ReadBands(image, pattern);
                ASSERT_GT(bands.contrast, 100.0) << "partial " << k + 1 << " drawn dim";
                const double unwrapped =
                    phases[size_t(k)].empty()
                        ? bands.phase
                        : last[size_t(k)] + testsupport::BandStep(last[size_t(k)], bands.phase);
                phases[size_t(k)].push_back(unwrapped);
                last[size_t(k)] = unwrapped;
            }
            // The partial the tone lacks is drawn dim and still.
            const QRect missing =
                StrobeRowOf(strobe->size(), kTracks, kTracks - 1, strobe->NoticeShown()).pattern;
            const testsupport::PaintedBands dim = testsupport::ReadBands(image, missing);
            const testsupport::PaintedBands fundamental = testsupport::ReadBands(
                image, StrobeRowOf(strobe->size(), kTracks, 0, strobe->NoticeShown()).pattern);
            ASSERT_LT(dim.contrast, 0.5 * fundamental.contrast)
                << "the missing partial drawn bright";
            if (seconds.size() > 1) ASSERT_EQ(dim.phase, missingPhase);
            missingPhase = dim.phase;
        }
        ASSERT_GT(seconds.size(), 100u);
        for (int k = 1; k <= kPartials; ++k) {
            SCOPED_TRACE(k);
            const double beat = k * (f0 - 440.0);
            const std::vector<double>& track = phases[size_t(k - 1)];
            const double speed = Slope(seconds, track);
            // In tune, the bands stand: less than 0.02 band a second.
            EXPECT_NEAR(speed, beat, std::max(0.05 * std::abs(beat), 0.02));
            if (beat != 0.0) EXPECT_GT(speed * beat, 0.0) << "moves the wrong way: " << speed;
            // What is left after the steady motion: a vibrato sways the bands back and forth
            // (about 0.12 band either way for the fundamental), a steady tone hardly at all.
            double lowest = 1e9, highest = -1e9;
            for (size_t i = 0; i < track.size(); ++i) {
                const double rest = track[i] - speed * seconds[i];
                lowest = std::min(lowest, rest);
                highest = std::max(highest, rest);
            }
            if (c.vibrato > 0.0) {
                EXPECT_GT(highest - lowest, 0.1 * k);
            } else {
                EXPECT_LT(highest - lowest, 0.06);
            }
        }
        player.Stop();
        frame.close();
    }
    StopAnalysisThread();
    ShutdownPlatformAudio();
}

INSTANTIATE_TEST_SUITE_P(
    A4, StrobeWindowTest,
    testing::Values(ToneCase{"TwoCentsSharp", 2.0, 0.0}, ToneCase{"FiveCentsFlat", -5.0, 0.0},
                    ToneCase{"InTune", 0.0, 0.0}, ToneCase{"InTuneWithVibrato", 0.0, 15.0}),
    [](const testing::TestParamInfo<ToneCase>& info) { return std::string(info.param.name); });

}  // namespace
