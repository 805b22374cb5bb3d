#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QSettings>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "displays/CGraphView.h"
#include "displays/CursorArtwork.h"
#include "displays/GraphGeometry.h"
#include "displays/MarkerArtwork.h"
#include "music/CDoreme.h"
#include "music/Instruments.h"
#include "music/Language.h"
#include "music/NoteTable.h"
#include "platform/Profile.h"
#include "support/PublishedGlobals.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"

namespace {

const QColor kWhite(255, 255, 255);
const QColor kGrey(128, 128, 128);
const QColor kBlueOnGrey(0, 0, 128);  // the outline where a grid line lies under it
const QColor kNavy(0, 0, 128);

// The pointer is read through a hook, so the tip shows without moving the real pointer.
class TestGraphView : public CGraphView {
public:
    using CGraphView::CGraphView;
    QPoint m_pointer{-100, -100};

protected:
    QPoint PointerPosition() const override { return m_pointer; }
};

// Every test runs on a private profile and restores the globals it changes.
class CGraphViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::UseTemporaryProfile(m_dir.path());
        for (int i = 0; i < kHistoryLength; ++i) m_history.push_back(g_frequencyHistory[i]);
        m_instrument = g_doreme.m_nInstrument;
        m_harmonicsNote = g_doreme.m_nHarmonicsNote;
        m_harmonicsKind = g_doreme.m_nHarmonicsKind;
        m_language = g_language;
        ClearAnalysis();
        g_doreme.m_nInstrument = -1;
        g_doreme.m_nHarmonicsNote = 39;
        g_doreme.m_nHarmonicsKind = 0;
        g_language = kLangEnglish;
    }
    void TearDown() override {
        m_view.reset();
        testsupport::SpectrumToPublish().fill(0.0);
        for (int i = 0; i < kHistoryLength; ++i) g_frequencyHistory[i] = m_history[i];
        testsupport::PublishGlobals();
        g_doreme.m_nInstrument = m_instrument;
        g_doreme.m_nHarmonicsNote = m_harmonicsNote;
        g_doreme.m_nHarmonicsKind = m_harmonicsKind;
        g_language = m_language;
    }

    static void ClearAnalysis() {
        testsupport::SpectrumToPublish().fill(0.0);
        for (int i = 0; i < kHistoryLength; ++i) g_frequencyHistory[i] = 0.0;
        testsupport::PublishGlobals();
    }

    // A view whose window shows the whole picture at content origin.
    TestGraphView& MakeView(QSize size = QSize(kGraphWidth, kGraphHeight)) {
        m_view.reset();
        // Made with the view, so it reads what the test stored before.
        m_hub = std::make_unique<CTunerHub>();
        m_view = std::make_unique<TestGraphView>(*m_hub);
        m_view->resize(size);
        // Showing runs the initial update; the queued scroll restore follows.
        m_view->show();
        QCoreApplication::sendPostedEvents();
        return *m_view;
    }

    QImage Render() {
        return m_view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Rebuilds the grid on the next paint, as every settings change does.
    QImage RenderNewGrid() {
        m_view->m_bRebuildGrid = true;
        return Render();
    }

    testsupport::TempDir m_dir;
    std::unique_ptr<CTunerHub> m_hub;
    std::unique_ptr<TestGraphView> m_view;

private:
    std::vector<double> m_history;
    int m_instrument = -1, m_harmonicsNote = 39, m_harmonicsKind = 0;
    int16_t m_language = -1;
};

QImage Region(const QImage& image, const QRect& r) { return image.copy(r); }

// What `text` looks like when drawn into `base` the way the graph draws its texts.
QImage WithText(QImage base, const QRect& r, const QString& text, const QFont& font, int flags,
                const QColor& ink, const QColor& ground) {
    QPainter p(&base);
    p.setFont(font);
    p.setPen(ink);
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(ground);
    p.drawText(r, flags | Qt::TextSingleLine, text);
    return base;
}

int CountColour(const QImage& image, const QRect& r, const QColor& colour) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += image.pixelColor(x, y) == colour;
    return n;
}

