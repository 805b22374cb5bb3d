#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>

#include <array>
#include <cmath>
#include <numbers>
#include <set>
#include <tuple>

#include "analysis/AnalysisState.h"
#include "displays/CMeter.h"
#include "displays/DialArtwork.h"
#include "displays/MeterGeometry.h"
#include "music/CDoreme.h"
#include "music/Language.h"
#include "music/TuningHolder.h"
#include "support/GlobalsGuard.h"
#include "support/PaintCounter.h"
#include "support/PublishedGlobals.h"
#include "support/QtWait.h"

namespace {

const QColor kWhite(255, 255, 255);
const QColor kGrey(160, 160, 160);
const QColor kLabel(224, 224, 224);
// The needle while nothing is heard.
const QColor kIdleEdge(96, 96, 96);
const QColor kIdleCore(128, 128, 128);

QImage Render(CMeter& meter) {
    testsupport::PublishGlobals();
    return meter.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels of exactly this colour inside r, and the columns they span.
struct ColourCount {
    int pixels = 0;
    int leftmost = 1 << 30;
    int rightmost = -1;
    int width() const { return pixels ? rightmost - leftmost + 1 : 0; }
};

ColourCount CountColour(const QImage& image, const QRect& r, const QColor& colour) {
    ColourCount n;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (image.pixelColor(x, y) == colour) {
                ++n.pixels;
                n.leftmost = std::min(n.leftmost, x);
                n.rightmost = std::max(n.rightmost, x);
            }
        }
    }
    return n;
}

bool AnyNear(const QImage& image, QPoint p, int reach, const QColor& colour) {
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            if (image.pixelColor(p + QPoint(dx, dy)) == colour) return true;
        }
    }
    return false;
}

// The bare dial under a rectangle of the meter, as the background shows it.
QImage OnDial(const QRect& r) {
    const QImage dial = DialArtwork::Image().convertToFormat(QImage::Format_RGB32);
    return dial.copy(r.translated(-kMeterFrameWidth, -kMeterFrameWidth));
}

// The number's rows above the unit's box, which overlaps its lower part.
QRect DigitRows(const QRect& item) {
    const QRect number = MeterNumberRect(item);
    return number.adjusted(0, 0, 0, MeterUnitRect(item).top() - number.bottom() - 1);
}

// Each test starts from a settled published result and English texts, and leaves the
// globals as it found them.
class CMeterTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_language = kLangEnglish;
        g_centsDeviation = 0.0;
        g_noteIndex = 48;
        g_noteHeard = 1;
        testsupport::PublishGlobals();
        g_doreme.m_bPreciseDetection = 0;
        meter.resize(kMeterSize, kMeterSize);
    }
    // A needle already at `cents` with the same deviation published stays put while painted.
    QImage RenderSettled(double cents) {
        meter.m_dNeedle = cents;
        g_centsDeviation = cents;
        testsupport::PublishGlobals();
        return Render(meter);
    }

    testsupport::GlobalsGuard m_globals;
    CMeter meter;
};

TEST_F(CMeterTest, StartsEmptyAndBuildsItsSurfacesOnTheFirstPaint) {
    EXPECT_EQ(meter.m_dNeedle, 0.0);
    EXPECT_FALSE(meter.m_bPythagoreanScale);
    EXPECT_FALSE(meter.SurfacesReady());
    EXPECT_EQ(meter.sizeHint(), QSize(kMeterSize, kMeterSize));
    const QImage image = Render(meter);
    EXPECT_TRUE(meter.SurfacesReady());
    EXPECT_EQ(image.size(), QSize(kMeterSize, kMeterSize));
}

