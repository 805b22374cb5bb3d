// The real program draws --plot's picture as a user runs it, with no display at all: an SVG
// read back as XML, a PNG decoded, the rows unchanged beside it, its refusals, and a
// picture that cannot be written.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QXmlStreamReader>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "cli/PlotLayout.h"
#include "support/TempDir.h"
#include "support/TestAudio.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A tone of three harmonics `cents` off note `note` (A0 = 0) for `seconds`, or silence for a
// note below 0.
struct Tone {
    int note;
    double cents;
    double seconds;
};

std::vector<int16_t> Melody(const std::vector<Tone>& tones, int rate = testsupport::kRate) {
    std::vector<int16_t> pcm;
    for (const Tone& t : tones) {
        const int n = int(t.seconds * rate);
        if (t.note < 0) {
            pcm.insert(pcm.end(), size_t(n), 0);
            continue;
        }
        const double hz = 440.0 * std::pow(2.0, (t.note - 48 + t.cents / 100.0) / 12.0);
        const std::vector<int16_t> tone =
            testsupport::ToPcm16(testsupport::HarmonicTone(hz, {1.0, 0.5, 0.25}, 9000, n, rate));
        pcm.insert(pcm.end(), tone.begin(), tone.end());
    }
    return pcm;
}

// A4 in tune, C5 20 cents sharp and E5 20 cents flat, each after a rest.
const std::vector<Tone> kMelody = {{-1, 0, 0.3}, {48, 0, 0.8},   {-1, 0, 0.3}, {51, 20, 0.8},
                                   {-1, 0, 0.3}, {55, -20, 0.8}, {-1, 0, 0.3}};

// One <text> of an SVG: what it says and its fill.
struct SvgText {
    std::string text;
    std::string fill;
};

struct Svg {
    bool wellFormed = false;
    int width = 0, height = 0;
    std::vector<SvgText> texts;
    std::map<std::string, int> rectsByFill;  // the rectangles of each fill colour
};

// Reads an SVG as XML; the fill of an element is its own or the nearest group's.
Svg ReadSvg(const fs::path& path) {
    Svg svg;
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) return svg;
    QXmlStreamReader xml(&file);
    std::vector<std::string> fills;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto attributes = xml.attributes();
            std::string fill = fills.empty() ? "" : fills.back();
            if (attributes.hasAttribute("fill"))
                fill = attributes.value("fill").toString().toStdString();
            fills.push_back(fill);
            if (xml.name() == u"svg") {
                const QStringList box = attributes.value("viewBox").toString().split(' ');
                if (box.size() == 4) {
                    svg.width = box[2].toInt();
                    svg.height = box[3].toInt();
                }
            } else if (xml.name() == u"rect") {
                ++svg.rectsByFill[fill];
            } else if (xml.name() == u"text") {
                svg.texts.push_back({xml.readElementText().toStdString(), fill});
                fills.pop_back();
            }
        } else if (xml.isEndElement()) {
            fills.pop_back();
        }
    }
    svg.wellFormed = !xml.hasError();
    return svg;
}

int Count(const Svg& svg, const std::string& text) {
    int n = 0;
    for (const SvgText& t : svg.texts) n += t.text == text;
    return n;
}

class PlotCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::WriteWav16(m_dir / "melody.wav", Melody(kMelody));
        fs::create_directory(m_dir / "runtime");
        fs::permissions(m_dir / "runtime", fs::perms::owner_all);
    }

    // Shell commands as a user without any display runs them: no X server, no Wayland
    // compositor and no platform named, in the test's folder.
    Outcome Shell(const std::string& commands) {
        const fs::path out = m_dir / "stdout", err = m_dir / "stderr";
        const std::string cmd = "cd '" + m_dir.path().string() +
                                "' && { unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM; "
                                "export XDG_RUNTIME_DIR='" +
                                (m_dir / "runtime").string() + "'; " + commands + "; } >'" +
                                out.string() + "' 2>'" + err.string() + "'";
        const int raw = std::system(cmd.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(out), Slurp(err)};
    }
    Outcome Program(const std::string& args) {
        return Shell(std::string("'") + MELVANE_EXECUTABLE + "' " + args);
    }

    // The folder's entries but the test's own.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_dir.path())) {
            const std::string name = e.path().filename().string();
            if (name != "stdout" && name != "stderr" && name != "runtime") names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    testsupport::TempDir m_dir;
};

