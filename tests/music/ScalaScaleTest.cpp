// Scala scale files: what is read from good ones, where and why broken ones are refused,
// and the console's --temperament value that takes a built-in id or a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>

#include "music/Language.h"
#include "music/ScalaScale.h"
#include "music/Temperament.h"
#include "music/TemperamentArgument.h"
#include "support/TempDir.h"

namespace {

// Gives a ratio as cents above 1/1, the unit in which pitches are compared: R(3, 2) is about
// 701.955 and R(2, 1) is 1200.
double R(double numerator, double denominator) {
    return 1200.0 * std::log2(numerator / denominator);
}

const double kPythagoreanComma = R(531441, 524288);

// Lines joined by `end` (also after the last).
std::string File(std::initializer_list<std::string_view> lines, std::string_view end = "\n") {
    std::string text;
    // The inner += returns text itself, so the line and its end are appended in turn without
    // building a temporary string.
    for (std::string_view line : lines) (text += line) += end;
    return text;
}

// Laid out as a scale file lists its pitches: the unison is left out and the octave comes last, so
// element k is degree k + 1.
const std::array<double, 12> kEqual = {100, 200, 300, 400,  500,  600,
                                       700, 800, 900, 1000, 1100, 1200};

// One file carries several liberties of the format at once: comments before and after the
// description, leading spaces, "200." with no digit after the dot, and words after a pitch. It
// must stay equal to kEqual, since the byte-order-mark case and the comparison with the built-in
// "equal" reuse it.
const std::string kEqualFile =
    File({"! equal.scl", "!", "12-tone equal temperament", " 12", "!", " 100.0", " 200.",
          " 300.000 minor third", " 400.0", " 500.0", " 600.0", " 700.0", " 800.0", " 900.0",
          " 1000.0", " 1100.0", " 1200.0"});

// Werckmeister III as ratios where its notes are Pythagorean, cents where they are tempered.
const std::string kWerckmeisterFile =
    File({"! werckmeister.scl", "Werckmeister III, 1/4 comma on C-G-D-A and B-F#", "12", "256/243",
          "192.18000", "32/27", "390.22500", "4/3", "1024/729", "696.09000", "128/81", "888.26999",
          "16/9", "1092.18000", "2/1"});

// A file's text with what must be read from it; description is the expected text after surrounding
// blanks are trimmed, as "\t  Spaced out  " becomes "Spaced out".
struct GoodCase {
    const char* name;
    std::string text;
    const char* description;
    // Cents above the root without the unison, so pitches[11] is the octave.
    std::array<double, 12> pitches;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of GoodCase. Without it a failing case would be shown as raw bytes instead of its name.
void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.name; }

// The Werckmeister row is worked out from the commas, not copied from its file: D is 9/8 less half
// a comma, 203.910 - 11.730 = 192.180, which the file writes as 192.18000. A first line that is
// empty counts as an empty description, while blank lines among the pitches are skipped.
const GoodCase kGood[] = {
    {"CentsWithCommentsAndTrailingText", kEqualFile, "12-tone equal temperament", kEqual},
    {"CrlfLineEnds",
     File({"! equal.scl", "12-tone equal temperament", "12", "100.0", "200.0", "300.0", "400.0",
           "500.0", "600.0", "700.0", "800.0", "900.0", "1000.0", "1100.0", "1200.0"},
          "\r\n"),
     "12-tone equal temperament", kEqual},
    {"RatiosAndAnIntegerOctave",
     File({"5-limit just", "12 notes", "16/15", "9/8 major whole tone", "6/5", "5/4", "4/3",
           "45/32", "3/2", "8/5", "5/3", "9/5", "15/8", "2"}),
     "5-limit just",
     {R(16, 15), R(9, 8), R(6, 5), R(5, 4), R(4, 3), R(45, 32), R(3, 2), R(8, 5), R(5, 3), R(9, 5),
      R(15, 8), 1200}},
    {"CommentsAndBlankLinesBetweenPitchesTabsAndSpaces",
     File({"!",       "\t  Spaced out  ", "!",      "\t12",  "100.0", "",          "! half way",
           "\t200.0", "   300.0\t! tab",  "400.0",  "500.0", "600.0", "700.0",     "800.0",
           "900.0",   "1000.0",           "1100.0", "4/2",   "",      "! the end", "  "}),
     "Spaced out", kEqual},
    // Some editors begin UTF-8 text with a byte-order mark; it belongs to no line.
    {"ByteOrderMarkBeforeTheFirstComment", "\xEF\xBB\xBF" + kEqualFile, "12-tone equal temperament",
     kEqual},
    {"ByteOrderMarkBeforeTheDescription",
     "\xEF\xBB\xBF" + File({"Gleich", "12", "100.0", "200.0", "300.0", "400.0", "500.0", "600.0",
                            "700.0", "800.0", "900.0", "1000.0", "1100.0", "2/1"}),
     "Gleich", kEqual},
    {"EmptyDescriptionAndNoFinalLineEnd",
     "\n12\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n800.0\n900.0\n1000.0\n1100.0\n1200.0",
     "", kEqual},
    {"Werckmeister",
     kWerckmeisterFile,
     "Werckmeister III, 1/4 comma on C-G-D-A and B-F#",
     {R(256, 243), R(9, 8) - kPythagoreanComma / 2, R(32, 27), R(81, 64) - kPythagoreanComma * 0.75,
      R(4, 3), R(1024, 729), R(3, 2) - kPythagoreanComma / 4, R(128, 81),
      R(27, 16) - kPythagoreanComma * 0.75, R(16, 9), R(243, 128) - kPythagoreanComma * 0.75,
      1200}},
};

// Has no state of its own; it ties the GoodCase parameter to the TEST_P below.
class GoodScalaFileTest : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodScalaFileTest, ReadsDescriptionAndPitches) {
    const GoodCase& c = GetParam();
    const ScalaResult r = ParseScalaScale(c.text);
    // Stops the case here when parsing failed, because the lines below dereference the optional
    // scale.
    ASSERT_TRUE(r.scale.has_value()) << r.error.Message();
    EXPECT_EQ(r.scale->Description(), c.description);
    // The tolerance covers files whose cents are rounded to five decimals, such as 888.26999 for
    // A.
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(r.scale->Pitches()[k], c.pitches[k], 1e-4) << k;
    // The octave is compared exactly, however it is written: 1200.0, 2/1, 2 and 4/2 must all give
    // the same 1200.
    EXPECT_EQ(r.scale->Pitches()[11], 1200.0);
    // Degree 0 is 1/1 on the root; the rest are the first eleven pitches.
    const Temperament t = r.scale->ToTemperament();
    EXPECT_EQ(t.Id(), "scala");
    // A scale's description serves as its name whatever the language asked for. An empty
    // description stays empty at this level; the file name is put in its place only when the scale
    // is read through the temperament functions.
    EXPECT_EQ(t.DisplayName(kLangChinese), c.description);
    EXPECT_EQ(t.DegreeCents()[0], 0.0);
    // The index shifts by one because DegreeCents starts at the unison: degree 1 is Pitches()[0]
    // and degree 11 is Pitches()[10], which leaves the octave out.
    for (int k = 1; k < 12; ++k) EXPECT_EQ(t.DegreeCents()[k], r.scale->Pitches()[k - 1]);
}

