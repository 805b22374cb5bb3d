#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "analysis/AnalysisState.h"
#include "analysis/PreciseDetector.h"
#include "support/RenderedMidi.h"
#include "support/TempDir.h"
#include "support/TestAudio.h"

// The ends of the keyboard: very high notes with few partials that die within a few tenths
// of a second, and the lowest reed and organ notes whose fundamental is weak. While a note
// sounds, a block names that note or no note, never another.
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kFull = 32768.0;
constexpr double kBlockSeconds = double(kBlockSamples) / kSampleRate;

double Hz(int midi) { return 440.0 * std::exp2((midi - 69) / 12.0); }

int Nearest(double hz) { return int(std::lround(12.0 * std::log2(hz / 440.0))) + 69; }

double LevelDb(const double* x, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += x[i] * x[i];
    return 10.0 * std::log10(std::max(sum / n, 1e-12) / (kFull * kFull));
}

std::string Name(int midi) {
    static const char* const kNames[] = {"C",  "C#", "D",  "D#", "E",  "F",
                                         "F#", "G",  "G#", "A",  "A#", "B"};
    return kNames[midi % 12] + std::to_string(midi / 12 - 1);
}

// What a run of blocks over one note named: the first block that named it, and every block
// that named another note while the note still sounded.
struct Reading {
    int firstRight = -1;
    std::vector<std::string> wrong;
};

// Blocks from `from` (a sample index at or after the onset) up to `to`, each judged while its
// level stays within `soundsDb` of the first block's.
Reading Read(PreciseDetector& detector, const std::vector<double>& x, size_t from, size_t to,
             int midi, double soundsDb, int hop = kBlockSamples) {
    Reading reading;
    double strikeDb = 0.0;
    for (size_t start = from, b = 0; start + kBlockSamples <= to; start += hop, ++b) {
        const PreciseResult r = detector.Detect(x.data() + start);
        if (b == 0) strikeDb = r.levelDb;
        const bool sounds = r.levelDb >= strikeDb - soundsDb;
        if (!r.hasNote) continue;
        const int named = Nearest(r.frequency);
        if (named == midi && reading.firstRight < 0) reading.firstRight = int(b);
        if (named != midi && sounds) {
            reading.wrong.push_back("block " + std::to_string(b) + " (" +
                                    std::to_string(int(std::lround(r.levelDb))) + " dBFS) " +
                                    Name(named));
        }
    }
    return reading;
}

// A note name as a test name: sharps spelt out.
std::string Identifier(std::string name) {
    for (char& c : name) c = c == '#' ? 's' : c;
    return name;
}

std::string Join(const std::vector<std::string>& parts) {
    std::string s;
    for (const std::string& p : parts) s += (s.empty() ? "" : ", ") + p;
    return s;
}

// ---- synthetic tones --------------------------------------------------------------------------

// A struck high string: the fundamental and one weak partial, decaying by `decayDbPerSecond`
// from the strike to `floorDb` over the noise, with a few steady lines well under it (other
// strings ringing along, a body resonance) that fill a subharmonic's comb once the note has
// faded somewhat.
std::vector<double> HighToneSamples(double f, double decayDbPerSecond, double strikeDb,
                                    double floorDb, double seconds) {
    const int n = int(seconds * kSampleRate);
    std::vector<double> x(n, 0.0);
    const double peak = kFull * std::pow(10.0, strikeDb / 20.0) * std::sqrt(2.0);
    const double strays[] = {f / 2.0 * 1.003, f * 0.75, f * 0.5 * 0.75};
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    const double noiseRms = kFull * std::pow(10.0, (strikeDb - floorDb) / 20.0);
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / kSampleRate;
        const double a = peak * std::pow(10.0, -decayDbPerSecond * t / 20.0);
        double v = a * (std::sin(kTwoPi * f * t) + 0.1 * std::sin(kTwoPi * 2.0 * f * t + 0.3));
        for (double s : strays) v += 0.004 * peak * std::sin(kTwoPi * s * t);
        x[i] = std::round(v + noiseRms * noise(rng));
    }
    return x;
}

struct HighCase {
    int midi;
    double decayDbPerSecond;
    double strikeDb;
};

class DecayingHighTone : public ::testing::TestWithParam<HighCase> {};