TEST_F(CMeterTest, BevelFrameColours) {
    const QImage image = RenderSettled(0.0);
    struct Outline {
        int inset;
        QColor leftTop;
        QColor rightBottom;
    };
    const Outline outlines[] = {
        {0, {192, 192, 192}, {0, 0, 0}},       {1, {255, 255, 255}, {96, 96, 96}},
        {2, {192, 192, 192}, {192, 192, 192}}, {3, {96, 96, 96}, {255, 255, 255}},
        {4, {0, 0, 0}, {192, 192, 192}},
    };
    for (const Outline& o : outlines) {
        SCOPED_TRACE(o.inset);
        const int near = o.inset;
        const int far = kMeterSize - 1 - o.inset;
        for (int along : {near, 30, 105, 180}) {
            EXPECT_EQ(image.pixelColor(near, along), o.leftTop) << "left " << along;
            EXPECT_EQ(image.pixelColor(along, near), o.leftTop) << "top " << along;
        }
        for (int along : {30, 105, 180, far}) {
            EXPECT_EQ(image.pixelColor(far, along), o.rightBottom) << "right " << along;
            EXPECT_EQ(image.pixelColor(along, far), o.rightBottom) << "bottom " << along;
        }
    }
}

TEST_F(CMeterTest, DialSitsInsideTheFrameAndTheRestIsWhite) {
    const QImage& dial = DialArtwork::Image();
    // The dial's corners (plate) land at (5,5) and (205,205).
    QImage image = RenderSettled(0.0);
    EXPECT_EQ(image.pixelColor(5, 5), dial.pixelColor(0, 0));
    EXPECT_EQ(image.pixelColor(205, 205), dial.pixelColor(200, 200));
    EXPECT_EQ(image.pixelColor(205, 5), dial.pixelColor(200, 0));

    // A larger control shows the white ground to the right of and below the dial, and the
    // frame follows the new size.
    meter.resize(241, 231);
    image = Render(meter);
    ASSERT_EQ(image.size(), QSize(241, 231));
    EXPECT_EQ(image.pixelColor(220, 100), kWhite);
    EXPECT_EQ(image.pixelColor(100, 215), kWhite);
    EXPECT_EQ(image.pixelColor(235, 100), kWhite);
    EXPECT_EQ(image.pixelColor(240, 100), QColor(0, 0, 0));
    EXPECT_EQ(image.pixelColor(100, 230), QColor(0, 0, 0));
    EXPECT_EQ(image.pixelColor(5, 5), dial.pixelColor(0, 0));
}

TEST_F(CMeterTest, NeedleEndsAreDrawnWhereTheGeometrySays) {
    for (double cents : {0.0, 20.0, -20.0, 50.0, 1.0, 80.0}) {
        SCOPED_TRACE(cents);
        const QImage image = RenderSettled(cents);
        const NeedleEnds e = NeedleEndsFor(meter.rect(), cents);
        EXPECT_EQ(image.pixelColor(e.tip), kWhite);
        EXPECT_EQ(image.pixelColor(e.tail), kWhite);
        // Along the shaft the white core has the grey line around it.
        for (double t : {0.15, 0.4, 0.6}) {
            const QPointF p = QPointF(e.tip) + t * QPointF(e.tail - e.tip);
            EXPECT_TRUE(AnyNear(image, p.toPoint(), 1, kWhite)) << "t " << t;
            EXPECT_TRUE(AnyNear(image, p.toPoint(), 2, kGrey)) << "t " << t;
        }
    }
}

TEST_F(CMeterTest, SubCentDeviationStandsTheNeedleExactlyUpright) {
    const QImage image = RenderSettled(-0.8);
    // The white core is column 105 from the tip down to the hub, with grey on both sides.
    for (int y = 30; y < 97; ++y) {
        SCOPED_TRACE(y);
        EXPECT_EQ(image.pixelColor(105, y), kWhite);
    }
    for (int y = 40; y < 97; y += 8) {
        EXPECT_EQ(image.pixelColor(104, y), kGrey) << y;
        EXPECT_EQ(image.pixelColor(106, y), kGrey) << y;
    }
    // The number reads 0, not -0.
    const ColourCount upright = CountColour(image, DigitRows(meter.rect()), kWhite);
    const ColourCount one = CountColour(RenderSettled(-1.0), DigitRows(meter.rect()), kWhite);
    EXPECT_GT(upright.pixels, 0);
    EXPECT_LT(upright.width(), one.width());
}

