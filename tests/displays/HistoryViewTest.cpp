// The History view drawn offscreen from a scripted session: a lane per note played, named,
// the highest on top; the trace in the note name's colour where it was played and at its
// cents; nothing drawn where no note sounded.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>

#include "analysis/AnalysisState.h"
#include "displays/CHistoryView.h"
#include "displays/CMelvaneDlg.h"
#include "displays/HistoryGeometry.h"
#include "displays/SessionCollector.h"

namespace {

constexpr int kHop = 1024;
constexpr int kC5 = 51;
constexpr int kE5 = 55;

void Play(SessionCollector& collector, uint64_t& end, int note, double cents, double seconds) {
    for (int i = 0; i < int(seconds * kSampleRate / kHop); ++i) {
        end += kHop;
        SessionResult r;
        r.precise = true;
        r.endSeconds = double(end - 1) / kSampleRate;
        r.heard = note >= 0;
        r.noteIndex = note >= 0 ? note : kNoteA4;
        r.cents = cents;
        r.levelDb = r.heard ? -20.0f : -90.0f;
        collector.Add(r, end);
    }
}

int Distance(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

// Whether a pixel within two of `p` has the colour (antialiasing blends the edges only).
bool ColourNear(const QImage& image, QPointF p, QColor colour) {
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            const QPoint q(int(std::lround(p.x())) + dx, int(std::lround(p.y())) + dy);
            if (image.rect().contains(q) && Distance(image.pixelColor(q), colour) < 24) return true;
        }
    }
    return false;
}

bool AnyTraceColourInColumn(const QImage& image, int x, const QRectF& plot) {
    for (int y = int(plot.top()); y < int(plot.bottom()); ++y) {
        for (double cents : {0.0, 20.0, 40.0}) {
            if (Distance(image.pixelColor(x, y), NoteTextColour(cents)) < 60) return true;
        }
    }
    return false;
}

TEST(HistoryView, LanesNamedTraceColouredAndAGapLeftEmpty) {
    SessionCollector collector(false);
    uint64_t end = kBlockSamples;
    Play(collector, end, kNoteA4, 4.0, 3.0);  // in tune: green
    Play(collector, end, -1, 0.0, 2.0);       // the gap
    Play(collector, end, kC5, 20.0, 3.0);     // a little sharp: orange
    Play(collector, end, kE5, -40.0, 3.0);    // far flat: red
    const double now = collector.Results().back().endSeconds;

    QImage image(600, 150, QImage::Format_RGB32);
    {
        QPainter p(&image);
        CHistoryView::Paint(p, image.rect(), collector, now);
    }
    const HistoryGeometry g(image.rect(), now, HistoryGeometry::LanesOf(collector.Results(), now));
    ASSERT_EQ(g.Lanes(), (std::vector<int>{kE5, kC5, kNoteA4}));

    // Each lane's name is written in its label column, and the target line crosses it.
    for (int lane = 0; lane < 3; ++lane) {
        SCOPED_TRACE(lane);
        const QRectF r = g.LaneRect(lane);
        int dark = 0;
        for (int y = int(r.top()) + 1; y < int(r.bottom()); ++y)
            for (int x = 2; x < HistoryGeometry::kLabelWidth - 2; ++x)
                if (qGray(image.pixel(x, y)) < 80) ++dark;
        EXPECT_GT(dark, 20);
        const int targetY = int(std::lround(g.Y(lane, 0.0)));
        int target = 0;
        for (int x = int(g.Plot().left()) + 1; x < int(g.Plot().right()); ++x)
            if (qGray(image.pixel(x, targetY)) < 160) ++target;
        EXPECT_GT(target, int(g.Plot().width()) / 4);
    }

    // The trace: at its note's lane and cents, in its colour.
    struct Point {
        int note;
        double seconds;  // before `now`
        double cents;
    };
    for (const Point& point :
         {Point{kNoteA4, 9.5, 4.0}, Point{kC5, 4.5, 20.0}, Point{kE5, 1.5, -40.0}}) {
        SCOPED_TRACE(point.note);
        const QPointF at(g.X(now - point.seconds), g.Y(g.LaneOf(point.note), point.cents));
        EXPECT_TRUE(ColourNear(image, at, NoteTextColour(point.cents)));
    }
    // The gap: no trace anywhere in the columns of the silence.
    EXPECT_FALSE(AnyTraceColourInColumn(image, int(g.X(now - 7.0)), g.Plot()));
    EXPECT_TRUE(AnyTraceColourInColumn(image, int(g.X(now - 9.5)), g.Plot()));

    // Fifteen seconds later the notes have scrolled out: no lane is left.
    EXPECT_TRUE(HistoryGeometry::LanesOf(collector.Results(), now + 15.1).empty());
}

TEST(HistoryView, IsNamedHistoryAndShowsTheSessionItIsGiven) {
    auto collector = std::make_shared<SessionCollector>(false);
    uint64_t end = kBlockSamples;
    Play(*collector, end, kNoteA4, 0.0, 1.0);
    CHistoryView view(collector);
    view.resize(400, 150);
    view.ShowUntil(collector->Results().back().endSeconds);
    EXPECT_EQ(view.accessibleName(), QStringLiteral("History"));
    const QImage image = view.grab().toImage();
    const HistoryGeometry g(QRectF(view.rect()), view.Now(), {kNoteA4});
    EXPECT_TRUE(
        ColourNear(image, QPointF(g.X(view.Now() - 0.5), g.Y(0, 0.0)), NoteTextColour(0.0)));
}

}  // namespace