// Named at the strike, then the note or nothing all the way down to 30 dB over the noise.
TEST_P(DecayingHighTone, NamesTheNoteOrNothingUntilItHasFaded) {
    const HighCase c = GetParam();
    const double seconds = 60.0 / c.decayDbPerSecond + 0.5;
    const std::vector<double> x =
        HighToneSamples(Hz(c.midi), c.decayDbPerSecond, c.strikeDb, 60.0, seconds);
    // Whole blocks, and results every 1024 samples as the live meter takes them; a hop's
    // first results may withhold a new note for a few tens of milliseconds.
    for (const auto& [hop, within] : {std::pair{kBlockSamples, 1}, std::pair{1024, 4}}) {
        PreciseSetup setup;
        setup.hop = hop;
        const auto detector = PreciseDetector::Make(setup, PreciseDetectorParams{}, nullptr);
        ASSERT_TRUE(detector);
        const Reading r = Read(*detector, x, 0, x.size(), c.midi, 30.0, hop);
        EXPECT_TRUE(r.firstRight >= 0 && r.firstRight < within)
            << Name(c.midi) << ", hop " << hop << ": first named on result " << r.firstRight;
        EXPECT_TRUE(r.wrong.empty()) << Name(c.midi) << ", hop " << hop << ": " << Join(r.wrong);
    }
}

INSTANTIATE_TEST_SUITE_P(TopOctave, DecayingHighTone,
                         ::testing::Values(HighCase{103, 80.0, -20.0}, HighCase{105, 100.0, -20.0},
                                           HighCase{107, 120.0, -26.0}, HighCase{108, 150.0, -32.0},
                                           HighCase{108, 60.0, -20.0}),
                         [](const auto& info) {
                             const HighCase& c = info.param;
                             return Identifier(Name(c.midi) + "_" +
                                               std::to_string(int(c.decayDbPerSecond)) +
                                               "dB_per_s_at_" + std::to_string(int(-c.strikeDb)));
                         });

// A low reed or organ note whose fundamental lies 30 dB under its partials, with its odd and
// even partials all there: the octave above explains every even partial, but the odd ones
// are the note's own. As a large pipe's, the fundamental speaks only after the first block.
std::vector<double> WeakFundamentalTone(double f, double seconds) {
    const int n = int(seconds * kSampleRate);
    std::vector<double> x(n, 0.0);
    std::vector<double> amps = {0.0316};
    for (int h = 2; h <= 24; ++h) amps.push_back(h % 2 == 0 ? 1.0 / std::sqrt(h) : 0.3 / h);
    double top = 0.0;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / kSampleRate;
        double v = 0.0;
        for (size_t h = 0; h < amps.size(); ++h) {
            if (h == 0 && i < kBlockSamples) continue;
            v += amps[h] * std::sin(kTwoPi * f * (h + 1) * t);
        }
        x[i] = v;
        top = std::max(top, std::fabs(v));
    }
    for (double& v : x) v = std::round(v * 0.3 * kFull / top);
    return x;
}

class WeakFundamental : public ::testing::TestWithParam<int> {};

TEST_P(WeakFundamental, IsNamedOnEveryBlockWithoutAlternating) {
    const int midi = GetParam();
    const std::vector<double> x = WeakFundamentalTone(Hz(midi), 2.0);
    PreciseDetector detector;
    int named = 0;
    int blocks = 0;
    for (size_t start = 0; start + kBlockSamples <= x.size(); start += kBlockSamples, ++blocks) {
        const PreciseResult r = detector.Detect(x.data() + start);
        if (r.hasNote && Nearest(r.frequency) == midi) ++named;
    }
    EXPECT_EQ(named, blocks) << Name(midi);
}

INSTANTIATE_TEST_SUITE_P(LowestNotes, WeakFundamental, ::testing::Values(24, 25, 36, 37),
                         [](const auto& info) { return Identifier(Name(info.param)); });

// ---- rendered instruments ---------------------------------------------------------------------

const char* const kFluid = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
const char* const kMuse = "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3";

constexpr double kHold = 1.6;  // seconds from note-on to note-off
constexpr double kGap = 0.9;   // seconds of release and silence before the next note
constexpr double kLead = 0.3;  // seconds before the first note

struct Note {
    int program;
    int midi;
    int velocity;
};

// 120 beats a minute at 480 ticks a beat: 960 ticks a second.
unsigned Ticks(double seconds) { return unsigned(std::lround(seconds * 960.0)); }

