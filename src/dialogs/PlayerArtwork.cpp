/*
 * Paints a button's picture into an image: PlayerPicture fills the face, draws the raised or
 * pressed edge, then has DrawSymbol choose the shape and ColourInk its colours. Coordinates lie in
 * a 20-unit square, which the image's device pixel ratio scales to real pixels. The drawing
 * functions share no state but the painter, and each sets the pen and brush it needs.
 */
#include "dialogs/PlayerArtwork.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace {

const QColor kFace(232, 232, 232);
const QColor kHighlight(255, 255, 255);
const QColor kShadow(160, 160, 160);
const QColor kDarkShadow(64, 64, 64);
const QColor kPressedFrame(24, 24, 24);
const QColor kGreyFill(168, 168, 168);
const QColor kGreyLine(128, 128, 128);

// The colours a symbol is drawn in: its body, its outline and, for the open button, the
// lighter front of the folder and the arrow.
struct Ink {
    QColor fill;
    QColor line;
    QColor front;
    QColor arrow;
};

const Ink kGrey{kGreyFill, kGreyLine, kGreyFill, kGreyLine};
// The empty colours are invalid QColors. This works because DrawOpen alone reads front and arrow,
// and ColourInk gives it kYellow.
const Ink kBlue{QColor(40, 90, 215), QColor(15, 40, 130), {}, {}};
const Ink kGreen{QColor(30, 175, 40), QColor(10, 95, 15), {}, {}};
const Ink kYellow{QColor(235, 185, 35), QColor(140, 95, 0), QColor(255, 225, 100),
                  QColor(20, 120, 40)};

void DrawOpen(QPainter& p, const Ink& ink) {
    // The back of the folder with its tab, then the front flap tipped forward: an open folder.
    const QPolygonF back{{2.5, 6.5},  {6.5, 6.5},   {7.5, 7.5},
                         {12.5, 7.5}, {12.5, 16.5}, {2.5, 16.5}};
    p.setPen(QPen(ink.line, 1.0));
    p.setBrush(ink.fill);
    p.drawPolygon(back);
    const QPolygonF front{{5.0, 10.5}, {17.5, 10.5}, {14.0, 16.5}, {1.5, 16.5}};
    p.setBrush(ink.front);
    p.drawPolygon(front);
    // The arrow rises out of the folder and bends over to the right.
    QPainterPath arc;
    arc.moveTo(9.0, 8.5);
    arc.cubicTo(9.0, 3.5, 12.5, 2.5, 15.0, 4.5);
    p.setBrush(Qt::NoBrush);
    // The flat cap stops the stroke at the curve's end (15.0, 4.5), which lies inside the arrow
    // head drawn over it.
    p.setPen(QPen(ink.arrow, 1.6, Qt::SolidLine, Qt::FlatCap));
    p.drawPath(arc);
    const QPolygonF head{{12.5, 4.0}, {17.5, 3.5}, {16.0, 8.5}};
    p.setPen(Qt::NoPen);
    p.setBrush(ink.arrow);
    p.drawPolygon(head);
}

void DrawPlay(QPainter& p, const Ink& ink) {
    p.setPen(QPen(ink.line, 1.0));
    p.setBrush(ink.fill);
    p.drawPolygon(QPolygonF{{6.5, 3.5}, {15.5, 10.0}, {6.5, 16.5}});
}

void DrawPause(QPainter& p, const Ink& ink) {
    p.setPen(QPen(ink.line, 1.0));
    p.setBrush(ink.fill);
    // At scale 1 the one-unit pen centred on 5.5 and 8.5 covers columns 5 to 8 whole, and the
    // second bar covers 11 to 14, which leaves five free columns on either side.
    p.drawRect(QRectF(5.5, 4.5, 3.0, 11.0));
    p.drawRect(QRectF(11.5, 4.5, 3.0, 11.0));
}

void DrawStop(QPainter& p, const Ink& ink) {
    p.setPen(QPen(ink.line, 1.0));
    p.setBrush(ink.fill);
    p.drawRect(QRectF(5.5, 5.5, 9.0, 9.0));
}

