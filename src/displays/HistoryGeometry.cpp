/*
 * Places session results in the History view: LanesOf picks the notes, the constructor takes them
 * as lanes, and X and Y position each point.
 */
#include "displays/HistoryGeometry.h"

#include <algorithm>
#include <functional>
#include <set>
#include <utility>

namespace {

// As the held notes take a classic block.
constexpr double kSilentDb = -60.0;

}  // namespace

bool IsNamed(const SessionResult& r) { return r.precise ? r.heard : r.levelDb >= kSilentDb; }

HistoryGeometry::HistoryGeometry(const QRectF& area, double now, std::vector<int> lanes)
    : m_plot(area.adjusted(kLabelWidth, 0, 0, 0)), m_now(now), m_lanes(std::move(lanes)) {}

std::vector<int> HistoryGeometry::LanesOf(const std::deque<SessionResult>& results, double now) {
    std::set<int, std::greater<>> notes;
    // Walks back from the newest and stops at the first result older than the window, so results
    // must be in time order.
    for (auto it = results.rbegin(); it != results.rend() && it->endSeconds >= now - kSeconds;
         ++it) {
        if (it->endSeconds <= now && IsNamed(*it)) notes.insert(it->noteIndex);
    }
    return {notes.begin(), notes.end()};
}

int HistoryGeometry::LaneOf(int noteIndex) const {
    const auto it = std::find(m_lanes.begin(), m_lanes.end(), noteIndex);
    return it == m_lanes.end() ? -1 : int(it - m_lanes.begin());
}

QRectF HistoryGeometry::LaneRect(int lane) const {
    // At least 1, so an empty lane list does not divide by zero.
    const double h = m_plot.height() / double(std::max<size_t>(1, m_lanes.size()));
    return {m_plot.left(), m_plot.top() + lane * h, m_plot.width(), h};
}

double HistoryGeometry::X(double seconds) const {
    return m_plot.right() - (m_now - seconds) / kSeconds * m_plot.width();
}

double HistoryGeometry::Y(int lane, double cents) const {
    const QRectF r = LaneRect(lane);
    const double c = std::clamp(cents, -50.0, 50.0);
    // y grows downward, so sharp is subtracted: +25 cents in a 40-pixel lane lies 10 above its
    // centre.
    return r.center().y() - c / 50.0 * (r.height() / 2.0);
}