// The case name becomes part of the test's name, so it must be unique within the table and made of
// letters and digits, without spaces.
INSTANTIATE_TEST_SUITE_P(Files, GoodScalaFileTest, ::testing::ValuesIn(kGood),
                         [](const auto& info) { return std::string(info.param.name); });

// Compares tunings by their offsets per pitch class on all twelve roots, so a scale laid on the
// wrong root or shifted by a degree shows up even where its pitches were read correctly.
TEST(ScalaScale, FilesEqualToBuiltInsTuneAsTheyDo) {
    const struct {
        const std::string& text;
        const char* id;
    } cases[] = {{kEqualFile, "equal"}, {kWerckmeisterFile, "werckmeister3"}};
    for (const auto& c : cases) {
        const ScalaResult r = ParseScalaScale(c.text);
        ASSERT_TRUE(r.scale.has_value()) << r.error.Message();
        // value() throws for an unknown id, which fails the test instead of comparing against an
        // empty result.
        const Temperament builtIn = Temperament::BuiltIn(c.id).value();
        for (int root = 0; root < 12; ++root) {
            const auto expected = builtIn.Offsets(root);
            const auto offsets = r.scale->ToTemperament().Offsets(root);
            for (int pc = 0; pc < 12; ++pc) {
                // A hundredth of a cent leaves room for the rounded cents in the file but not for
                // a different temperament.
                EXPECT_NEAR(offsets[pc], expected[pc], 0.01) << c.id << " root " << root;
            }
        }
    }
}

