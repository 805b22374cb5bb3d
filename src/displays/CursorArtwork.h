#pragma once

#include <QCursor>
#include <QImage>
#include <QPoint>

// The spectrum graph's two pointer shapes, drawn by our own code on 32 x 32 pixels with
// transparency: a mallet over the note-name row (a thin stick from the top-left corner to a
// round head towards the lower right) and a raised hand with a "#" on its palm over the
// harmonic markers.
class CursorArtwork {
public:
    static constexpr int kSize = 32;
    static constexpr QPoint kMalletHotSpot{1, 1};  // the stick's free end
    static constexpr QPoint kHandHotSpot{9, 1};    // the tip of the raised finger

    static QImage MalletImage();
    static QImage HandImage();
    static QCursor Mallet();
    static QCursor Hand();
};
