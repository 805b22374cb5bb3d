#pragma once

#include <QAbstractButton>
#include <QPixmap>

#include <array>

class QPainter;

// Fingerboard tables, one row per violin string from left to right (G, D, A, E), one column
// per semitone above the open string. They repeat every twelve columns; the picture reads
// columns 0..23 of the degrees (its positions 0..12 shifted by up to 11) and 0..12 of the
// names.
inline constexpr int kFingerStrings = 4;
inline constexpr int kFingerColumns = 32;

// The degree in C major (1..7) of each note, 0 for a black key.
extern const std::array<std::array<int, kFingerColumns>, kFingerStrings> g_fingerDegrees;
// The letter of each natural note ("C" .. "B"), empty for a black key.
extern const std::array<std::array<const char*, kFingerColumns>, kFingerStrings> g_fingerNames;

// The scale training's fingerboard picture: the four strings from the nut down to the
// octave, with the degree of every note of the selected major key in a circle at its finger
// position; while the mouse button is held on it, the letter names of all 13 positions of
// each string instead ("#/b" on black keys). It never takes the focus and shows no text of
// its own.
//
// The whole picture is drawn into a cached pixmap of the control's size and copied to the
// screen in one go, so a repaint does not flicker. Only the pixmap is cached, not its
// content: every paint draws the picture again from m_nKeyShift and the pressed state.
class CViolinStrings : public QAbstractButton {
public:
    explicit CViolinStrings(QWidget* parent);

    // (12 - pitch class of the selected key) mod 12, 0 = C major; repaint after changing it.
    int m_nKeyShift = 0;

    // Draws the picture at the control's size, as it looks held (letter names) or not
    // (degrees). The paint event uses it, and a benchmark can time it into an image.
    void DrawPicture(QPainter& p, bool held) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_picture;
};
