// The strobe as a real widget offscreen, on its own and in the note panel: the bands drawn
// where the published phase says, the dim still track of a partial not heard, the names a
// screen reader hears, and the meter's place taken and given back with the hub's setting.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>

#include <cmath>
#include <vector>

#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "displays/CMelvaneDlg.h"
#include "displays/CMeter.h"
#include "displays/CStrobe.h"
#include "displays/StrobeGeometry.h"
#include "displays/UiTexts.h"
#include "music/CDoreme.h"
#include "music/Instruments.h"
#include "music/Language.h"
#include "platform/CTunerHub.h"
#include "support/GlobalsGuard.h"
#include "support/StrobePixels.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"
#include "support/WidgetEvents.h"

namespace {

using testsupport::BandStep;
using testsupport::ReadBands;

AnalysisRecord Record(std::vector<double> phases, std::vector<bool> heard) {
    AnalysisRecord record;
    record.strobe.partials = int(phases.size());
    record.strobe.note = kNoteA4;
    record.strobe.targetHz = 440.0;
    for (size_t k = 0; k < phases.size(); ++k) {
        record.strobe.tracks[k].phase = phases[k];
        record.strobe.tracks[k].heard = heard[k];
        record.strobe.tracks[k].beat = heard[k] ? 0.5 : 0.0;
        record.strobe.tracks[k].level = heard[k] ? 1000.0 : 0.0;
        if (heard[k]) record.partials.frequency[k] = 440.0 * double(k + 1);
        record.partials.cents[k] = 0.3 * double(k);
    }
    return record;
}

class StrobeViewTest : public testing::Test {
protected:
    void SetUp() override {
        g_language = kLangEnglish;
        m_strobe.resize(211, 211);
        m_strobe.SetLeadLimit(0.0);
        m_strobe.show();
    }
    testsupport::GlobalsGuard m_globals;
    CStrobe m_strobe;
};

// Each track's bands sit at its own published phase, whole cycles apart look alike, and
// from one frame to the next they move by exactly the change of phase: right when it rises.
TEST_F(StrobeViewTest, BandsAreDrawnAtThePublishedPhaseAndMoveWithIt) {
    m_strobe.SetPartials(4);
    const std::vector<std::vector<double>> frames = {
        {0.0, 0.25, -0.4, 3.1}, {0.07, 0.2, -0.15, 3.45}, {1.13, -0.9, 0.3, 2.98}};
    std::vector<double> before;
    for (size_t f = 0; f < frames.size(); ++f) {
        const std::vector<double>& phases = frames[f];
        m_strobe.Take(Record(phases, {true, true, true, true}));
        const QImage image = m_strobe.grab().toImage();
        std::vector<double> painted;
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            const QRect pattern = StrobeRowOf(m_strobe.size(), 4, k, false).pattern;
            painted.push_back(ReadBands(image, pattern).phase);
            EXPECT_NEAR(BandStep(phases[size_t(k)], painted.back()), 0.0, 0.01);
            EXPECT_DOUBLE_EQ(m_strobe.DrawnPhase(k + 1), phases[size_t(k)]);
        }
        // Frame to frame, the pixels move by what the phase moved (the short way round).
        for (size_t k = 0; k < before.size(); ++k) {
            const double published = phases[k] - frames[f - 1][k];
            EXPECT_NEAR(BandStep(before[k], painted[k]), BandStep(0.0, published), 0.01) << k;
        }
        before = painted;
    }
    // A small rise moves the light bands to the right.
    const QRect pattern = StrobeRowOf(m_strobe.size(), 1, 0, false).pattern;
    m_strobe.SetPartials(1);
    m_strobe.Take(Record({0.0}, {true}));
    const QImage still = m_strobe.grab().toImage();
    m_strobe.Take(Record({0.25}, {true}));
    const QImage moved = m_strobe.grab().toImage();
    const int y = pattern.center().y();
    auto brightest = [&](const QImage& image) {
        int best = pattern.left();
        for (int x = pattern.left(); x < pattern.left() + kStrobeBandPixels; ++x)
            if (qRed(image.pixel(x, y)) > qRed(image.pixel(best, y))) best = x;
        return best;
    };
    EXPECT_NEAR(brightest(moved) - brightest(still), 0.25 * kStrobeBandPixels, 1.0);
}

