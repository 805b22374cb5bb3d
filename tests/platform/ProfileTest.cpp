// The profile's key table, defaults and ranges, read and written through a private
// profile folder. The tests name keys by their literal text on purpose: the table in
// Profile.h is what is under test.
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <climits>
#include <fstream>
#include <ostream>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "music/CDoreme.h"
#include "platform/HomePage.h"
#include "platform/Profile.h"
#include "platform/ProfileFile.h"
#include "platform/ScreenFit.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"

// Readable failure messages instead of byte dumps.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
// These printers stand in the global namespace, where the Qt types are. The test library finds
// them through the argument's type, and that lookup would miss them inside the unnamed namespace
// below.
void PrintTo(const QRect& r, std::ostream* os) {
    *os << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}
void PrintTo(const QSize& s, std::ostream* os) {
    *os << "QSize(" << s.width() << " x " << s.height() << ")";
}

namespace {

// Gives each test a profile folder of its own. Put, Get and StoredKeys go to the settings
// directly, past the profile functions, so a test can store a raw value and check how it is
// loaded, or call a store function and check the raw key it wrote.
class ProfileTest : public ::testing::Test {
protected:
    // Runs before every test, so a key stored by one test is not seen by the next. Code that opens
    // the settings must come after it.
    void SetUp() override { testsupport::UseTemporaryProfile(m_dir.path()); }

    QString Root() const { return QString::fromStdString(m_dir.path().string()); }

    // Stores a value of whatever type the case holds, with no range check. The settings object
    // ends with the call, which writes the change out before the profile function under test reads
    // it.
    static void Put(const char* path, const QVariant& value) {
        QSettings settings(QStringLiteral("Vexalo"), QStringLiteral("TunerMelvane"));
        settings.setValue(QLatin1String(path), value);
    }
    // A missing key gives an invalid value, which turns into 0 or an empty text. A check against 0
    // or empty text therefore cannot tell a stored value from a missing key.
    static QVariant Get(const char* path) {
        QSettings settings(QStringLiteral("Vexalo"), QStringLiteral("TunerMelvane"));
        return settings.value(QLatin1String(path));
    }
    // Lists full paths such as "Setting/Harmonics", sorted so that a test can compare them with a
    // fixed list.
    static QStringList StoredKeys() {
        QSettings settings(QStringLiteral("Vexalo"), QStringLiteral("TunerMelvane"));
        QStringList keys = settings.allKeys();
        keys.sort();
        return keys;
    }

