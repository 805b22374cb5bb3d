/*
 * Draws the marker tiles from a small table: an id picks a glyph and a fill, the glyph picks a
 * string of seven flags, and each set flag fills one rectangle. The first request for an image
 * draws the whole set, and later requests return references to those same images. Probing and
 * drawing use the same rectangles, so a change to the stroke geometry moves both together.
 */
#include "displays/MarkerArtwork.h"

#include <QPainter>

#include <array>

namespace {

struct Tile {
    char glyph;
    bool filled;
};

// Ids 187..195 in order.
constexpr Tile kTiles[] = {
    {'2', true},  {'3', false}, {'3', true}, {'4', false}, {'4', true},
    {'5', false}, {'5', true},  {'H', true}, {'8', true},
};

// The glyph box: x 4..10, y 2..13, strokes 2 pixels thick.
constexpr int kLeft = 4;
constexpr int kTop = 2;
constexpr int kBoxWidth = 7;
constexpr int kBoxHeight = 12;
constexpr int kStroke = 2;
// 2 + (12 - 2) / 2 = 7, so the middle stroke fills rows 7 and 8.
constexpr int kMid = kTop + (kBoxHeight - kStroke) / 2;

QRect SegmentRect(MarkerArtwork::Segment s) {
    switch (s) {
        case MarkerArtwork::kTop:
            return QRect(kLeft, kTop, kBoxWidth, kStroke);
        case MarkerArtwork::kUpperLeft:
            // Upper strokes run through rows 2..8 and lower ones through 7..13. Both include the
            // middle rows, so the strokes join without gaps at the corners.
            return QRect(kLeft, kTop, kStroke, kMid - kTop + kStroke);
        case MarkerArtwork::kUpperRight:
            return QRect(kLeft + kBoxWidth - kStroke, kTop, kStroke, kMid - kTop + kStroke);
        case MarkerArtwork::kMiddle:
            return QRect(kLeft, kMid, kBoxWidth, kStroke);
        case MarkerArtwork::kLowerLeft:
            return QRect(kLeft, kMid, kStroke, kTop + kBoxHeight - kMid);
        case MarkerArtwork::kLowerRight:
            return QRect(kLeft + kBoxWidth - kStroke, kMid, kStroke, kTop + kBoxHeight - kMid);
        case MarkerArtwork::kBottom:
            return QRect(kLeft, kTop + kBoxHeight - kStroke, kBoxWidth, kStroke);
    }
    return {};
}

// Segments a..g of each glyph, in the Segment order.
const char* SegmentsOf(char glyph) {
    // For '2', "1011101" sets top, upper right, middle, lower left and bottom.
    switch (glyph) {
        case '2':
            return "1011101";
        case '3':
            return "1011011";
        case '4':
            return "0111010";
        case '5':
            return "1101011";
        case '8':
            return "1111111";
        case 'H':
            return "0111110";
    }
    return "0000000";
}

}  // namespace

char MarkerArtwork::Glyph(int id) {
    return id >= kFirstId && id <= kLastId ? kTiles[id - kFirstId].glyph : 0;
}

bool MarkerArtwork::IsFilled(int id) {
    return id >= kFirstId && id <= kLastId && kTiles[id - kFirstId].filled;
}

QPoint MarkerArtwork::SegmentProbe(Segment s) {
    // The middle of the stroke's length, away from the corners other segments share.
    const QRect r = SegmentRect(s);
    // For the upper left stroke, x 4..5 and y 2..8, this gives (4, 5), clear of the top and middle
    // strokes.
    return r.width() > r.height() ? QPoint(r.center().x(), r.top())
                                  : QPoint(r.left(), r.center().y());
}

bool MarkerArtwork::HasSegment(char glyph, Segment s) { return SegmentsOf(glyph)[s] == '1'; }

const QImage& MarkerArtwork::Image(int id) {
    static const std::array<QImage, kLastId - kFirstId + 1> images = [] {
        std::array<QImage, kLastId - kFirstId + 1> all;
        for (int i = kFirstId; i <= kLastId; ++i) all[i - kFirstId] = Draw(i);
        return all;
    }();
    static const QImage none;
    return id >= kFirstId && id <= kLastId ? images[id - kFirstId] : none;
}

QImage MarkerArtwork::Draw(int id) {
    const bool filled = IsFilled(id);
    const QColor ink = filled ? QColor(Qt::white) : kNavy;
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(filled ? kNavy : QColor(Qt::white));
    QPainter p(&image);
    if (!filled) {
        // A border broken into 3-pixel dashes, so the outlined tiles read lighter.
        for (int x = 0; x < kWidth; ++x) {
            // Columns 3, 7 and 11 stay white, so the 15-pixel edge ends on a full dash.
            if (x % 4 != 3) {
                p.fillRect(x, 0, 1, 1, Qt::black);
                p.fillRect(x, kHeight - 1, 1, 1, Qt::black);
            }
        }
        for (int y = 0; y < kHeight; ++y) {
            if (y % 4 != 3) {
                p.fillRect(0, y, 1, 1, Qt::black);
                p.fillRect(kWidth - 1, y, 1, 1, Qt::black);
            }
        }
    }
    const char* segments = SegmentsOf(Glyph(id));
    // Inside the class kTop is the enumerator 0, not the glyph box's row 2 of the same name, so s
    // runs over flags 0..6.
    for (int s = kTop; s <= kBottom; ++s) {
        if (segments[s] == '1') p.fillRect(SegmentRect(static_cast<Segment>(s)), ink);
    }
    return image;
}