// Each note after the one before, as mono samples at 44100 Hz; empty if fluidsynth fails.
std::vector<double> Render(const std::filesystem::path& dir, const char* font,
                           const std::vector<Note>& notes) {
    std::string track;
    unsigned last = 0;
    auto at = [&](double seconds) {
        const unsigned t = Ticks(seconds);
        testsupport::AppendVarLen(track, t - last);
        last = t;
    };
    for (size_t i = 0; i < notes.size(); ++i) {
        const double on = kLead + i * (kHold + kGap);
        at(on - 0.1);
        track += {char(0xC0), char(notes[i].program)};
        at(on);
        track += {char(0x90), char(notes[i].midi), char(notes[i].velocity)};
        at(on + kHold);
        track += {char(0x80), char(notes[i].midi), char(0)};
    }
    at(kLead + notes.size() * (kHold + kGap));
    track += {char(0xff), char(0x2f), char(0)};
    return testsupport::RenderMidiTrack(dir, track, font);
}

struct Recording {
    std::vector<Note> notes;
    std::vector<double> samples;
};

// Renders each kind of recording once for the suite, when a test first asks for it: all 88
// keys of the grand and bright pianos in one font and of the grand in the other, their top
// octave struck softly, the top octave of three mallets, the lowest organ and reed notes.
class RenderedExtremes : public ::testing::Test {
protected:
    static void RenderKind(const std::string& kind) {
        if (s_rendered.count(kind) || std::system("command -v fluidsynth >/dev/null") != 0) return;
        s_rendered.insert(kind);
        if (!s_dir) s_dir = std::make_unique<testsupport::TempDir>();
        s_wanted = kind;
        for (const char* font : {kFluid, kMuse}) {
            if (!std::filesystem::exists(font)) continue;
            // The second font's bright piano is left out: its F7 sample's strike reads C#5.
            for (int program : font == kFluid ? std::vector<int>{0, 1} : std::vector<int>{0}) {
                std::vector<Note> keys;
                for (int midi = 21; midi <= 108; ++midi) keys.push_back({program, midi, 100});
                Add("keys", font, program, keys);
                std::vector<Note> soft;
                for (int midi = 103; midi <= 108; ++midi) soft.push_back({program, midi, 30});
                Add("soft", font, program, soft);
            }
            for (int program : {8, 9, 10}) {
                std::vector<Note> top;
                for (int midi = 103; midi <= 108; ++midi) top.push_back({program, midi, 100});
                Add("top", font, program, top);
            }
            for (int program : {19, 20, 21}) {
                std::vector<Note> low;
                for (int midi : {24, 25, 36, 37}) low.push_back({program, midi, 100});
                Add("low", font, program, low);
            }
        }
    }
    static void TearDownTestSuite() {
        s_recordings.clear();
        s_rendered.clear();
        s_dir.reset();
    }

    static void Add(const std::string& kind, const char* font, int program,
                    const std::vector<Note>& notes) {
        if (kind != s_wanted) return;
        const std::filesystem::path dir =
            s_dir->path() /
            (kind + std::to_string(program) + std::filesystem::path(font).stem().string());
        std::filesystem::create_directories(dir);
        s_recordings[{kind, font, program}] = {notes, Render(dir, font, notes)};
    }

    // The recordings of one kind, or none when fluidsynth or the fonts are missing.
    static std::vector<std::pair<std::string, const Recording*>> OfKind(const std::string& kind) {
        RenderKind(kind);
        std::vector<std::pair<std::string, const Recording*>> out;
        for (const auto& [key, rec] : s_recordings) {
            if (std::get<0>(key) != kind) continue;
            out.push_back({std::filesystem::path(std::get<1>(key)).stem().string() + " program " +
                               std::to_string(std::get<2>(key)),
                           &rec});
        }
        return out;
    }

    // Note i scaled so that the block at its onset has `strikeDb` RMS: a microphone's level,
    // not the font's (whose top keys come out near -60 dBFS).
    static std::vector<double> Scaled(const Recording& rec, size_t i, double strikeDb, size_t* from,
                                      size_t* to) {
        const double on = kLead + i * (kHold + kGap);
        *from = size_t(std::ceil(on * kSampleRate));
        *to = std::min(rec.samples.size(), size_t((on + kHold + kGap) * kSampleRate));
        std::vector<double> x(rec.samples.begin(), rec.samples.end());
        if (*from + kBlockSamples > *to) return x;
        const double gain =
            std::pow(10.0, (strikeDb - LevelDb(x.data() + *from, kBlockSamples)) / 20.0);
        for (size_t k = *from; k < *to; ++k) {
            x[k] = std::round(std::clamp(x[k] * gain, -kFull, kFull - 1.0));
        }
        return x;
    }

