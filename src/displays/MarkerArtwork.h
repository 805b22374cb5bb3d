#pragma once

#include <QColor>
#include <QImage>

// The harmonic markers of the spectrum graph: 15 x 16 tiles drawn by our own code, shown as
// they are (no transparency). The glyphs are seven-segment shapes with 2-pixel strokes:
// filled tiles carry a white glyph on navy, outlined tiles a navy glyph on white inside a
// broken black border.
class MarkerArtwork {
public:
    static constexpr int kFirstId = 187;
    static constexpr int kLastId = 195;
    static constexpr int kWidth = 15;
    static constexpr int kHeight = 16;
    static inline const QColor kNavy{0, 0, 128};

    // The tile of bitmap id 187..195; a null image for any other id.
    static const QImage& Image(int id);
    // The character each tile shows ('2', '3', '4', '5', '8', 'H'), 0 for an unknown id.
    static char Glyph(int id);
    static bool IsFilled(int id);

    // Glyph cells, so tests can tell the shapes apart: each segment's 2-pixel stroke covers
    // its point.
    enum Segment { kTop, kUpperLeft, kUpperRight, kMiddle, kLowerLeft, kLowerRight, kBottom };
    static QPoint SegmentProbe(Segment s);
    static bool HasSegment(char glyph, Segment s);

private:
    static QImage Draw(int id);
};