// The SVG names the notes played on its lanes, writes each held note's cents over its bar in
// the colour of its deviation, and labels the time axis in seconds; the rows print as they
// do without --plot.
TEST_F(PlotCommandTest, SvgShowsTheNotesTheirCentsAndTheSeconds) {
    const Outcome rows = Program("--analyze melody.wav --format csv");
    const Outcome run = Program("--analyze melody.wav --format csv --plot melody.svg");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, rows.out);
    const Svg svg = ReadSvg(m_dir / "melody.svg");
    ASSERT_TRUE(svg.wellFormed);
    // 3.9 s of recording: one row, at least the narrowest plot wide.
    EXPECT_EQ(svg.width, PlotLayout::kMinPlotWidth + 2 * PlotLayout::kNameWidth);
    EXPECT_EQ(svg.height, PlotLayout(3.9, 47, 56).Height());

    // Each lane from a note below A4 to one above E5 is named on both sides of the row.
    for (const char* name :
         {"#G/bA4", "A4", "#A/bB4", "B4", "C5", "#C/bD5", "D5", "#D/bE5", "E5", "F5"})
        EXPECT_EQ(Count(svg, name), 2) << name;
    EXPECT_EQ(Count(svg, "G4"), 0);
    EXPECT_EQ(Count(svg, "#F/bG5"), 0);

    // One cents text per held note, in the bar's colour: in tune green, 20 cents orange.
    std::vector<SvgText> cents;
    for (const SvgText& t : svg.texts) {
        if (std::regex_match(t.text, std::regex(R"([+-]?\d+\.\d)"))) cents.push_back(t);
    }
    ASSERT_EQ(cents.size(), 3u);
    const struct {
        double cents;
        const char* fill;
    } expected[] = {{0.0, "#008000"}, {20.0, "#c46000"}, {-20.0, "#c46000"}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(std::stod(cents[i].text), expected[i].cents, 0.6) << cents[i].text;
        EXPECT_EQ(cents[i].fill, expected[i].fill) << cents[i].text;
        if (expected[i].cents != 0.0) {
            EXPECT_EQ(cents[i].text[0], expected[i].cents > 0 ? '+' : '-');
        }
    }
    EXPECT_EQ(svg.rectsByFill.at("#008000"), 1);  // the bars
    EXPECT_EQ(svg.rectsByFill.at("#c46000"), 2);
    EXPECT_EQ(svg.rectsByFill.count("#ff0000"), 0u);

    for (const char* second : {"0 s", "1 s", "2 s", "3 s"})
        EXPECT_EQ(Count(svg, second), 1) << second;
    EXPECT_EQ(Count(svg, "4 s"), 0);
    EXPECT_EQ(Count(svg, "melody.wav"), 1);  // the title
    EXPECT_EQ(Entries(), (std::vector<std::string>{"melody.svg", "melody.wav"}));

    // A Bb instrument's part: the lanes are named as its rows name the notes, a tone higher.
    ASSERT_EQ(Program("--analyze melody.wav --transpose Bb --plot melody.svg").status, 0);
    const Svg written = ReadSvg(m_dir / "melody.svg");
    for (const char* name : {"#A/bB4", "B4", "D5", "#F/bG5", "G5"})
        EXPECT_EQ(Count(written, name), 2) << name;
    EXPECT_EQ(Count(written, "#G/bA4"), 0);
    EXPECT_EQ(Count(written, "A4"), 0);
}