TEST_F(CGraphViewTest, FirstStartUsesTheDefaults) {
    CGraphView& view = MakeView(QSize(800, 301));
    EXPECT_EQ(view.m_nWidth, 2701);
    EXPECT_EQ(view.m_nHeight, 301);
    EXPECT_EQ(view.m_nMusicKey, 0);
    EXPECT_EQ(view.m_nVerticalRatio, 3);
    EXPECT_EQ(view.m_b3D, 0);
    EXPECT_EQ(view.horizontalScrollBar()->value(), 1160);
    EXPECT_EQ(view.m_strMarkerTip, MarkerTipText(kLangEnglish));
    // The window's left edge lies on the line of note 37.
    const QImage image = Render();
    EXPECT_EQ(image.pixelColor(0, 100), kGrey);
    EXPECT_EQ(image.pixelColor(30, 100), kGrey);
    EXPECT_EQ(image.pixelColor(15, 100), kWhite);
}

TEST_F(CGraphViewTest, StoredSettingsAreReadAndTheScrollPositionIsStoredOnDestruction) {
    StoreScrollPos(300);
    StoreMusicKey(5);
    WriteProfileInt(profile::kVerticalRatioKey, 9);
    g_language = kLangJapanese;
    CGraphView& view = MakeView(QSize(800, 301));
    EXPECT_EQ(view.horizontalScrollBar()->value(), 300);
    EXPECT_EQ(view.m_nMusicKey, 5);
    EXPECT_EQ(view.m_nVerticalRatio, 6);
    EXPECT_EQ(view.m_strMarkerTip, MarkerTipText(kLangJapanese));
    // Content x = 320 (line 9) shows at window x = 20.
    const QImage image = Render();
    EXPECT_EQ(image.pixelColor(20, 100), kGrey);
    EXPECT_EQ(image.pixelColor(21, 100), kWhite);

    view.horizontalScrollBar()->setValue(450);
    m_view.reset();
    EXPECT_EQ(LoadScrollPos(), 450);
}

TEST_F(CGraphViewTest, ASecondInitialUpdateChangesNothing) {
    CGraphView& view = MakeView(QSize(800, 301));
    view.m_nMusicKey = 7;
    view.horizontalScrollBar()->setValue(10);
    StoreMusicKey(2);
    view.OnInitialUpdate();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(view.m_nMusicKey, 7);
    EXPECT_EQ(view.horizontalScrollBar()->value(), 10);
}

TEST_F(CGraphViewTest, GridLinesAtNoteX) {
    MakeView();
    const QImage image = RenderNewGrid();
    ASSERT_EQ(image.size(), QSize(2701, 301));
    for (int k : {0, 1, 37, 48, 87, 88}) {
        SCOPED_TRACE(k);
        const int x = NoteX(k);
        const bool solid = k == 0 || k == 88;
        EXPECT_EQ(image.pixelColor(x, 100), kGrey);
        EXPECT_EQ(image.pixelColor(x, 101), solid ? kGrey : kWhite);
        EXPECT_EQ(image.pixelColor(x, 9), kWhite);
        EXPECT_EQ(image.pixelColor(x - 15, 100), kWhite);
    }
    // Horizontal lines: solid top and baseline, dotted between.
    for (int j = 0; j <= 10; ++j) {
        SCOPED_TRACE(j);
        const int y = 10 + 24 * j;
        const bool solid = j == 0 || j == 10;
        // The baseline also carries the (empty) spectrum's blue outline.
        const QColor line = j == 10 ? kBlueOnGrey : kGrey;
        EXPECT_EQ(image.pixelColor(1000, y), line);
        EXPECT_EQ(image.pixelColor(1001, y), solid ? line : kWhite);
        EXPECT_EQ(image.pixelColor(1001, y + 1), kWhite);
    }
    EXPECT_EQ(image.pixelColor(49, 10), kWhite);
    EXPECT_EQ(image.pixelColor(2691, 100), kWhite);
}

