/*
 * Connects the tuning controls to the shared hub in both directions. A user's choice goes to the
 * hub, whose setting notification leads back to SyncFromHub, which rewrites the controls with
 * their signals blocked so that the change does not echo. A Scala temperament comes from the hub
 * at opening, from the file chooser or from a drop, and is kept so that the list can offer it
 * again. Calibration runs alongside: StartCalibration raises a global listening number, OnResult
 * gathers pitches, and FinishCalibration reduces them through SteadyFrequency to one frequency and
 * rescales A4 from it.
 */
#include "dialogs/CDlgTuning.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "common/ShowMessage.h"
#include "dialogs/LabelledControl.h"
#include "dialogs/ToolWindowOpener.h"
#include "displays/DialogUnits.h"
#include "displays/UiTexts.h"
#include "music/CDoreme.h"
#include "music/Language.h"
#include "music/PitchRange.h"
#include "music/TemperamentArgument.h"
#include "music/Transposition.h"
#include "music/TuningHolder.h"
#include "platform/CTunerHub.h"

CDlgTuning* g_pTuningDlg = nullptr;

namespace {

// Stands for a Scala temperament in two places that must agree: the data of its list entry and the
// Id() of the temperament itself.
constexpr char kScalaId[] = "scala";

// The position is the root number given to the hub, 0 for C up to 11 for B, so the order must not
// change.
const char* const kRootNames[kPitchClasses] = {"C",     "C#/Db", "D",     "D#/Eb", "E",     "F",
                                               "F#/Gb", "G",     "G#/Ab", "A",     "A#/Bb", "B"};

// Concert pitch first, then the usual transposing instruments.
constexpr int kListedShifts[] = {0, 2, 9, 7, 3, 5};

// Most results a calibration can hold: 2 s of blocks with plenty of room.
constexpr int kMaxCalibrationResults = 256;

// Judges the name alone, so "A.SCL" passes; whether the contents are a scale shows only when the
// file is read.
bool IsScalaPath(const QString& path) {
    return path.endsWith(QStringLiteral(".scl"), Qt::CaseInsensitive);
}

// Takes the first match when several files are dragged and skips remote URLs, since the reader
// needs a local path. An empty result means there is nothing to load.
QString FirstScalaFile(const QMimeData* data) {
    if (!data || !data->hasUrls()) return {};
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile() && IsScalaPath(url.toLocalFile())) return url.toLocalFile();
    }
    return {};
}

}  // namespace

// Takes its own copy of the pitches because finding the median reorders them.
std::optional<double> SteadyFrequency(std::vector<double> heard, int results, double steadyCents) {
    // The share is compared in whole numbers: of 80 results at least 60 must hold a note, since 4
    // * 60 = 3 * 80. The minimum of four also keeps the median from being taken of an empty list.
    if (heard.size() < 4 || 4 * int(heard.size()) < 3 * results) return std::nullopt;
    // For an even count this is the upper of the two middle values, not their mean: with four
    // pitches, the third smallest.
    const auto middle = heard.begin() + heard.size() / 2;
    std::nth_element(heard.begin(), middle, heard.end());
    const double median = *middle;
    // The median divides and goes into a logarithm below, so it has to be positive first.
    if (!(median > 0.0)) return std::nullopt;
    for (double f : heard) {
        // The distance is in cents, so the tolerance is the same for low and high notes. With a
        // median of 440 Hz and 5 cents allowed, 441 Hz (about 3.9 cents) passes and 442 Hz (about
        // 7.9) rejects the whole set.
        if (!(f > 0.0) || std::abs(1200.0 * std::log2(f / median)) > steadyCents) {
            return std::nullopt;
        }
    }
    return median;
}