void DrawSymbol(QPainter& p, PlayerButton button, const Ink& ink) {
    switch (button) {
        case PlayerButton::Open:
            DrawOpen(p, ink);
            break;
        case PlayerButton::Play:
            DrawPlay(p, ink);
            break;
        case PlayerButton::Pause:
            DrawPause(p, ink);
            break;
        case PlayerButton::Stop:
            DrawStop(p, ink);
            break;
    }
}

const Ink& ColourInk(PlayerButton button) {
    switch (button) {
        case PlayerButton::Open:
            return kYellow;
        case PlayerButton::Play:
            return kGreen;
        case PlayerButton::Pause:
        case PlayerButton::Stop:
            break;
    }
    return kBlue;
}

// Lines on pixel centres, so one-pixel edges stay crisp.
void HLine(QPainter& p, const QColor& c, qreal x0, qreal x1, qreal y) {
    // The default square cap adds half a unit at both ends, so x0 and x1 are both included: 0 to
    // 18 covers nineteen pixels at scale 1.
    p.setPen(QPen(c, 1.0));
    p.drawLine(QPointF(x0 + 0.5, y + 0.5), QPointF(x1 + 0.5, y + 0.5));
}
void VLine(QPainter& p, const QColor& c, qreal x, qreal y0, qreal y1) {
    p.setPen(QPen(c, 1.0));
    p.drawLine(QPointF(x + 0.5, y0 + 0.5), QPointF(x + 0.5, y1 + 0.5));
}

// Here e is the last index, 19. The highlight stops at 18, so the dark bottom and right edges own
// the corners they share with it.
void DrawRaisedEdge(QPainter& p) {
    constexpr int e = kPlayerPictureSize - 1;
    HLine(p, kHighlight, 0, e - 1, 0);
    VLine(p, kHighlight, 0, 0, e - 1);
    HLine(p, kDarkShadow, 0, e, e);
    VLine(p, kDarkShadow, e, 0, e);
    HLine(p, kShadow, 1, e - 1, e - 1);
    VLine(p, kShadow, e - 1, 1, e - 1);
}

// The inner shadow lies along the top and left, opposite to the raised edge, which makes the face
// look sunken.
void DrawPressedEdge(QPainter& p) {
    constexpr int e = kPlayerPictureSize - 1;
    HLine(p, kPressedFrame, 0, e, 0);
    HLine(p, kPressedFrame, 0, e, e);
    VLine(p, kPressedFrame, 0, 0, e);
    VLine(p, kPressedFrame, e, 0, e);
    HLine(p, kShadow, 1, e - 1, 1);
    VLine(p, kShadow, 1, 1, e - 1);
}

}  // namespace

QImage PlayerPicture(PlayerButton button, ButtonLook look, qreal scale) {
    // The open button has no grey picture of its own: disabled, it looks pressed.
    if (button == PlayerButton::Open && look == ButtonLook::Disabled) look = ButtonLook::Pressed;

    // Rounded to whole device pixels: scale 1.5 gives 30 pixels a side, which the ratio set below
    // maps back to 20 logical units.
    const int side = qRound(kPlayerPictureSize * scale);
    QImage image(side, side, QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(kFace);
    QPainter p(&image);

    // The edge comes before antialiasing and the pressed shift, so it stays sharp and in place
    // while the symbol moves.
    if (look == ButtonLook::Pressed) {
        DrawPressedEdge(p);
    } else {
        DrawRaisedEdge(p);
    }

    p.setRenderHint(QPainter::Antialiasing);
    switch (look) {
        case ButtonLook::Normal:
            DrawSymbol(p, button, ColourInk(button));
            break;
        case ButtonLook::Pressed:
            p.translate(1.0, 1.0);
            DrawSymbol(p, button, ColourInk(button));
            break;
        case ButtonLook::Disabled: {
            // Engraved: a white copy one pixel down and right under the grey symbol.
            const Ink white{kHighlight, kHighlight, kHighlight, kHighlight};
            // Without the save and restore the grey symbol would be shifted too and would cover
            // the white copy.
            p.save();
            p.translate(1.0, 1.0);
            DrawSymbol(p, button, white);
            p.restore();
            DrawSymbol(p, button, kGrey);
            break;
        }
    }
    return image;
}