TEST_F(CMeterTest, HubCoversThePivot) {
    const QImage image = RenderSettled(20.0);
    const QPoint c(105, 105);
    for (const QPoint d :
         {QPoint(0, 0), QPoint(-6, 0), QPoint(6, 0), QPoint(0, -6), QPoint(0, 6), QPoint(4, 4)}) {
        EXPECT_EQ(image.pixelColor(c + d), kWhite) << d.x() << "," << d.y();
    }
    // The grey rim shows outside the white disc, and nothing of the hub beyond 8 px.
    EXPECT_EQ(image.pixelColor(c.x() - 8, c.y()), kGrey);
    EXPECT_EQ(image.pixelColor(c.x(), c.y() - 8), kGrey);
    EXPECT_NE(image.pixelColor(c.x() - 10, c.y()), kGrey);
    EXPECT_NE(image.pixelColor(c.x() - 10, c.y()), kWhite);
}

TEST_F(CMeterTest, EachPaintSmoothsOnceAndShowsTheTruncatedNumber) {
    g_centsDeviation = 20.0;
    testsupport::PublishGlobals();
    const QRect numberRect = DigitRows(meter.rect());

    const QImage first = Render(meter);
    EXPECT_DOUBLE_EQ(meter.m_dNeedle, 5.0);
    const ColourCount five = CountColour(first, numberRect, kWhite);
    EXPECT_GT(five.pixels, 10);

    Render(meter);
    EXPECT_DOUBLE_EQ(meter.m_dNeedle, 8.75);
    const QImage third = Render(meter);
    EXPECT_DOUBLE_EQ(meter.m_dNeedle, 11.5625);
    // "11" takes two digits where "5" took one.
    const ColourCount eleven = CountColour(third, numberRect, kWhite);
    EXPECT_GT(eleven.width(), five.width() + 4);

    // The needle drawn is the smoothed one, not the published value.
    const NeedleEnds e = NeedleEndsFor(meter.rect(), 11.5625);
    EXPECT_EQ(third.pixelColor(e.tip), kWhite);
    EXPECT_NE(third.pixelColor(NeedleEndsFor(meter.rect(), 20.0).tip), kWhite);
}

TEST_F(CMeterTest, EveryPaintStartsFromTheCleanBackground) {
    const QImage at20 = RenderSettled(20.0);
    const QPoint oldTip = NeedleEndsFor(meter.rect(), 20.0).tip;
    ASSERT_EQ(at20.pixelColor(oldTip), kWhite);
    const QImage at0 = RenderSettled(0.0);
    EXPECT_NE(at0.pixelColor(oldTip), kWhite);
    EXPECT_NE(at0.pixelColor(oldTip), kGrey);
    // Back at 0 the image is the same as a fresh meter's at 0.
    CMeter fresh;
    fresh.resize(kMeterSize, kMeterSize);
    EXPECT_EQ(at0, Render(fresh));
}

// The number as drawn and as a screen reader hears it: whole cents with the classic
// detector, one decimal with the precise one. The decimals take room on the dial.
TEST_F(CMeterTest, NumberHasOneDecimalOnlyWithThePreciseDetector) {
    const QRect digits = DigitRows(meter.rect());
    for (double cents : {3.62, -12.26}) {
        SCOPED_TRACE(cents);
        g_doreme.m_bPreciseDetection = 0;
        const ColourCount classic = CountColour(RenderSettled(cents), digits, kWhite);
        EXPECT_EQ(meter.accessibleDescription(),
                  QString::number(int(cents)) + QStringLiteral(" cents"));
        g_doreme.m_bPreciseDetection = 1;
        const ColourCount precise = CountColour(RenderSettled(cents), digits, kWhite);
        EXPECT_EQ(meter.accessibleDescription(),
                  NeedleText(cents, true) + QStringLiteral(" cents"));
        EXPECT_TRUE(meter.accessibleDescription().contains(QLatin1Char('.')));
        // A sign, a point and a decimal more, all inside the number's box.
        EXPECT_GT(precise.width(), classic.width() + 15);
        EXPECT_GT(precise.leftmost, digits.left());
        EXPECT_LT(precise.rightmost, digits.right());
    }
    EXPECT_EQ(meter.accessibleDescription(), QStringLiteral("-12.3 cents"));
    // The widest reading the dial can show fits its box too.
    const ColourCount widest = CountColour(RenderSettled(-53.9), digits, kWhite);
    EXPECT_GT(widest.leftmost, digits.left());
    EXPECT_LT(widest.rightmost, digits.right());
}

