#include "platform/ScreenFit.h"

#include <algorithm>

namespace {

// How much of a window must stay on a screen for the user to take hold of it.
constexpr int kMinVisible = 48;

QRect Shrunk(const QRect& wanted, const QRect& screen) {
    return QRect(wanted.topLeft(), QSize(std::min(wanted.width(), screen.width()),
                                         std::min(wanted.height(), screen.height())));
}

// The screen where `wanted`, no larger than that screen, shows the most; -1 when it shows
// too little on every one.
int BestScreen(const QRect& wanted, const QList<QRect>& screens) {
    int best = -1;
    long long bestArea = 0;
    for (int i = 0; i < screens.size(); ++i) {
        const QRect visible = Shrunk(wanted, screens[i]).intersected(screens[i]);
        if (visible.width() < std::min(kMinVisible, wanted.width()) ||
            visible.height() < std::min(kMinVisible, wanted.height())) {
            continue;
        }
        const long long area = (long long)visible.width() * visible.height();
        if (area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    return best;
}

}  // namespace

QRect FitWindowToScreens(const QRect& wanted, const QList<QRect>& screens, const QRect& fallback) {
    if (screens.isEmpty()) return wanted.isValid() ? wanted : fallback;
    if (wanted.isValid()) {
        const int i = BestScreen(wanted, screens);
        if (i >= 0) return Shrunk(wanted, screens[i]);
    }
    const int i = BestScreen(fallback, screens);
    if (i >= 0) return Shrunk(fallback, screens[i]);
    // Even the default place is off every screen: the top-left of the first one.
    const QRect& first = screens.front();
    return Shrunk(QRect(first.topLeft(), fallback.size()), first);
}

QSize FitSizeToScreen(const QSize& wanted, const QSize& fallback, const QRect& screen) {
    const QSize size = wanted.width() > 0 && wanted.height() > 0 ? wanted : fallback;
    if (!screen.isValid()) return size;
    return QSize(std::min(size.width(), screen.width()), std::min(size.height(), screen.height()));
}