// A text that must be refused, with the exact place and wording of the refusal.
struct BadCase {
    const char* name;
    std::string text;
    // Counted from 1 with comments and blank lines included. When the text ends too soon it is the
    // line after the last one: two comment lines give 3, and an empty text gives 1.
    int line;
    const char* reason;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

// The rows also fix which complaint wins. A wrong count is refused at its own line before the
// pitches are looked at, so ThirteenDegrees needs just one. A dot marks a pitch as cents, hence
// "1e2" is "not a pitch" but "1.5e2" is "not a number of cents". PeriodAFifth rises properly from
// 550 to about 702 cents, so only the octave rule can refuse it. Reasons quote the pitch without
// trailing words: "3/0 fifth" is reported as 3/0.
const BadCase kBad[] = {
    {"ElevenDegrees",
     File({"! short", "desc", "11", "100.0", "200.0", "300.0", "400.0", "500.0", "600.0", "700.0",
           "800.0", "900.0", "1000.0", "1200.0"}),
     3, "11 notes; only scales of 12 notes can be used"},
    {"ThirteenDegrees", File({"desc", "13", "100.0"}), 2,
     "13 notes; only scales of 12 notes can be used"},
    {"PeriodAFifth",
     File({"desc", "12", "50.0", "100.0", "150.0", "200.0", "250.0", "300.0", "350.0", "400.0",
           "450.0", "500.0", "550.0", "3/2"}),
     14, "the last pitch 3/2 is not the octave 2/1"},
    {"PeriodInCents",
     File({"desc", "12", "100.0", "200.0", "300.0", "400.0", "500.0", "600.0", "700.0", "800.0",
           "900.0", "1000.0", "1100.0", "1199.9"}),
     14, "the last pitch 1199.9 is not the octave 2/1"},
    {"ZeroNumerator", File({"desc", "12", "100.0", "200.0", "0/1"}), 5,
     "ratio 0/1 is not positive"},
    {"ZeroDenominator", File({"desc", "12", "100.0", "200.0", "3/0 fifth"}), 5,
     "ratio 3/0 has a zero denominator"},
    {"NegativeRatio", File({"desc", "12", "-3/2"}), 3, "ratio -3/2 is not positive"},
    {"Word", File({"desc", "12", "100.0", "abc"}), 4, "\"abc\" is not a pitch"},
    {"Exponent", File({"desc", "12", "1e2"}), 3, "\"1e2\" is not a pitch"},
    {"TwoDots", File({"desc", "12", "1.2.3"}), 3, "\"1.2.3\" is not a number of cents"},
    {"CentsExponent", File({"desc", "12", "1.5e2"}), 3, "\"1.5e2\" is not a number of cents"},
    {"HalfRatio", File({"desc", "12", "3/"}), 3, "\"3/\" is not a pitch"},
    {"MissingCount", File({"desc", "", "100.0"}), 2, "the number of notes is missing"},
    {"CentsForCount", File({"desc", "100.0", "200.0"}), 2, "\"100.0\" is not a number of notes"},
    {"DescriptionOnly", File({"! only a name", "desc"}), 3, "the number of notes is missing"},
    {"Empty", "", 1, "the description line is missing"},
    {"CommentsOnly", File({"! one", "! two"}), 3, "the description line is missing"},
    {"TooFewPitches",
     File({"desc", "12", "100.0", "200.0", "300.0", "400.0", "500.0", "600.0", "700.0", "800.0",
           "900.0", "1000.0", "1100.0", "! no octave"}),
     15, "only 11 of the 12 pitches announced"},
    {"TooManyPitches",
     File({"desc", "12", "100.0", "200.0", "300.0", "400.0", "500.0", "600.0", "700.0", "800.0",
           "900.0", "1000.0", "1100.0", "2/1", "", "3/1"}),
     16, "more than the 12 pitches announced"},
    {"Falling", File({"desc", "12", "100.0", "90.0"}), 4,
     "pitch 90.0 does not rise above the one before"},
    {"FirstAtUnison", File({"desc", "12", "1/1"}), 3, "pitch 1/1 does not rise above 1/1"},
    {"OctaveTooEarly", File({"desc", "12", "100.0", "2/1"}), 4,
     "pitch 2/1 is not below the octave"},
    {"CrlfLineNumbers", File({"! crlf", "desc", "12", "100.0", "3/0"}, "\r\n"), 5,
     "ratio 3/0 has a zero denominator"},
};

class BrokenScalaFileTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BrokenScalaFileTest, RefusedWithLineAndReason) {
    const BadCase& c = GetParam();
    const ScalaResult r = ParseScalaScale(c.text);
    // EXPECT rather than ASSERT, so the line and reason are still compared and shown if a scale
    // was wrongly accepted.
    EXPECT_FALSE(r.scale.has_value());
    EXPECT_EQ(r.error.line, c.line);
    EXPECT_EQ(r.error.reason, c.reason);
}

