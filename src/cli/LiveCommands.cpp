#include "cli/LiveCommands.h"

#include <QTimer>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "analysis/Capture.h"
#include "audio/CFilePlayThread.h"
#include "audio/ToneGenerator.h"
#include "audio/WaveDevice.h"
#include "cli/ConsoleSession.h"
#include "cli/ResultFormatter.h"
#include "common/ShowMessage.h"
#include "common/UiThread.h"
#include "music/CDoreme.h"
#include "music/NoteSegmenter.h"
#include "music/NoteTable.h"
#include "music/TuningHolder.h"
#include "platform/PulseServer.h"
#include "results/HeldNoteParams.h"
#include "results/TerminalEscaping.h"

namespace {

constexpr int kTickMs = 100;
constexpr int kPreciseTickMs = 20;

// A4 and the tuning, for every mode.
void ApplyTuningOptions(const CommandLine& command) {
    if (command.freqA4) {
        ApplyFreqA4(g_doreme, *command.freqA4);
    }
    g_tuning.SetTemperament(command.temperament.value_or(Temperament()), command.root);
}

void ApplyMusicOptions(const CommandLine& command) {
    ApplyTuningOptions(command);
    g_lockedNote = command.lockedNote.value_or(-1);
    g_doreme.m_bPreciseDetection = command.precise ? 1 : 0;
    g_analysisHop = command.hop > 0 ? command.hop : kLiveHop;
    g_analysisPartials = command.partials > 0 ? 1 : 0;
}

// Prints one row per publication of the live session, from the analysis thread. The precise
// detector publishes every hop, and its rows carry the time of their newest sample (end_s):
// times count from the capture's start, where the first sample recorded is at 0 s.
class ResultPrinter {
public:
    ResultPrinter(OutputFormat format, Transposition transposition, bool precise, int partials,
                  std::ostream& out)
        : m_out(out),
          m_formatter(format, out, false, precise, partials),
          m_transposition(transposition),
          m_precise(precise) {
        m_formatter.Header();
        m_out.flush();
        SetPassObserver([this] { Print(); });
    }
    ~ResultPrinter() { SetPassObserver(nullptr); }

private:
    void Print() {
        const AnalysisSnapshot published = LivePublication().Latest();
        std::lock_guard lock(m_lock);
        double start = double(m_block) * kBlockSamples;
        if (m_precise) start = double(published->endSample) - kBlockSamples;
        AnalysisRow row{m_block,
                        start / kSampleRate,
                        published->Frequency(),
                        m_transposition.WrittenNote(published->noteIndex),
                        published->cents,
                        published->noteHeard,
                        (start + kBlockSamples - 1) / kSampleRate};
        row.SetPartials(published->partials);
        m_formatter.Row(row);
        m_out.flush();
        ++m_block;
    }

    std::mutex m_lock;
    std::ostream& m_out;
    ResultFormatter m_formatter;
    Transposition m_transposition;
    bool m_precise;
    long m_block = 0;
};

// With --notes: one row per held note, each printed when it ends, and the one still held
// when the session ends. Times count from the capture's start, as the rows' do.
class NotePrinter {
public:
    NotePrinter(OutputFormat format, Transposition transposition, Detector detector,
                std::ostream& out)
        : m_out(out),
          m_formatter(format, out),
          m_transposition(transposition),
          m_detector(detector),
          m_segmenter(HeldNoteParams(detector)) {
        m_formatter.NoteHeader();
        m_out.flush();
        SetPassObserver([this] { Feed(); });
    }
    ~NotePrinter() {
        SetPassObserver(nullptr);
        std::lock_guard lock(m_lock);
        for (const HeldNote& note : m_segmenter.Finish()) m_formatter.Note(note);
        m_out.flush();
    }

private:
    void Feed() {
        const AnalysisSnapshot published = LivePublication().Latest();
        const PitchResult& r = published->result;
        // A classic block quieter than a played note is silence, not the A2 it reads.
        const bool named = m_detector == Detector::Precise ? r.hasNote : r.levelDb >= kSilentDb;
        const double end = double(published->endSample - 1) / kSampleRate;
        std::lock_guard lock(m_lock);
        const std::optional<HeldNote> ended = m_segmenter.Feed(
            {end, named, m_transposition.WrittenNote(r.noteIndex), r.cents, r.levelDb,
             r.sinceOnset > 0 ? end - double(r.sinceOnset) / kSampleRate : -1.0, r.swung,
             r.swingCents});
        if (!ended) return;
        m_formatter.Note(*ended);
        m_out.flush();
    }

    // The level below which --analyze takes a classic block for silence (an RMS of 1/1000
    // of full scale).
    static constexpr double kSilentDb = -60.0;

