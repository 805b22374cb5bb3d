#include "displays/CursorArtwork.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QImage BlankCursor() {
    QImage image(CursorArtwork::kSize, CursorArtwork::kSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// Cursors look best with hard edges: every pixel fully black, white or transparent.
void Prepare(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
}

}  // namespace

QImage CursorArtwork::MalletImage() {
    QImage image = BlankCursor();
    QPainter p(&image);
    Prepare(p);
    // The stick: two pixels wide, black-edged, from the hot spot to the head.
    p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::SquareCap));
    p.drawLine(QPoint(2, 2), QPoint(19, 19));
    p.setPen(QPen(Qt::white, 1));
    p.drawLine(QPoint(2, 2), QPoint(19, 19));
    p.fillRect(QRect(kMalletHotSpot, QSize(1, 1)), Qt::black);
    // The head: a dark ball, white-edged so it shows on dark ground too, with a highlight.
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(Qt::black);
    p.drawEllipse(QRect(17, 17, 13, 13));
    p.fillRect(QRect(20, 20, 3, 2), Qt::white);
    p.fillRect(QRect(20, 22, 2, 1), Qt::white);
    return image;
}

QImage CursorArtwork::HandImage() {
    QImage image = BlankCursor();
    QPainter p(&image);
    Prepare(p);
    // Four fingers standing up, the first and longest reaching the hot spot.
    const QRect fingers[] = {QRect(7, 1, 4, 16), QRect(11, 4, 4, 13), QRect(15, 5, 4, 12),
                             QRect(19, 7, 4, 10)};
    for (const QRect& f : fingers) p.drawRoundedRect(f, 2, 2);
    // The thumb, out to the left and joining the palm.
    QPainterPath thumb;
    thumb.moveTo(8, 17);
    thumb.lineTo(4, 11);
    thumb.lineTo(1, 13);
    thumb.lineTo(6, 23);
    thumb.lineTo(9, 23);
    thumb.closeSubpath();
    p.drawPath(thumb);
    // The palm covers the fingers' roots.
    p.drawRoundedRect(QRect(6, 14, 18, 16), 4, 4);
    // The sharp sign on the palm.
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(12, 17, 11, 27);
    p.drawLine(17, 17, 16, 27);
    p.drawLine(9, 20, 20, 20);
    p.drawLine(9, 24, 20, 24);
    return image;
}

QCursor CursorArtwork::Mallet() {
    return QCursor(QPixmap::fromImage(MalletImage()), kMalletHotSpot.x(), kMalletHotSpot.y());
}

QCursor CursorArtwork::Hand() {
    return QCursor(QPixmap::fromImage(HandImage()), kHandHotSpot.x(), kHandHotSpot.y());
}