TEST_F(CGraphViewTest, SpectrumPeakHeightFollowsTheMagnitudeAndRatio) {
    // Bin 327 is 440.08 Hz: column 1490, the line of A4.
    struct Case {
        int ratioIndex;
        double magnitude;
        int y;
    };
    const Case cases[] = {
        {3, 32768, 10},  {3, 6554, 10}, {3, 1e9, 10}, {3, 3277, 130},
        {0, 32768, 130}, {9, 656, 10},  // a ratio beyond the table draws at its last entry (2 %)
        {-4, 65536, 10},
    };
    CGraphView& view = MakeView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.magnitude);
        SCOPED_TRACE(c.ratioIndex);
        view.m_nVerticalRatio = c.ratioIndex;
        testsupport::SpectrumToPublish()[327] = c.magnitude;
        testsupport::PublishGlobals();
        const QImage image = RenderNewGrid();
        EXPECT_EQ(image.pixelColor(1490, c.y), kBlueOnGrey);
        EXPECT_EQ(image.pixelColor(1490, c.y - 1), kWhite);
        // The outline is back on the baseline two columns to either side.
        EXPECT_EQ(image.pixelColor(1487, c.y), c.y == 10 ? kGrey : kWhite);
    }
}

// The outline's vertices land where the transform puts them, also for magnitudes whose height
// sits on a rounding edge (scaling by K / R instead of K, then / R, is one pixel off there)
// and for bins far up the plot, where several bins share one pixel column.
TEST_F(CGraphViewTest, OutlineVerticesLieWhereTheTransformPutsThem) {
    struct Case {
        int ratioIndex;
        int bin;
        double magnitude;
    };
    const Case cases[] = {
        {3, 327, 409.59999999999997},   // height 15 (A4)
        {3, 100, 218.45333333333332},   // height 8
        {0, 900, 3276.7999999999997},   // height 12
        {0, 2000, 18841.599999999999},  // height 68
        {3, 25, 3000.0},
        {5, 3000, 1000.0},
    };
    CGraphView& view = MakeView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bin);
        ClearAnalysis();
        view.m_nVerticalRatio = c.ratioIndex;
        const SpectrumTransform t = SpectrumTransform::Current(c.ratioIndex);
        // Only the first bin of a column makes a vertex: move on to one.
        int bin = c.bin;
        while (t.X((bin - 1) * kBinHz) == t.X(bin * kBinHz)) ++bin;
        const int x = t.X(bin * kBinHz);
        testsupport::SpectrumToPublish()[size_t(bin)] = c.magnitude;
        testsupport::PublishGlobals();
        const QImage image = RenderNewGrid();
        const int y = t.Y(c.magnitude);
        ASSERT_LT(y, 250);
        const QColor vertex = image.pixelColor(x, y);
        EXPECT_EQ(vertex.red(), 0) << x << "," << y;
        EXPECT_GT(vertex.blue(), 0) << x << "," << y;
        EXPECT_NE(image.pixelColor(x, y - 1).red(), 0) << "the outline reaches above " << y;
    }
}

TEST_F(CGraphViewTest, ZeroSpectrumIsTheBaselineFromLeftEdgeToTheBorder) {
    MakeView();
    const QImage image = RenderNewGrid();
    for (int x : {50, 51, 1001, 2689}) EXPECT_EQ(image.pixelColor(x, 250), kBlueOnGrey) << x;
    EXPECT_EQ(image.pixelColor(1001, 249), kWhite);
    EXPECT_EQ(image.pixelColor(2690, 250), kWhite);
}