CDlgTuning::CDlgTuning(QWidget* parent, CTunerHub& hub) : CToolDialog(parent), m_hub(hub) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(UiText(TextId::kTuningCaption));
    setFixedSize(DluX(232), DluY(122));
    setAcceptDrops(true);
    m_heard.reserve(kMaxCalibrationResults);

    // A Scala temperament already in use is taken over before the list is filled; otherwise it
    // would have no entry and SyncFromHub would find nothing to select.
    if (m_hub.CurrentTemperament().Id() == kScalaId) {
        m_scala = m_hub.CurrentTemperament();
        m_scalaPath = m_hub.ScalaPath();
    }

    QLabel* temperament = AddLabel(this, kTemperamentLabelId, UiText(TextId::kTuningTemperament),
                                   DluRect(7, 9, 60, 9));
    m_temperaments =
        AddLabelled<QComboBox>(this, kTemperamentListId, temperament, DluRect(70, 7, 155, 13));
    QLabel* root = AddLabel(this, kRootLabelId, UiText(TextId::kTuningRoot), DluRect(7, 26, 60, 9));
    m_roots = AddLabelled<QComboBox>(this, kRootListId, root, DluRect(70, 24, 60, 13));
    for (const char* name : kRootNames) m_roots->addItem(QString::fromLatin1(name));
    QPushButton* load = AddToolButton(this, kLoadScalaId, UiText(TextId::kTuningLoadScala),
                                      DluRect(135, 24, 90, 13));
    load->setAccessibleName(load->text());

    QLabel* transposition = AddLabel(this, kTranspositionLabelId,
                                     UiText(TextId::kTuningTransposition), DluRect(7, 45, 60, 9));
    m_transpositions =
        AddLabelled<QComboBox>(this, kTranspositionListId, transposition, DluRect(70, 43, 70, 13));
    for (int shift : kListedShifts) m_transpositions->addItem(TranspositionText(shift), shift);
    QLabel* shift =
        AddLabel(this, kShiftLabelId, UiText(TextId::kTuningShift), DluRect(144, 45, 44, 9));
    m_shift = AddLabelled<QSpinBox>(this, kShiftSpinId, shift, DluRect(190, 43, 35, 13));
    // Both spin boxes get their ranges before SyncFromHub sets their values, because a value
    // outside the current range is clamped.
    m_shift->setRange(kMinTransposition, kMaxTransposition);

    QLabel* freq =
        AddLabel(this, kFreqA4LabelId, UiText(TextId::kTuningFreqA4), DluRect(7, 64, 60, 9));
    m_freqA4 = AddLabelled<QDoubleSpinBox>(this, kFreqA4SpinId, freq, DluRect(70, 62, 60, 13));
    m_freqA4->setRange(music::kMinFreqA4, music::kMaxFreqA4);
    m_freqA4->setDecimals(1);
    m_freqA4->setSingleStep(0.1);
    // Typing "415" must not set 4, 41 and 415 Hz on the way.
    m_freqA4->setKeyboardTracking(false);
    QPushButton* calibrate = AddToolButton(this, kCalibrateId, UiText(TextId::kTuningCalibrate),
                                           DluRect(135, 62, 90, 13));
    calibrate->setAccessibleName(calibrate->text());
    m_status = AddLabel(this, kStatusId, QString(), DluRect(7, 84, 218, 30));
    m_status->setWordWrap(true);

    // The entries must exist before the sync, which finds the current temperament by its item
    // data.
    FillTemperaments();
    SyncFromHub();

    // Only a person's choice changes a setting; filling and syncing do not.
    connect(m_temperaments, &QComboBox::activated, this, [this](int i) { OnTemperamentChosen(i); });
    // The temperament and its path are passed on unchanged, so only the root moves.
    connect(m_roots, &QComboBox::activated, this, [this](int i) {
        m_hub.SetTemperament(m_hub.CurrentTemperament(), i, m_hub.ScalaPath());
    });
    connect(load, &QPushButton::clicked, this, [this] { OnChooseScalaFile(); });
    // The shift is the entry's data, not its index: the fourth entry has index 3 but shift 7.
    connect(m_transpositions, &QComboBox::activated, this,
            [this](int i) { m_hub.SetTransposition(m_transpositions->itemData(i).toInt()); });
    connect(m_shift, &QSpinBox::valueChanged, this, [this](int v) { m_hub.SetTransposition(v); });
    connect(m_freqA4, &QDoubleSpinBox::valueChanged, this,
            [this](double v) { m_hub.SetFreqA4(v); });
    connect(calibrate, &QPushButton::clicked, this, [this] { StartCalibration(); });

    m_calibrationTimer.setSingleShot(true);
    m_calibrationTimer.setInterval(kCalibrationMs);
    connect(&m_calibrationTimer, &QTimer::timeout, this, [this] { FinishCalibration(); });

    // Both listeners capture this window, so their numbers are kept for the destructor to remove
    // them.
    m_settingListener = m_hub.AddSettingListener([this](CTunerHub::Setting setting) {
        if (setting == CTunerHub::Setting::FreqA4 || setting == CTunerHub::Setting::Temperament ||
            setting == CTunerHub::Setting::Transposition) {
            SyncFromHub();
        }
    });
    m_resultListener = m_hub.AddResultListener([this] { OnResult(); });
}