// A recording's name goes into the picture's title as the console prints it: markup, a
// terminal's escape or bytes that are not UTF-8 leave the SVG well-formed XML.
TEST_F(PlotCommandTest, AnyFileNameKeepsTheSvgWellFormed) {
    const struct {
        std::string name;
        std::string title;
    } cases[] = {
        {"a&<b>\"c'.wav", "a&<b>\"c'.wav"},
        {"\x1b[31mred.wav", "\\x1b[31mred.wav"},
        {"caf\xe9.wav", "caf\xef\xbf\xbd.wav"},  // Latin-1: the replacement character
        {"\xe9\x9f\xb3.wav", "\xe9\x9f\xb3.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        fs::copy_file(m_dir / "melody.wav", m_dir / c.name);
        // The shell gets the name through a file of its own, whatever bytes it holds.
        testsupport::WriteFileBytes(m_dir / "name",
                                    std::vector<uint8_t>(c.name.begin(), c.name.end()));
        const Outcome run = Shell(std::string("'") + MELVANE_EXECUTABLE +
                                  "' --analyze \"$(cat name)\" --plot p.svg >/dev/null");
        ASSERT_EQ(run.status, 0) << run.err;
        const Svg svg = ReadSvg(m_dir / "p.svg");
        EXPECT_TRUE(svg.wellFormed);
        // A name in a script the title's font lacks is written in pieces, one per font.
        std::string all;
        for (const SvgText& t : svg.texts) all += t.text;
        EXPECT_NE(all.find(c.title), std::string::npos) << all.substr(0, 200);
        fs::remove(m_dir / c.name);
    }
}

// The PNG decodes to the layout's size, and the bars' colours stand where the notes were
// held: green for the note in tune, orange for the sharp one above its line and for the flat
// one below it.
TEST_F(PlotCommandTest, PngHoldsTheBarsInTheirColours) {
    const Outcome run = Program("--analyze melody.wav --plot melody.png");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString((m_dir / "melody.png").string()), "PNG"));
    const PlotLayout layout(3.9, 47, 56);
    ASSERT_EQ(image.width(), layout.Width());
    ASSERT_EQ(image.height(), layout.Height());

    const struct {
        int note;
        double cents;
        double at;  // seconds, late in the note
        QColor colour;
    } bars[] = {
        {48, 0.0, 0.95, QColor(0, 128, 0)},
        {51, 20.0, 2.05, QColor(196, 96, 0)},
        {55, -20.0, 3.15, QColor(196, 96, 0)},
    };
    const int top = layout.RowTop(0), bottom = top + layout.LanesHeight();
    for (const auto& b : bars) {
        SCOPED_TRACE(b.note);
        const int x = int(layout.X(0, b.at));
        std::vector<int> ys;
        for (int y = top; y < bottom; ++y) {
            if (image.pixelColor(x, y) == b.colour) ys.push_back(y);
        }
        ASSERT_FALSE(ys.empty());
        const double centre = (ys.front() + ys.back()) / 2.0;
        EXPECT_NEAR(centre, layout.Y(0, b.note + b.cents / 100.0), 2.0);
        if (b.cents > 0) {
            EXPECT_LT(centre, layout.Y(0, b.note) - 2);
        }
        if (b.cents < 0) {
            EXPECT_GT(centre, layout.Y(0, b.note) + 2);
        }
    }
}

// The picture needs no display nor desktop session, and a platform or display the caller
// names that is not there does not stop it either.
TEST_F(PlotCommandTest, DrawsWithoutADisplayWhateverTheEnvironmentNames) {
    const char* environments[] = {
        "",
        "-u XDG_RUNTIME_DIR",  // as under cron or in a container: no desktop session
        "QT_QPA_PLATFORM=xcb DISPLAY=:97",
        "QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=melvane-none",
        "QT_QPA_PLATFORM=nosuchplatform",
    };
    for (const char* environment : environments) {
        SCOPED_TRACE(environment);
        fs::remove(m_dir / "p.png");
        const Outcome run = Shell(std::string("env ") + environment + " '" + MELVANE_EXECUTABLE +
                                  "' --analyze melody.wav --plot p.png --format csv");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(run.out.starts_with("block,time_s,")) << run.out;
        QImage image;
        EXPECT_TRUE(image.load(QString::fromStdString((m_dir / "p.png").string()), "PNG"));
    }
}