    std::mutex m_lock;
    std::ostream& m_out;
    ResultFormatter m_formatter;
    Transposition m_transposition;
    Detector m_detector;
    NoteSegmenter m_segmenter;
};

// The printer a mode's command line asks for.
class LivePrinter {
public:
    LivePrinter(const CommandLine& command, std::ostream& out) {
        if (command.notes) {
            m_notes.emplace(command.format, command.transposition,
                            command.precise ? Detector::Precise : Detector::Classic, out);
        } else {
            m_rows.emplace(command.format, command.transposition, command.precise, command.partials,
                           out);
        }
    }

private:
    std::optional<ResultPrinter> m_rows;
    std::optional<NotePrinter> m_notes;
};

// Capture and analysis as the note panel runs them; false when the input cannot be opened
// (the reason was shown).
bool StartLiveAnalysis(const CommandLine& command) {
    ResetAnalysisState();
    InitCapture({});
    SetCaptureInput(command.input, command.channel);
    StartCapture();
    return g_capturing;
}

void StopLiveAnalysis() {
    StopCapture();
    StopAnalysisThread();
}

// Stands in for the player window: starts playing once the file is open, starts the time
// limit with the first sound, and ends the session when the file has played to its end.
class ConsolePlayer : public PlaybackListener {
public:
    ConsolePlayer(ConsoleSession& session, std::shared_ptr<CFilePlayThread> thread,
                  std::optional<double> seconds)
        : m_session(session), m_thread(std::move(thread)), m_seconds(seconds) {}

    void OnOpened(int kind, uint64_t) override {
        if (kind == kLoadedNothing) {
            m_failed = true;
            m_session.Quit();
            return;
        }
        m_thread->Play(0);
    }
    void OnStarted() override {
        if (m_seconds) m_session.StartTimeLimit(*m_seconds);
    }
    void OnPosition(uint64_t, uint64_t) override {}
    void OnEnded(uint64_t, bool) override { m_session.Quit(); }
    // The device's message is already on standard error.
    void OnFailed(uint32_t) override {
        m_failed = true;
        m_session.Quit();
    }
    bool Failed() const { return m_failed; }

private:
    ConsoleSession& m_session;
    std::shared_ptr<CFilePlayThread> m_thread;
    std::optional<double> m_seconds;
    bool m_failed = false;
};

int ListenUntilDone(const CommandLine& command, std::ostream& out) {
    ConsoleSession session(command.seconds);
    ApplyMusicOptions(command);
    LivePrinter printer(command, out);
    int status = 0;
    if (StartLiveAnalysis(command)) {
        session.Exec();
    } else {
        status = 1;
    }
    StopLiveAnalysis();
    return status;
}

int ToneUntilDone(const CommandLine& command) {
    ConsoleSession session(command.seconds);
    ApplyTuningOptions(command);
    g_doreme.m_bPythagorean = command.pythagorean ? 1 : 0;
    InitToneGenerator({});
    g_toneNote = command.toneNote;
    StartTone();
    if (!IsTonePlaying()) return 1;
    session.Exec();
    StopTone();
    return 0;
}

int PlayUntilDone(const CommandLine& command, std::ostream& out) {
    // The time limit counts from the first sound, however long the file takes to open.
    ConsoleSession session(std::nullopt);
    ApplyMusicOptions(command);
    if (!StartLiveAnalysis(command)) {
        StopLiveAnalysis();
        return 1;
    }
    LivePrinter printer(command, out);
    CFilePlayThread::AddReasonsToMessages(true);
    auto thread = CFilePlayThread::Create();
    auto player = std::make_shared<ConsolePlayer>(session, thread, command.seconds);
    thread->Open(command.file, player);
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] { thread->Tick(); });
    // Each tick refreshes the player's feed; the precise detector's passes come every hop,
    // and a feed refreshed only every 100 ms would give several of them the same block.
    ticks.start(command.precise ? kPreciseTickMs : kTickMs);
    session.Exec();
    ticks.stop();
    thread->Stop(true);
    thread->Quit();
    CancelUiThreadSends();  // the thread may be waiting for this loop, which has ended
    CFilePlayThread::WaitForAllToEnd(std::chrono::seconds(5));
    StopLiveAnalysis();
    return player->Failed() ? 1 : 0;
}

}  // namespace

int RunListen(const CommandLine& command, std::ostream& out) {
    return ListenUntilDone(command, out);
}

int RunListInputs(std::ostream& out) {
    const std::optional<std::string> defaultName = DefaultSourceName();
    if (!defaultName) {
        ShowMessage(WaveErrorMessage(kWaveNoServer));
        return 1;
    }
    std::vector<CaptureSource> sources = ListCaptureSources();
    std::stable_partition(sources.begin(), sources.end(),
                          [&](const CaptureSource& s) { return s.name == *defaultName; });
    for (const CaptureSource& source : sources) {
        out << PrintableFileName(source.name) << '\t' << PrintableFileName(source.description)
            << '\n';
    }
    out.flush();
    return 0;
}

int RunTone(const CommandLine& command) { return ToneUntilDone(command); }

int RunPlay(const CommandLine& command, std::ostream& out) { return PlayUntilDone(command, out); }
