#include "displays/CMelvaneDlg.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <cmath>

#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "analysis/Capture.h"
#include "displays/CMeter.h"
#include "displays/CStrobe.h"
#include "displays/PublicationWatch.h"
#include "displays/UiTexts.h"
#include "music/CDoreme.h"
#include "music/DeviationColour.h"
#include "music/Instruments.h"
#include "music/NoteTable.h"
#include "platform/CTunerHub.h"

namespace {

// Process-wide on purpose: a second panel must not open the input a second time.
bool s_firstShowDone = false;
bool s_strobeNoticeGiven = false;

// Arial's cell (ascent plus descent) is 1.117 of its em size.
constexpr double kArialCellPerEm = 1.117;

// The note name: a sunken box whose text colour follows the published deviation every time
// it paints, so a repaint alone brings the colour up to date.
class CNoteText : public QLabel {
public:
    explicit CNoteText(QWidget* parent) : QLabel(parent) {
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        setAlignment(Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        drawFrame(&p);
        p.setFont(font());
        p.setPen(NoteTextColour(LivePublication().Latest()->cents));
        p.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, text());
    }
};

// The title's size is a maximum: a longer product name is set smaller rather than cut off.
QFont FittingFont(QFont font, const QString& text, int width) {
    while (font.pixelSize() > 8 && QFontMetrics(font).horizontalAdvance(text) > width)
        font.setPixelSize(font.pixelSize() - 1);
    return font;
}

bool IsSwallowedKey(const QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

}  // namespace

QColor NoteTextColour(double cents) {
    const DeviationColour c = DeviationColour::ForCents(cents);
    return QColor(c.red, c.green, c.blue);
}

QFont ArialBoldForCellHeight(int cellHeight) {
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPixelSize(std::max(1, int(std::lround(cellHeight / kArialCellPerEm))));
    return font;
}

CMelvaneDlg::CMelvaneDlg(QWidget* parent)
    : QWidget(parent),
      m_meter(new CMeter(this)),
      m_strobe(new CStrobe(this)),
      m_noteText(new CNoteText(this)),
      m_title(new QLabel(this)),
      m_version(new QLabel(this)) {
    m_meter->setObjectName(QLatin1String(kMeterId));
    m_meter->setText(QStringLiteral("D4"));
    m_meter->setFocusPolicy(Qt::ClickFocus);
    m_meter->setGeometry(8, 8, 211, 211);
    // The cursor over the meter follows the instrument chosen at that moment.
    m_meter->setMouseTracking(true);
    connect(m_meter, &CMeter::clicked, this, [this] { OnMeterClicked(); });

    m_strobe->setObjectName(QLatin1String(kStrobeId));
    m_strobe->setGeometry(m_meter->geometry());
    m_strobe->hide();

    m_noteText->setObjectName(QLatin1String(kNoteNameId));
    m_noteText->setText(UiText(TextId::kNotePlaceholder));
    m_noteText->setGeometry(8, 219, 211, 40);
    m_noteText->setFont(ArialBoldForCellHeight(32));

    m_title->setObjectName(QLatin1String(kTitleId));
    m_title->setText(UiText(TextId::kPanelTitle));
    m_title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_title->setGeometry(8, 267, 211, 40);
    m_title->setFont(FittingFont(ArialBoldForCellHeight(30), m_title->text(), m_title->width()));

    m_version->setObjectName(QLatin1String(kVersionId));
    m_version->setText(UiText(TextId::kPanelVersion));
    m_version->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_version->setGeometry(8, 299, 211, 20);
    QFont versionFont(QStringLiteral("Arial"));
    versionFont.setBold(true);
    versionFont.setUnderline(true);
    versionFont.setPixelSize(18);
    m_version->setFont(versionFont);
    m_version->setCursor(Qt::WhatsThisCursor);

    // Later children are drawn on top; the title's box overlaps the version line's, and the
    // version line must stay clickable.
    m_version->raise();

    for (QObject* watched : {static_cast<QObject*>(this), static_cast<QObject*>(m_meter),
                             static_cast<QObject*>(m_noteText), static_cast<QObject*>(m_title),
                             static_cast<QObject*>(m_version), static_cast<QObject*>(m_strobe)}) {
        watched->installEventFilter(this);
    }
}

QSize CMelvaneDlg::sizeHint() const { return QSize(8 + 211 + 8, 299 + 20 + 8); }

void CMelvaneDlg::ResetFirstShowForTesting() { s_firstShowDone = false; }

void CMelvaneDlg::ResetStrobeNoticeForTesting() { s_strobeNoticeGiven = false; }

void CMelvaneDlg::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (s_firstShowDone) return;
    s_firstShowDone = true;
    // Capture may outlive this panel; notifications after that only hand the data over.
    QPointer<CMelvaneDlg> self(this);
    InitCapture([self] {
        if (self) {
            self->OnCaptureNotification();
        } else {
            OnCaptureData();
        }
    });
    // The displays follow the analysis, not the capture: each new result is shown as soon as
    // it is published, never the one before it.
    m_publicationWatch = std::make_unique<PublicationWatch>(this, [this] { OnPublication(); });
    SetInputFallbackText([](const std::string& name) {
        return UiText(TextId::kInputFallbackFormat).arg(QString::fromStdString(name)).toStdString();
    });
    // Started once the window is up: a failure opens a modal box, and a box run from
    // inside show() lets the event loop tear into a half-shown window.
    QMetaObject::invokeMethod(
        this, [] { StartCapture(); }, Qt::QueuedConnection);
}

