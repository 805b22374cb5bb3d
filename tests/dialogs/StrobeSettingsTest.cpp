// The Set window's strobe row as a real window offscreen on a hub with a private settings
// file: "Strobe" and the partials it shows, stored at once and read back, their texts and
// names in the three languages, and the "Partials" line under them showing the inharmonicity
// the live passes measure while the strobe is shown.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QSettings>

#include <cmath>
#include <numbers>
#include <vector>

#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "dialogs/CDlgMicVolume.h"
#include "displays/DialogUnits.h"
#include "music/CDoreme.h"
#include "music/Language.h"
#include "platform/CTunerHub.h"
#include "platform/Profile.h"
#include "support/DialogTest.h"
#include "support/WidgetEvents.h"

namespace {

using testsupport::AccessibleName;
using testsupport::Click;
using testsupport::Control;
using testsupport::RunDeferredDeletes;

class StrobeSettingsTest : public testsupport::DialogTest {
protected:
    StrobeSettingsTest() : DialogTest(Owner::WithView) {}
    void TearDown() override {
        DialogTest::TearDown();
        g_strobePartials = 0;
        ResetAnalysisState();
    }
    CDlgMicVolume* Open() { return OpenMicVolumeDialog(m_view, *m_hub); }
    static QVariant Stored(const char* key) {
        const QString file =
            QSettings(QStringLiteral("Vexalo"), QStringLiteral("TunerMelvane")).fileName();
        return QSettings(file, QSettings::IniFormat).value(QString::fromLatin1(key));
    }
};

TEST_F(StrobeSettingsTest, TheStrobeRowSitsBelowTheOthersNamedInEveryLanguage) {
    const struct {
        int language;
        const char* strobe;
        const char* partials;
        const char* line;
    } cases[] = {{kLangEnglish, "Strobe", "Partials shown", "Partials: B not measured"},
                 {kLangChinese, "频闪", "显示泛音数", "泛音：未测得 B"},
                 {kLangJapanese, "ストロボ", "表示する倍音数", "倍音：B 未測定"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        g_language = int16_t(c.language);
        CDlgMicVolume dlg(m_view, *m_hub);
        EXPECT_EQ(dlg.size(), QSize(DluX(283), DluY(111)));
        auto* strobe = Control<QCheckBox>(&dlg, CDlgMicVolume::kStrobeId);
        auto* label = Control<QLabel>(&dlg, CDlgMicVolume::kStrobePartialsLabelId);
        auto* list = Control<QComboBox>(&dlg, CDlgMicVolume::kStrobePartialsId);
        auto* line = Control<QLabel>(&dlg, CDlgMicVolume::kPartialsLineId);
        EXPECT_EQ(strobe->text().toStdString(), c.strobe);
        EXPECT_EQ(AccessibleName(strobe).toStdString(), c.strobe);
        EXPECT_EQ(label->text().toStdString(), c.partials);
        EXPECT_EQ(list->accessibleName().toStdString(), c.partials);
        EXPECT_EQ(line->text().toStdString(), c.line);
        EXPECT_EQ(AccessibleName(line).toStdString(), c.line);
        QStringList items;
        for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
        EXPECT_EQ(items, QStringList({"1", "2", "3", "4", "5", "6", "7", "8"}));
        EXPECT_EQ(list->currentText(), QStringLiteral("4"));
        EXPECT_FALSE(strobe->isChecked());
        // The new row lies inside the window, below every older control, its parts apart,
        // and each text fits.
        const QWidget* row[] = {strobe, label, list, line};
        for (const QWidget* w : row) {
            EXPECT_TRUE(dlg.rect().contains(w->geometry())) << w->objectName().toStdString();
            EXPECT_GE(w->geometry().top(), DluY(63 + 13));
        }
        EXPECT_LE(strobe->sizeHint().width(), strobe->width());
        EXPECT_LE(label->sizeHint().width(), label->width());
        EXPECT_FALSE(strobe->geometry().intersects(label->geometry()));
        EXPECT_FALSE(label->geometry().intersects(list->geometry()));
        EXPECT_GT(line->geometry().top(), list->geometry().bottom());
    }
}

// Each choice reaches the hub and the settings file at once; a hub made afresh and a reopened
// window show it, and stored values out of range read as the defaults.
TEST_F(StrobeSettingsTest, StrobeAndItsPartialsAreStoredAtOnce) {
    QPointer<CDlgMicVolume> dlg = Open();
    int told = 0;
    m_hub->AddSettingListener([&told](CTunerHub::Setting s) {
        if (s == CTunerHub::Setting::Strobe) ++told;
    });
    Click(Control<QCheckBox>(dlg, CDlgMicVolume::kStrobeId));
    EXPECT_TRUE(m_hub->IsStrobe());
    EXPECT_EQ(Stored("Setting/Strobe").toInt(), 1);
    auto* list = Control<QComboBox>(dlg, CDlgMicVolume::kStrobePartialsId);
    for (int partials : {8, 1, 6}) {
        SCOPED_TRACE(partials);
        list->setCurrentIndex(partials - 1);
        EXPECT_EQ(m_hub->StrobePartials(), partials);
        EXPECT_EQ(Stored("Setting/StrobePartials").toInt(), partials);
    }
    EXPECT_EQ(told, 4);
    dlg->close();
    RunDeferredDeletes();
    {
        CTunerHub fresh;
        EXPECT_TRUE(fresh.IsStrobe());
        EXPECT_EQ(fresh.StrobePartials(), 6);
    }
    dlg = Open();
    EXPECT_TRUE(Control<QCheckBox>(dlg, CDlgMicVolume::kStrobeId)->isChecked());
    EXPECT_EQ(Control<QComboBox>(dlg, CDlgMicVolume::kStrobePartialsId)->currentText(),
              QStringLiteral("6"));
    Click(Control<QCheckBox>(dlg, CDlgMicVolume::kStrobeId));
    EXPECT_FALSE(m_hub->IsStrobe());
    EXPECT_EQ(Stored("Setting/Strobe").toInt(), 0);

    for (int stored : {0, 9, -3}) {
        WriteProfileInt(ProfileInt{profile::kSetting, "StrobePartials", 4}, stored);
        EXPECT_EQ(CTunerHub().StrobePartials(), 4) << stored;
    }
    WriteProfileInt(ProfileInt{profile::kSetting, "Strobe", 0}, 2);
    EXPECT_FALSE(CTunerHub().IsStrobe());
}

// A stiff string's tone through the live passes while the strobe is shown: the line gives its
// B and the partials it came from, and keeps them between notes.
TEST_F(StrobeSettingsTest, ThePartialsLineShowsTheMeasuredInharmonicity) {
    constexpr double kB = 0.0004;
    constexpr double kFirst = 220.0;
    std::vector<double> tone(size_t(6 * kBlockSamples));
    for (size_t n = 0; n < tone.size(); ++n) {
        double v = 0.0;
        for (int k = 1; k <= 8; ++k) {
            const double hz = k * kFirst / std::sqrt(1.0 + kB) * std::sqrt(1.0 + kB * k * k);
            v += std::sin(2.0 * std::numbers::pi * hz * double(n) / kSampleRate + 0.7 * k) / k;
        }
        tone[n] = std::round(7000.0 * v);
    }
    m_hub->SetStrobe(true);
    g_strobePartials = 4;  // what the shown strobe asks of the passes
    CDlgMicVolume* dlg = Open();
    auto* line = Control<QLabel>(dlg, CDlgMicVolume::kPartialsLineId);
    ResetAnalysisState();
    for (size_t at = 0; at < tone.size(); at += kBlockSamples) {
        FeedBlock(tone.data() + at);
        RunAnalysisPass();
    }
    m_hub->PublishResult();
    EXPECT_EQ(line->text(), QStringLiteral("Partials: B = 0.00040 from 8 partials"));
    const std::vector<double> silence(kBlockSamples, 0.0);
    FeedBlock(silence.data());
    RunAnalysisPass();
    m_hub->PublishResult();
    EXPECT_EQ(line->text(), QStringLiteral("Partials: B = 0.00040 from 8 partials"));

    g_language = kLangJapanese;
    CDlgMicVolume japanese(m_view, *m_hub);
    FeedBlock(tone.data());
    RunAnalysisPass();
    m_hub->PublishResult();
    EXPECT_EQ(Control<QLabel>(&japanese, CDlgMicVolume::kPartialsLineId)->text(),
              QStringLiteral("倍音：B = 0.00040（倍音 8 個から）"));
}

}  // namespace