TEST_F(CGraphViewTest, GuitarStringsInTheirColoursWithTheirNumbers) {
    MakeView();
    const QImage bare = RenderNewGrid();
    g_doreme.m_nInstrument = 1;
    const QImage image = RenderNewGrid();
    const std::vector<int> strings = OpenStrings(g_instruments[1]);
    ASSERT_EQ(strings, (std::vector<int>{19, 24, 29, 34, 38, 43}));
    const QColor colours[] = {{255, 0, 0},   {127, 127, 0}, {0, 255, 0},
                              {0, 127, 127}, {0, 0, 255},   {0, 127, 127}};
    const QFont font = GraphFont("Arial", 16, true);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const int x = NoteX(strings[i]);
        EXPECT_EQ(image.pixelColor(x, 100), colours[i]);
        EXPECT_EQ(image.pixelColor(x, 101), colours[i]);
        EXPECT_EQ(image.pixelColor(x, 10), kGrey);  // the scale lines are drawn after the strings
        // The label: the line and "< n >" drawn on the grid without strings. Row 226 is a
        // scale line drawn later, so the comparison starts below it.
        QImage expected = bare.copy();
        {
            QPainter p(&expected);
            p.fillRect(x, 10, 1, 240, colours[i]);
        }
        expected =
            WithText(expected, StringLabelRect(strings[i]), QStringLiteral("< %1 >").arg(6 - i),
                     font, Qt::AlignCenter, colours[i], kWhite);
        const QRect window(x - 20, 227, 41, 23);
        EXPECT_EQ(Region(image, window), Region(expected, window));
        EXPECT_GT(CountColour(image, window, colours[i]), 30);
    }
}

TEST_F(CGraphViewTest, NoInstrumentNoStrings) {
    MakeView();
    const QImage image = RenderNewGrid();
    EXPECT_EQ(image.pixelColor(NoteX(19), 101), kWhite);
    EXPECT_EQ(CountColour(image, StringLabelRect(19), QColor(255, 0, 0)), 0);
}

TEST_F(CGraphViewTest, HarmonicMarkersOfTheFundamental) {
    struct Case {
        int fundamental;
        int kind;
        std::vector<std::pair<int, char>> markers;  // note and the glyph shown there
        std::vector<int> empty;
    };
    const Case cases[] = {
        {39,
         0,
         {{39, 'H'},
          {43, '5'},
          {44, '4'},
          {46, '3'},
          {48, '5'},
          {51, '2'},
          {55, '5'},
          {58, '3'},
          {63, '4'},
          {67, '5'}},
         {38, 40, 41, 42, 45, 47, 49, 50, 52, 68, 71}},
        {39,
         1,
         {{39, 'H'},
          {43, '3'},
          {44, '4'},
          {46, '5'},
          {48, '3'},
          {51, '8'},
          {55, '3'},
          {58, '5'},
          {63, '4'},
          {67, '3'}},
         {40, 50}},
        {80, 0, {{80, 'H'}, {84, '5'}, {85, '4'}, {87, '3'}}, {81, 86, 88}},
    };
    MakeView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fundamental);
        SCOPED_TRACE(c.kind);
        g_doreme.m_nHarmonicsNote = c.fundamental;
        g_doreme.m_nHarmonicsKind = c.kind;
        const QImage image = RenderNewGrid();
        for (const auto& [note, glyph] : c.markers) {
            SCOPED_TRACE(note);
            const QImage tile = Region(image, MarkerRect(note));
            const int id = note == c.fundamental
                               ? 194
                               : MarkerBitmap(*FindHarmonicMarker(note - c.fundamental), c.kind);
            EXPECT_EQ(MarkerArtwork::Glyph(id), glyph);
            EXPECT_EQ(tile, MarkerArtwork::Image(id));
        }
        for (int note : c.empty) {
            SCOPED_TRACE(note);
            EXPECT_EQ(CountColour(image, MarkerRect(note), kNavy), 0);
        }
    }
    // The hit rectangles are where the markers are drawn.
    g_doreme.m_nHarmonicsNote = 39;
    g_doreme.m_nHarmonicsKind = 0;
    const QImage image = RenderNewGrid();
    const MarkerLayout markers = m_view->Markers();
    EXPECT_EQ(markers.fundamental, (HitRect{1214, 38, 1229, 54}));
    EXPECT_EQ(Region(image, QRect(1214, 38, 15, 16)), MarkerArtwork::Image(194));
    ASSERT_EQ(markers.harmonicCount, 9);
    for (int i = 0; i < markers.harmonicCount; ++i) {
        const PlacedMarker& m = markers.harmonics[i];
        SCOPED_TRACE(m.line);
        EXPECT_EQ(Region(image, QRect(m.hit.left, m.hit.top, m.hit.right - m.hit.left,
                                      m.hit.bottom - m.hit.top)),
                  MarkerArtwork::Image(m.bitmap));
    }
    EXPECT_EQ(markers.harmonics[4].hit.left, NoteX(51) - 6);
}