TEST_F(StrobeViewTest, APartialNotHeardIsDrawnDimAndStill) {
    m_strobe.SetPartials(3);
    m_strobe.Take(Record({0.1, 0.2, 0.3}, {true, false, true}));
    const QImage first = m_strobe.grab().toImage();
    auto bands = [&](const QImage& image, int k) {
        return ReadBands(image, StrobeRowOf(m_strobe.size(), 3, k, false).pattern);
    };
    EXPECT_GT(bands(first, 0).contrast, 150.0);
    EXPECT_LT(bands(first, 1).contrast, 0.5 * bands(first, 0).contrast);
    EXPECT_GT(bands(first, 1).contrast, 10.0);  // dim, not gone
    EXPECT_GT(bands(first, 2).contrast, 150.0);
    // Its cents are not shown; a heard track's are, to a screen reader too.
    EXPECT_EQ(m_strobe.findChild<QWidget*>("strobePartial2")->accessibleDescription(), QString());
    EXPECT_EQ(m_strobe.findChild<QWidget*>("strobePartial3")->accessibleDescription(),
              QStringLiteral("+0.6"));
    EXPECT_FALSE(m_strobe.Moving());
}

TEST_F(StrobeViewTest, NamedStrobeAndOnePartialPerTrackInEveryLanguage) {
    const struct {
        int language;
        const char* strobe;
        const char* partialFormat;
    } cases[] = {{kLangEnglish, "Strobe", "Partial %1"},
                 {kLangChinese, "频闪", "泛音 %1"},
                 {kLangJapanese, "ストロボ", "倍音 %1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        g_language = int16_t(c.language);
        CStrobe strobe;
        strobe.resize(211, 211);
        strobe.SetPartials(6);
        strobe.show();
        EXPECT_EQ(strobe.accessibleName().toStdString(), c.strobe);
        for (int k = 1; k <= 8; ++k) {
            SCOPED_TRACE(k);
            auto* item = strobe.findChild<QWidget*>(QStringLiteral("strobePartial%1").arg(k));
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->accessibleName(), QString::fromUtf8(c.partialFormat).arg(k));
            EXPECT_EQ(item->isVisible(), k <= 6);
            if (k <= 6) {
                const StrobeRow row = StrobeRowOf(strobe.size(), 6, k - 1, false);
                EXPECT_TRUE(item->geometry().contains(row.number));
                EXPECT_EQ(item->geometry().top(), row.pattern.top());
                EXPECT_TRUE(strobe.rect().contains(item->geometry()));
            }
        }
    }
}

TEST(StrobeGeometryTest, RowsStackDownTheWidgetInWholeBandPeriods) {
    for (int partials = 1; partials <= 8; ++partials) {
        for (bool notice : {false, true}) {
            SCOPED_TRACE(partials * 10 + notice);
            QRect previous;
            for (int k = 0; k < partials; ++k) {
                const StrobeRow row = StrobeRowOf(QSize(211, 211), partials, k, notice);
                EXPECT_EQ(row.pattern.width() % kStrobeBandPixels, 0);
                EXPECT_GE(row.pattern.width(), 5 * kStrobeBandPixels);
                EXPECT_GE(row.pattern.height(), 10);
                EXPECT_GT(row.pattern.top(), StrobeHeaderOf(QSize(211, 211)).bottom());
                if (notice) EXPECT_LT(row.pattern.bottom(), StrobeNoticeOf(QSize(211, 211)).top());
                EXPECT_LE(row.cents.right(), 211);
                if (k > 0) EXPECT_GT(row.pattern.top(), previous.bottom());
                previous = row.pattern;
            }
        }
    }
}

// The panel with a hub (never shown, so it starts no capture): the strobe in the meter's
// place while the setting is on, with the count of tracks chosen, and the live passes asked
// for them; the needle back when off.
class StrobePanelTest : public testing::Test {
protected:
    void SetUp() override {
        testsupport::UseTemporaryProfile(m_dir.path());
        g_language = kLangEnglish;
        g_doreme.m_bPreciseDetection = 0;
        CMelvaneDlg::ResetStrobeNoticeForTesting();
    }
    void TearDown() override { g_strobePartials = 0; }
    testsupport::GlobalsGuard m_globals;
    testsupport::TempDir m_dir;
};