// No note heard: the needle drops to the centre at once and is drawn grey without any white,
// the number is gone and the unit greyed; the next note eases in from the centre.
TEST_F(CMeterTest, WithoutANoteTheNeedleRestsGreyAtTheCentreAndTheNumberIsBlank) {
    for (int precise : {0, 1}) {
        SCOPED_TRACE(precise);
        g_doreme.m_bPreciseDetection = precise;
        meter.m_dNeedle = 20.0;
        g_centsDeviation = 20.0;
        g_noteHeard = 0;
        testsupport::PublishGlobals();
        const QImage image = Render(meter);
        EXPECT_EQ(meter.m_dNeedle, 0.0);
        for (int y = 30; y < 97; ++y) {
            SCOPED_TRACE(y);
            EXPECT_EQ(image.pixelColor(105, y), kIdleCore);
        }
        for (int y = 40; y < 97; y += 8) {
            EXPECT_EQ(image.pixelColor(104, y), kIdleEdge) << y;
            EXPECT_EQ(image.pixelColor(106, y), kIdleEdge) << y;
        }
        // Nothing of the needle where it pointed before.
        EXPECT_NE(image.pixelColor(NeedleEndsFor(meter.rect(), 20.0).tip), kWhite);
        EXPECT_NE(image.pixelColor(NeedleEndsFor(meter.rect(), 20.0).tip), kIdleCore);
        // The dial's own white marks there, and nothing white of the meter's.
        const QRect digits = DigitRows(meter.rect());
        const QRect unit = MeterUnitRect(meter.rect());
        EXPECT_EQ(image.copy(digits), OnDial(digits));
        const QImage bareUnit = OnDial(unit);
        EXPECT_EQ(CountColour(image, unit, kWhite).pixels,
                  CountColour(bareUnit, bareUnit.rect(), kWhite).pixels);
        EXPECT_GT(CountColour(image, unit, kIdleCore).pixels, 10);
        EXPECT_TRUE(meter.accessibleDescription().isEmpty());
        // The tuning system's label stays.
        EXPECT_GT(CountColour(image, MeterLabelRect(meter.rect()), kLabel).pixels, 20);

        g_noteHeard = 1;
        testsupport::PublishGlobals();
        const QImage back = Render(meter);
        // The precise needle sets off from the centre with the next frames.
        if (precise) {
            EXPECT_EQ(meter.m_dNeedle, 0.0);
            EXPECT_TRUE(meter.Gliding());
            EXPECT_FALSE(meter.accessibleDescription().isEmpty());
            meter.FrameStep(0.1);
            EXPECT_GT(meter.m_dNeedle, 5.0);
            EXPECT_LT(meter.m_dNeedle, 20.0);
            continue;
        }
        EXPECT_DOUBLE_EQ(meter.m_dNeedle, 5.0);
        EXPECT_EQ(back.pixelColor(NeedleEndsFor(meter.rect(), 5.0).tip), kWhite);
        EXPECT_FALSE(meter.accessibleDescription().isEmpty());
    }
}

TEST_F(CMeterTest, LabelNamesTheTuningSystem) {
    const QRect labelRect = MeterLabelRect(meter.rect());
    g_noteIndex = 48;
    testsupport::PublishGlobals();
    const ColourCount equal = CountColour(RenderSettled(0.0), labelRect, kLabel);
    EXPECT_GT(equal.pixels, 20);

    // The violin dialog's meter names Pythagorean tuning on the strings and on A4: a longer
    // word than "12-TET".
    meter.m_bPythagoreanScale = true;
    const ColourCount pythagoras = CountColour(RenderSettled(0.0), labelRect, kLabel);
    EXPECT_GT(pythagoras.width(), equal.width() + 10);

    g_noteIndex = 39;
    testsupport::PublishGlobals();
    const ColourCount otherNote = CountColour(RenderSettled(0.0), labelRect, kLabel);
    EXPECT_NEAR(otherNote.width(), equal.width(), 1);

    // The label follows the interface language.
    g_language = kLangJapanese;
    const QImage japanese = RenderSettled(0.0);
    g_language = kLangEnglish;
    EXPECT_NE(japanese.copy(labelRect), RenderSettled(0.0).copy(labelRect));

    // No label colour outside the label box, between it and the number.
    const QImage image = RenderSettled(0.0);
    EXPECT_EQ(CountColour(image, QRect(65, 92, 30, 8), kLabel).pixels, 0);
}

