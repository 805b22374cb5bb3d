/*
 * Checks how ParseCommandLine turns a list of argument words into a ParseResult, which holds an ok
 * flag, an error text and the command with its mode and option values. The tests call it directly
 * with literal words and compare fields of the result, so no audio is analysed, played or recorded
 * here. Larger groups of cases sit in local tables of words and expected values that a loop runs
 * through, usually one table of accepted lines and one of refused lines. Refusals are matched by
 * their text, either whole or by a fragment, so rewording a message in the parser means changing
 * these tables too. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "cli/CommandLine.h"

namespace {

TEST(CommandLine, AnalyzeWithEveryOption) {
    // The list starts with the first real argument; there is no program name in front of it.
    const ParseResult r = ParseCommandLine(
        {"--analyze", "x.wav", "--a4", "442.5", "--lock", "#A/bB4", "--format", "json"});
    // ASSERT stops the test here, because the command's fields say nothing useful once the line
    // was refused; the streamed error then shows why.
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.command.mode, CommandLine::Mode::Analyze);
    EXPECT_EQ(r.command.file, "x.wav");
    // The field is optional, and an empty optional never equals a number, so this also proves that
    // --a4 was stored. 442.5 has an exact binary form, so comparing with == is sound.
    EXPECT_EQ(r.command.freqA4, 442.5);
    // Notes are numbered in semitones with A4 at 48, as the --lock A4 case in LiveModes shows, so
    // #A/bB4, one semitone higher, is 49.
    EXPECT_EQ(r.command.lockedNote, 49);
    EXPECT_EQ(r.command.format, OutputFormat::Json);
}

// The detector is chosen per run, classic unless asked; --jobs only changes how --analyze
// spreads its files over the processor.
TEST(CommandLine, DetectorAndJobs) {
    ParseResult r =
        ParseCommandLine({"--analyze", "a.wav", "--detector", "precise", "--jobs", "3"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.command.precise);
    EXPECT_EQ(r.command.jobs, 3);
    r = ParseCommandLine({"--analyze", "a.wav"});
    EXPECT_FALSE(r.command.precise);
    EXPECT_EQ(r.command.jobs, 0);  // one per core
    // Naming the default detector gives the same flag as leaving it out; only detectorNamed,
    // checked with --plot below, tells the two apart.
    EXPECT_FALSE(ParseCommandLine({"--analyze", "a", "--detector", "classic"}).command.precise);
    for (const char* mode : {"--listen", "--play"}) {
        std::vector<std::string> args = {mode, "--detector", "precise"};
        // --play needs its file name, so the name goes in right behind the mode: --play song.wav
        // --detector precise. --listen takes none and keeps the three words.
        if (std::string(mode) == "--play") args.insert(args.begin() + 1, "song.wav");
        r = ParseCommandLine(args);
        ASSERT_TRUE(r.ok) << mode << ": " << r.error;
        EXPECT_TRUE(r.command.precise) << mode;
    }
    // 256 is the largest count taken; 257 is among the refused lines of
    // MistakesAreRefusedWithAReason.
    EXPECT_EQ(ParseCommandLine({"--analyze", "a", "--jobs", "256"}).command.jobs, 256);
}

// --hop takes 256..8192 samples in any order with the precise detector; it is refused with
// its reason where it would change nothing (classic), mean something else (summary) or
// has no meaning yet (the live modes).
TEST(CommandLine, HopGoesWithThePreciseDetector) {
    const struct {
        std::vector<std::string> args;
        // 0 stands for no --hop on the line. It cannot be mistaken for a typed value, since the
        // smallest one taken is 256.
        int hop;
    } accepted[] = {
        {{"--analyze", "a", "--detector", "precise", "--hop", "1024"}, 1024},
        {{"--hop", "256", "--analyze", "a", "--detector", "precise"}, 256},
        {{"--analyze", "a", "--hop", "8192", "--detector", "precise"}, 8192},
        {{"--analyze", "a", "--detector", "precise"}, 0},
        {{"--listen", "--detector", "precise", "--hop", "512"}, 512},
        {{"--play", "f", "--hop", "2048", "--detector", "precise"}, 2048},
        {{"--listen", "--detector", "precise"}, 0},
    };
    // The second and third rows put --hop before --detector precise. Whether the two fit together
    // can therefore be judged only once the whole line is read; a check made on meeting --hop
    // would refuse both rows.
    for (const auto& a : accepted) {
        const ParseResult r = ParseCommandLine(a.args);
        ASSERT_TRUE(r.ok) << a.args[3] << ": " << r.error;
        EXPECT_EQ(r.command.hop, a.hop);
    }
    // 255 and 8193 lie one step outside each end of the range, and 1k shows that a number followed
    // by other characters is not cut down to 1. A --hop with no value at all gets the same range
    // as its reason.
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } refused[] = {
        {{"--analyze", "a", "--hop", "1024"}, "--hop goes with --detector precise"},
        {{"--analyze", "a", "--hop", "1024", "--detector", "classic"},
         "--hop goes with --detector precise"},
        {{"--analyze", "a", "--detector", "precise", "--hop", "1024", "--summary"},
         "--hop and --summary do not go together"},
        {{"--analyze", "a", "--detector", "precise", "--hop", "255"}, "256..8192"},
        {{"--analyze", "a", "--detector", "precise", "--hop", "8193"}, "256..8192"},
        {{"--analyze", "a", "--detector", "precise", "--hop", "1k"}, "256..8192"},
        {{"--analyze", "a", "--detector", "precise", "--hop"}, "256..8192"},
        {{"--listen", "--hop", "1024"}, "--hop goes with --detector precise"},
        {{"--play", "f", "--detector", "classic", "--hop", "1024"},
         "--hop goes with --detector precise"},
        {{"--listen", "--detector", "precise", "--hop", "128"}, "256..8192"},
        {{"--tone", "A4", "--hop", "1024"}, "--hop goes with"},
    };
    for (const auto& r : refused) {
        const ParseResult parsed = ParseCommandLine(r.args);
        EXPECT_FALSE(parsed.ok) << r.reason;
        // find gives npos when the fragment is absent, so this passes only if the message contains
        // the reason. That lets a row quote just the part that matters, such as the range, and
        // leaves the words around it free.
        EXPECT_NE(parsed.error.find(r.reason), std::string::npos) << parsed.error;
    }
}

// --partials takes 1..8 with the precise detector, with or without a hop; the classic
// detector's strongest partial is no fundamental to count partials from, and a summary has
// no block to measure them in.
TEST(CommandLine, PartialsGoWithThePreciseDetector) {
    const struct {
        std::vector<std::string> args;
        // 0 means that --partials was not given, which is why a typed 0 has to be refused below:
        // accepted, it would look the same as no option.
        int partials;
    } accepted[] = {
        {{"--analyze", "a", "--detector", "precise", "--partials", "1"}, 1},
        {{"--partials", "8", "--analyze", "a", "--detector", "precise"}, 8},
        {{"--analyze", "a", "--detector", "precise", "--partials", "3", "--hop", "1024"}, 3},
        {{"--analyze", "a", "--detector", "precise"}, 0},
        {{"--listen", "--detector", "precise", "--partials", "3"}, 3},
        {{"--play", "f", "--detector", "precise", "--partials", "2", "--hop", "512"}, 2},
    };
    // 1 and 8 are the two ends of the range, both taken. The row with 8 has the option ahead of
    // the mode and the detector, so here too the order of the words must not matter.
    for (const auto& a : accepted) {
        const ParseResult r = ParseCommandLine(a.args);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.command.partials, a.partials);
    }
    // The first two rows show that the classic detector is refused alike whether it is the default
    // or named. With the precise detector, 0 and 9 fall just outside the range, while x and 3x are
    // not whole numbers.
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } refused[] = {
        {{"--analyze", "a", "--partials", "3"}, "--partials goes with --detector precise"},
        {{"--analyze", "a", "--partials", "3", "--detector", "classic"},
         "--partials goes with --detector precise"},
        {{"--analyze", "a", "--detector", "precise", "--partials", "3", "--summary"},
         "--partials and --summary do not go together"},
        {{"--analyze", "a", "--detector", "precise", "--partials", "0"}, "1..8"},
        {{"--analyze", "a", "--detector", "precise", "--partials", "9"}, "1..8"},
        {{"--analyze", "a", "--detector", "precise", "--partials", "x"}, "1..8"},
        {{"--analyze", "a", "--detector", "precise", "--partials", "3x"}, "1..8"},
        {{"--analyze", "a", "--detector", "precise", "--partials"}, "1..8"},
        {{"--listen", "--partials", "3"}, "--partials goes with --detector precise"},
        {{"--tone", "A4", "--partials", "3"}, "--partials goes with"},
    };
    for (const auto& r : refused) {
        const ParseResult parsed = ParseCommandLine(r.args);
        EXPECT_FALSE(parsed.ok) << r.reason;
        EXPECT_NE(parsed.error.find(r.reason), std::string::npos) << parsed.error;
    }
}

// --notes changes what a row is: it takes any detector and a hop, but neither a summary's
// nor the partials' rows.
TEST(CommandLine, NotesGoWithTheModesThatAnalyse) {
    const struct {
        std::vector<std::string> args;
        // Checked next to notes to show that --notes leaves the hop alone: 512 survives beside it,
        // and 0 still means none was given.
        int hop;
    } accepted[] = {
        {{"--analyze", "a", "--notes"}, 0},
        {{"--analyze", "a", "--detector", "precise", "--notes"}, 0},
        {{"--notes", "--analyze", "a", "b", "--detector", "precise", "--hop", "512"}, 512},
        {{"--listen", "--notes"}, 0},
        {{"--play", "f", "--detector", "precise", "--notes"}, 0},
    };
    for (const auto& a : accepted) {
        const ParseResult r = ParseCommandLine(a.args);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.command.notes);
        EXPECT_EQ(r.command.hop, a.hop);
    }
    EXPECT_FALSE(ParseCommandLine({"--analyze", "a"}).command.notes);
    // The --partials row names the precise detector on purpose. Without it the line could be
    // refused for the detector instead, and the clash with --notes would go untested.
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } refused[] = {
        {{"--analyze", "a", "--notes", "--summary"}, "--notes and --summary do not go together"},
        {{"--analyze", "a", "--detector", "precise", "--notes", "--partials", "2"},
         "--notes and --partials do not go together"},
        {{"--tone", "A4", "--notes"}, "--notes goes with"},
    };
    for (const auto& r : refused) {
        const ParseResult parsed = ParseCommandLine(r.args);
        EXPECT_FALSE(parsed.ok) << r.reason;
        EXPECT_NE(parsed.error.find(r.reason), std::string::npos) << parsed.error;
    }
}

// --plot draws one recording beside any rows, in a kind of picture its name's ending says;
// whether the detector was named decides the picture's results.
TEST(CommandLine, PlotDrawsOneFileAsSvgOrPng) {
    const struct {
        std::vector<std::string> args;
        const char* plot;
        // True as soon as --detector is on the line, even with classic, the value that would apply
        // anyway. The precise flag alone could not show this, being false in both cases.
        bool detectorNamed;
    } accepted[] = {
        {{"--analyze", "a.wav", "--plot", "p.svg"}, "p.svg", false},
        {{"--plot", "out/P.PNG", "--analyze", "a.wav", "--detector", "classic"}, "out/P.PNG", true},
        {{"--analyze", "a.wav", "--summary", "--plot", "p.png"}, "p.png", false},
        {{"--analyze", "a.wav", "--detector", "precise", "--notes", "--hop", "512", "--plot",
          ".svg"},
         ".svg",
         true},
        {{"--analyze", "--", "-a.wav", "--plot"}, "", false},  // after "--" a file's name
    };
    // The ending is matched without regard to case, so out/P.PNG passes, and a name that is
    // nothing but .svg is enough. In the last row --plot follows "--" and is a second file, which
    // is allowed because no picture is asked for.
    for (const auto& a : accepted) {
        const ParseResult r = ParseCommandLine(a.args);
        ASSERT_TRUE(r.ok) << a.plot << ": " << r.error;
        EXPECT_EQ(r.command.plot, a.plot);
        EXPECT_EQ(r.command.detectorNamed, a.detectorNamed) << a.plot;
    }
    // The picture's name is used up as the value of --plot and must not be counted as a second
    // recording, or the one-file rule would refuse this line.
    EXPECT_TRUE(ParseCommandLine({"--analyze", "a", "--plot", "p.svg"}).command.files.size() == 1);
    // Only the last ending counts, so p.svg.gz is refused, and the dot belongs to it, so svg alone
    // is refused too. The one-file rule holds whether --plot stands before or after --analyze.
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } refused[] = {
        {{"--analyze", "a.wav", "b.wav", "--plot", "p.svg"},
         "--plot draws one recording: give --analyze one file"},
        {{"--plot", "p.png", "--analyze", "a.wav", "b.mp3"}, "--plot draws one recording"},
        {{"--listen", "--plot", "p.svg"}, "--plot goes with --analyze"},
        {{"--play", "f.wav", "--plot", "p.svg"}, "--plot goes with --analyze"},
        {{"--analyze", "a.wav", "--plot", "p.jpg"},
         "--plot p.jpg: the name must end in .svg or .png"},
        {{"--analyze", "a.wav", "--plot", "svg"}, "must end in .svg or .png"},
        {{"--analyze", "a.wav", "--plot", "p.svg.gz"}, "must end in .svg or .png"},
        {{"--analyze", "a.wav", "--plot", ""}, "must end in .svg or .png"},
        {{"--analyze", "a.wav", "--plot"}, "--plot needs a picture's file name"},
    };
    for (const auto& r : refused) {
        const ParseResult parsed = ParseCommandLine(r.args);
        EXPECT_FALSE(parsed.ok) << r.reason;
        EXPECT_NE(parsed.error.find(r.reason), std::string::npos) << parsed.error;
    }
}

TEST(CommandLine, DefaultsAndPlainModes) {
    EXPECT_EQ(ParseCommandLine({}).command.mode, CommandLine::Mode::Window);
    // A language switch chooses no mode, so the line still means the window, just as an empty one
    // does.
    EXPECT_EQ(ParseCommandLine({"/j"}).command.mode, CommandLine::Mode::Window);
    EXPECT_EQ(ParseCommandLine({"--help"}).command.mode, CommandLine::Mode::Help);
    EXPECT_EQ(ParseCommandLine({"--version"}).command.mode, CommandLine::Mode::Version);
    const ParseResult r = ParseCommandLine({"--analyze", "x.mp3"});
    // Both values are optional rather than zero by default, so the caller can tell an option left
    // out from one that was given.
    EXPECT_FALSE(r.command.freqA4.has_value());
    EXPECT_FALSE(r.command.lockedNote.has_value());
    EXPECT_EQ(r.command.format, OutputFormat::Text);
    // --lock takes a note's number as well as its name; 48 is the number that A4 gives.
    EXPECT_EQ(ParseCommandLine({"--analyze", "f", "--lock", "48"}).command.lockedNote, 48);
    EXPECT_EQ(ParseCommandLine({"--analyze", "f", "--a4", "435"}).command.freqA4, 435.0);
    EXPECT_EQ(ParseCommandLine({"--analyze", "f", "--a4", "445.0"}).command.freqA4, 445.0);
}

TEST(CommandLine, LiveModes) {
    ParseResult r =
        ParseCommandLine({"--listen", "--seconds", "2.5", "--a4", "442", "--format", "csv"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.command.mode, CommandLine::Mode::Listen);
    EXPECT_EQ(r.command.seconds, 2.5);
    EXPECT_EQ(r.command.format, OutputFormat::Csv);
    EXPECT_FALSE(ParseCommandLine({"--listen"}).command.seconds.has_value());  // until interrupted
    // The limit itself is accepted, and this line also fixes kMaxSeconds at 2147483. The next
    // whole number, 2147484, is refused in MistakesAreRefusedWithAReason.
    EXPECT_EQ(ParseCommandLine({"--listen", "--seconds", "2147483"}).command.seconds, kMaxSeconds);

    r = ParseCommandLine({"--tone", "#A/bB4", "--pythagorean", "--seconds", "1"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.command.mode, CommandLine::Mode::Tone);
    // --tone reads note names as --lock does, so the same name gives 49 here as in the first test.
    // The next line but one shows that a bare number works too.
    EXPECT_EQ(r.command.toneNote, 49);
    EXPECT_TRUE(r.command.pythagorean);
    EXPECT_EQ(ParseCommandLine({"--tone", "34"}).command.toneNote, 34);

    r = ParseCommandLine({"--play", "song.mp3", "--lock", "A4"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.command.mode, CommandLine::Mode::Play);
    EXPECT_EQ(r.command.file, "song.mp3");
    EXPECT_EQ(r.command.lockedNote, 48);
}

TEST(CommandLine, AChosenInputAndChannel) {
    const struct {
        std::vector<std::string> args;
        CommandLine::Mode mode;
        std::string input;
        // Channels are counted from 1, which leaves 0 free to mean that none was chosen; a typed 0
        // is refused below.
        int channel;
    } cases[] = {
        {{"--listen"}, CommandLine::Mode::Listen, "", 0},
        {{"--listen", "--input", "alsa_input.usb-2"},
         CommandLine::Mode::Listen,
         "alsa_input.usb-2",
         0},
        {{"--listen", "--channel", "2", "--input", "x"}, CommandLine::Mode::Listen, "x", 2},
        {{"--listen", "--channel", "32"}, CommandLine::Mode::Listen, "", 32},
        {{"--play", "f.wav", "--input", "x", "--channel", "1"}, CommandLine::Mode::Play, "x", 1},
        {{"--list-inputs"}, CommandLine::Mode::ListInputs, "", 0},
    };
    // 32 is the highest channel taken. The rows with both options show that --input and --channel
    // do not depend on each other's order.
    for (const auto& c : cases) {
        const ParseResult r = ParseCommandLine(c.args);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.command.mode, c.mode);
        EXPECT_EQ(r.command.input, c.input);
        EXPECT_EQ(r.command.channel, c.channel);
    }
    const struct {
        std::vector<std::string> args;
        const char* error;
    } wrong[] = {
        {{"--listen", "--channel", "0"}, "--channel needs a channel number, 1..32"},
        {{"--listen", "--channel", "33"}, "--channel needs a channel number, 1..32"},
        {{"--listen", "--channel", "2x"}, "--channel needs a channel number, 1..32"},
        {{"--listen", "--input", ""}, "--input needs an input's name (see --list-inputs)"},
        {{"--listen", "--input"}, "--input needs an input's name (see --list-inputs)"},
        {{"--tone", "A4", "--input", "x"}, "--input goes with --listen or --play"},
        {{"--analyze", "f", "--channel", "1"}, "--channel goes with --listen or --play"},
    };
    // These messages are compared whole, so they are part of what the parser promises. An accepted
    // line would fail here as well if it left the error empty.
    for (const auto& c : wrong) {
        EXPECT_EQ(ParseCommandLine(c.args).error, c.error);
    }
}

TEST(CommandLine, MistakesAreRefusedWithAReason) {
    // The reasons are not spelled out here, only that there is one, so new mistakes can be added
    // as bare lines. Two rows are easy to break: nan compares false with both limits, so a check
    // for "below 400 or above 480" would let it through, and /music/g.wav must count as a second
    // file for --play although it starts with a slash like a switch.
    const std::vector<std::vector<std::string>> wrong = {
        {"--analyze"},
        {"--analyze", "f", "--a4", "399.9"},
        {"--analyze", "f", "--a4", "480.01"},
        {"--analyze", "f", "--a4", "abc"},
        {"--analyze", "f", "--a4", "nan"},
        {"--analyze", "f", "--a4"},
        {"--analyze", "f", "--lock", "88"},
        {"--analyze", "f", "--lock", "H4"},
        {"--analyze", "f", "--format", "xml"},
        {"--analyze", "f", "--bogus"},
        {"--play", "f", "extra"},
        {"--play", "f", "/music/g.wav"},
        {"--summary"},
        {"--listen", "--summary"},
        {"--a4", "440"},
        {"--listen", "--seconds", "0"},
        {"--listen", "--seconds", "-3"},
        {"--listen", "--seconds", "2147484"},  // past what the session's timer can count
        {"--play", "f", "--seconds", "1e7"},
        {"--listen", "--seconds"},
        {"--tone"},
        {"--tone", "100"},
        {"--tone", "A4", "--lock", "A4"},
        {"--tone", "A4", "--format", "csv"},
        {"--listen", "--pythagorean"},
        {"--analyze", "f", "--seconds", "3"},
        {"--listen", "--tone", "A4"},
        {"--play"},
        {"--analyze", "f", "--detector"},
        {"--analyze", "f", "--detector", "yin"},
        {"--tone", "A4", "--detector", "precise"},
        {"--analyze", "f", "--jobs"},
        {"--analyze", "f", "--jobs", "0"},
        {"--analyze", "f", "--jobs", "-1"},
        {"--analyze", "f", "--jobs", "2x"},
        {"--analyze", "f", "--jobs", "257"},
        {"--listen", "--jobs", "2"},
        {"--play", "f", "--jobs", "2"},
    };
    for (const auto& args : wrong) {
        const ParseResult r = ParseCommandLine(args);
        // back() needs at least one word, so a row in this table must not be empty.
        EXPECT_FALSE(r.ok) << args.back();
        EXPECT_FALSE(r.error.empty());
    }
}

TEST(CommandLine, AnalyzeTakesSeveralFilesInOrder) {
    // c.wav comes after --format csv and is still collected: an option between the names does not
    // end the list, and csv is taken as the option's value, not as a file.
    ParseResult r =
        ParseCommandLine({"--analyze", "a.wav", "/music/b.mp3", "--format", "csv", "c.wav", "/j"});
    ASSERT_TRUE(r.ok) << r.error;
    // An absolute path is a file; the two-letter language switch is still not one.
    EXPECT_EQ(r.command.files, (std::vector<std::string>{"a.wav", "/music/b.mp3", "c.wav"}));
    // file repeats the first entry of files, so code that handles one recording can read it
    // without looking at the list.
    EXPECT_EQ(r.command.file, "a.wav");
    EXPECT_FALSE(r.command.summary);

    r = ParseCommandLine({"--summary", "--analyze", "a.wav"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.command.summary);
    EXPECT_EQ(r.command.files, std::vector<std::string>{"a.wav"});
    // --play keeps its name in file alone; files belongs to --analyze and stays empty here.
    EXPECT_TRUE(ParseCommandLine({"--play", "a.wav"}).command.files.empty());
}

// The tuning options: a temperament by id or Scala file with its root on every mode, the
// transposition on the modes that print notes, and A4 across the whole 400..480 Hz.
TEST(CommandLine, TuningOptions) {
    ParseResult r = ParseCommandLine(
        {"--analyze", "f", "--temperament", "werckmeister3", "--root", "Eb", "--transpose", "Bb"});
    ASSERT_TRUE(r.ok) << r.error;
    // ASSERT guards the next line, which reaches through the temperament and must not run when
    // none was set.
    ASSERT_TRUE(r.command.temperament);
    EXPECT_EQ(r.command.temperament->Id(), "werckmeister3");
    // Roots count semitones up from C at 0, so D is 2 and Eb is 3.
    EXPECT_EQ(r.command.root, 3);
    // The shift is how far the printed note lies above the sounding one. For a Bb instrument it is
    // the way from Bb up to C, 12 - 10 = 2 semitones.
    EXPECT_EQ(r.command.transposition.Shift(), 2);

    r = ParseCommandLine({"--tone", "A4", "--temperament", "meantone", "--root", "D"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.command.temperament->Id(), "meantone");
    EXPECT_EQ(r.command.root, 2);

    r = ParseCommandLine({"--analyze", "f"});
    // Without the options the temperament is empty, while root and shift are plain numbers at 0,
    // that is C and no transposition. An explicit --root C therefore gives the same root as none.
    EXPECT_FALSE(r.command.temperament);
    EXPECT_EQ(r.command.root, 0);
    EXPECT_EQ(r.command.transposition.Shift(), 0);

    const struct {
        std::vector<std::string> args;
        // By key the shift again runs up to C: Eb gives 12 - 3 = 9 and F gives 12 - 5 = 7. A
        // signed number is taken as it is, with 24 as the limit either way.
        int shift;
    } transpositions[] = {
        {{"--listen", "--transpose", "Eb"}, 9},
        {{"--play", "f", "--transpose", "F"}, 7},
        {{"--analyze", "f", "--transpose", "-24"}, -24},
        {{"--analyze", "f", "--transpose", "+24"}, 24},
    };
    for (const auto& t : transpositions) {
        r = ParseCommandLine(t.args);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.command.transposition.Shift(), t.shift) << t.args.back();
    }

    // Both ends belong to the range, written with or without decimals.
    for (const char* hz : {"400", "400.0", "415", "480", "480.0"})
        EXPECT_TRUE(ParseCommandLine({"--analyze", "f", "--a4", hz}).ok) << hz;
    // The message repeats the value as typed and states the range, so changing the limits changes
    // this text as well.
    EXPECT_EQ(ParseCommandLine({"--analyze", "f", "--a4", "399.9"}).error,
              "--a4 399.9 is outside 400.0..480.0 Hz");
    EXPECT_EQ(ParseCommandLine({"--analyze", "f", "--a4", "480.1"}).error,
              "--a4 480.1 is outside 400.0..480.0 Hz");

    EXPECT_EQ(ParseCommandLine({"--list-temperaments"}).command.mode,
              CommandLine::Mode::ListTemperaments);

    // The missing .scl file fails the parse itself, so a Scala file is read at this stage and not
    // when the mode starts. Root names are case-sensitive (c is refused, C is the name), 25 is one
    // past the limit, and the last two rows are refused for lack of a mode.
    const std::vector<std::string> wrong[] = {
        {"--analyze", "f", "--temperament", "nonesuch"},
        {"--analyze", "f", "--temperament"},
        {"--analyze", "f", "--temperament", "/nowhere/missing.scl"},
        {"--analyze", "f", "--root", "H"},
        {"--analyze", "f", "--root", "c"},
        {"--analyze", "f", "--root"},
        {"--analyze", "f", "--transpose", "25"},
        {"--analyze", "f", "--transpose", "Db"},
        {"--analyze", "f", "--transpose"},
        {"--tone", "A4", "--transpose", "Bb"},
        {"--temperament", "meantone"},
        {"--root", "C"},
    };
    for (const auto& args : wrong) {
        const ParseResult bad = ParseCommandLine(args);
        EXPECT_FALSE(bad.ok) << args.back();
        EXPECT_FALSE(bad.error.empty());
    }
}

// "--" ends the options wherever an option could stand, the value of one included: after it
// every word is a file of --analyze, whatever it starts with.
TEST(CommandLine, DoubleDashEndsTheOptions) {
    using Files = std::vector<std::string>;
    const struct {
        std::vector<std::string> args;
        CommandLine::Mode mode;
        Files files;
        std::string file;
    } cases[] = {
        {{"--analyze", "a.wav", "--", "--x.wav", "-y.wav", "/j"},
         CommandLine::Mode::Analyze,
         {"a.wav", "--x.wav", "-y.wav", "/j"},
         "a.wav"},
        {{"--analyze", "--", "--summary", "--"},
         CommandLine::Mode::Analyze,
         {"--summary", "--"},
         "--summary"},
        {{"--jobs", "2", "--analyze", "a.wav", "--"},
         CommandLine::Mode::Analyze,
         {"a.wav"},
         "a.wav"},
        {{"--play", "--", "--x.wav"}, CommandLine::Mode::Play, {}, "--x.wav"},
        {{"--analyze", "a.wav", "--", "--format", "csv"},
         CommandLine::Mode::Analyze,
         {"a.wav", "--format", "csv"},
         "a.wav"},
        {{"--listen", "--"}, CommandLine::Mode::Listen, {}, ""},
        {{"--", "/j"}, CommandLine::Mode::Window, {}, ""},
    };
    // What follows "--" loses its special meaning: /j, skipped as a switch in the test above,
    // becomes a file in the first row, and a second "--" is a file name in the second. A "--" with
    // nothing behind it adds no file and is no mistake if the mode already has what it needs.
    for (const auto& c : cases) {
        const ParseResult r = ParseCommandLine(c.args);
        ASSERT_TRUE(r.ok) << c.args.back() << ": " << r.error;
        EXPECT_EQ(r.command.mode, c.mode) << c.args.back();
        EXPECT_EQ(r.command.files, c.files) << c.args.back();
        EXPECT_EQ(r.command.file, c.file) << c.args.back();
        // The rows with --summary and --format csv behind "--" are the reason for these two
        // checks: the words must be kept as files without also taking effect as options.
        EXPECT_FALSE(r.command.summary);
        EXPECT_EQ(r.command.format, OutputFormat::Text);
    }

    // Without a mode in front, a word after "--" has nowhere to go, so --listen and --help are
    // refused instead of obeyed. In the third row "--" itself must not be taken as the missing
    // file name.
    const struct {
        std::vector<std::string> args;
        const char* error;
    } wrong[] = {
        {{"--", "--listen"}, "unexpected argument --listen"},
        {{"--", "--help"}, "unexpected argument --help"},
        {{"--analyze", "--"}, "--analyze needs a file name"},
        {{"--play", "a.wav", "--", "--b.wav"},
         "unexpected argument --b.wav: --play takes one file"},
    };
    for (const auto& w : wrong) {
        const ParseResult r = ParseCommandLine(w.args);
        EXPECT_FALSE(r.ok) << w.args.back();
        EXPECT_EQ(r.error, w.error);
    }
}

// An option given to a mode it does not go with is refused by name, with the modes it goes
// with; the first such option on the line is the one named.
TEST(CommandLine, AnOptionOutsideItsModesNamesTheModesItGoesWith) {
    // In the second row both --format and --lock are wrong for --tone, and --format is named
    // because it comes first. Rows without a mode, with or without a language switch, fall to the
    // window, which takes none of these options. Two modes on one line get their own message
    // instead.
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--tone", "A4", "--lock", "A4"}, "--lock goes with --analyze, --listen or --play"},
        {{"--tone", "A4", "--format", "csv", "--lock", "A4"},
         "--format goes with --analyze, --listen or --play"},
        {{"--detector", "precise"}, "--detector goes with --analyze, --listen or --play"},
        {{"--tone", "A4", "--transpose", "Bb"},
         "--transpose goes with --analyze, --listen or --play"},
        {{"--a4", "440"}, "--a4 goes with --analyze, --listen, --play or --tone"},
        {{"--root", "C"}, "--root goes with --analyze, --listen, --play or --tone"},
        {{"/e", "--temperament", "meantone"},
         "--temperament goes with --analyze, --listen, --play or --tone"},
        {{"--analyze", "f", "--seconds", "3"}, "--seconds goes with --listen, --tone or --play"},
        {{"--listen", "--summary"}, "--summary goes with --analyze"},
        {{"--play", "f", "--jobs", "2"}, "--jobs goes with --analyze"},
        {{"--listen", "--pythagorean"}, "--pythagorean goes with --tone"},
        {{"--listen", "--tone", "A4"}, "choose one of --analyze, --listen, --tone, --play"},
        {{"--play", "f", "--analyze", "g"}, "choose one of --analyze, --listen, --tone, --play"},
    };
    for (const auto& c : cases) {
        const ParseResult r = ParseCommandLine(c.args);
        EXPECT_FALSE(r.ok) << c.error;
        EXPECT_EQ(r.error, c.error);
    }
}

// What was typed comes back in the message with its control characters escaped.
TEST(CommandLine, MistakesQuoteTheArgumentWithoutControlCharacters) {
    // Each line reaches a different refusal: an unknown word, a bad value for --format and a
    // temperament that cannot be found. The vector type is spelled out because nested braces alone
    // would give the loop no type to deduce. When adding a case, do not put a hex digit right
    // after \x1b, since C++ would read it as part of the same escape.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"x\x1b]0;title\x07"},
          std::vector<std::string>{"--analyze", "f", "--format", "\x1b[2J"},
          std::vector<std::string>{"--temperament", "odd\x1b.scl"}}) {
        const ParseResult r = ParseCommandLine(args);
        ASSERT_FALSE(r.ok);
        // The first search looks for the raw ESC byte, which a terminal would act on if the
        // message were printed; the second looks for the four visible characters that must stand
        // in its place. Both are needed, as simply dropping the byte would satisfy the first.
        EXPECT_EQ(r.error.find('\x1b'), std::string::npos) << r.error;
        EXPECT_NE(r.error.find("\\x1b"), std::string::npos) << r.error;
    }
}

}  // namespace
