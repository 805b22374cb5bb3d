#include "dialogs/CViolinStrings.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Pitch classes with C = 0.
constexpr int kOpenPitchClass[kFingerStrings] = {7, 2, 9, 4};
constexpr int kDegreeOfPitchClass[12] = {1, 0, 2, 0, 3, 4, 0, 5, 0, 6, 0, 7};
constexpr const char* kNameOfPitchClass[12] = {"C", "",  "D", "",  "E", "F",
                                               "",  "G", "",  "A", "",  "B"};

template <typename T, typename F>
constexpr std::array<std::array<T, kFingerColumns>, kFingerStrings> ByPitchClass(F of) {
    std::array<std::array<T, kFingerColumns>, kFingerStrings> table{};
    for (int s = 0; s < kFingerStrings; ++s)
        for (int j = 0; j < kFingerColumns; ++j) table[s][j] = of((kOpenPitchClass[s] + j) % 12);
    return table;
}

const QColor kBoard(192, 192, 160);
const QColor kFretLine(128, 128, 128);
const QColor kCircleFill(128, 255, 255);
const QColor kRed(255, 0, 0);

// The nut sits this many pixels below the top; semitone 13 would lie on the bottom edge.
constexpr int kNutY = 20;
constexpr int kPositions = 13;

// Where semitone positions and strings lie in a w x h picture, by the equal-tempered ratio
// of string lengths.
struct Layout {
    int w;
    int h;
    int length;  // the string's length from the nut, in pixels
    int radius;  // of a circle: half the distance between the last two positions

    Layout(int width, int height) : w(width), h(height) {
        length = int((h - kNutY) / (1.0 - std::exp2(-13.0 / 12.0)));
        radius = int((0.5 - std::exp2(-13.0 / 12.0)) * length) / 2;
    }
    int Y(int k) const { return int((1.0 - std::exp2(-k / 12.0)) * length) + kNutY; }
    int X(int j) const { return j * w / 4 + w / 8; }
};

QFont ArialFont(int pixelHeight, bool bold) {
    QFont font(QStringLiteral("Arial"));
    font.setBold(bold);
    font.setPixelSize(std::max(1, pixelHeight));
    return font;
}

}  // namespace

const std::array<std::array<int, kFingerColumns>, kFingerStrings> g_fingerDegrees =
    ByPitchClass<int>([](int pc) { return kDegreeOfPitchClass[pc]; });
const std::array<std::array<const char*, kFingerColumns>, kFingerStrings> g_fingerNames =
    ByPitchClass<const char*>([](int pc) { return kNameOfPitchClass[pc]; });

CViolinStrings::CViolinStrings(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    // Every pixel comes from the pixmap; nothing needs erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("Fingerboard"));
}

void CViolinStrings::paintEvent(QPaintEvent*) {
    if (width() <= 0 || height() <= 0) return;
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_picture.size() != pixels) {
        m_picture = QPixmap(pixels);
        m_picture.setDevicePixelRatio(ratio);
    }
    {
        QPainter offscreen(&m_picture);
        DrawPicture(offscreen, isDown());
    }
    QPainter(this).drawPixmap(0, 0, m_picture);
}

void CViolinStrings::DrawPicture(QPainter& p, bool held) const {
    const Layout at(width(), height());
    const int w = at.w;
    const int h = at.h;
    p.fillRect(0, 0, w, h, kBoard);

    // Dotted semitone lines; the last pixel of each is left out, as a line's end point is.
    for (int k = 0; k < kPositions; ++k) {
        const int y = at.Y(k);
        for (int x = w / 8; x < 7 * w / 8; x += 2) p.fillRect(x, y, 1, 1, kFretLine);
    }

    // The nut and the strings as raised edges: dark below and right, light above and left.
    p.fillRect(w / 8, kNutY + 1, 7 * w / 8 - w / 8, 1, Qt::black);
    for (int j = 0; j < kFingerStrings; ++j)
        p.fillRect(at.X(j) + 1, kNutY + 1, 1, h - (kNutY + 1), Qt::black);
    p.fillRect(w / 8, kNutY, 7 * w / 8 - w / 8, 1, Qt::white);
    for (int j = 0; j < kFingerStrings; ++j)
        p.fillRect(at.X(j) - 1, kNutY, 1, h - kNutY, Qt::white);

    const int r = at.radius;
    const QFont label = ArialFont(2 * r, true);
    const QFont blackKey = ArialFont(12 * r / 10, false);
    const QPen ring(kRed, 2);
    constexpr int flags = Qt::AlignCenter | Qt::TextSingleLine;
    // Any shift lands on the same degrees as its value modulo 12, as the table repeats.
    const int shift = ((m_nKeyShift % 12) + 12) % 12;

    for (int k = 0; k < kPositions; ++k) {
        for (int j = 0; j < kFingerStrings; ++j) {
            QString text;
            bool small = false;
            if (held) {
                const char* name = g_fingerNames[j][k];
                small = *name == '\0';
                text = small ? QStringLiteral("#/b") : QString::fromLatin1(name);
            } else {
                const int degree = g_fingerDegrees[j][k + shift];
                if (degree == 0) continue;
                text = QString::number(degree);
            }
            const QRect bounds(at.X(j) - r, at.Y(k) - r, 2 * r, 2 * r);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(ring);
            p.setBrush(kCircleFill);
            p.drawEllipse(QRectF(bounds));
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setPen(kRed);
            p.setFont(small ? blackKey : label);
            p.drawText(bounds, flags, text);
        }
    }
}