TEST_F(CGraphViewTest, PitchTrailColours) {
    struct Case {
        double cents;  // above A4
        int k;
        QColor colour;
    };
    const Case cases[] = {
        {0, 19, {8, 240, 8}},  {20, 19, {200, 200, 8}}, {40, 19, {255, 8, 8}},
        {50, 19, {255, 8, 8}}, {0, 0, {160, 240, 160}}, {20, 10, {200, 200, 80}},
    };
    MakeView();
    const auto table = g_noteTable.Snapshot();
    const double f0 = table->rows[0].frequency;
    const double c = CentsPerPixel(f0, table->rows[87].frequency);
    for (const Case& t : cases) {
        SCOPED_TRACE(t.cents);
        ClearAnalysis();
        const double f = 440.0 * std::pow(2.0, (t.cents + 0.01) / 1200.0);
        g_frequencyHistory[t.k] = f;
        testsupport::PublishGlobals();
        const QImage image = RenderNewGrid();
        const QRect block = TrailBlock(f, t.k, f0, c);
        EXPECT_EQ(block.left(), 1488 + static_cast<int>(std::trunc(t.cents * 0.3 + 0.003 + 0.5)));
        // A pixel of the block on no grid line, and the columns beside the block.
        EXPECT_EQ(image.pixelColor(block.left() + 1, block.top() + 1), t.colour);
        EXPECT_EQ(image.pixelColor(block.left() + 3, block.bottom() - 1), t.colour);
        EXPECT_EQ(image.pixelColor(block.left() - 1, block.top() + 1), kWhite);
        EXPECT_EQ(image.pixelColor(block.right() + 1, block.top() + 1), kWhite);
    }
}

// Passes that heard no note leave 0 Hz in the history: gaps in the trail, drawn nowhere.
TEST_F(CGraphViewTest, PitchTrailLeavesPassesWithoutANoteOut) {
    MakeView();
    for (int k = 0; k < kHistoryLength; ++k) g_frequencyHistory[k] = k % 3 ? 440.0 : 0.0;
    testsupport::PublishGlobals();
    const QImage image = RenderNewGrid();
    const QImage none = [this] {
        ClearAnalysis();
        return RenderNewGrid();
    }();
    for (int k = 0; k < kHistoryLength; ++k) {
        SCOPED_TRACE(k);
        const int n = 160 - 8 * k;
        // The block's rows that its neighbours, one step above and below, do not reach.
        const QRect row(0, kPlotTop + kTrailStep * k + 1, image.width(), kTrailStep - 1);
        const int green = CountColour(image, row, QColor(n, 240, n));
        if (k % 3) {
            EXPECT_GT(green, 0);
        } else {
            EXPECT_EQ(green, 0);
            EXPECT_EQ(CountColour(image, row, QColor(255, n, n)), 0);
            EXPECT_EQ(image.copy(row), none.copy(row));
        }
    }
}

TEST_F(CGraphViewTest, PercentageLabelsForRatioIndex3) {
    CGraphView& view = MakeView();
    view.m_nVerticalRatio = 0;
    const QImage other = RenderNewGrid();
    view.m_nVerticalRatio = 3;
    const QImage image = RenderNewGrid();
    const QFont font = GraphFont("Arial", 14, false);
    const char* labels[] = {" 20.0%", " 18.0%", " 16.0%", " 14.0%", " 12.0%", " 10.0%",
                            "  8.0%", "  6.0%", "  4.0%", "  2.0%", "  0.0%"};
    for (int j = 0; j <= 10; ++j) {
        SCOPED_TRACE(j);
        const QRect r = PercentLabelRect(j);
        QImage blank(image.size(), QImage::Format_RGB32);
        blank.fill(kWhite);
        const QImage expected =
            WithText(blank, r, QString::fromLatin1(labels[j]), font, Qt::AlignRight | Qt::AlignTop,
                     QColor(16, 16, 128), kWhite);
        EXPECT_EQ(Region(image, r), Region(expected, r));
        EXPECT_GT(CountColour(image, r, QColor(16, 16, 128)), 10);
        if (j < 10) {
            EXPECT_NE(Region(image, r), Region(other, r));
        }
    }
}