CDlgTuning::~CDlgTuning() {
    // The listening number is global and would outlive the window, leaving the analysis listening
    // for a calibration that nobody finishes.
    if (m_calibrating) g_calibrationListening = 0;
    m_hub.Remove(m_settingListener);
    m_hub.Remove(m_resultListener);
}

// Rebuilds the whole list, so at most one Scala entry exists, the last one loaded. The earlier
// selection is lost, and SyncFromHub has to run afterwards to restore it.
void CDlgTuning::FillTemperaments() {
    const QSignalBlocker quiet(m_temperaments);
    m_temperaments->clear();
    const int language = CurrentUiLanguage();
    for (std::string_view id : BuiltInTemperamentIds()) {
        // The result is used unchecked: each listed id must be one that BuiltIn knows.
        m_temperaments->addItem(
            QString::fromStdString(Temperament::BuiltIn(id)->DisplayName(language)),
            QString::fromLatin1(id.data(), int(id.size())));
    }
    if (m_scala) {
        m_temperaments->addItem(QString::fromStdString(m_scala->DisplayName(language)),
                                QString::fromLatin1(kScalaId));
    }
}

// The spin boxes report programmatic changes too, so without the blockers each sync would write
// back to the hub.
void CDlgTuning::SyncFromHub() {
    const QSignalBlocker quietTemperaments(m_temperaments);
    const QSignalBlocker quietRoots(m_roots);
    const QSignalBlocker quietTranspositions(m_transpositions);
    const QSignalBlocker quietShift(m_shift);
    const QSignalBlocker quietFreq(m_freqA4);
    m_temperaments->setCurrentIndex(
        m_temperaments->findData(QString::fromStdString(m_hub.CurrentTemperament().Id())));
    m_roots->setCurrentIndex(m_hub.Root());
    const int shift = m_hub.Transposition();
    // A shift that is not among the listed ones, such as 4, gives index -1 and leaves the list
    // blank; the spin box still shows it.
    m_transpositions->setCurrentIndex(m_transpositions->findData(shift));
    m_shift->setValue(shift);
    // The box rounds to one decimal, so a calibrated 441.27 shows as 441.3. With its signal
    // blocked, the rounded figure does not replace the exact one.
    m_freqA4->setValue(g_doreme.m_dFreqA4);
}

void CDlgTuning::OnTemperamentChosen(int index) {
    const std::string id = m_temperaments->itemData(index).toString().toStdString();
    if (id == kScalaId) {
        if (m_scala) m_hub.SetTemperament(*m_scala, m_hub.Root(), m_scalaPath);
        return;
    }
    if (auto builtIn = Temperament::BuiltIn(id)) m_hub.SetTemperament(*builtIn, m_hub.Root());
}

