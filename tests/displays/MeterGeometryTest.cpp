/*
 * Checks the geometry and texts of a needle meter that shows cents, with expected values worked by
 * hand. A deviation is first corrected for the Pythagorean strings, then smoothed into a needle
 * value, and that value becomes two end points and a number drawn beside a label and a unit. The
 * functions take plain arguments and need no widget, so the tests share only a constant rectangle
 * and can run in any order. Smoothing is the one step with a memory, and its caller keeps it by
 * passing each result back in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>

#include "displays/MeterGeometry.h"
#include "music/Language.h"

namespace {

// The literal pixels below hold for a meter of 211 by 211 at the origin; another kMeterSize means
// working them out again.
const QRect kPanelMeter(0, 0, kMeterSize, kMeterSize);

TEST(MeterGeometryTest, FaceIsTheItemInsideTheFrame) {
    // The frame takes 5 pixels on each side, so the right edge is 211 - 5 = 206. The width is
    // right minus left, 201, one less than an inclusive pixel count. The centre is (5 + 206) / 2 =
    // 105.5, cut to 105.
    const MeterFace d = MeterFaceOf(kPanelMeter);
    EXPECT_EQ(d.left, 5);
    EXPECT_EQ(d.top, 5);
    EXPECT_EQ(d.right, 206);
    EXPECT_EQ(d.bottom, 206);
    EXPECT_EQ(d.width(), 201);
    EXPECT_EQ(d.centre(), QPoint(105, 105));
    // An even size rounds the centre down.
    EXPECT_EQ(MeterFaceOf(QRect(0, 0, 212, 200)).centre(), QPoint(106, 100));
}

struct NeedleCase {
    QSize item;
    double needle;
    QPoint tip;
    QPoint tail;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NeedleCase; without it a failing case is printed as raw bytes.
void PrintTo(const NeedleCase& c, std::ostream* os) {
    *os << c.item.width() << "x" << c.item.height() << " at " << c.needle << " cents";
}

class NeedleEndsTest : public ::testing::TestWithParam<NeedleCase> {};

// At 20 cents the angle is 60 degrees and the face is 201 wide. The tip's x is 105 + 0.375 * 201 *
// sin 60 = 170.28, cut to 170, and the tail's x is 105 - 0.1 * 201 * sin 60 = 87.59, cut to 87.
TEST_P(NeedleEndsTest, EndsAreTruncatedToWholePixels) {
    const NeedleCase& c = GetParam();
    const NeedleEnds ends = NeedleEndsFor(QRect(QPoint(0, 0), c.item), c.needle);
    EXPECT_EQ(ends.tip, c.tip);
    EXPECT_EQ(ends.tail, c.tail);
}

// Worked by hand from 3 degrees per cent, tip 0.375 and tail 0.1 of the face size.
INSTANTIATE_TEST_SUITE_P(
    Cases, NeedleEndsTest,
    ::testing::Values(NeedleCase{{211, 211}, 0.0, {105, 30}, {105, 125}},
                      // Below one whole cent the needle stands exactly upright...
                      NeedleCase{{211, 211}, 0.8, {105, 30}, {105, 125}},
                      NeedleCase{{211, 211}, -0.8, {105, 30}, {105, 125}},
                      NeedleCase{{211, 211}, 0.9999, {105, 30}, {105, 125}},
                      // ...and one cent tilts it by 3 degrees.
                      NeedleCase{{211, 211}, 1.0, {108, 30}, {103, 125}},
                      NeedleCase{{211, 211}, -1.0, {101, 30}, {106, 125}},
                      NeedleCase{{211, 211}, 20.0, {170, 67}, {87, 115}},
                      NeedleCase{{211, 211}, -20.0, {39, 67}, {122, 115}},
                      // 150 degrees: the dial's 50 mark, in the lower right quarter.
                      NeedleCase{{211, 211}, 50.0, {142, 170}, {94, 87}},
                      // Not clamped: 240 degrees clockwise points into the lower left quarter.
                      NeedleCase{{211, 211}, 80.0, {39, 143}, {122, 94}},
                      // Width and height scale their own axes; an even size moves the centre.
                      NeedleCase{{311, 211}, 20.0, {252, 67}, {128, 115}},
                      NeedleCase{{212, 212}, 0.0, {106, 30}, {106, 126}},
                      NeedleCase{{212, 212}, -20.0, {40, 68}, {123, 116}}));

TEST(MeterGeometryTest, NeedleLengthAndDirectionAroundTheWholeCircle) {
    const QPoint c = MeterFaceOf(kPanelMeter).centre();
    // At 3 degrees per cent, 120 cents is a full turn, so the loop goes once round in each
    // direction. Steps of 0.5 are exact in binary and add up without drift.
    for (double cents = -120.0; cents <= 120.0; cents += 0.5) {
        SCOPED_TRACE(cents);
        const NeedleEnds e = NeedleEndsFor(kPanelMeter, cents);
        const QPointF tip = e.tip - c;
        const QPointF tail = e.tail - c;
        // 0.375 * 201 is 75.4 and 0.1 * 201 is 20.1. Cutting to whole pixels moves an end by less
        // than one pixel per axis, under 1.42 in all, hence the tolerance of 1.5.
        EXPECT_NEAR(std::hypot(tip.x(), tip.y()), 75.4, 1.5);
        EXPECT_NEAR(std::hypot(tail.x(), tail.y()), 20.1, 1.5);
        if (std::trunc(cents) == 0) continue;  // upright, checked above
        // Clockwise from the top: the tip's bearing follows the value, the tail opposite.
        const double bearing = std::atan2(tip.x(), -tip.y()) * 180.0 / std::numbers::pi;
        // Both angles are folded into -180 to 180. At 80 cents, 240 degrees becomes -120, and the
        // tip at (-66, 38) from the centre has a bearing of -119.9.
        const double expected = std::remainder(3.0 * cents, 360.0);
        // The difference is folded again because near the bottom one angle may be close to 180 and
        // the other close to -180.
        EXPECT_NEAR(std::remainder(bearing - expected, 360.0), 0.0, 1.5);
        // A negative dot product means the two ends lie more than 90 degrees apart.
        EXPECT_LT(tip.x() * tail.x() + tip.y() * tail.y(), 0.0);
    }
}

// From 0 towards 20 the first step is 20 / 4 = 5, the second 5 + 15 / 4 = 8.75. After n paints
// 0.75 to the power n of the distance is left. The number shown is the needle cut to a whole cent,
// so it lags with the needle.
TEST(MeterGeometryTest, SmoothingMovesAQuarterOfTheRemainingDistance) {
    const double shown[] = {5.0, 8.75, 11.5625, 13.671875, 15.25390625};
    const int numbers[] = {5, 8, 11, 13, 15};
    double needle = 0.0;
    for (int i = 0; i < 5; ++i) {
        needle = SmoothNeedle(needle, 20.0);
        EXPECT_DOUBLE_EQ(needle, shown[i]) << "paint " << i + 1;
        EXPECT_EQ(NeedleNumber(needle), numbers[i]) << "paint " << i + 1;
    }
    // About 76 % of a step after 5 paints, 90 % after 8.
    EXPECT_NEAR(needle / 20.0, 0.763, 0.001);
    for (int i = 0; i < 3; ++i) needle = SmoothNeedle(needle, 20.0);
    EXPECT_NEAR(needle / 20.0, 0.900, 0.001);
    // Downward steps and settled values behave the same way.
    EXPECT_DOUBLE_EQ(SmoothNeedle(20.0, 20.0), 20.0);
    // 4 + (-8 - 4) / 4 = 1: the step is signed and may head across zero.
    EXPECT_DOUBLE_EQ(SmoothNeedle(4.0, -8.0), 1.0);
}

// Cutting toward zero gives both signs the same dead zone; a floor would turn -0.8 into -1.
TEST(MeterGeometryTest, NumberTruncatesTowardZero) {
    EXPECT_EQ(NeedleNumber(-0.8), 0);
    EXPECT_EQ(NeedleNumber(0.8), 0);
    EXPECT_EQ(NeedleNumber(-1.0), -1);
    EXPECT_EQ(NeedleNumber(-11.9), -11);
    EXPECT_EQ(NeedleNumber(11.9), 11);
}

// Classic: the whole cents above, no sign. Precise: the nearest tenth, signed, never "-0.0".
TEST(MeterGeometryTest, NumberTextHasOneDecimalOnlyWithThePreciseDetector) {
    // The precise sign belongs to the rounded value: -0.04 becomes 0.0 without a sign, while -0.06
    // becomes -0.1. 0.25 is an exact tie in binary and must go away from zero, where rounding half
    // to even would give 0.2.
    const struct {
        double needle;
        const char* classic;
        const char* precise;
    } cases[] = {
        {3.62, "3", "+3.6"},   {-3.66, "-3", "-3.7"},    {0.0, "0", "0.0"},
        {-0.04, "0", "0.0"},   {0.04, "0", "0.0"},       {-0.06, "0", "-0.1"},
        {-0.8, "0", "-0.8"},   {11.96, "11", "+12.0"},   {-49.99, "-49", "-50.0"},
        {20.0, "20", "+20.0"}, {-53.94, "-53", "-53.9"}, {0.25, "0", "+0.3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.needle);
        EXPECT_EQ(NeedleText(c.needle, false).toStdString(), c.classic);
        EXPECT_EQ(NeedleText(c.needle, true).toStdString(), c.precise);
    }
}

TEST(MeterGeometryTest, PythagoreanCorrectionOfTheRetunedStrings) {
    struct Case {
        int note;
        double correction;
    };
    // Note 48 is the reference A4. A pure fifth is 701.955 cents, 1.955 wider than the tempered
    // one, so D4 (41), one fifth below, gets +1.955, G3 (34), two below, +3.910, and E5 (55), one
    // above, -1.955. Neighbouring notes and the index -1 get nothing.
    const Case cases[] = {{34, 3.910}, {41, 1.955}, {55, -1.955}, {48, 0.0},
                          {33, 0.0},   {35, 0.0},   {39, 0.0},    {-1, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        EXPECT_NEAR(PythagoreanCorrection(c.note), c.correction, 0.0005);
        EXPECT_NEAR(CorrectedDeviation(10.0, c.note, true), 10.0 + c.correction, 0.0005);
        // The equal-tempered meter never corrects.
        EXPECT_EQ(CorrectedDeviation(10.0, c.note, false), 10.0);
    }
    // G3 played at its Pythagorean pitch, 3.91 cents flat of equal temperament, reads 0
    // and the needle settles there.
    const double pythagoreanG3 = -1200.0 * std::log2(2.25 / std::exp2(7.0 / 6.0));
    // Two pure fifths are a ratio of 2.25 and G3 lies 14 semitones, 7/6 of an octave, below A4;
    // the correction must cancel the difference between them.
    EXPECT_NEAR(CorrectedDeviation(pythagoreanG3, 34, true), 0.0, 1e-12);
    double needle = 5.0;
    for (int i = 0; i < 200; ++i)
        needle = SmoothNeedle(needle, CorrectedDeviation(pythagoreanG3, 34, true));
    EXPECT_EQ(NeedleNumber(needle), 0);
    EXPECT_NEAR(needle, 0.0, 1e-9);
}

TEST(MeterGeometryTest, LabelByScaleNoteAndLanguage) {
    struct Case {
        int language;
        bool pythagorean;
        int note;
        const char16_t* label;
    };
    // The label depends on the note as well as the switch: only 34, 41, 48 and 55 get the
    // Pythagorean name, and 48 does so although its correction is 0. Language values without texts
    // of their own fall back to English.
    const Case cases[] = {
        {kLangEnglish, true, 34, u"Pythagoras"},
        {kLangEnglish, true, 41, u"Pythagoras"},
        {kLangEnglish, true, 48, u"Pythagoras"},
        {kLangEnglish, true, 55, u"Pythagoras"},
        {kLangEnglish, true, 39, u"12-TET"},
        {kLangEnglish, true, 35, u"12-TET"},
        {kLangEnglish, true, 54, u"12-TET"},
        {kLangEnglish, false, 34, u"12-TET"},
        {kLangEnglish, false, 48, u"12-TET"},
        {kLangChinese, true, 34, u"五度相生律"},
        {kLangChinese, true, 48, u"五度相生律"},
        {kLangChinese, true, 40, u"十二平均律"},
        {kLangChinese, false, 55, u"十二平均律"},
        {kLangJapanese, true, 41, u"ピタゴラス律"},
        {kLangJapanese, true, 55, u"ピタゴラス律"},
        {kLangJapanese, true, 47, u"十二平均律"},
        {kLangJapanese, false, 41, u"十二平均律"},
        {0, true, 34, u"Pythagoras"},
        {0x07, false, 34, u"12-TET"},
        {0x0c, true, 55, u"Pythagoras"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "language " << c.language << " note " << c.note
                                        << " pythagorean " << c.pythagorean);
        EXPECT_EQ(MeterLabel(c.note, c.pythagorean, c.language), QString::fromUtf16(c.label));
    }
}

TEST(MeterGeometryTest, TextRectangles) {
    // The label's rows are fixed; only its columns follow the centre.
    EXPECT_EQ(MeterLabelRect(kPanelMeter), QRect(QPoint(50, 70), QPoint(159, 89)));
    // QRect built from two points includes both corners, so columns 100 to 209 are 110 wide,
    // centred on 155 as 50 to 159 are on 105.
    EXPECT_EQ(MeterLabelRect(QRect(0, 0, 311, 400)), QRect(QPoint(100, 70), QPoint(209, 89)));
    EXPECT_EQ(MeterNumberRect(kPanelMeter), QRect(QPoint(75, 127), QPoint(134, 154)));
    // The unit box starts at row 149 while the number box ends at row 154, so the two overlap by
    // six rows.
    EXPECT_EQ(MeterUnitRect(kPanelMeter), QRect(QPoint(75, 149), QPoint(134, 176)));
}

}  // namespace