TEST_F(CGraphViewTest, NameAndDegreeRows) {
    CGraphView& view = MakeView();
    view.m_nMusicKey = 0;
    const QImage image = RenderNewGrid();
    QImage blank(image.size(), QImage::Format_RGB32);
    blank.fill(kWhite);
    struct Cell {
        int k;
        const char* degree;
    };
    for (const Cell& cell :
         {Cell{0, "6"}, Cell{3, "1"}, Cell{39, "1"}, Cell{44, "4"}, Cell{46, "5"}, Cell{88, ":"}}) {
        SCOPED_TRACE(cell.k);
        const QRect r = DegreeCellRect(cell.k);
        const QImage expected =
            WithText(blank, r, QString::fromLatin1(cell.degree), GraphFont("Arial", 18, true),
                     Qt::AlignHCenter | Qt::AlignTop, QColor(0, 0, 255), kWhite);
        // The neighbouring cells overlap by 30 px; the middle of each cell is its own.
        const QRect middle(r.left() + 20, r.top(), 20, r.height());
        EXPECT_EQ(Region(image, middle), Region(expected, middle));
    }
    for (int k : {0, 1, 39, 87}) {
        SCOPED_TRACE(k);
        const QRect r = NameCellRect(k);
        const QImage expected =
            WithText(blank, r, QString::fromLatin1(g_noteTable.Snapshot()->rows[k].shortName),
                     GraphFont("Arial", 16, true), Qt::AlignHCenter | Qt::AlignTop,
                     QColor(16, 16, 64), kWhite);
        const QRect middle(r.left() + 15, r.top(), 30, r.height());
        EXPECT_EQ(Region(image, middle), Region(expected, middle));
    }
}

TEST_F(CGraphViewTest, GridIsRebuiltOnlyWhenAsked) {
    MakeView();
    RenderNewGrid();
    EXPECT_FALSE(m_view->m_bRebuildGrid);
    g_doreme.m_nInstrument = 1;
    EXPECT_EQ(Render().pixelColor(NoteX(19), 101), kWhite);
    EXPECT_EQ(RenderNewGrid().pixelColor(NoteX(19), 101), QColor(255, 0, 0));
}

TEST_F(CGraphViewTest, HoverLabelAndMarkerTip) {
    TestGraphView& view = MakeView();
    const QImage bare = RenderNewGrid();
    view.m_nHoverNote = 87;
    const QImage hovered = Render();
    const QImage expected = WithText(bare, HoverLabelRect(87), QStringLiteral("4186.01 HZ"),
                                     GraphFont("Arial", 12, true), Qt::AlignCenter,
                                     QColor(0, 128, 128), QColor(238, 238, 238));
    EXPECT_EQ(Region(hovered, HoverLabelRect(87)), Region(expected, HoverLabelRect(87)));
    EXPECT_GT(CountColour(hovered, HoverLabelRect(87), QColor(0, 128, 128)), 20);
    view.m_nHoverNote = -1;

    const QRect tipBand(1214, 18, 300, 20);
    EXPECT_EQ(CountColour(Render(), tipBand, kNavy), 0);
    // Inside the fundamental marker (right and bottom edges excluded) the tip shows.
    for (QPoint inside : {QPoint(1214, 38), QPoint(1228, 53)}) {
        view.m_pointer = inside;
        EXPECT_GT(CountColour(Render(), tipBand, kNavy), 20) << inside.x();
    }
    for (QPoint outside : {QPoint(1229, 40), QPoint(1220, 54), QPoint(1213, 40)}) {
        view.m_pointer = outside;
        EXPECT_EQ(CountColour(Render(), tipBand, kNavy), 0) << outside.x();
    }
}

