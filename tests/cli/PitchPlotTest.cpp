// The picture's layout and painting, in the process: sizes from a second to an hour, and the
// pixels of a small trace whose notes, gap and colours are known.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <numbers>
#include <vector>

#include "cli/PitchPlot.h"
#include "cli/PlotLayout.h"
#include "music/DeviationColour.h"

namespace {

const QColor kGreen(0, 128, 0);
const QColor kOrange(196, 96, 0);
const QColor kRed(255, 0, 0);

// Every layout fits a picture a viewer can hold and shows the whole recording; those that
// can keep 100 pixels a second and 32-pixel lanes do.
TEST(PlotLayout, KeepsItsScaleUntilThePictureWouldBeTooLarge) {
    const struct {
        double seconds;
        int low, high;
        int rows;
        int lane;
        double pixelsPerSecond;
        int width;
    } cases[] = {
        {0.0, 47, 49, 1, 32, 100.0, 64 + 480 + 64},  // nothing analysed: an empty grid
        {3.5, 47, 56, 1, 32, 100.0, 64 + 480 + 64},
        {12.5, 47, 56, 1, 32, 100.0, 64 + 1250 + 64},
        {30.0, 47, 56, 1, 32, 100.0, 64 + 3000 + 64},
        {30.2, 47, 56, 2, 32, 100.0, 64 + 3000 + 64},
        {600.0, 43, 53, 20, 32, 100.0, 64 + 3000 + 64},  // ten minutes over an octave
        {600.0, 40, 60, 20, 28, 100.0, 64 + 3000 + 64},  // ... over two: narrower lanes
        {600.0, 30, 68, 20, 15, 100.0, 64 + 3000 + 64},  // ... over three
        {600.0, -25, 112, 11, 8, 3000 / (600.0 / 11), 64 + 3000 + 64},  // every note, transposed
        {3600.0, 40, 50, 99, 8, 3000 / (3600.0 / 99), 64 + 3000 + 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seconds << " s, notes " << c.low << ".." << c.high);
        const PlotLayout l(c.seconds, c.low, c.high);
        EXPECT_EQ(l.Rows(), c.rows);
        EXPECT_EQ(l.LaneHeight(), c.lane);
        EXPECT_NEAR(l.PixelsPerSecond(), c.pixelsPerSecond, 1e-9);
        EXPECT_EQ(l.Width(), c.width);
        EXPECT_LE(l.Height(), PlotLayout::kMaxSide);
        EXPECT_LE(double(l.Width()) * l.Height(), PlotLayout::kMaxPixels);
        EXPECT_EQ(l.Height(), l.RowTop(l.Rows() - 1) + l.LanesHeight() + PlotLayout::kAxisHeight +
                                  PlotLayout::kBottomMargin);
        // The end of the recording lies in the last row, within its plot.
        EXPECT_EQ(l.RowOf(c.seconds), l.Rows() - 1);
        EXPECT_LE(l.X(l.Rows() - 1, c.seconds), l.PlotLeft() + l.PlotWidth() + 1e-6);
        EXPECT_GE(l.LabelStepSeconds() * l.PixelsPerSecond(), 50.0);
    }
}

TEST(PitchPlot, CentsAreWrittenSignedToATenth) {
    const struct {
        double cents;
        const char* text;
    } cases[] = {
        {3.24, "+3.2"}, {-20.0, "-20.0"}, {0.04, "0.0"},    {-0.04, "0.0"},
        {0.05, "+0.1"}, {-0.06, "-0.1"},  {49.96, "+50.0"}, {-7.25, "-7.3"},
    };
    for (const auto& c : cases) EXPECT_EQ(PitchPlot::CentsText(c.cents), c.text) << c.cents;
}

// A result every 50 ms on `note` from `from` to `to`, swinging 25 cents either side of
// `cents` twice a second, so that the trace shows beside the note's bar.
void AddResults(PitchTrace& trace, int note, double cents, double from, double to) {
    for (double t = from; t < to - 1e-9; t += 0.05)
        trace.points.push_back(
            {t, true, note, cents + 25.0 * std::sin(4.0 * std::numbers::pi * t)});
}

HeldNote Held(int note, double cents, double start, double end) {
    HeldNote n;
    n.noteIndex = note;
    n.cents = cents;
    n.startSeconds = start;
    n.endSeconds = end;
    return n;
}

class PitchPlotPixels : public ::testing::Test {
protected:
    QImage Paint(const PitchPlot& plot) {
        QImage image(plot.Size(), QImage::Format_RGB32);
        QPainter painter(&image);
        plot.Paint(painter);
        return image;
    }