TEST_F(CMeterTest, PythagoreanMeterCorrectsTheRetunedStrings) {
    meter.m_bPythagoreanScale = true;
    g_noteIndex = 34;
    testsupport::PublishGlobals();
    // G3 played at its Pythagorean pitch: 3.91 cents flat of equal temperament reads 0.
    g_centsDeviation = -3.910001730774752;
    testsupport::PublishGlobals();
    for (int i = 0; i < 60; ++i) Render(meter);
    EXPECT_NEAR(meter.m_dNeedle, 0.0, 1e-6);

    g_noteIndex = 55;
    testsupport::PublishGlobals();
    meter.m_dNeedle = 0.0;
    g_centsDeviation = 10.0;
    testsupport::PublishGlobals();
    Render(meter);
    EXPECT_NEAR(meter.m_dNeedle, (10.0 - 1.955) * 0.25, 1e-3);

    // The note panel's meter shows the plain deviation.
    meter.m_bPythagoreanScale = false;
    meter.m_dNeedle = 0.0;
    Render(meter);
    EXPECT_DOUBLE_EQ(meter.m_dNeedle, 2.5);
}

TEST_F(CMeterTest, ClickingEmitsClicked) {
    int clicks = 0;
    QObject::connect(&meter, &QAbstractButton::clicked, [&clicks] { ++clicks; });
    meter.show();
    const QPointF at(105, 105);
    QMouseEvent press(QEvent::MouseButtonPress, at, meter.mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, meter.mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&meter, &press);
    QApplication::sendEvent(&meter, &release);
    EXPECT_EQ(clicks, 1);
}

// The dial's scale is where the needle geometry expects it: 3 degrees per cent around the
// pivot at (100,100), marks every 2 cents just beyond the needle's 75 px reach.
class DialArtworkTest : public ::testing::Test {
protected:
    static QColor At(double cents, double radius) {
        const double a = 3.0 * cents * std::numbers::pi / 180.0;
        const double c = DialArtwork::kPivot + 0.5;
        return DialArtwork::Image().pixelColor(int(c + radius * std::sin(a)),
                                               int(c - radius * std::cos(a)));
    }
    static bool Light(const QColor& c) {
        return c.red() > 200 && c.green() > 200 && c.blue() > 200;
    }
    static bool Dark(const QColor& c) { return c.red() < 110 && c.green() < 110 && c.blue() < 110; }
};

TEST_F(DialArtworkTest, IsBuiltOnceAtItsSize) {
    const QImage& a = DialArtwork::Image();
    EXPECT_EQ(a.size(), QSize(201, 201));
    EXPECT_EQ(&a, &DialArtwork::Image());
    EXPECT_EQ(a.constBits(), DialArtwork::Image().constBits());
}

TEST_F(DialArtworkTest, MarksEveryTwoCentsUpToFiftyOnBothSides) {
    for (int cents = -50; cents <= 50; cents += 2) {
        SCOPED_TRACE(cents);
        EXPECT_TRUE(Light(At(cents, 88.0)));
        // Long marks reach further in, every 10 cents.
        EXPECT_EQ(Light(At(cents, 81.0)), cents % 10 == 0);
    }
    // Between the marks, inside the needle's reach and beyond the scale's ends, the face
    // is dark.
    for (int cents : {-49, -31, -9, -1, 1, 3, 11, 29, 47, 49}) {
        EXPECT_TRUE(Dark(At(cents, 86.0))) << cents;
    }
    for (int cents : {-56, 56, 60}) {
        EXPECT_TRUE(Dark(At(cents, 86.0))) << cents;
    }
    for (double cents = -50; cents <= 50; cents += 2.5) {
        if (std::abs(cents) < 3) continue;  // the zero triangle
        EXPECT_TRUE(Dark(At(cents, 74.0))) << cents;
    }
}

