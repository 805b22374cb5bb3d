#pragma once

#include <QList>
#include <QRect>
#include <QSize>

// Stored window geometry is only a wish: the screens may have changed since it was saved,
// or the settings file may hold anything. These keep a window reachable and of a size the
// screen can show.

// `wanted` made no larger than the screen it lies most on, if enough of it (a corner the
// user can grab) is then on one of `screens` (available areas); otherwise `fallback`,
// fitted the same way. With no screens known, `wanted` is kept as it is.
QRect FitWindowToScreens(const QRect& wanted, const QList<QRect>& screens, const QRect& fallback);

// A stored dialog size: `fallback` when not positive, else at most the screen's size.
QSize FitSizeToScreen(const QSize& wanted, const QSize& fallback, const QRect& screen);
