/*
 * Pins the pixel arithmetic of the spectrum picture and the look of its marker tiles with literal
 * expected values. Frequencies become columns, magnitudes become heights above row 250, and note
 * lines become label, marker and hit rectangles. The checks build on one another: NoteX gives the
 * reference column for the frequency, label and marker tests, and a MarkerLayout from
 * LayoutMarkers is what the pointer functions are then asked about. The tests share only constants
 * and can run in any order.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <vector>

#include "displays/GraphGeometry.h"
#include "displays/MarkerArtwork.h"
#include "music/Language.h"
#include "music/NoteTable.h"

namespace {

constexpr double kA0 = 27.5;
constexpr double kC8 = 4186.009044809578;

TEST(GraphGeometryTest, NoteXAndTheRatioTable) {
    struct Case {
        int k, x;
    };
    for (const Case& c :
         {Case{0, 50}, Case{37, 1160}, Case{48, 1490}, Case{87, 2660}, Case{88, 2690}})
        EXPECT_EQ(NoteX(c.k), c.x) << c.k;
    const int expected[] = {200, 100, 50, 20, 10, 5, 2};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(AmplitudeRatio(i), expected[i]);
}

TEST(GraphGeometryTest, RatioIndexOutsideTheTableIsLimitedToIt) {
    // An index past either end takes the nearest entry, so a bad setting still yields a usable
    // non-zero divisor.
    for (int index : {7, 9, 1000}) EXPECT_EQ(AmplitudeRatio(index), 2) << index;
    for (int index : {-1, -1000}) EXPECT_EQ(AmplitudeRatio(index), 200) << index;
}

TEST(GraphGeometryTest, FrequencyToX) {
    // The 87 semitones are 8700 cents over 87 x 30 = 2610 pixels, which gives 10/3 cents per
    // pixel.
    const double c = CentsPerPixel(kA0, kC8);
    EXPECT_NEAR(c, 10.0 / 3.0, 1e-9);
    EXPECT_EQ(FrequencyX(27.5, kA0, c), 50);
    // Frequencies below the lowest note stay on the left edge. Zero has to be covered too, because
    // its logarithm is not finite.
    EXPECT_EQ(FrequencyX(20.0, kA0, c), 50);
    EXPECT_EQ(FrequencyX(0.0, kA0, c), 50);
    const int a4 = FrequencyX(440.0, kA0, c);
    // 4800 cents / (10/3) is 1440, plus 50 is 1490. Rounding in the logarithm may leave the
    // quotient just under 1440, and dropping the fraction then gives 1489, so both are accepted.
    EXPECT_TRUE(a4 == 1490 || a4 == 1489) << a4;
    // A note a hair above its table frequency lands on its own line.
    EXPECT_EQ(FrequencyX(440.0 * 1.0001, kA0, c), 1490);
    // The current table (A4 = 440 at start) gives the same.
    const int fromTable = FrequencyX(440.0);
    EXPECT_TRUE(fromTable == 1490 || fromTable == 1489) << fromTable;
}

TEST(GraphGeometryTest, MagnitudeToHeight) {
    struct Case {
        int ratioIndex;
        double magnitude;
        int height;
    };
    // The height is magnitude x 0.732421875 / ratio with the fraction dropped, held to 0..240.
    // With ratio 2, 655 gives 239.87 and so 239, while 656 gives 240.2 and so 240. Negative
    // magnitudes give 0 and huge ones stop at 240.
    const Case cases[] = {
        {3, 3277, 120}, {3, 6554, 240}, {3, 1e9, 240}, {0, 32768, 120}, {3, 0, 0},
        {3, -50, 0},    {6, 656, 240},  {6, 600, 219}, {6, 655, 239},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.magnitude);
        EXPECT_EQ(MagnitudeHeight(c.magnitude, AmplitudeRatio(c.ratioIndex)), c.height);
        // Rows count downwards, so height 0 sits on row 250 and the full 240 reaches row 10.
        EXPECT_EQ(MagnitudeY(c.magnitude, AmplitudeRatio(c.ratioIndex)), 250 - c.height);
    }
}

TEST(GraphGeometryTest, TransformPutsEveryNoteOnItsLineWhateverTheReference) {
    for (double a4 : {440.0, 442.0, 415.3}) {
        SCOPED_TRACE(a4);
        const double f0 = a4 / 16;
        // Both ends scale with the reference, so the span remains 87 semitones and the lines stay
        // 30 pixels apart. A fixed lower end would shift the notes off their lines as soon as a4
        // differs from 440.
        const SpectrumTransform t(f0, f0 * std::pow(2.0, 87 / 12.0), 3);
        for (int k = 0; k <= 87; ++k) {
            const double f = f0 * std::pow(2.0, k / 12.0);
            const int x = t.X(f);
            EXPECT_TRUE(x == NoteX(k) || x == NoteX(k) - 1) << k << ": " << x;
            // The factor 1.0001 adds about 0.17 cents, or 0.05 pixel. That is enough to clear the
            // rounding edge but far too little to reach the next column.
            EXPECT_EQ(t.X(f * 1.0001), NoteX(k)) << k;
        }
        EXPECT_EQ(t.X(f0 / 2), 50);
    }
}

// Heights on a rounding edge: m x 0.732421875 / R is a whole number there, which scaling by
// (0.732421875 / R) instead misses by one.
TEST(GraphGeometryTest, TransformHeightsOnRoundingEdges) {
    struct Case {
        int ratioIndex;
        double magnitude;
        int height;
    };
    // For the first row, 409.6 x 0.732421875 is 300 and 300 / 20 is 15. Multiplying before
    // dividing is what keeps the result from falling to 14 when the fraction is dropped, so the
    // order of the two operations must stay.
    const Case cases[] = {
        {3, 409.59999999999997, 15}, {3, 218.45333333333332, 8},  {3, 27.306666666666665, 1},
        {0, 3276.7999999999997, 12}, {0, 18841.599999999999, 68}, {0, 35771.73333333333, 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.magnitude);
        // The transform takes the index into the ratio table, not the ratio: 3 stands for 20 and 0
        // for 200.
        const SpectrumTransform t(kA0, kC8, c.ratioIndex);
        EXPECT_EQ(t.Height(c.magnitude), c.height);
        EXPECT_EQ(t.Y(c.magnitude), 250 - c.height);
    }
}

TEST(GraphGeometryTest, PercentLabelsForRatioIndex3) {
    // Label j shows the ratio x (10 - j) / 10, padded on the left to six characters so that the
    // column stays aligned up to "200.0%".
    const char* expected[] = {" 20.0%", " 18.0%", " 16.0%", " 14.0%", " 12.0%", " 10.0%",
                              "  8.0%", "  6.0%", "  4.0%", "  2.0%", "  0.0%"};
    for (int j = 0; j < 11; ++j) {
        EXPECT_EQ(PercentLabel(20, j), QString::fromLatin1(expected[j])) << j;
        EXPECT_EQ(PercentLabelRect(j), QRect(0, 6 + 24 * j, 42, 16));
        EXPECT_EQ(ScaleLineY(j), 10 + 24 * j);
    }
    EXPECT_EQ(PercentLabel(200, 0), QStringLiteral("200.0%"));
}

TEST(GraphGeometryTest, LabelCells) {
    EXPECT_EQ(MarkerRect(39), QRect(1214, 38, 15, 16));
    EXPECT_EQ(StringLabelRect(48), QRect(1426, 226, 128, 24));
    EXPECT_EQ(HoverLabelRect(48), QRect(1450, 234, 80, 16));
    // A cell is 60 wide and centred on its line (80 - 30 = 50), so it overlaps half of each
    // neighbour's cell. The name row begins at 276, directly below the 18 rows of the degree row.
    EXPECT_EQ(DegreeCellRect(1), QRect(50, 258, 60, 18));
    EXPECT_EQ(NameCellRect(1), QRect(50, 276, 60, 16));
    EXPECT_EQ(StringLabel(6), QStringLiteral("< 6 >"));
    EXPECT_EQ(HoverLabel(4186.009044809578), QStringLiteral("4186.01 HZ"));
    EXPECT_EQ(HoverLabel(440.0), QStringLiteral("440.00 HZ"));
}

TEST(GraphGeometryTest, DegreeRowFollowsTheKey) {
    // Key 0: "1" under C (3, 15, ...), "6" under A, ":" under the black keys.
    struct Case {
        int key, k;
        const char* name;
    };
    const Case cases[] = {
        {0, 0, "6"}, {0, 1, ":"},  {0, 2, "7"},  {0, 3, "1"},  {0, 5, "2"},  {0, 7, "3"},
        {0, 8, "4"}, {0, 10, "5"}, {0, 39, "1"}, {0, 87, "1"}, {0, 88, ":"}, {2, 5, "1"},
        {2, 4, "7"}, {12, 3, "1"}, {12, 0, "6"}, {7, 10, "1"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(DegreeName(c.key, c.k), c.name) << "key " << c.key << " line " << c.k;
}

TEST(GraphGeometryTest, StringColoursRepeatEverySixStrings) {
    // Entries 3 and 5 are the same colour, so a colour alone does not identify a string within the
    // six.
    const QColor expected[] = {{255, 0, 0},   {127, 127, 0}, {0, 255, 0},
                               {0, 127, 127}, {0, 0, 255},   {0, 127, 127}};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(StringColour(i), expected[i % 6]) << i;
}

TEST(GraphGeometryTest, TrailBlocksAndColours) {
    const double c = CentsPerPixel(kA0, kC8);
    struct Case {
        double cents;  // above A4
        int k;
        QColor colour;
    };
    // The hue follows the distance to the nearest note: green at 14 cents, yellow at 20, red at
    // 40. At 50 the nearest note is already the next one, about 50 cents away on the other side,
    // and still red. The weaker components are 8 x (20 - k), so row 19 is strongest (8) and row 0
    // palest (160).
    const Case cases[] = {
        {0, 19, {8, 240, 8}},     {0, 0, {160, 240, 160}}, {14, 19, {8, 240, 8}},
        {-14, 10, {80, 240, 80}}, {20, 19, {200, 200, 8}}, {-20, 19, {200, 200, 8}},
        {40, 19, {255, 8, 8}},    {50, 19, {255, 8, 8}},   {-40, 5, {255, 120, 120}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.cents);
        // The extra 0.01 cent keeps the value off exact column and note boundaries, where rounding
        // in the power and the logarithm could tip it either way.
        const double f = 440.0 * std::pow(2.0, (t.cents + 0.01) / 1200.0);
        EXPECT_EQ(TrailColour(f, t.k, kA0), t.colour);
        // The column is rounded to nearest here, unlike in FrequencyX. For A4, 4800.01 / (10/3) +
        // 0.5 truncates to 1440, and adding 48 gives 1488, so the five columns 1488 to 1492 have
        // 1490 in the middle.
        const QRect block = TrailBlock(f, t.k, kA0, c);
        EXPECT_EQ(block.size(), QSize(5, 7));
        // Rows advance by 6 while a block is 7 high, so neighbouring blocks share one row and
        // leave no gap in the trail.
        EXPECT_EQ(block.top(), 10 + 6 * t.k);
        // Centred on the frequency's column: 1440 columns above A0 for A4.
        EXPECT_EQ(block.left(),
                  static_cast<int>(std::trunc((4800 + t.cents + 0.01) / c + 0.5)) + 48);
    }
    // 0 Hz lies far outside the picture.
    EXPECT_LT(TrailBlock(0.0, 3, kA0, c).right(), 0);
}

TEST(GraphGeometryTest, LandscapeColourStaysPale) {
    for (double p = 0; p < 7; p += 0.2) {
        const QColor colour = LandscapeColour(p);
        for (int component : {colour.red(), colour.green(), colour.blue()}) {
            // The bounds are 224 - 31 and 224 + 31; red at 0 sits exactly on the centre.
            EXPECT_GE(component, 193);
            EXPECT_LE(component, 255);
        }
    }
    EXPECT_EQ(LandscapeColour(0.0), QColor(224, 250, 197));
}

TEST(GraphGeometryTest, MarkerTipByLanguage) {
    EXPECT_EQ(MarkerTipText(kLangChinese), QString::fromUtf8("\u2193基音\u266A(一指或空弦)"));
    EXPECT_EQ(MarkerTipText(kLangJapanese),
              QString::fromUtf8("\u2193基音\u266A(\uFF11指或は開放弦)"));
    // Codes 0 and 7 must give the English text as well, so an unexpected setting still shows a
    // readable tip.
    for (int language : {kLangEnglish, 0, 7})
        EXPECT_EQ(MarkerTipText(language),
                  QStringLiteral("\u2193Fundamental tone (1st finger or open string)"));
}

TEST(GraphGeometryTest, HarmonicMarkersSoundTheSecondToFifthHarmonic) {
    for (const HarmonicMarker& m : g_harmonicMarkers) {
        // The offset is where the marker stands above the fundamental, and the sounding offset is
        // how much higher the tone is. Standing at 7 and sounding 12 higher gives 19 semitones,
        // the third harmonic.
        const int sounding = m.offset + m.soundingOffset;
        const char order = sounding == 12 ? '2' : sounding == 19 ? '3' : sounding == 24 ? '4' : '5';
        // The interval is counted from the harmonic just below: 12 to 19 is a fifth, 19 to 24 a
        // fourth, and 24 to 28 a major third.
        const char interval = sounding == 12   ? '8'
                              : sounding == 19 ? '5'
                              : sounding == 24 ? '4'
                                               : '3';
        SCOPED_TRACE(m.offset);
        EXPECT_EQ(MarkerArtwork::Glyph(MarkerBitmap(m, 0)), order);
        EXPECT_EQ(MarkerArtwork::Glyph(MarkerBitmap(m, 1)), interval);
        // A filled tile means that the tone sounded is the very line the marker stands on.
        EXPECT_EQ(MarkerArtwork::IsFilled(MarkerBitmap(m, 0)), m.soundingOffset == 0);
        // Kinds other than 0 and 1 have no picture and yield id 0.
        EXPECT_EQ(MarkerBitmap(m, 2), 0);
        EXPECT_EQ(MarkerBitmap(m, -1), 0);
    }
    EXPECT_EQ(FindHarmonicMarker(12)->bitmapByOrder, 187);
    // Offsets without a marker row give null, so a caller must test the result unless the offset
    // is known to have a row.
    EXPECT_EQ(FindHarmonicMarker(8), nullptr);
}

// The markers' places follow from the fundamental and the kind alone: the marker rows whose
// offset lands on a line up to the border line 88, nothing in 3D.
TEST(GraphGeometryTest, MarkerLayoutFollowsTheSettingsAlone) {
    // From fundamental 80 the offsets 4, 5 and 7 reach 84, 85 and 87, while 9 would reach 89 and
    // is dropped. Kind 2 keeps the places but has bitmap 0, so hit areas do not depend on there
    // being a picture.
    const struct {
        int fundamental;
        int kind;
        bool shown;
        std::vector<int> lines;  // of the harmonic markers, in order
        std::vector<int> bitmaps;
    } cases[] = {
        {39,
         0,
         true,
         {43, 44, 46, 48, 51, 55, 58, 63, 67},
         {192, 190, 188, 192, 187, 192, 189, 191, 193}},
        {39,
         1,
         true,
         {43, 44, 46, 48, 51, 55, 58, 63, 67},
         {188, 190, 192, 188, 195, 188, 193, 191, 189}},
        {80, 0, true, {84, 85, 87}, {192, 190, 188}},
        {84, 0, true, {88}, {192}},  // the border line carries a marker too
        {88, 0, true, {}, {}},
        {39, 2, true, {43, 44, 46, 48, 51, 55, 58, 63, 67}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {39, 0, false, {}, {}},
    };
    for (const auto& c : cases) {
        // Packs both settings into one number for the failure message: fundamental 39 with kind 1
        // reads 391.
        SCOPED_TRACE(c.fundamental * 10 + c.kind);
        SCOPED_TRACE(c.shown);
        const MarkerLayout layout = LayoutMarkers(c.fundamental, c.kind, c.shown);
        const int x = NoteX(c.fundamental) - 6;
        EXPECT_EQ(layout.fundamental, (c.shown ? HitRect{x, 38, x + 15, 54} : HitRect{}));
        // Stops the test on a wrong count, since the loop below indexes the expected lists by the
        // layout's own count.
        ASSERT_EQ(layout.harmonicCount, int(c.lines.size()));
        for (int i = 0; i < layout.harmonicCount; ++i) {
            const PlacedMarker& m = layout.harmonics[i];
            EXPECT_EQ(m.line, c.lines[i]);
            EXPECT_EQ(m.bitmap, c.bitmaps[i]);
            EXPECT_EQ(m.soundingOffset, FindHarmonicMarker(m.line - c.fundamental)->soundingOffset);
            const QRect r = MarkerRect(m.line);
            // HitRect's right and bottom are exclusive, whereas QRect's right() and bottom() name
            // the last pixel inside, hence the + 1.
            EXPECT_EQ(m.hit, (HitRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1}));
        }
    }
}

// What a point selects, judged on a layout: a marker raises the line's note by its sounding
// offset, and of two markers on one place the later row decides.
TEST(GraphGeometryTest, PointsAreJudgedOnTheLayout) {
    const MarkerLayout c4 = LayoutMarkers(39, 0, true);
    const QPoint onFifth(NoteX(46), 45);  // offset 7, sounds 12 higher
    EXPECT_EQ(MarkerSoundingOffsetAt(c4, onFifth), 12);
    EXPECT_EQ(GraphNoteAt(c4, onFifth, 45), 58);
    EXPECT_TRUE(OnAnyMarker(c4, onFifth));
    // Over a marker the target carries -1 instead of a line, even though GraphNoteAt still finds a
    // note there.
    EXPECT_EQ(PointerTargetAt(c4, onFifth, 45), (PointerTarget{PointerZone::Marker, -1}));
    // The band is the window's y; the rectangle the picture's.
    EXPECT_EQ(GraphNoteAt(c4, onFifth, 5), -1);
    EXPECT_EQ(GraphNoteAt(c4, QPoint(NoteX(46), 100), 45), 46);
    // The fundamental marker sounds its own line.
    EXPECT_EQ(GraphNoteAt(c4, QPoint(NoteX(39), 45), 45), 39);
    // Without markers (3D) the same point is the line's own note.
    const MarkerLayout none = LayoutMarkers(39, 0, false);
    EXPECT_EQ(GraphNoteAt(none, onFifth, 45), 46);
    EXPECT_EQ(PointerTargetAt(none, onFifth, 45), (PointerTarget{PointerZone::NoteLine, 46}));
    // An empty rectangle holds no point, not even the origin.
    EXPECT_FALSE(OnAnyMarker(none, QPoint(0, 0)));

    // Two markers are put on one rectangle by hand. The second must win, giving 50 + 12 = 62
    // rather than 50 + 24 = 74.
    MarkerLayout planted;
    const HitRect at50{NoteX(50) - 6, 38, NoteX(50) + 9, 54};
    planted.harmonics[0] = {50, 192, 24, at50};
    planted.harmonics[1] = {50, 188, 12, at50};
    planted.harmonicCount = 2;
    EXPECT_EQ(GraphNoteAt(planted, QPoint(NoteX(50), 45), 45), 62);
}

TEST(MarkerArtworkTest, TilesShowTheirGlyphInTheirStyle) {
    const QColor navy(0, 0, 128);
    const QColor white(255, 255, 255);
    using M = MarkerArtwork;
    for (int id = M::kFirstId; id <= M::kLastId; ++id) {
        SCOPED_TRACE(id);
        const QImage& image = M::Image(id);
        ASSERT_EQ(image.size(), QSize(15, 16));
        const bool filled = M::IsFilled(id);
        const QColor ink = filled ? white : navy;
        const QColor field = filled ? navy : white;
        // Walking the segments by number needs the enum values from kTop to kBottom to be
        // contiguous.
        for (int s = M::kTop; s <= M::kBottom; ++s) {
            const auto segment = static_cast<M::Segment>(s);
            // The probe is the first pixel of the stroke's thickness. The second lies below it for
            // the three horizontal strokes and to its right for the vertical ones.
            const QPoint probe = M::SegmentProbe(segment);
            // Both pixels of the 2-pixel stroke.
            const QPoint across =
                probe +
                (s == M::kTop || s == M::kMiddle || s == M::kBottom ? QPoint(0, 1) : QPoint(1, 0));
            // Unlit segments are checked as well and must show the field colour, so a stray stroke
            // fails the test just as a missing one does.
            const QColor expected = M::HasSegment(M::Glyph(id), segment) ? ink : field;
            EXPECT_EQ(image.pixelColor(probe), expected) << "segment " << s;
            EXPECT_EQ(image.pixelColor(across), expected) << "segment " << s;
        }
        EXPECT_EQ(image.pixelColor(7, 5), field);
        // The outlined tiles have a broken black border; the filled ones none.
        int black = 0;
        int gaps = 0;
        // Every pixel of the top row that is not black counts as a gap. An outlined tile thus
        // needs both counts above zero, while a filled one has 15 gaps.
        for (int x = 0; x < 15; ++x)
            (image.pixelColor(x, 0) == QColor(0, 0, 0) ? black : gaps) += 1;
        EXPECT_EQ(black > 0, !filled);
        EXPECT_EQ(gaps > 0, true);
    }
    EXPECT_EQ(M::Glyph(194), 'H');
    EXPECT_EQ(M::Glyph(187), '2');
    EXPECT_EQ(M::Glyph(195), '8');
    // An id just below the range gives a null image, which a caller can test for.
    EXPECT_TRUE(M::Image(186).isNull());
    // Glyphs the markers need are told apart by their segments.
    EXPECT_FALSE(M::HasSegment('2', M::kUpperLeft));
    EXPECT_TRUE(M::HasSegment('8', M::kUpperLeft));
    EXPECT_FALSE(M::HasSegment('H', M::kTop));
}

}  // namespace