// Ten minutes of tones keep the scale of a short recording: rows of 30 seconds at 100
// pixels a second, one under the other, the picture within what a viewer holds, each row
// with its note names and its seconds, the last note in the last row.
TEST_F(PlotCommandTest, TenMinutesArePagedIntoRowsOfThirtySeconds) {
    std::vector<Tone> tones;
    // E4 and C#5 in turn, every third 40 cents sharp.
    for (int i = 0; i < 60; ++i) tones.push_back({i % 2 ? 52 : 43, i % 3 ? 0.0 : 40.0, 10.0});
    testsupport::WriteWav16(m_dir / "long.wav", Melody(tones, 11025), 1, 11025);
    // A result per block keeps the run short.
    const Outcome png =
        Program("--analyze long.wav --detector precise --hop 8192 --plot long.png --format csv");
    ASSERT_EQ(png.status, 0) << png.err;
    EXPECT_EQ(png.err, "");
    QImageReader::setAllocationLimit(0);
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString((m_dir / "long.png").string()), "PNG"));
    const PlotLayout layout(600.0, 42, 53);
    EXPECT_EQ(layout.Rows(), 20);
    EXPECT_EQ(layout.PixelsPerSecond(), 100.0);
    EXPECT_EQ(layout.LaneHeight(), PlotLayout::kLaneHeight);
    EXPECT_EQ(image.width(), layout.Width());
    EXPECT_EQ(image.height(), layout.Height());
    // The last three tones in the last row: C#5 40 cents sharp in red, E4 and C#5 in tune in
    // green.
    const struct {
        double at;
        double pitch;
        QColor colour;
    } last[] = {
        {575.0, 52.4, QColor(255, 0, 0)},
        {585.0, 43.0, QColor(0, 128, 0)},
        {595.0, 52.0, QColor(0, 128, 0)},
    };
    for (const auto& l : last) {
        // The bar's lowest row, below the trace that runs over its middle.
        const int y = int(std::round(layout.Y(19, l.pitch))) + 2;
        EXPECT_EQ(image.pixelColor(int(layout.X(19, l.at)), y), l.colour) << l.at;
    }

    ASSERT_EQ(Program("--analyze long.wav --detector precise --hop 8192 --plot long.svg").status,
              0);
    const Svg svg = ReadSvg(m_dir / "long.svg");
    ASSERT_TRUE(svg.wellFormed);
    EXPECT_EQ(svg.height, layout.Height());
    for (const char* name : {"E4", "#C/bD5"}) EXPECT_EQ(Count(svg, name), 2 * 20) << name;
    // Up to the last second analysed (the last 8192 samples are not a whole block); a row's
    // last second is the next row's first.
    for (int s = 0; s <= 600; ++s) {
        const int rows = s == 600 ? 0 : s > 0 && s % 30 == 0 ? 2 : 1;
        EXPECT_EQ(Count(svg, std::to_string(s) + " s"), rows) << s;
    }
    int bars = 0;
    for (const SvgText& t : svg.texts)
        bars += std::regex_match(t.text, std::regex(R"([+-]?\d+\.\d)"));
    // A note that ends a hair into the next row writes its cents where there is room.
    EXPECT_EQ(bars, 60);
}

// A picture that cannot be written is said with its reason and exit status 1, before the
// file is analysed, and nothing is left behind; one that stands there already stays as it
// was.
TEST_F(PlotCommandTest, APictureThatCannotBeWrittenIsAnErrorAndLeavesNothing) {
    fs::create_directory(m_dir / "folder.png");
    const struct {
        const char* plot;
        const char* reason;
    } cases[] = {
        {"missing/p.svg", "missing/p.svg: cannot write the picture ("},
        {"melody.wav/p.png", "melody.wav/p.png: cannot write the picture ("},
        {"folder.png", "folder.png: cannot write the picture ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plot);
        const Outcome run = Program(std::string("--analyze melody.wav --plot ") + c.plot);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.starts_with(c.reason)) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out, "");  // nothing analysed
        EXPECT_EQ(Entries(), (std::vector<std::string>{"folder.png", "melody.wav"}));
        EXPECT_TRUE(fs::is_directory(m_dir / "folder.png"));
    }
}

// A disk that fills while the picture is written: the picture there before is kept whole.
TEST_F(PlotCommandTest, AFullDiskKeepsThePictureBefore) {
    const fs::path small = m_dir / "small";
    fs::create_directory(small);
    const std::string probe = "unshare -m --propagation private sh -c 'mount -t tmpfs none " +
                              small.string() + "' >/dev/null 2>&1";
    const int allowed = std::system(probe.c_str());
    if (!WIFEXITED(allowed) || WEXITSTATUS(allowed) != 0)
        GTEST_SKIP() << "a mount namespace with a tmpfs is not permitted here";
    // Room for the picture there before and not for a new one.
    const std::string script =
        "mount -t tmpfs -o size=8k none small && printf old >small/p.png "
        "&& { '" MELVANE_EXECUTABLE
        "' --analyze melody.wav --plot "
        "small/p.png; echo status=\\$?; ls -A small; cat small/p.png; }";
    const Outcome run = Shell("unshare -m --propagation private sh -c \"" + script + "\"");
    EXPECT_NE(run.out.find("status=1\np.png\nold"), std::string::npos) << run.out << run.err;
    EXPECT_NE(run.err.find("small/p.png: cannot write the picture (No space left on device)\n"),
              std::string::npos)
        << run.err;
}

}  // namespace