    testsupport::TempDir m_dir;
};

TEST_F(ProfileTest, ProfileLivesInTheTemporaryFolderUnderVendorAndProduct) {
    CDoreme doreme;
    // Something has to be stored first: the last check wants the file on disk, and reading
    // settings would not create it.
    StoreMusicSettings(doreme);
    const QString expected = Root() + QStringLiteral("/user/Vexalo/TunerMelvane.conf");
    QSettings settings(QStringLiteral("Vexalo"), QStringLiteral("TunerMelvane"));
    EXPECT_EQ(QFileInfo(settings.fileName()).absoluteFilePath(),
              QFileInfo(expected).absoluteFilePath());
    EXPECT_TRUE(QFileInfo::exists(expected));
}

TEST_F(ProfileTest, EmptyProfileGivesEveryDefaultAndWritesNothing) {
    CDoreme doreme;
    // Each field starts at a value other than its default, so the checks below pass only if the
    // load writes all five of them.
    doreme.m_dFreqA4 = 442.0;
    doreme.m_nInstrument = 3;
    doreme.m_nHarmonicsNote = 50;
    doreme.m_nHarmonicsKind = 1;
    doreme.m_bPreciseDetection = 1;
    LoadMusicSettings(doreme);
    EXPECT_EQ(static_cast<double>(doreme.m_dFreqA4), 440.0);
    EXPECT_EQ(doreme.m_nInstrument, -1);
    EXPECT_EQ(doreme.m_nHarmonicsNote, 39);
    EXPECT_EQ(doreme.m_nHarmonicsKind, 0);
    EXPECT_EQ(doreme.m_bPreciseDetection, 0);
    EXPECT_FALSE(LoadPreciseDetection());

    // Without a stored rectangle the position and width come from the argument, but the height
    // becomes 400 whatever was passed, here 700.
    EXPECT_EQ(LoadWindowRect(QRect(120, 80, 900, 700)), QRect(120, 80, 900, 400));
    EXPECT_EQ(LoadMasterPaneWidth(), 223);
    EXPECT_EQ(LoadScrollPos(), 1160);
    EXPECT_EQ(LoadMusicKey(), 0);
    EXPECT_EQ(LoadVerticalRatio(), 3);
    EXPECT_EQ(LoadViolinDialogSize(), QSize(246, 360));
    const MetronomeSettings metronome = LoadMetronomeSettings();
    EXPECT_EQ(metronome.tempo, 120);
    EXPECT_EQ(metronome.rhythm, 0);
    // This default can never equal a formatted date, so in a new profile every valid day counts as
    // one on which the page has not been opened.
    EXPECT_EQ(ReadProfileString(profile::kToday), QStringLiteral("----/--/--"));
    EXPECT_EQ(LoadHomePage(QStringLiteral("file:///guide.html")),
              QStringLiteral("file:///guide.html"));
    EXPECT_EQ(ReadProfileInt(profile::kWindowShow), 0);

    // Stands last so that it covers all the loads above: none of them may write its default back.
    EXPECT_TRUE(StoredKeys().isEmpty());
}

// Files of earlier versions hold 435.0..445.0, which read as before; the range is now
// 400.0..480.0 and anything beyond it is held at its end.
TEST_F(ProfileTest, FreqOfA4IsReadInTenthsAndLimitedTo400Through480) {
    // The stored number is divided by ten and then limited: 4423 gives 442.3, and 3999 gives
    // 399.9, which is raised to 400.0. A stored 0 is a number and goes to the lower end, while
    // "abc" and the empty text are not numbers and give the default 440.0. The text "4412" is read
    // as a number.
    const struct {
        QVariant stored;
        double expected;
    } cases[] = {
        {4400, 440.0},   {4350, 435.0},   {4351, 435.1},  {4423, 442.3}, {4425, 442.5},
        {4449, 444.9},   {4450, 445.0},   {4150, 415.0},  {4660, 466.0}, {4000, 400.0},
        {3999, 400.0},   {4800, 480.0},   {4801, 480.0},  {0, 400.0},    {-4400, 400.0},
        {100000, 480.0}, {"4412", 441.2}, {"abc", 440.0}, {"", 440.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        Put("Setting/FreqOfA4", c.stored);
        CDoreme doreme;
        LoadMusicSettings(doreme);
        // Compared exactly, with no tolerance: a stored 4423 must give the same double as the
        // literal 442.3.
        EXPECT_EQ(static_cast<double>(doreme.m_dFreqA4), c.expected);
    }
}

// The temperament's keys: an unknown id, a root off the twelve keys or a shift beyond two
// octaves each read as the default; the stored Scala path is kept only for "scala".
TEST_F(ProfileTest, TuningKeysOutOfRangeReadAsTheirDefaults) {
    // The root depends on the temperament, the shift does not. With "nonsense" the stored root 4
    // is dropped although it is in range, while the shift 24 is kept. Roots run from 0 to 11, so
    // 12 and -1 both give 0; shifts run from -24 to 24, and 25 gives 0 rather than 24.
    const struct {
        const char* id;
        QVariant root;
        QVariant shift;
        const char* expectedId;
        int expectedRoot;
        int expectedShift;
    } cases[] = {
        {"werckmeister3", 4, 2, "werckmeister3", 4, 2},
        {"meantone", 11, -24, "meantone", 11, -24},
        {"nonsense", 4, 24, "equal", 0, 24},
        {"equal", 12, 25, "equal", 0, 0},
        {"just", -1, -25, "just", 0, 0},
        {"", "x", "y", "equal", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Put("Setting/Temperament", QString::fromLatin1(c.id));
        Put("Setting/TemperamentRoot", c.root);
        Put("Setting/Transposition", c.shift);
        const StoredTuning stored = LoadTuningSettings();
        EXPECT_EQ(stored.temperament.Id(), c.expectedId);
        EXPECT_EQ(stored.root, c.expectedRoot);
        EXPECT_EQ(stored.transposition, c.expectedShift);
        EXPECT_TRUE(stored.scalaPath.empty());
        // An unknown id such as "nonsense" falls back without a warning; the warnings belong to
        // the Scala cases in the next test.
        EXPECT_TRUE(stored.warning.empty());
    }
}

// A stored Scala temperament whose file cannot be used falls back to equal temperament and
// says why in the file's words, never in the console's ("unknown temperament ..."); the keys
// are reset so the next start is quiet.
TEST_F(ProfileTest, StoredScalaTemperamentThatCannotBeUsedSaysWhyInItsOwnWords) {
    const QString fifo = Root() + QStringLiteral("/tuning.scl");
    // Nobody writes to this FIFO, so an ordinary open for reading would block and hang the test.
    // The load has to refuse it by its kind, as it must /dev/zero, which never comes to an end.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const struct {
        QVariant file;  // invalid: no "ScalaFile" key at all
        TuningFallback fallback;
        std::string warning;
    } cases[] = {
        {QVariant(), TuningFallback::kNoScalaFile, "no Scala file is named in the settings"},
        {QString(), TuningFallback::kNoScalaFile, "no Scala file is named in the settings"},
        {QStringLiteral("/dev/zero"), TuningFallback::kScalaFileRefused,
         "/dev/zero: not a regular file"},
        {fifo, TuningFallback::kScalaFileRefused, fifo.toStdString() + ": not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toString().toStdString());
        // Stored again in each case, because the load in the case before has reset the temperament
        // to "equal".
        Put("Setting/Temperament", QStringLiteral("scala"));
        Put("Setting/TemperamentRoot", 5);
        if (c.file.isValid()) {
            Put("Setting/ScalaFile", c.file);
        } else {
            // Putting an invalid value would still create the key, so the case without a key has
            // to remove it. A missing key and an empty one must give the same fallback and the
            // same warning.
            QSettings(QStringLiteral("Vexalo"), QStringLiteral("TunerMelvane"))
                .remove(QStringLiteral("Setting/ScalaFile"));
        }
        const StoredTuning stored = LoadTuningSettings();
        EXPECT_EQ(stored.fallback, c.fallback);
        EXPECT_EQ(stored.warning, c.warning);
        EXPECT_EQ(stored.temperament.Id(), "equal");
        EXPECT_EQ(stored.root, 0);
        EXPECT_EQ(Get("Setting/Temperament").toString(), QStringLiteral("equal"));
        // The second load finds "equal" in the profile and so has nothing to fall back from.
        EXPECT_EQ(LoadTuningSettings().fallback, TuningFallback::kNone);
    }
}

// A harmonics note off the keyboard leaves no "H" marker to click, the only way to change it:
// each value out of its range reads as its default, the other as stored.
TEST_F(ProfileTest, HarmonicsNoteAndKindOutOfRangeReadAsTheirDefaults) {
    // Notes run from 0 to 87, so 88 is the first one refused and gives 39. The two values are
    // judged apart: 88 with kind 1 gives 39 and keeps the 1, and 60 with kind 2 keeps the 60 and
    // gives kind 0. Numbers stored as text count as numbers.
    const struct {
        QVariant note, kind;
        int expectedNote, expectedKind;
    } cases[] = {
        {0, 0, 0, 0},       {87, 1, 87, 1},  {48, 1, 48, 1},    {88, 1, 39, 1},
        {1000, 0, 39, 0},   {-20, 1, 39, 1}, {-1, 0, 39, 0},    {60, 2, 60, 0},
        {60, 9, 60, 0},     {60, -3, 60, 0}, {"x", "y", 39, 0}, {2147483647, -2147483647, 39, 0},
        {"50", "1", 50, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note.toString().toStdString() + " " + c.kind.toString().toStdString());
        Put("Setting/Harmonics", c.note);
        Put("Setting/HarmonicsKind", c.kind);
        CDoreme doreme;
        LoadMusicSettings(doreme);
        EXPECT_EQ(doreme.m_nHarmonicsNote, c.expectedNote);
        EXPECT_EQ(doreme.m_nHarmonicsKind, c.expectedKind);
    }
}

// What a new setting declares is all it needs: the one read applies its default, its range
// and its rule for values outside the range.
TEST_F(ProfileTest, AnEntryAloneDecidesHowItsValueIsRead) {
    // The first two entries share the default 5 and the range 0 to 10 and differ only in the rule:
    // with no rule named, a value outside gives the default. The third names no range, so it
    // accepts any int.
    constexpr ProfileInt kReset{"Setting", "NewReset", 5, 0, 10};
    constexpr ProfileInt kClamp{"Setting", "NewClamp", 5, 0, 10, OutOfRange::kClamp};
    constexpr ProfileInt kAny{"Setting", "NewAny", 5};
    // A stored 11 gives 5 by the default rule, 10 by clamping and 11 without a range. Text that is
    // not a number gives 5 in all three, and so does "4294967296": it is 2 to the power of 32, and
    // must fail to convert rather than wrap round to 0.
    const struct {
        QVariant stored;  // invalid: nothing stored
        int reset, clamp, any;
    } cases[] = {
        {QVariant(), 5, 5, 5},   {0, 0, 0, 0},   {10, 10, 10, 10},
        {11, 5, 10, 11},         {-1, 5, 0, -1}, {INT_MIN, 5, 0, INT_MIN},
        {"7", 7, 7, 7},          {"x", 5, 5, 5}, {"", 5, 5, 5},
        {"4294967296", 5, 5, 5},  // not a 32-bit number
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        for (const char* key : {"Setting/NewReset", "Setting/NewClamp", "Setting/NewAny"}) {
            QSettings settings(QStringLiteral("Vexalo"), QStringLiteral("TunerMelvane"));
            if (c.stored.isValid()) {
                settings.setValue(QLatin1String(key), c.stored);
            } else {
                // Takes out what an earlier case may have left, so the case with nothing stored
                // holds wherever it stands in the table.
                settings.remove(QLatin1String(key));
            }
        }
        EXPECT_EQ(ReadProfileInt(kReset), c.reset);
        EXPECT_EQ(ReadProfileInt(kClamp), c.clamp);
        EXPECT_EQ(ReadProfileInt(kAny), c.any);
    }
    WriteProfileInt(kClamp, 42);  // written as given: the range is for reading
    EXPECT_EQ(Get("Setting/NewClamp").toInt(), 42);
}

TEST_F(ProfileTest, InstrumentIsTakenAsStored) {
    // The default is -1, so a 7 can only have come from the stored key.
    Put("Setting/Instrument", 7);
    CDoreme doreme;
    LoadMusicSettings(doreme);
    EXPECT_EQ(doreme.m_nInstrument, 7);
}

// A pane saved from a narrow window must not hide the note name at every later start, nor a
// huge one leave the window blank: clamped to where the meter, the note name and the
// spectrum all show.
TEST_F(ProfileTest, MasterPaneWidthIsClampedToWhereTheMeterNoteNameAndSpectrumShow) {
    // The limits are 219 and 500: 218 is raised and 501 lowered to the nearer end. Text that is
    // not a number has no nearer end and gives the default 223.
    const struct {
        QVariant stored;
        int expected;
    } cases[] = {
        {223, 223}, {219, 219}, {218, 219},  {78, 219},         {0, 219},   {-5, 219},
        {500, 500}, {501, 500}, {5000, 500}, {2147483647, 500}, {"x", 223}, {"", 223},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        // The key has to match the profile's spelling letter for letter; under any other the load
        // would find nothing and return 223 in every case.
        Put("Window/materpanewidth", c.stored);
        EXPECT_EQ(LoadMasterPaneWidth(), c.expected);
    }
}

TEST_F(ProfileTest, StoreMusicSettingsWritesA4InRoundedTenthsAndOnlyTheFourKeys) {
    // The last two cases show rounding to the nearest tenth: 435.04 is 4350.4 tenths and is stored
    // as 4350, while 444.95 is 4449.5 tenths and is stored as 4450, where cutting off would give
    // 4449.
    const struct {
        double freqA4;
        int tenths;
    } cases[] = {{440.0, 4400}, {442.3, 4423}, {442.5, 4425}, {435.04, 4350}, {444.95, 4450}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.freqA4);
        CDoreme doreme;
        doreme.m_dFreqA4 = c.freqA4;
        doreme.m_nInstrument = 2;
        doreme.m_nHarmonicsNote = 48;
        doreme.m_nHarmonicsKind = 1;
        StoreMusicSettings(doreme);
        EXPECT_EQ(Get("Setting/FreqOfA4").toInt(), c.tenths);
        EXPECT_EQ(Get("Setting/Instrument").toInt(), 2);
        EXPECT_EQ(Get("Setting/Harmonics").toInt(), 48);
        EXPECT_EQ(Get("Setting/HarmonicsKind").toInt(), 1);
    }
    // The precise detection setting is part of CDoreme too but must not appear here, since it has
    // a store function of its own. The parentheses round the list keep its commas from splitting
    // the macro's arguments.
    EXPECT_EQ(StoredKeys(), (QStringList{"Setting/FreqOfA4", "Setting/Harmonics",
                                         "Setting/HarmonicsKind", "Setting/Instrument"}));
}

TEST_F(ProfileTest, MusicSettingsSurviveAStoreAndLoad) {
    // All four values are in range and differ from their defaults, so neither a limit nor a
    // missing key can pass for a successful round trip.
    CDoreme stored;
    stored.m_dFreqA4 = 437.8;
    stored.m_nInstrument = 6;
    stored.m_nHarmonicsNote = 60;
    stored.m_nHarmonicsKind = 1;
    StoreMusicSettings(stored);

    // A second object, so that the values can only have come through the profile. 437.8 travels as
    // 4378 tenths.
    CDoreme loaded;
    LoadMusicSettings(loaded);
    EXPECT_EQ(static_cast<double>(loaded.m_dFreqA4), 437.8);
    EXPECT_EQ(loaded.m_nInstrument, 6);
    EXPECT_EQ(loaded.m_nHarmonicsNote, 60);
    EXPECT_EQ(loaded.m_nHarmonicsKind, 1);
}

TEST_F(ProfileTest, MusicKeyIsLimitedTo0Through12) {
    // Numbers outside go to the nearer end, 13 to 12 and -1 to 0. Text gives the default, which is
    // 0 as well.
    const struct {
        QVariant stored;
        int expected;
    } cases[] = {{-1, 0}, {-100, 0}, {0, 0}, {5, 5}, {12, 12}, {13, 12}, {99, 12}, {"x", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        Put("Setting/MusicKey", c.stored);
        EXPECT_EQ(LoadMusicKey(), c.expected);
    }
}

TEST_F(ProfileTest, VerticalRatioKeyIsLimitedToTheSevenAmplitudeRatios) {
    // The ratios are numbered 0 to 6. A 9 is held at 6 and a -1 at 0, but text gives the default
    // 3, not an end of the range.
    const struct {
        QVariant stored;
        int expected;
    } cases[] = {{9, 6}, {7, 6}, {6, 6}, {3, 3}, {0, 0}, {-1, 0}, {"x", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        Put("Setting/VerticalRatioKey", c.stored);
        EXPECT_EQ(LoadVerticalRatio(), c.expected);
    }
}

// Only 1 chooses the precise detector; anything else a file may hold is the classic one.
TEST_F(ProfileTest, PreciseDetectionIsReadAtStartUpAndOutOfRangeValuesAreClassic) {
    // Out of range means the default here, not the nearer end: clamping 2 to the range 0 to 1
    // would give 1 and switch the precise detector on. "1.0" is not the text of an integer, so it
    // counts as unreadable.
    const struct {
        QVariant stored;
        bool precise;
    } cases[] = {{1, true},   {"1", true},  {0, false},  {2, false},
                 {-1, false}, {"x", false}, {"", false}, {"1.0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        Put("Setting/PreciseDetection", c.stored);
        EXPECT_EQ(LoadPreciseDetection(), c.precise);
        CDoreme doreme;
        // Starts from the opposite of the expected value, so the load has to set the field in both
        // directions.
        doreme.m_bPreciseDetection = c.precise ? 0 : 1;
        LoadMusicSettings(doreme);
        EXPECT_EQ(doreme.m_bPreciseDetection, c.precise ? 1 : 0);
    }
}

TEST_F(ProfileTest, PreciseDetectionIsStoredAsZeroOrOneAndNotAtExit) {
    // Ends on true, which the last part of the test needs: the profile then holds 1 while the
    // object stored below holds 0.
    for (bool precise : {true, false, true}) {
        StorePreciseDetection(precise);
        EXPECT_EQ(Get("Setting/PreciseDetection").toInt(), precise ? 1 : 0);
        EXPECT_EQ(LoadPreciseDetection(), precise);
    }
    // The exit's store of the music settings leaves the choice as it was made.
    CDoreme doreme;
    doreme.m_bPreciseDetection = 0;
    StoreMusicSettings(doreme);
    EXPECT_TRUE(LoadPreciseDetection());
}

TEST_F(ProfileTest, SettingsBarChoicesAndScrollPositionRoundTrip) {
    // Three different values, none of them a default, so that two swapped keys or a store that did
    // nothing would show.
    StoreMusicKey(7);
    StoreVerticalRatio(5);
    StoreScrollPos(300);
    EXPECT_EQ(Get("Setting/MusicKey").toInt(), 7);
    EXPECT_EQ(Get("Setting/VerticalRatioKey").toInt(), 5);
    EXPECT_EQ(Get("GraphView/ScrollPos").toInt(), 300);
    EXPECT_EQ(LoadMusicKey(), 7);
    EXPECT_EQ(LoadVerticalRatio(), 5);
    EXPECT_EQ(LoadScrollPos(), 300);
    // The scroll bar, not the profile, limits a position past the end.
    StoreScrollPos(5000);
    EXPECT_EQ(LoadScrollPos(), 5000);
}

// A stored rectangle without area, or one wider than an int (its difference must not
// overflow), means no placement was stored; sane numbers are kept for the screens to judge.
TEST_F(ProfileTest, RectangleWithoutAreaMeansNoPlacementStored) {
    const QRect systemDefault(60, 40, 1000, 750);
    // The expected result when no usable rectangle is stored: place and width of the system
    // default, with the height 400 in place of its 750.
    const QRect fallback(60, 40, 1000, 400);
    // Right and bottom are the edges just past the window, so 10 to 810 is a width of 800. From
    // INT_MIN to INT_MAX is 4294967295, too much for an int. The reverse, INT_MAX to INT_MIN,
    // would wrap round to 1 in 32 bits and pass for a real width, so the difference has to be
    // taken in a wider type or checked first.
    const struct {
        int left, top, right, bottom;
        QRect expected;
    } cases[] = {
        {0, 0, 0, 0, fallback},
        {500, 100, 400, 600, fallback},  // right < left
        {10, 10, 500, 10, fallback},     // no height
        {10, 300, 500, 200, fallback},   // bottom < top
        {10, 20, 810, 620, QRect(10, 20, 800, 600)},
        {-1600, -20, -800, 580, QRect(-1600, -20, 800, 600)},  // a screen left of the main one
        {INT_MIN, 0, INT_MAX, 500, fallback},                  // wider than an int
        {0, INT_MIN, 500, INT_MAX, fallback},
        {INT_MAX, 0, INT_MIN, 500, fallback},
        {0, 0, 100000, 100000, QRect(0, 0, 100000, 100000)},  // sane numbers: the screens decide
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.left << "," << c.top << "," << c.right << "," << c.bottom);
        Put("Window/left", c.left);
        Put("Window/top", c.top);
        Put("Window/right", c.right);
        Put("Window/bottom", c.bottom);
        EXPECT_EQ(LoadWindowRect(systemDefault), c.expected);
    }
}

TEST_F(ProfileTest, WindowPlacementStoresTheNormalRectangleAndShowState) {
    StoreWindowPlacement(QRect(10, 20, 800, 600), Qt::WindowMinimized);
    StoreMasterPaneWidth(260);
    EXPECT_EQ(Get("Window/left").toInt(), 10);
    EXPECT_EQ(Get("Window/top").toInt(), 20);
    // Left plus width, 10 + 800. QRect::right() would give 809, and the window would then lose a
    // pixel at each store and load.
    EXPECT_EQ(Get("Window/right").toInt(), 810);
    EXPECT_EQ(Get("Window/bottom").toInt(), 620);
    EXPECT_EQ(Get("Window/show").toInt(), 2);
    EXPECT_EQ(Get("Window/materpanewidth").toInt(), 260);

    // The window opens normal whatever "show" holds: only the rectangle comes back.
    EXPECT_EQ(LoadWindowRect(QRect(0, 0, 100, 100)), QRect(10, 20, 800, 600));
    EXPECT_EQ(LoadMasterPaneWidth(), 260);
}

TEST_F(ProfileTest, ShowStateFollowsTheFrameState) {
    EXPECT_EQ(ShowStateValue(Qt::WindowNoState), 1);
    // Being active says nothing about the window's size, so it counts as normal.
    EXPECT_EQ(ShowStateValue(Qt::WindowActive), 1);
    EXPECT_EQ(ShowStateValue(Qt::WindowMinimized), 2);
    EXPECT_EQ(ShowStateValue(Qt::WindowMaximized), 3);
    // A maximised window that is minimised is shown minimised.
    EXPECT_EQ(ShowStateValue(Qt::WindowMinimized | Qt::WindowMaximized), 2);
}

TEST_F(ProfileTest, ViolinDialogSizeRoundTrips) {
    // Width and height differ from each other and from the default 246 x 360, so swapped or
    // missing keys would show.
    StoreViolinDialogSize(QSize(300, 400));
    EXPECT_EQ(Get("DlgViolin/Width").toInt(), 300);
    EXPECT_EQ(Get("DlgViolin/Height").toInt(), 400);
    EXPECT_EQ(LoadViolinDialogSize(), QSize(300, 400));
}

TEST_F(ProfileTest, MetronomeTempoAndRhythmAreLimited) {
    // Tempo is held within 30 to 300 and rhythm within 0 to 6, each by itself: 500 with -2 becomes
    // 300 with 0, and 29 with 7 becomes 30 with 6.
    const struct {
        int tempo, rhythm;
        int expectedTempo, expectedRhythm;
    } cases[] = {
        {500, -2, 300, 0}, {29, 7, 30, 6}, {30, 0, 30, 0}, {300, 6, 300, 6}, {96, 3, 96, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tempo << " " << c.rhythm);
        Put("Metronome/Tempo", c.tempo);
        Put("Metronome/Rhythm", c.rhythm);
        const MetronomeSettings loaded = LoadMetronomeSettings();
        EXPECT_EQ(loaded.tempo, c.expectedTempo);
        EXPECT_EQ(loaded.rhythm, c.expectedRhythm);
    }
    StoreMetronomeSettings({208, 4});
    EXPECT_EQ(Get("Metronome/Tempo").toInt(), 208);
    EXPECT_EQ(Get("Metronome/Rhythm").toInt(), 4);
}

TEST_F(ProfileTest, HomePageStoredEmptyTurnsTheOpeningOff) {
    const QString guide = QStringLiteral("file:///usr/share/doc/tuner-melvane/guide.html");
    // No key is stored yet, so the guide passed in is the answer.
    EXPECT_EQ(LoadHomePage(guide), guide);
    StoreHomePage(QString());
    EXPECT_EQ(Get("User/HomePage").toString(), QString());
    // This check shows that the key exists: the text read just before would be empty for a missing
    // key too, but a missing key would bring the guide back here.
    EXPECT_EQ(LoadHomePage(guide), QString());
    StoreHomePage(QStringLiteral("https://example.org/melvane"));
    EXPECT_EQ(LoadHomePage(guide), QStringLiteral("https://example.org/melvane"));
}

TEST_F(ProfileTest, LocalPageAddressIsAFileUrl) {
    EXPECT_EQ(LocalPageAddress(QStringLiteral("/usr/share/doc/tuner-melvane/guide.html")),
              QStringLiteral("file:///usr/share/doc/tuner-melvane/guide.html"));
    EXPECT_EQ(LocalPageAddress(QStringLiteral("/opt/Tuner Melvane/guide.html")),
              QStringLiteral("file:///opt/Tuner%20Melvane/guide.html"));
    // An empty path has to stay empty and not become a bare "file:" address.
    EXPECT_EQ(LocalPageAddress(QString()), QString());
}

TEST_F(ProfileTest, DateTextIsZeroPaddedYearMonthDay) {
    EXPECT_EQ(ProfileDateText(QDate(2024, 3, 5)), QStringLiteral("2024/03/05"));
    EXPECT_EQ(ProfileDateText(QDate(2031, 12, 31)), QStringLiteral("2031/12/31"));
    // The year is padded to four digits as well, so the text has the same length for each of these
    // dates. The stored day is compared as text, which makes the padding matter.
    EXPECT_EQ(ProfileDateText(QDate(987, 1, 2)), QStringLiteral("0987/01/02"));
}

TEST_F(ProfileTest, HomePageOpensOncePerCalendarDay) {
    const QDate day(2024, 3, 5);
    EXPECT_TRUE(ShouldOpenHomePageToday(day));
    // Asking does not use up the day.
    EXPECT_TRUE(ShouldOpenHomePageToday(day));
    // The mark is a step apart from the question. Only after it does the stored text match the day
    // and turn the answer to false.
    MarkHomePageOpened(day);
    EXPECT_EQ(Get("User/Today").toString(), QStringLiteral("2024/03/05"));
    EXPECT_FALSE(ShouldOpenHomePageToday(day));
    EXPECT_TRUE(ShouldOpenHomePageToday(day.addDays(1)));
    // A clock set back is another day too: the texts only differ.
    EXPECT_TRUE(ShouldOpenHomePageToday(day.addDays(-1)));
}

TEST_F(ProfileTest, StoredDateIsComparedAsExactText) {
    // The same day without its zeros is a different text, so the page opens once more.
    Put("User/Today", QStringLiteral("2024/3/5"));
    EXPECT_TRUE(ShouldOpenHomePageToday(QDate(2024, 3, 5)));
    Put("User/Today", QStringLiteral("2024/03/05"));
    EXPECT_FALSE(ShouldOpenHomePageToday(QDate(2024, 3, 5)));
}

TEST_F(ProfileTest, TwoExitsOnOneDayOpenThePageOnlyAtTheFirst) {
    const QDate day(2025, 1, 31);
    // This function asks and marks in one call: the first call of a day stores the date, which
    // makes the second return false.
    EXPECT_TRUE(IsFirstRunToday(day));
    EXPECT_FALSE(IsFirstRunToday(day));
    EXPECT_EQ(Get("User/Today").toString(), QStringLiteral("2025/01/31"));
    EXPECT_TRUE(IsFirstRunToday(day.addDays(1)));
    EXPECT_EQ(Get("User/Today").toString(), QStringLiteral("2025/02/01"));
}

TEST_F(ProfileTest, InvalidDateNeitherOpensNorOverwrites) {
    // A valid date is stored first, so that an invalid one writing over it would show at the end.
    MarkHomePageOpened(QDate(2024, 3, 5));
    EXPECT_FALSE(IsFirstRunToday(QDate()));
    MarkHomePageOpened(QDate());
    EXPECT_EQ(Get("User/Today").toString(), QStringLiteral("2024/03/05"));
}

TEST(ScreenFit, StoredWindowIsKeptOnlyWhereTheUserCanReachIt) {
    const QRect screen(0, 0, 1280, 1024);
    // Begins at x 1280, directly after the first screen's last column 1279, so the two meet
    // without overlapping.
    const QRect right(1280, 0, 1920, 1080);  // a second monitor to the right
    // Used when the wanted place is refused, and then fitted to the screens itself. On a 640 x 480
    // screen its width falls from 1000 to 640, while its height of 400 stays.
    const QRect fallback(80, 60, 1000, 400);
    // Place and size are judged apart. At x 1260 only 20 of the 800 columns are on the screen, and
    // the window is refused; at x 900 there are 380, and it stays where it is, partly off the
    // screen. A window too large is cut to the size of its screen but keeps its corner, so the one
    // at 1300 still starts there. With no screens known the wanted rectangle is returned
    // unchanged.
    const struct {
        const char* what;
        QRect wanted;
        QList<QRect> screens;
        QRect expected;
    } cases[] = {
        {"on the screen", QRect(100, 100, 800, 600), {screen}, QRect(100, 100, 800, 600)},
        {"larger than the screen", QRect(0, 0, 32767, 32767), {screen}, QRect(0, 0, 1280, 1024)},
        {"right of the screen", QRect(3000, 100, 800, 600), {screen}, fallback},
        {"far left", QRect(-5000, 100, 800, 600), {screen}, fallback},
        {"a sliver left", QRect(1260, 100, 800, 600), {screen}, fallback},
        {"half off", QRect(900, 500, 800, 600), {screen}, QRect(900, 500, 800, 600)},
        {"on the second monitor",
         QRect(2000, 100, 800, 600),
         {screen, right},
         QRect(2000, 100, 800, 600)},
        {"too big for the monitor it is on",
         QRect(1300, 0, 4000, 4000),
         {screen, right},
         QRect(1300, 0, 1920, 1080)},
        {"no area", QRect(100, 100, 0, 0), {screen}, fallback},
        {"no screens known", QRect(3000, 100, 800, 600), {}, QRect(3000, 100, 800, 600)},
        {"small screen: the default shrinks too",
         QRect(-5000, 0, 10, 10),
         {QRect(0, 0, 640, 480)},
         QRect(80, 60, 640, 400)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FitWindowToScreens(c.wanted, c.screens, fallback), c.expected);
    }
    // A default place off every screen moves to the first screen's corner.
    EXPECT_EQ(FitWindowToScreens(QRect(), {QRect(2000, 0, 800, 600)}, fallback),
              QRect(2000, 0, 800, 400));
}

TEST(ScreenFit, DialogSizeIsPositiveAndNoLargerThanTheScreen) {
    const QRect screen(0, 0, 1280, 1024);
    const QSize fallback(246, 360);
    EXPECT_EQ(FitSizeToScreen(QSize(300, 400), fallback, screen), QSize(300, 400));
    // Each side is cut to the screen's own side, 1280 and 1024.
    EXPECT_EQ(FitSizeToScreen(QSize(INT_MAX, INT_MAX), fallback, screen), QSize(1280, 1024));
    // One side that is not positive rejects the whole size: the usable height 400 is not combined
    // with the default width.
    EXPECT_EQ(FitSizeToScreen(QSize(0, 400), fallback, screen), fallback);
    EXPECT_EQ(FitSizeToScreen(QSize(-5, -5), fallback, screen), fallback);
    // An empty rectangle stands for an unknown screen and sets no limit.
    EXPECT_EQ(FitSizeToScreen(QSize(5000, 300), fallback, QRect()), QSize(5000, 300));
}

TEST_F(ProfileTest, HomePageOpensOnlyWebAndLocalPages) {
    const QString page = Root() + QStringLiteral("/guide.html");
    const QString desktop = Root() + QStringLiteral("/evil.desktop");
    // Both files really exist, so the desktop file is refused for what it is and not for being
    // missing. The page has to exist as well, since a missing one is refused.
    for (const QString& file : {page, desktop}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Web addresses need a host, and file addresses must be local and name an existing page. Text
    // that looks like a command-line option is refused too. The scheme comes back in lower case,
    // which is why the HTTPS case expects a different text from the one it gives.
    const struct {
        QString address;
        QString opened;  // empty: refused
    } cases[] = {
        {QStringLiteral("https://example.org/tuner"), QStringLiteral("https://example.org/tuner")},
        {QStringLiteral("http://example.org"), QStringLiteral("http://example.org")},
        {QStringLiteral("HTTPS://example.org/a"), QStringLiteral("https://example.org/a")},
        {LocalPageAddress(page), LocalPageAddress(page)},
        {page, LocalPageAddress(page)},  // a plain path to a page
        {QStringLiteral("javascript:alert(1)"), {}},
        {QStringLiteral("smb://server/share"), {}},
        {QStringLiteral("--help"), {}},
        {QStringLiteral("-e sh"), {}},
        {desktop, {}},
        {LocalPageAddress(desktop), {}},
        {LocalPageAddress(Root() + QStringLiteral("/missing.html")), {}},
        {QStringLiteral("file://otherhost/guide.html"), {}},
        {QStringLiteral("http:///no-host"), {}},
        {QStringLiteral("guide.html"), {}},  // relative to whatever folder the program runs in
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        QString why;
        const QUrl url = HomePageUrl(c.address, &why);
        // A refused address gives an empty URL, whose text is empty, so one comparison serves both
        // kinds of case.
        EXPECT_EQ(url.toString(), c.opened);
        // The reason must be filled in exactly when the address is refused: an accepted one leaves
        // it empty.
        EXPECT_EQ(why.isEmpty(), !c.opened.isEmpty()) << why.toStdString();
    }
}

TEST_F(ProfileTest, BatchSavesEverythingOnceAtItsEnd) {
    // Puts a file on disk before the batch, so there are known bytes to compare with while it is
    // open.
    Put("Setting/MusicKey", 4);
    const QString file = ProfileFilePath();
    const QByteArray before = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    {
        ProfileBatch batch;
        StoreMusicKey(7);
        {
            // Its end must not save anything. The comparison of the file further down comes after
            // this scope has closed and would show it.
            ProfileBatch nested;  // joins the outer one
            StoreScrollPos(500);
        }
        StoreWindowPlacement(QRect(10, 20, 800, 600), Qt::WindowNoState);
        // Called for its store: it marks the day inside the batch, and the second call below must
        // already see the mark.
        IsFirstRunToday(QDate(2025, 1, 31));
        // Reads inside the batch see its own stores; the file is untouched until the end.
        EXPECT_EQ(LoadMusicKey(), 7);
        EXPECT_EQ(LoadScrollPos(), 500);
        EXPECT_FALSE(IsFirstRunToday(QDate(2025, 1, 31)));
        // Reads the bytes on disk and not the settings, because settings objects in one process
        // can see each other's changes before these are written.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before);
    }
    // The outer batch has closed here, and the values of all the stores made in it must now be in
    // place, those made in the nested one included.
    EXPECT_EQ(Get("Setting/MusicKey").toInt(), 7);
    EXPECT_EQ(Get("GraphView/ScrollPos").toInt(), 500);
    EXPECT_EQ(Get("Window/right").toInt(), 810);
    EXPECT_EQ(Get("User/Today").toString(), QStringLiteral("2025/01/31"));
}

TEST(UnwritableProfile, SaysWhereAndWhyOnceAndKeepsRunning) {
    testsupport::TempDir dir;
    // A file where the folder should be stops even the superuser from saving.
    { std::ofstream(dir / "user") << "not a folder"; }
    // Follows the creation of the blocking file. The profile lies under "user" in this folder, and
    // since that is a plain file nothing can be created below it. The fixture is not used, as it
    // would select its profile before the blocking file could be made.
    testsupport::UseTemporaryProfile(dir.path());
    QString problem;
    EXPECT_FALSE(ProfileIsWritable(&problem));
    EXPECT_NE(problem.indexOf(QStringLiteral("TunerMelvane.conf")), -1) << problem.toStdString();
    EXPECT_NE(problem.indexOf(QStringLiteral("Not a directory")), -1) << problem.toStdString();

    // Starts after the question above, so only what the two stores and the check after them print
    // is counted.
    testing::internal::CaptureStderr();
    StoreMusicKey(3);
    // A second failing store, to show that the message is not repeated. The 10 is not kept in
    // memory either: the load at the end gives the default 1160.
    StoreScrollPos(10);
    EXPECT_FALSE(ProfileCanBeSaved());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("settings cannot be saved to"), std::string::npos) << said;
    // The first and the last place of the text are the same only if it occurs once. The check
    // before rules out that it is missing, where both searches would also agree.
    EXPECT_EQ(said.find("settings cannot be saved"), said.rfind("settings cannot be saved"))
        << said;
    // Reading still gives the defaults.
    EXPECT_EQ(LoadScrollPos(), 1160);
}

}  // namespace