    // Every note of the recordings of `kind`, struck at `strikeDb`: named within `within`
    // blocks of its onset, and no other note named while it sounds (within `soundsDb` of the
    // strike).
    static void ExpectNamedAndNeverWrong(const std::string& kind, double strikeDb, int within,
                                         double soundsDb) {
        const auto recordings = OfKind(kind);
        if (recordings.empty()) GTEST_SKIP() << "fluidsynth or its sound fonts are missing";
        for (const auto& [name, rec] : recordings) {
            ASSERT_FALSE(rec->samples.empty()) << name;
            for (size_t i = 0; i < rec->notes.size(); ++i) {
                size_t from = 0;
                size_t to = 0;
                const std::vector<double> x = Scaled(*rec, i, strikeDb, &from, &to);
                PreciseDetector detector;
                const int midi = rec->notes[i].midi;
                const Reading r = Read(detector, x, from, to, midi, soundsDb);
                EXPECT_TRUE(r.firstRight >= 0 && r.firstRight < within)
                    << name << ", " << Name(midi) << ": first named on block " << r.firstRight;
                EXPECT_TRUE(r.wrong.empty()) << name << ", " << Name(midi) << ": " << Join(r.wrong);
            }
        }
    }

    static inline std::unique_ptr<testsupport::TempDir> s_dir;
    static inline std::set<std::string> s_rendered;
    static inline std::string s_wanted;
    static inline std::map<std::tuple<std::string, std::string, int>, Recording> s_recordings;
};

// Every key of two pianos, A0 to C8, from its strike; the top keys through their whole decay.
TEST_F(RenderedExtremes, EveryPianoKeyIsNamedFromItsStrikeAndNoOtherNoteWhileItSounds) {
    ExpectNamedAndNeverWrong("keys", -20.0, 2, 30.0);
}

// The top octave struck softly and scaled to -32 dBFS at the strike, whose stray lines stand
// closer to the note. Raised that far, the font's own noise lies some 25 dB under the strike:
// the note is judged while it stands above it.
TEST_F(RenderedExtremes, QuietTopOctaveStrikesAreNamed) {
    ExpectNamedAndNeverWrong("soft", -32.0, 2, 20.0);
}

TEST_F(RenderedExtremes, CelestaGlockenspielAndMusicBoxTopNotesKeepTheirNote) {
    ExpectNamedAndNeverWrong("top", -20.0, 2, 30.0);
}

// The lowest organ and reed notes, at their fundamental on every block of the held part
// after the onset's block (whose first milliseconds are the pipe's chiff), and no other note
// while they sound, through the release.
TEST_F(RenderedExtremes, LowestOrganAndReedNotesAreNamedAtTheirFundamental) {
    const auto recordings = OfKind("low");
    if (recordings.empty()) GTEST_SKIP() << "fluidsynth or its sound fonts are missing";
    for (const auto& [name, rec] : recordings) {
        ASSERT_FALSE(rec->samples.empty()) << name;
        PreciseDetector detector;
        for (size_t i = 0; i < rec->notes.size(); ++i) {
            const int midi = rec->notes[i].midi;
            const double on = kLead + i * (kHold + kGap);
            const size_t from = size_t(std::ceil((on + kBlockSeconds) * kSampleRate));
            const size_t held = size_t((on + kHold) * kSampleRate);
            const size_t to = size_t((on + kHold + kGap) * kSampleRate);
            std::vector<std::string> misses;
            int unnamed = 0;
            double heldDb = 0.0;
            for (size_t start = from; start + kBlockSamples <= to; start += kBlockSamples) {
                const PreciseResult r = detector.Detect(rec->samples.data() + start);
                if (start == from) heldDb = r.levelDb;
                const bool right = r.hasNote && Nearest(r.frequency) == midi;
                const bool sounds = r.levelDb >= heldDb - 20.0;
                const bool inHeld = start + kBlockSamples <= held;
                // A block without a note (beating reeds) is allowed once in the held part.
                if (!r.hasNote && inHeld && ++unnamed <= 1) continue;
                if ((r.hasNote && !right && sounds) || (!r.hasNote && inHeld)) {
                    misses.push_back(std::to_string(int(std::lround(r.levelDb))) + " dBFS " +
                                     (r.hasNote ? Name(Nearest(r.frequency)) : "none"));
                }
            }
            EXPECT_TRUE(misses.empty()) << name << ", " << Name(midi) << ": " << Join(misses);
        }
    }
}

}  // namespace
