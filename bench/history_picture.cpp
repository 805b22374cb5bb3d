// Draws the README's picture of the History view: a short melody (A4 in tune, C5 a little
// flat, a rest, E5 sharp with a vibrato, A4 again) is analysed by the precise detector as the
// window runs it, result by result, into the window's own session, and the real view is
// rendered offscreen to the PNG file given.
//
// Usage: history_picture OUT.png
#include <QApplication>
#include <QImage>

#include <cmath>
#include <cstdio>
#include <vector>

#include "analysis/AnalysisSession.h"
#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "displays/CHistoryView.h"
#include "displays/SessionCollector.h"
#include "music/NoteTable.h"

namespace {

struct Phrase {
    int note;  // -1: a rest
    double cents;
    double seconds;
    double vibratoCents;
};

std::vector<double> Render(const std::vector<Phrase>& phrases) {
    std::vector<double> signal;
    double phase = 0.0;
    for (const Phrase& p : phrases) {
        const int count = int(p.seconds * kSampleRate);
        for (int i = 0; i < count; ++i) {
            if (p.note < 0) {
                signal.push_back(0.0);
                continue;
            }
            const double t = double(i) / kSampleRate;
            const double cents = p.cents + p.vibratoCents * std::sin(2 * M_PI * 5.5 * t);
            const double hz = 440.0 * std::exp2((p.note - kNoteA4 + cents / 100.0) / 12.0);
            phase += 2 * M_PI * hz / kSampleRate;
            // A soft attack and release, as a bowed note has; samples in 16-bit scale.
            const double envelope = std::min({1.0, t / 0.03, (p.seconds - t) / 0.05});
            signal.push_back(12000.0 * envelope * (std::sin(phase) + 0.3 * std::sin(2 * phase)));
        }
    }
    return signal;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: history_picture OUT.png\n");
        return 2;
    }
    QApplication app(argc, argv);
    const std::vector<double> signal = Render({{-1, 0, 0.6, 0},
                                               {kNoteA4, 2, 1.6, 0},
                                               {-1, 0, 0.4, 0},
                                               {kNoteA4 + 3, -18, 1.6, 0},
                                               {-1, 0, 0.6, 0},
                                               {kNoteA4 + 7, 12, 2.4, 22},
                                               {-1, 0, 0.5, 0},
                                               {kNoteA4 + 3, -6, 1.2, 0},
                                               {kNoteA4, 35, 1.4, 0},
                                               {-1, 0, 0.6, 0}});
    auto collector = std::make_shared<SessionCollector>(false);
    AnalysisSession session;
    PassInputs inputs = CurrentPassInputs();
    inputs.detector = Detector::Precise;
    inputs.hop = kLiveHop;
    constexpr int kFragment = 1024;
    for (size_t at = 0; at + kFragment <= signal.size(); at += kFragment) {
        session.Ring().Write(signal.data() + at, kFragment, kSampleRate);
        while (session.RunDuePasses(inputs) > 0) {
            const AnalysisSnapshot record = session.Publication().Latest();
            collector->Add(SessionCollector::FromRecord(*record, 0), record->endSample);
        }
    }
    CHistoryView view(collector);
    view.resize(640, 150);
    view.ShowUntil(collector->Results().back().endSeconds);
    if (!view.grab().toImage().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "history_picture: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