// The prefix "Files" can be used again because the suite name keeps the full test names apart.
INSTANTIATE_TEST_SUITE_P(Files, BrokenScalaFileTest, ::testing::ValuesIn(kBad),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScalaScale, ErrorMessageNamesTheLine) {
    // The extra parentheses keep the comma inside the braces from splitting the macro's argument,
    // as the preprocessor does not group by braces.
    EXPECT_EQ((ScalaError{5, "ratio 3/0 has a zero denominator"}.Message()),
              "line 5: ratio 3/0 has a zero denominator");
    EXPECT_EQ((ScalaError{0, "cannot read x.scl"}.Message()), "cannot read x.scl");
}

class ScalaFileTest : public ::testing::Test {
protected:
    // Puts a file into the test's directory and returns its full path. Binary mode keeps the line
    // ends as given, and the temporary stream is closed at the end of its statement, so the file
    // is complete before anyone reads it.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = (m_dir / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    testsupport::TempDir m_dir;
};

TEST_F(ScalaFileTest, ReadsAFileAndRefusesWhatIsNoFile) {
    const ScalaResult good = ReadScalaFile(Write("w3.scl", kWerckmeisterFile));
    ASSERT_TRUE(good.scale.has_value()) << good.error.Message();
    // Pitches()[1] is the second pitch, D, written in the file as 192.18000. Here the decimal text
    // itself is checked, so the tolerance can be far tighter than against the computed ratio.
    EXPECT_NEAR(good.scale->Pitches()[1], 192.18, 1e-9);

    const std::string missing = (m_dir / "missing.scl").string();
    const ScalaResult none = ReadScalaFile(missing);
    EXPECT_FALSE(none.scale.has_value());
    EXPECT_EQ(none.error.Message(), "cannot read " + missing);

    std::filesystem::create_directory(m_dir / "folder.scl");
    EXPECT_FALSE(ReadScalaFile((m_dir / "folder.scl").string()).scale.has_value());

    // A large file of another kind is refused without reading it all.
    const std::string big = Write("big.scl", std::string(3 << 20, '!'));
    EXPECT_EQ(ReadScalaFile(big).error.Message(), big + " is too large for a scale file");
}

// A FIFO without a writer or a device would keep a reader waiting (or reading) for ever: each
// is refused at once with the reason, by the file reader and by the console's argument alike.
TEST_F(ScalaFileTest, FifoDeviceOrFolderIsRefusedWithoutWaiting) {
    const std::string fifo = (m_dir / "pipe.scl").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(m_dir / "folder.scl");
    // A link ending in .scl must be judged by what it points to, while the error still names the
    // link's own path.
    std::filesystem::create_symlink("/dev/zero", m_dir / "zero.scl");
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {fifo, fifo + ": not a regular file"},
        {"/dev/zero", "/dev/zero: not a regular file"},
        {(m_dir / "zero.scl").string(), (m_dir / "zero.scl").string() + ": not a regular file"},
        {(m_dir / "folder.scl").string(), (m_dir / "folder.scl").string() + ": Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // launch::async forces a separate thread; a deferred call would never become ready and
        // would run only inside get(). Capturing c by reference is sound because the future is
        // finished before the loop moves on.
        auto read = std::async(std::launch::async, [&c] { return ReadScalaTemperament(c.path); });
        // The time limit turns a hang into a failure. The reader must be released before FAIL
        // returns, because the destructor of a future from std::async waits for its thread and
        // would otherwise hang the test itself.
        if (read.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // Free the reader (a writer that goes away at once ends its wait) before failing.
            ::close(::open(c.path.c_str(), O_WRONLY | O_NONBLOCK));
            FAIL() << "the reader waits on " << c.path;
        }
        const TemperamentArgument got = read.get();
        EXPECT_FALSE(got.temperament.has_value());
        EXPECT_EQ(got.error, c.error);
    }
    // Called without a thread or time limit: this line is reached only when no read in the loop
    // above ran out of time.
    const TemperamentArgument argument = ParseTemperamentArgument(fifo);
    EXPECT_FALSE(argument.temperament.has_value());
    EXPECT_EQ(argument.error, fifo + ": not a regular file");
}