bool CDlgTuning::LoadScalaFile(const QString& path) {
    // Read as a scale whatever its name: a file called "equal" is no built-in.
    TemperamentArgument read = ReadScalaTemperament(path.toStdString());
    if (!read.temperament) {
        ShowMessage(read.error, MessageIcon::Warning);
        return false;
    }
    // Nothing of the window has changed up to here, so a failed read leaves the earlier Scala file
    // selectable.
    m_scala = std::move(*read.temperament);
    m_scalaPath = QFileInfo(path).absoluteFilePath().toStdString();
    // The new entry has to be listed before the hub is told, as the notification makes SyncFromHub
    // look for it.
    FillTemperaments();
    m_hub.SetTemperament(*m_scala, m_hub.Root(), m_scalaPath);
    return true;
}

void CDlgTuning::OnChooseScalaFile() {
    const QString path = QFileDialog::getOpenFileName(
        this, UiText(TextId::kTuningLoadScala), QString(), UiText(TextId::kTuningScalaFilter));
    if (!path.isEmpty()) LoadScalaFile(path);
}

void CDlgTuning::dragEnterEvent(QDragEnterEvent* event) {
    if (!FirstScalaFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void CDlgTuning::dropEvent(QDropEvent* event) {
    const QString path = FirstScalaFile(event->mimeData());
    if (path.isEmpty()) return;
    event->acceptProposedAction();
    LoadScalaFile(path);
}

// Pressing the button during a calibration starts over: the pitches are dropped and the timer
// begins its full interval again.
void CDlgTuning::StartCalibration() {
    m_heard.clear();
    m_results = 0;
    m_calibrating = true;
    // A new number makes the analysis listen afresh, without what it heard the last time.
    static int listenings = 0;
    // Runs from 1 to 1000000 and then back to 1, never reaching 0, which means not listening.
    listenings = listenings % 1000000 + 1;
    g_calibrationListening = listenings;
    m_status->setText(UiText(TextId::kTuningListening));
    m_calibrationTimer.start();
}

void CDlgTuning::OnResult() {
    if (!m_calibrating || m_results >= kMaxCalibrationResults) return;
    // The precise judgement, whichever detector names the notes: the classic estimator reads
    // silence as a steady A2, which must not count as a note played.
    const double heard = LivePublication().Latest()->calibrationFrequency;
    if (heard < 0.0) return;  // a pass from before the listening began
    // A reading of 0 counts as a result without a note, so silence lowers the share that
    // SteadyFrequency checks.
    ++m_results;
    if (heard > 0.0) m_heard.push_back(heard);
}

bool CDlgTuning::FinishCalibration() {
    if (!m_calibrating) return false;
    m_calibrating = false;
    g_calibrationListening = 0;
    // Needed when the call comes before the timeout; a late timeout would otherwise cut short a
    // calibration started since.
    m_calibrationTimer.stop();
    const std::optional<double> heard = SteadyFrequency(m_heard, m_results, kSteadyCents);
    if (!heard) {
        m_status->setText(UiText(TextId::kTuningNoSteadyNote));
        return false;
    }
    // One snapshot serves both lookups, so the note and its target belong to the same tuning.
    const auto tuning = g_tuning.Snapshot();
    const double target = tuning->TargetFrequency(tuning->Nearest(*heard).note);
    // A4 is scaled by how far the heard pitch lies from its nearest note. With A4 at 440, a note
    // due at 440 Hz but heard at 442 gives 440 * 442 / 440 = 442.
    m_hub.SetFreqA4(g_doreme.m_dFreqA4 * *heard / target);
    // The translated text is a printf format and must take exactly one floating-point value. A4 is
    // read again to show what the hub actually set.
    m_status->setText(QString::asprintf(UiText(TextId::kTuningCalibrated).toUtf8().constData(),
                                        double(g_doreme.m_dFreqA4)));
    return true;
}

CDlgTuning* OpenTuningDialog(QWidget* parent, CTunerHub& hub) {
    return OpenToolWindow(g_pTuningDlg, [&] { return new CDlgTuning(parent, hub); });
}
