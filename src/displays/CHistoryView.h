#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class QPainter;
class SessionCollector;

// The pitch of the last 15 seconds as a trace over time, under the spectrum: a lane per note
// played, labelled with its name, its target line across the middle, and the trace in the
// note name's colour (in tune, a little off, far off); where no note sounded the trace has a
// gap. While shown it moves on at the screen's rate, between results too, so the trace
// scrolls smoothly rather than in steps of a result.
//
// Its object name is "history", its accessible name the "History" text.
class CHistoryView : public QWidget {
public:
    static constexpr char kId[] = "history";

    explicit CHistoryView(std::shared_ptr<SessionCollector> collector, QWidget* parent = nullptr);
    ~CHistoryView() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Stops the scrolling at `seconds` (session time): tests and pictures see one moment.
    void ShowUntil(double seconds);
    double Now() const;

    // Draws the session's results up to `now` into `area`; changes nothing.
    static void Paint(QPainter& p, const QRectF& area, const SessionCollector& collector,
                      double now);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void OnFrame();
    void OnResults();

    std::shared_ptr<SessionCollector> m_collector;
    QTimer m_frames;
    // How long since the newest result came: the time shown runs on from it.
    QElapsedTimer m_sinceResult;
    double m_lastEnd = 0.0;
    double m_paintedNow = -1.0;  // the time the last frame asked to draw
    std::optional<double> m_frozen;
    int m_listener = 0;
};