TEST_F(DialArtworkTest, DarkGreyFaceAndScrewsInTheCorners) {
    const QImage& dial = DialArtwork::Image();
    const QColor face = dial.pixelColor(100, 125);
    EXPECT_TRUE(Dark(face));
    EXPECT_GT(face.red(), 30);
    EXPECT_LE(std::abs(face.red() - face.blue()), 12);
    for (const QPoint screw :
         {QPoint(10, 10), QPoint(190, 10), QPoint(10, 190), QPoint(190, 190)}) {
        const QColor rim = dial.pixelColor(screw + QPoint(-4, -4));
        const QColor plate = dial.pixelColor(screw + QPoint(screw.x() < 100 ? 12 : -12, 0));
        EXPECT_GT(rim.lightness(), plate.lightness() + 40) << screw.x() << "," << screw.y();
    }
}

TEST_F(DialArtworkTest, NumbersSitAtTheirMarks) {
    // Some white glyph pixels around each number's place, none on the bare face between.
    const QImage& dial = DialArtwork::Image();
    auto lightAround = [&](double cents) {
        const double a = 3.0 * cents * std::numbers::pi / 180.0;
        const QPoint c(int(100.5 + DialArtwork::kNumberRadius * std::sin(a)),
                       int(100.5 - DialArtwork::kNumberRadius * std::cos(a)));
        int n = 0;
        for (int y = c.y() - 6; y <= c.y() + 6; ++y) {
            for (int x = c.x() - 9; x <= c.x() + 9; ++x) n += Light(dial.pixelColor(x, y));
        }
        return n;
    };
    for (int cents : {-50, -40, -30, -20, -10, 10, 20, 30, 40, 50}) {
        EXPECT_GT(lightAround(cents), 8) << cents;
    }
    EXPECT_EQ(lightAround(-60), 0);
    EXPECT_EQ(lightAround(-35), 0);
    EXPECT_EQ(lightAround(35), 0);
}

// The label names the temperament the cents are taken from, in the interface language, and
// so does the meter's accessible name; a Scala file's long description is cut to the label.
TEST_F(CMeterTest, LabelNamesTheTemperamentAndElidesALongDescription) {
    std::array<double, kPitchClasses> degrees{};
    for (int i = 0; i < kPitchClasses; ++i) degrees[i] = 100.0 * i + (i % 2 ? 3.0 : 0.0);
    const Temperament longScale(
        "scala", "A well temperament after a manuscript of 1742, as reconstructed", degrees);
    const Temperament shortScale("scala", "Mine", degrees);
    const struct {
        int language;
        Temperament temperament;
        const char* label;
    } cases[] = {
        {kLangEnglish, Temperament(), "12-TET"},
        {kLangChinese, Temperament(), "十二平均律"},
        {kLangEnglish, *Temperament::BuiltIn("werckmeister3"), "Werckmeister III"},
        {kLangChinese, *Temperament::BuiltIn("werckmeister3"), "韦克迈斯特 III"},
        {kLangJapanese, *Temperament::BuiltIn("meantone"), "1/4コンマ・ミーントーン"},
        {kLangJapanese, shortScale, "Mine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        g_language = int16_t(c.language);
        g_tuning.SetTemperament(c.temperament, 0);
        EXPECT_EQ(MeterLabel(48, false, c.language, c.temperament).toStdString(), c.label);
        Render(meter);
        EXPECT_EQ(meter.LabelText().toStdString(), c.label);
        EXPECT_EQ(meter.accessibleName().toStdString(), c.label);
    }
    g_language = kLangEnglish;
    g_tuning.SetTemperament(longScale, 0);
    Render(meter);
    const QString shown = meter.LabelText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("A well"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPixelSize(kMeterLabelLeastPixels);
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(shown), MeterLabelRect(meter.rect()).width());
    // The violin dialog's meter still names the Pythagorean strings.
    meter.m_bPythagoreanScale = true;
    g_noteIndex = kPythagoreanD4;
    testsupport::PublishGlobals();
    Render(meter);
    EXPECT_EQ(meter.LabelText().toStdString(), "Pythagoras");
    meter.m_bPythagoreanScale = false;
    g_tuning.SetTemperament(Temperament(), 0);
}

}  // namespace