TEST_F(CGraphViewTest, ThreeDimensionalDisplayStacksPaleSpectra) {
    CGraphView& view = MakeView();
    g_doreme.m_nInstrument = 1;
    g_frequencyHistory[19] = 440.0;
    testsupport::PublishGlobals();
    view.m_b3D = 1;
    EXPECT_EQ(view.ColourPhase3D(), 0.0);
    view.OnSpectrumReady();
    QImage image = RenderNewGrid();
    // No strings, no markers, no trail; the baseline outline is grey.
    EXPECT_EQ(image.pixelColor(NoteX(19), 101), kWhite);
    EXPECT_EQ(CountColour(image, MarkerRect(39), kNavy), 0);
    EXPECT_EQ(CountColour(image, QRect(1480, 124, 30, 7), QColor(8, 240, 8)), 0);
    EXPECT_EQ(image.pixelColor(1001, 250), QColor(0, 0, 0));  // grey 96 AND grey 128

    // Each new spectrum moves the older spectra up by 6 rows.
    view.OnSpectrumReady();
    image = Render();
    EXPECT_EQ(image.pixelColor(1001, 244), QColor(96, 96, 96));
    view.OnSpectrumReady();
    image = Render();
    EXPECT_EQ(image.pixelColor(1001, 238), QColor(96, 96, 96));
    EXPECT_EQ(image.pixelColor(1001, 244), QColor(96, 96, 96));

    // A broad peak is filled with the pale colour of the current phase.
    for (int i = 300; i <= 400; ++i) testsupport::SpectrumToPublish()[size_t(i)] = 32768;
    testsupport::PublishGlobals();
    view.OnSpectrumReady();
    image = Render();
    EXPECT_NEAR(view.ColourPhase3D(), 0.8, 1e-12);
    EXPECT_EQ(image.pixelColor(1501, 101), LandscapeColour(0.8));
    EXPECT_EQ(image.pixelColor(1501, 10), QColor(0, 0, 0));  // outline on the top line

    // Back to the normal display: blue outline, white fill, the history kept aside.
    view.m_b3D = 0;
    image = RenderNewGrid();
    EXPECT_EQ(image.pixelColor(1501, 101), kWhite);
    EXPECT_EQ(image.pixelColor(1001, 250), kBlueOnGrey);
}

// The precise detector's results every hop make a new spectrum every half block of stream
// time, so the landscape climbs at about the classic pace.
TEST_F(CGraphViewTest, PreciseResultsEveryHopJoinTheLandscapeEveryHalfBlock) {
    CGraphView& view = MakeView();
    view.m_b3D = 1;
    int taken = 0;
    double phase = view.ColourPhase3D();
    for (int k = 0; k < 16; ++k) {
        AnalysisRecord& record = LivePublication().BeginWrite();
        record.detector = Detector::Precise;
        record.hop = 1024;
        record.endSample = 100 * kBlockSamples + uint64_t(k) * 1024;
        LivePublication().Publish();
        m_hub->PublishResult();
        if (view.ColourPhase3D() != phase) ++taken;
        phase = view.ColourPhase3D();
    }
    EXPECT_EQ(taken, 4);
    view.m_b3D = 0;
}