    // The rows of column x that hold exactly `colour`.
    static std::vector<int> RowsOf(const QImage& image, int x, const QColor& colour, int top,
                                   int bottom) {
        std::vector<int> ys;
        for (int y = top; y < bottom; ++y) {
            if (image.pixelColor(x, y) == colour) ys.push_back(y);
        }
        return ys;
    }
};

// An in-tune A4, a C5 20 cents sharp, a gap without a note, an E5 20 cents flat and a B5 40
// cents sharp: each bar lies at its centre in the window's colour of its deviation, sharp
// above its note's line and flat below, and the gap has no trace.
TEST_F(PitchPlotPixels, BarsAtTheirCentresInTheWindowsColours) {
    PitchTrace trace;
    trace.file = "melody.wav";
    trace.seconds = 6.0;
    trace.stepSeconds = 0.05;
    AddResults(trace, 48, 0.4, 0.5, 1.5);
    AddResults(trace, 51, 20.0, 1.5, 2.5);
    for (double t = 2.5; t < 3.5; t += 0.05) trace.points.push_back({t, false, 0, 0.0});
    AddResults(trace, 55, -20.0, 3.5, 4.5);
    AddResults(trace, 62, 40.0, 4.5, 5.5);
    trace.notes = {Held(48, 0.4, 0.5, 1.5), Held(51, 20.0, 1.5, 2.5), Held(55, -20.0, 3.5, 4.5),
                   Held(62, 40.0, 4.5, 5.5)};
    const PitchPlot plot(trace);
    const PlotLayout& l = plot.Layout();
    ASSERT_EQ(l.Rows(), 1);
    EXPECT_EQ(l.LowNote(), 47);
    EXPECT_EQ(l.HighNote(), 64);  // B5 swings up into C6's lane
    const QImage image = Paint(plot);
    const int top = l.RowTop(0), bottom = top + l.LanesHeight();

    const struct {
        int note;
        double cents;
        double at;  // seconds: clear of the note's cents text, the trace 25 cents below
        QColor colour;
    } bars[] = {
        {48, 0.4, 1.375, kGreen},
        {51, 20.0, 2.375, kOrange},
        {55, -20.0, 4.375, kOrange},
        {62, 40.0, 5.375, kRed},
    };
    for (const auto& b : bars) {
        SCOPED_TRACE(testing::Message() << "note " << b.note << " " << b.cents << " cents");
        const int x = int(l.X(0, b.at));
        const std::vector<int> ys = RowsOf(image, x, b.colour, top, bottom);
        ASSERT_EQ(ys.size(), 5u);  // the bar, and nothing else of its colour there
        const double centre = (ys.front() + ys.back()) / 2.0;
        EXPECT_NEAR(centre, l.Y(0, b.note + b.cents / 100.0), 1.0);
        const double target = l.Y(0, b.note);
        if (b.cents > 10) {
            EXPECT_LT(centre, target - 3);
        }
        if (b.cents < -10) {
            EXPECT_GT(centre, target + 3);
        }
        for (const QColor& other : {kGreen, kOrange, kRed}) {
            if (other != b.colour) {
                EXPECT_TRUE(RowsOf(image, x, other, top, bottom).empty());
            }
        }
    }
    // The trace shows beside each bar, and over it, broken where no note sounded.
    auto traced = [&](double seconds) {
        const int x = int(l.X(0, seconds));
        for (int y = top; y < bottom; ++y) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() > c.red() + 50 && c.blue() > c.green() + 40) return true;
        }
        return false;
    };
    for (double t : {0.875, 1.875, 3.875, 4.875}) EXPECT_TRUE(traced(t)) << t;
    for (double t : {2.7, 3.0, 3.3, 5.8}) EXPECT_FALSE(traced(t)) << t;
}

// A note that goes on across the end of a row shows in both rows, at the same lane.
TEST_F(PitchPlotPixels, ANoteAcrossRowsShowsInEach) {
    PitchTrace trace;
    trace.file = "long.wav";
    trace.seconds = 45.0;
    trace.stepSeconds = 0.05;
    AddResults(trace, 40, -35.0, 28.0, 32.0);
    trace.notes = {Held(40, -35.0, 28.0, 32.0)};
    const PitchPlot plot(trace);
    const PlotLayout& l = plot.Layout();
    ASSERT_EQ(l.Rows(), 2);
    const QImage image = Paint(plot);
    for (const auto& [row, seconds] : {std::pair{0, 29.375}, std::pair{1, 31.375}}) {
        const int top = l.RowTop(row);
        const std::vector<int> ys =
            RowsOf(image, int(l.X(row, seconds)), kRed, top, top + l.LanesHeight());
        ASSERT_EQ(ys.size(), 5u) << "row " << row;
        EXPECT_NEAR((ys.front() + ys.back()) / 2.0, l.Y(row, 40 - 0.35), 1.0);
    }
}

}  // namespace