// The precise detector's meter, driven frame by frame as its timer would, starting settled
// at the centre with a note heard.
class PreciseMeterTest : public CMeterTest {
protected:
    void SetUp() override {
        CMeterTest::SetUp();
        g_doreme.m_bPreciseDetection = 1;
        Render(meter);
        ASSERT_FALSE(meter.Gliding());
    }
    // A new result as the owner shows it: published, then painted.
    void Publish(double cents) {
        g_centsDeviation = cents;
        testsupport::PublishGlobals();
        Render(meter);
    }
    // 60 frames a second until the needle rests, at most `seconds` long.
    int FramesToRest(double seconds) {
        int frames = 0;
        while (meter.Gliding() && frames < seconds * 60.0) {
            meter.FrameStep(1.0 / 60.0);
            ++frames;
        }
        return frames;
    }
    testsupport::PaintCounter m_paints{&meter};
};

// From every start, the needle glides onto each new result within half a second at the
// screen's rate, never passing it, and the timer stops once it is there; each response
// only changes how it gets there.
TEST_F(PreciseMeterTest, NeedleGlidesOntoEachResultWithoutOvershoot) {
    const double jumps[] = {20.0, -45.0, 0.3, -0.3, 53.9};
    for (MeterResponse response :
         {MeterResponse::kFast, MeterResponse::kNormal, MeterResponse::kSteady}) {
        meter.SetResponse(response);
        for (double jump : jumps) {
            SCOPED_TRACE(testing::Message() << int(response) << " " << jump);
            const double from = meter.m_dNeedle;
            const double to = from + jump;
            Publish(to);
            EXPECT_TRUE(meter.Gliding());
            EXPECT_EQ(meter.m_dNeedle, from) << "the paint itself moves nothing";
            double previous = from;
            int moving = 0;
            while (meter.Gliding() && moving < 600) {
                meter.FrameStep(1.0 / 60.0);
                // Monotone toward the result, and never beyond it.
                EXPECT_LE(std::abs(meter.m_dNeedle - to), std::abs(previous - to) + 1e-12);
                EXPECT_GE((meter.m_dNeedle - to) * (from - to), 0.0);
                previous = meter.m_dNeedle;
                ++moving;
            }
            EXPECT_EQ(meter.m_dNeedle, to);
            EXPECT_EQ(meter.Reading(), to);
            EXPECT_FALSE(meter.Gliding());
            // Several frames for any visible jump: a glide, not a jump.
            if (std::abs(jump) >= 1.0) EXPECT_GE(moving, 6);
            const double limit = response == MeterResponse::kSteady   ? 4.0
                                 : response == MeterResponse::kNormal ? 1.2
                                                                      : 0.6;
            EXPECT_LE(moving, limit * 60.0);
        }
    }
}

// Fast: the number is the latest result at once. Normal and Steady: it starts at a note's
// first result and then approaches each new one exponentially, Steady more slowly.
TEST_F(PreciseMeterTest, NumberIsTheLatestResultSmoothedByTheResponse) {
    struct Case {
        MeterResponse response;
        double seconds;  // the time constant
    };
    for (const Case& c : {Case{MeterResponse::kFast, 0.0}, Case{MeterResponse::kNormal, 0.12},
                          Case{MeterResponse::kSteady, 0.4}}) {
        SCOPED_TRACE(int(c.response));
        meter.SetResponse(c.response);
        g_noteHeard = 0;
        testsupport::PublishGlobals();
        Render(meter);
        g_noteHeard = 1;
        testsupport::PublishGlobals();
        Publish(10.0);
        EXPECT_EQ(meter.Reading(), 10.0) << "a note's first result is read as it is";
        EXPECT_EQ(meter.accessibleDescription(), QStringLiteral("+10.0 cents"));
        Publish(30.0);
        if (c.seconds == 0.0) {
            EXPECT_EQ(meter.Reading(), 30.0);
            EXPECT_EQ(meter.accessibleDescription(), QStringLiteral("+30.0 cents"));
            continue;
        }
        EXPECT_EQ(meter.Reading(), 10.0);
        for (int frame = 1; frame <= 30; ++frame) {
            meter.FrameStep(0.01);
            EXPECT_NEAR(meter.Reading(), 30.0 - 20.0 * std::exp(-0.01 * frame / c.seconds), 1e-9)
                << frame;
        }
        Render(meter);
        EXPECT_EQ(meter.accessibleDescription(), NeedleText(meter.Reading(), true) + " cents");
        EXPECT_NE(meter.accessibleDescription(), NeedleText(meter.m_dNeedle, true) + " cents");
        FramesToRest(60.0);
        EXPECT_EQ(meter.Reading(), 30.0);
    }
}