// The two pointer shapes: 32 x 32 with their hot spots on the drawing itself, so a click
// lands where the shape points.
TEST_F(CGraphViewTest, PointerShapesAreOurOwnArtworkWithTheirHotSpots) {
    CTunerHub hub;
    CGraphView view(hub);
    const struct {
        const char* name;
        QCursor cursor;
        QPoint hotSpot;
        std::vector<QPoint> drawn;        // parts of the shape
        std::vector<QPoint> transparent;  // ground around it
    } cases[] = {
        {"mallet",
         view.m_hNameRowCursor,
         QPoint(1, 1),
         {{1, 1}, {6, 6}, {12, 12}, {23, 23}, {27, 25}},
         {{30, 1}, {1, 30}, {12, 3}, {3, 12}}},
        {"hand",
         view.m_hMarkerCursor,
         QPoint(9, 1),
         {{9, 1}, {9, 8}, {21, 10}, {3, 13}, {14, 28}},
         {{1, 1}, {30, 1}, {30, 30}, {1, 30}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.cursor.shape(), Qt::BitmapCursor);
        EXPECT_EQ(c.cursor.hotSpot(), c.hotSpot);
        const QImage image = c.cursor.pixmap().toImage();
        ASSERT_EQ(image.size(), QSize(32, 32));
        for (const QPoint& p : c.drawn)
            EXPECT_EQ(image.pixelColor(p).alpha(), 255) << p.x() << "," << p.y();
        for (const QPoint& p : c.transparent)
            EXPECT_EQ(image.pixelColor(p).alpha(), 0) << p.x() << "," << p.y();
    }
    // The sharp sign: black strokes crossing white on the palm.
    const QImage hand = CursorArtwork::HandImage();
    int black = 0;
    for (int y = 17; y <= 27; ++y) {
        for (int x = 9; x <= 20; ++x) black += hand.pixelColor(x, y) == QColor(Qt::black);
    }
    EXPECT_GT(black, 30);
    EXPECT_EQ(hand.pixelColor(14, 22), QColor(Qt::white));
}

// Painting shows the view's state and changes none of it: a repaint without anything new
// is the same picture, in the normal display and in 3D, and leaves the colour cycle alone.
TEST_F(CGraphViewTest, PaintingAgainShowsTheSamePictureAndChangesNothing) {
    TestGraphView& view = MakeView();
    for (int i = 300; i <= 400; ++i) testsupport::SpectrumToPublish()[size_t(i)] = 20000;
    g_frequencyHistory[19] = 440.0;
    testsupport::PublishGlobals();
    for (int on : {0, 1}) {
        SCOPED_TRACE(on);
        view.m_b3D = on;
        view.OnSpectrumReady();
        const QImage first = RenderNewGrid();
        const double phase = view.ColourPhase3D();
        const MarkerLayout markers = view.Markers();
        for (int n = 0; n < 3; ++n) EXPECT_EQ(Render(), first);
        EXPECT_EQ(view.ColourPhase3D(), phase);
        EXPECT_EQ(view.Markers().fundamental, markers.fundamental);
    }
}

// Each view has its own landscape and its own colour cycle.
TEST_F(CGraphViewTest, EachViewCyclesItsOwnLandscapeColour) {
    CTunerHub hub;
    TestGraphView first(hub);
    TestGraphView second(hub);
    for (TestGraphView* view : {&first, &second}) {
        view->resize(kGraphWidth, kGraphHeight);
        view->show();
        view->m_b3D = 1;
    }
    QCoreApplication::sendPostedEvents();
    for (int i = 300; i <= 400; ++i) testsupport::SpectrumToPublish()[size_t(i)] = 32768;
    testsupport::PublishGlobals();
    for (int n = 0; n < 3; ++n) first.OnSpectrumReady();
    second.OnSpectrumReady();
    EXPECT_NEAR(first.ColourPhase3D(), 0.6, 1e-12);
    EXPECT_NEAR(second.ColourPhase3D(), 0.2, 1e-12);
    const auto fill = [](TestGraphView& view) {
        return view.viewport()->grab().toImage().pixelColor(1501, 101);
    };
    EXPECT_EQ(fill(first), LandscapeColour(0.6));
    EXPECT_EQ(fill(second), LandscapeColour(0.2));
}

// A new publication, sent out through the hub, is what moves the landscape on, once per
// publication: a repeated notice (the input's state changed) moves nothing.
TEST_F(CGraphViewTest, ASpectrumFromTheAnalysisJoinsTheLandscapeOnce) {
    TestGraphView& view = MakeView();
    view.m_b3D = 1;
    for (int i = 300; i <= 400; ++i) testsupport::SpectrumToPublish()[size_t(i)] = 32768;
    testsupport::PublishGlobals();
    m_hub->PublishResult();
    m_hub->PublishResult();
    EXPECT_NEAR(view.ColourPhase3D(), 0.2, 1e-12);
    EXPECT_EQ(Render().pixelColor(1501, 101), LandscapeColour(0.2));
    EXPECT_NEAR(view.ColourPhase3D(), 0.2, 1e-12);
}

}  // namespace
