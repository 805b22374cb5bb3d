#pragma once

#include <QImage>

// The pictures of the player's four buttons, drawn in code: a 20 x 20 square per button and
// look. Every picture carries its own button edge, so the button paints nothing else: a
// raised light edge normally, a dark frame with the symbol moved one pixel down and right
// when pressed, and the symbol in grey when disabled (the open button shows its pressed
// picture then).
enum class PlayerButton { Open, Play, Pause, Stop };
enum class ButtonLook { Normal, Pressed, Disabled };

inline constexpr int kPlayerPictureSize = 20;

// The picture in logical pixels; `scale` renders it sharp for screens with more device
// pixels per logical one.
QImage PlayerPicture(PlayerButton button, ButtonLook look, qreal scale = 1.0);