// A file chosen in the window is a scale whatever its name; a scale without a description
// is named after the file without its extension.
TEST_F(ScalaFileTest, ScalaTemperamentIsReadWhateverTheFileIsCalled) {
    // The file is deliberately named like a built-in id. Its own description must come back, not
    // the built-in equal temperament.
    const std::string equalNamed = Write("equal", kWerckmeisterFile);
    const TemperamentArgument read = ReadScalaTemperament(equalNamed);
    ASSERT_TRUE(read.temperament.has_value()) << read.error;
    EXPECT_EQ(read.temperament->Id(), "scala");
    EXPECT_EQ(read.temperament->DisplayName(kLangEnglish),
              "Werckmeister III, 1/4 comma on C-G-D-A and B-F#");

    // The empty first line is the description, so the name falls back to the file's: "quarter.txt"
    // gives "quarter".
    const std::string nameless =
        Write("quarter.txt", File({"", "12", "100.0", "200.0", "300.0", "400.0", "500.0", "600.0",
                                   "700.0", "800.0", "900.0", "1000.0", "1100.0", "2/1"}));
    EXPECT_EQ(ReadScalaTemperament(nameless).temperament->DisplayName(kLangEnglish), "quarter");
    EXPECT_EQ(ReadScalaTemperament((m_dir / "none.txt").string()).error,
              "cannot read " + (m_dir / "none.txt").string());
}

TEST_F(ScalaFileTest, TemperamentArgumentTakesIdsAndScaleFiles) {
    // Every id that the list offers must be accepted and come back unchanged, so the list and the
    // parser cannot drift apart.
    for (std::string_view id : BuiltInTemperamentIds()) {
        const TemperamentArgument a = ParseTemperamentArgument(id);
        ASSERT_TRUE(a.temperament.has_value()) << id;
        EXPECT_EQ(a.temperament->Id(), id);
    }

    // The upper-case extension checks that .SCL is recognized as a scale file just like .scl.
    const std::string file = Write("W3.SCL", kWerckmeisterFile);
    const TemperamentArgument scale = ParseTemperamentArgument(file);
    ASSERT_TRUE(scale.temperament.has_value()) << scale.error;
    EXPECT_EQ(scale.temperament->DisplayName(kLangEnglish),
              "Werckmeister III, 1/4 comma on C-G-D-A and B-F#");
    // On root C, A lies at 888.27 instead of 900 cents; with A held at 0, C moves up by 11.73.
    // Equal temperament would give 0 here, so the check tells the two apart.
    EXPECT_NEAR(scale.temperament->Offsets(0)[0],
                Temperament::BuiltIn("werckmeister3")->Offsets(0)[0], 0.01);

    // A scale without a description is named after its file.
    const std::string nameless = Write(
        "my tuning.scl", File({"! no name", "", "12", "100.0", "200.0", "300.0", "400.0", "500.0",
                               "600.0", "700.0", "800.0", "900.0", "1000.0", "1100.0", "2/1"}));
    EXPECT_EQ(ParseTemperamentArgument(nameless).temperament->DisplayName(kLangEnglish),
              "my tuning");

    // The .scl ending decides how an argument is understood: absent.scl is reported as an
    // unreadable file, while mean-tone is an unknown id and gets the list of choices. A bare
    // ".scl", with nothing before the dot, counts as an id too. Errors inside a file carry its
    // path before the line number.
    const struct {
        std::string text;
        std::string error;
    } refused[] = {
        {Write("broken.scl", File({"desc", "12", "100.0", "200.0", "3/0"})),
         (m_dir / "broken.scl").string() + ": line 5: ratio 3/0 has a zero denominator"},
        {(m_dir / "absent.scl").string(), "cannot read " + (m_dir / "absent.scl").string()},
        {"mean-tone",
         "unknown temperament \"mean-tone\"; one of: equal pythagorean meantone werckmeister3 "
         "kirnberger3 vallotti young2 just, or a .scl file"},
        {".scl",
         "unknown temperament \".scl\"; one of: equal pythagorean meantone werckmeister3 "
         "kirnberger3 vallotti young2 just, or a .scl file"},
    };
    for (const auto& r : refused) {
        const TemperamentArgument a = ParseTemperamentArgument(r.text);
        EXPECT_FALSE(a.temperament.has_value()) << r.text;
        EXPECT_EQ(a.error, r.error);
    }
}

TEST(TemperamentArgument, ListHasOneIdALineInOrder) {
    // The last id ends with a line break too, and the order is the one used in the
    // unknown-temperament message.
    EXPECT_EQ(TemperamentListText(),
              "equal\npythagorean\nmeantone\nwerckmeister3\nkirnberger3\nvallotti\nyoung2\njust\n");
}

}  // namespace