// Once at rest, a frame moves nothing, repaints nothing and the timer is off; the same result
// published again does not start it. The classic detector never starts it.
TEST_F(PreciseMeterTest, AtRestAFrameRepaintsNothingAndTheTimerStops) {
    Publish(12.0);
    FramesToRest(2.0);
    ASSERT_FALSE(meter.Gliding());
    meter.show();
    testsupport::PumpFor(std::chrono::milliseconds(100));
    m_paints.Reset();
    EXPECT_FALSE(meter.FrameStep(1.0 / 60.0));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_paints.Count(), 0);
    Publish(12.0);
    EXPECT_FALSE(meter.Gliding());

    // While gliding, each frame repaints.
    Publish(2.0);
    EXPECT_TRUE(meter.FrameStep(1.0 / 60.0));
    m_paints.Reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_paints.Count(), 1);

    g_noteHeard = 0;
    testsupport::PublishGlobals();
    Render(meter);
    EXPECT_FALSE(meter.Gliding());
    EXPECT_EQ(meter.m_dNeedle, 0.0);

    g_noteHeard = 1;
    testsupport::PublishGlobals();
    g_doreme.m_bPreciseDetection = 0;
    Publish(-20.0);
    EXPECT_FALSE(meter.Gliding());
    EXPECT_DOUBLE_EQ(meter.m_dNeedle, -5.0);
}

// The frame timer runs the glide by itself while the event loop turns.
TEST_F(PreciseMeterTest, TheFrameTimerBringsTheNeedleToRest) {
    meter.show();
    Publish(-8.0);
    ASSERT_TRUE(meter.Gliding());
    EXPECT_TRUE(
        testsupport::PumpUntil([this] { return !meter.Gliding(); }, std::chrono::seconds(5)));
    EXPECT_EQ(meter.m_dNeedle, -8.0);
}

// A vibrato of 20 cents at 5 Hz, its results arriving every block of the classic size or of
// a short hop, each repainting the meter as its owner does: driven at 60 frames a second,
// the meter paints at least 30 different pictures in each second, so the motion reads as
// motion rather than as jumps. A picture is the needle's ends and the number a paint drew.
TEST_F(PreciseMeterTest, VibratoShowsAtLeastThirtyPicturesASecond) {
    meter.show();
    testsupport::PumpFor(std::chrono::milliseconds(100));
    for (int hop : {8192, 1024}) {
        SCOPED_TRACE(hop);
        const double resultSeconds = hop / 44100.0;
        double nextResult = 0.0;
        for (int second = 0; second < 2; ++second) {
            std::set<std::tuple<int, int, int, int, QString>> pictures;
            for (int frame = 0; frame < 60; ++frame) {
                const double now = second + frame / 60.0;
                while (nextResult <= now) {
                    g_centsDeviation = 20.0 * std::sin(2.0 * std::numbers::pi * 5.0 * nextResult);
                    testsupport::PublishGlobals();
                    meter.update();
                    nextResult += resultSeconds;
                }
                meter.FrameStep(1.0 / 60.0);
                m_paints.Reset();
                QCoreApplication::processEvents();
                if (m_paints.Count() == 0) continue;
                const NeedleEnds ends = NeedleEndsFor(meter.rect(), meter.m_dNeedle);
                pictures.emplace(ends.tip.x(), ends.tip.y(), ends.tail.x(), ends.tail.y(),
                                 meter.accessibleDescription());
            }
            EXPECT_GE(pictures.size(), 30u) << "second " << second;
        }
    }
}