TEST_F(StrobePanelTest, TheStrobeTakesTheMetersPlaceWhileOnAndTheNeedleReturns) {
    CTunerHub hub;
    CMelvaneDlg panel;
    panel.SetHub(&hub);
    CStrobe* strobe = panel.Strobe();
    EXPECT_TRUE(panel.Meter()->isVisibleTo(&panel));
    EXPECT_FALSE(strobe->isVisibleTo(&panel));
    EXPECT_EQ(int(g_strobePartials), 0);

    hub.SetStrobe(true);
    EXPECT_FALSE(panel.Meter()->isVisibleTo(&panel));
    EXPECT_TRUE(strobe->isVisibleTo(&panel));
    EXPECT_EQ(strobe->geometry(), panel.Meter()->geometry());
    EXPECT_EQ(strobe->objectName(), QStringLiteral("1076"));
    EXPECT_EQ(strobe->Partials(), 4);
    EXPECT_EQ(int(g_strobePartials), 4);
    EXPECT_EQ(CurrentPassInputs().detector, Detector::Precise);
    // The note name stays under it.
    EXPECT_TRUE(panel.NoteText()->isVisibleTo(&panel));

    hub.SetStrobePartials(7);
    EXPECT_EQ(strobe->Partials(), 7);
    EXPECT_EQ(int(g_strobePartials), 7);

    hub.SetStrobe(false);
    EXPECT_TRUE(panel.Meter()->isVisibleTo(&panel));
    EXPECT_FALSE(strobe->isVisibleTo(&panel));
    EXPECT_EQ(int(g_strobePartials), 0);
    EXPECT_EQ(CurrentPassInputs().detector, Detector::Classic);
}

// In the meter's place the strobe opens the violin window as the meter does: with the violin
// chosen only, showing the hand there.
TEST_F(StrobePanelTest, TheStrobeOpensTheViolinWindowAsTheMeterDoes) {
    for (const int instrument : {kInstrumentViolin, -1}) {
        SCOPED_TRACE(instrument);
        g_doreme.m_nInstrument = instrument;
        CTunerHub hub;
        CMelvaneDlg panel;
        panel.SetHub(&hub);
        int opened = 0;
        panel.openViolinDialog = [&opened] { ++opened; };
        hub.SetStrobe(true);
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(panel.Strobe(), &enter);
        EXPECT_EQ(panel.Strobe()->testAttribute(Qt::WA_SetCursor), instrument == kInstrumentViolin);
        testsupport::Click(panel.Strobe());
        EXPECT_EQ(opened, instrument == kInstrumentViolin ? 1 : 0);
    }
}

// Shown over the classic detector, the strobe says once a run that it uses the precise one;
// the line goes with the precise detector chosen or the strobe hidden, and is not given
// again.
TEST_F(StrobePanelTest, TheNoticeOfThePreciseDetectorIsGivenOnce) {
    CTunerHub hub;
    CMelvaneDlg panel;
    panel.SetHub(&hub);
    CStrobe* strobe = panel.Strobe();
    hub.SetStrobe(true);
    EXPECT_TRUE(strobe->NoticeShown());
    hub.SetStrobePartials(2);
    EXPECT_TRUE(strobe->NoticeShown());
    hub.SetPreciseDetection(true);
    EXPECT_FALSE(strobe->NoticeShown());
    hub.SetPreciseDetection(false);
    EXPECT_FALSE(strobe->NoticeShown());
    hub.SetStrobe(false);
    hub.SetStrobe(true);
    EXPECT_FALSE(strobe->NoticeShown());

    // With the precise detector chosen there is nothing to say.
    CMelvaneDlg::ResetStrobeNoticeForTesting();
    hub.SetStrobe(false);
    hub.SetPreciseDetection(true);
    hub.SetStrobe(true);
    EXPECT_FALSE(strobe->NoticeShown());
}

// A stored "on" shows the strobe as soon as the panel gets its hub.
TEST_F(StrobePanelTest, AStoredStrobeShowsAtStart) {
    CTunerHub{}.SetStrobe(true);
    CTunerHub{}.SetStrobePartials(3);
    CTunerHub hub;
    CMelvaneDlg panel;
    panel.SetHub(&hub);
    EXPECT_TRUE(panel.Strobe()->isVisibleTo(&panel));
    EXPECT_FALSE(panel.Meter()->isVisibleTo(&panel));
    EXPECT_EQ(panel.Strobe()->Partials(), 3);
}

}  // namespace