namespace {

QString NoteNameShifted(int shift) {
    // Without an input the last note heard would look like a live one.
    if (g_captureLost) return UiText(TextId::kNotePlaceholder);
    // Silence, noise or breath: the note index still holds the last note named.
    const AnalysisSnapshot published = LivePublication().Latest();
    if (!published->noteHeard) return QString();
    return QString::fromStdString(NoteDisplayName(published->noteIndex + shift));
}

}  // namespace

QString DisplayedNoteName() { return NoteNameShifted(0); }

QString DisplayedWrittenNoteName() { return NoteNameShifted(g_doreme.m_nTransposition); }

CMelvaneDlg::~CMelvaneDlg() {
    m_publicationWatch.reset();
    SetHub(nullptr);
}

void CMelvaneDlg::SetHub(CTunerHub* hub) {
    if (m_hub) {
        m_hub->Remove(m_resultListener);
        m_hub->Remove(m_settingListener);
    }
    m_hub = hub;
    m_resultListener = 0;
    m_settingListener = 0;
    if (m_hub) {
        m_resultListener = m_hub->AddResultListener([this] { RefreshDisplays(); });
        m_settingListener = m_hub->AddSettingListener([this](CTunerHub::Setting setting) {
            if (setting == CTunerHub::Setting::Strobe || setting == CTunerHub::Setting::Detector)
                ApplyStrobe();
        });
    }
    ApplyStrobe();
}

void CMelvaneDlg::ApplyStrobe() {
    const bool shown = m_hub && m_hub->IsStrobe();
    const bool overridesClassic = shown && !m_hub->IsPreciseDetection();
    if (shown) m_strobe->SetPartials(m_hub->StrobePartials());
    if (!overridesClassic) {
        m_strobe->SetNotice(false);
    } else if (!s_strobeNoticeGiven) {
        s_strobeNoticeGiven = true;
        m_strobe->SetNotice(true);
    }
    // The analysis runs the tracks only while they are shown.
    g_strobePartials = shown ? m_strobe->Partials() : 0;
    m_strobe->setVisible(shown);
    m_meter->setVisible(!shown);
    if (shown) m_strobe->Take(*LivePublication().Latest());
}

void CMelvaneDlg::OnCaptureNotification() {
    OnCaptureData();
    OnPublication();
}

void CMelvaneDlg::OnPublication() {
    if (m_hub) {
        m_hub->PublishResult();
    } else {
        RefreshDisplays();
    }
}

void CMelvaneDlg::RefreshDisplays() {
    if (m_hub) m_meter->SetResponse(MeterResponseOf(m_hub->Response()));
    if (m_strobe->isVisibleTo(this)) {
        m_strobe->Take(*LivePublication().Latest());
    } else {
        m_meter->update();
    }
    m_noteText->setText(DisplayedWrittenNoteName());
    // The colour may change while the text stays the same.
    m_noteText->update();
}

void CMelvaneDlg::OnMeterClicked() {
    if (g_doreme.m_nInstrument == kInstrumentViolin && openViolinDialog) openViolinDialog();
}

void CMelvaneDlg::UpdateMeterCursor() {
    // The strobe in the meter's place opens the violin window as the meter does.
    for (QWidget* widget : {static_cast<QWidget*>(m_meter), static_cast<QWidget*>(m_strobe)}) {
        if (g_doreme.m_nInstrument == kInstrumentViolin) {
            widget->setCursor(Qt::PointingHandCursor);
        } else {
            widget->unsetCursor();
        }
    }
}

bool CMelvaneDlg::eventFilter(QObject* watched, QEvent* event) {
    if (IsSwallowedKey(event)) return true;
    if ((watched == m_meter || watched == m_strobe) &&
        (event->type() == QEvent::Enter || event->type() == QEvent::MouseMove)) {
        UpdateMeterCursor();
    }
    if (watched == m_strobe && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            m_strobe->rect().contains(mouse->position().toPoint())) {
            OnMeterClicked();
        }
    }
    if (watched == m_version && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            m_version->rect().contains(mouse->position().toPoint()) && openHomePage) {
            openHomePage();
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
