#include "displays/DialArtwork.h"

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace {

constexpr double kDegreesPerCent = 3.0;

const QColor kPlate(38, 40, 43);
const QColor kFace(72, 74, 78);
const QColor kMark(255, 255, 255);

// A point at radius r along the scale angle of `cents` (0 up, clockwise positive).
QPointF OnScale(double cents, double r) {
    const double a = kDegreesPerCent * cents * std::numbers::pi / 180.0;
    const double c = DialArtwork::kPivot + 0.5;  // the pivot pixel's centre
    return {c + r * std::sin(a), c - r * std::cos(a)};
}

void DrawScrew(QPainter& p, QPointF centre, double angle) {
    QRadialGradient head(centre - QPointF(2, 2), 8);
    head.setColorAt(0.0, QColor(200, 202, 205));
    head.setColorAt(1.0, QColor(95, 97, 100));
    p.setPen(QPen(QColor(20, 20, 22), 1));
    p.setBrush(head);
    p.drawEllipse(centre, 6.5, 6.5);
    // The slot, turned a little differently on each screw as a real plate would have it.
    const double a = angle * std::numbers::pi / 180.0;
    const QPointF d(5.0 * std::cos(a), 5.0 * std::sin(a));
    p.setPen(QPen(QColor(35, 35, 38), 2, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(centre - d, centre + d);
}

}  // namespace

const QImage& DialArtwork::Image() {
    static const QImage image = Draw();
    return image;
}

QImage DialArtwork::Draw() {
    QImage image(kSize, kSize, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Plate with a faint top-lit sheen.
    QLinearGradient plate(0, 0, 0, kSize);
    plate.setColorAt(0.0, kPlate.lighter(125));
    plate.setColorAt(1.0, kPlate.darker(115));
    p.fillRect(image.rect(), plate);

    DrawScrew(p, QPointF(10.5, 10.5), 30);
    DrawScrew(p, QPointF(kSize - 10.5, 10.5), 75);
    DrawScrew(p, QPointF(10.5, kSize - 10.5), 120);
    DrawScrew(p, QPointF(kSize - 10.5, kSize - 10.5), 160);

    const QPointF centre(kPivot + 0.5, kPivot + 0.5);

    // Bezel ring, then the face, slightly lighter towards the middle.
    QLinearGradient bezel(0, centre.y() - kFaceRadius - 3, 0, centre.y() + kFaceRadius + 3);
    bezel.setColorAt(0.0, QColor(150, 152, 156));
    bezel.setColorAt(1.0, QColor(25, 25, 27));
    p.setPen(Qt::NoPen);
    p.setBrush(bezel);
    p.drawEllipse(centre, kFaceRadius + 3, kFaceRadius + 3);
    QRadialGradient face(centre, kFaceRadius);
    face.setColorAt(0.0, kFace.lighter(112));
    face.setColorAt(1.0, kFace.darker(125));
    p.setBrush(face);
    p.drawEllipse(centre, kFaceRadius, kFaceRadius);

    // A thin arc under the marks ties the scale together.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kMark, 1.2));
    const QRectF arc(centre.x() - kMarkOuterRadius, centre.y() - kMarkOuterRadius,
                     2 * kMarkOuterRadius, 2 * kMarkOuterRadius);
    // Qt angles: 0 at three o'clock, counter-clockwise, in 1/16 degree. The scale spans
    // from 150 degrees left of the top to 150 degrees right of it, through the top.
    p.drawArc(arc, (90 - 150) * 16, 300 * 16);

    for (int cents = -50; cents <= 50; cents += 2) {
        const bool major = cents % 10 == 0;
        p.setPen(QPen(kMark, major ? 2.2 : 1.2, Qt::SolidLine, Qt::FlatCap));
        const double inner = major ? kLongMarkInnerRadius : kShortMarkInnerRadius;
        p.drawLine(OnScale(cents, inner), OnScale(cents, kMarkOuterRadius));
    }

    // The in-tune point gets a small triangle instead of a number.
    QPainterPath zero;
    zero.moveTo(OnScale(0, kLongMarkInnerRadius - 2));
    zero.lineTo(OnScale(-2.0, kLongMarkInnerRadius - 10));
    zero.lineTo(OnScale(2.0, kLongMarkInnerRadius - 10));
    zero.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kMark);
    p.drawPath(zero);

    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPixelSize(12);
    p.setFont(font);
    p.setPen(kMark);
    for (int cents = 10; cents <= 50; cents += 10) {
        for (int side : {-1, 1}) {
            const QPointF at = OnScale(side * cents, kNumberRadius);
            const QRectF box(at.x() - 12, at.y() - 8, 24, 16);
            p.drawText(box, Qt::AlignCenter, QString::number(cents));
        }
    }

    p.end();
    return image;
}
