#include "cli/AnalyzeCommand.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "analysis/AnalysisState.h"
#include "analysis/PartialMeasurement.h"
#include "analysis/PitchAnalyser.h"
#include "audio/AudioFileStream.h"
#include "audio/PlayerFeed.h"
#include "cli/ResultFormatter.h"
#include "music/CDoreme.h"
#include "music/Median.h"
#include "music/NameFrequency.h"
#include "music/NoteSegmenter.h"
#include "music/NoteTable.h"
#include "music/TuningHolder.h"
#include "results/HeldNoteParams.h"
#include "results/TerminalEscaping.h"

namespace {

static_assert(std::tuple_size_v<decltype(AnalysisRow::partialCents)> == kMaxPartials);

// The classic pass names a note for every block, silence included (a silent block reads as
// A2), so the summary leaves out blocks whose level is below -60 dBFS RMS: digital silence,
// dither and a quiet room, but not a played note however soft. The precise detector says
// itself which blocks have no note.
constexpr double kSilentRms = 32768.0 / 1000.0;

bool IsSilent(const double* samples) {
    double sum = 0.0;
    for (size_t i = 0; i < kBlockSamples; ++i) sum += samples[i] * samples[i];
    return sum < kSilentRms * kSilentRms * kBlockSamples;
}

struct BlockResult {
    double frequency;
    int noteIndex;
    double cents;
};

// The note of the median frequency (the locked note when one is locked, as the blocks'
// cents are then taken from it), its cents, and the standard deviation of the cents of the
// blocks that name that note.
void Summarise(const std::vector<BlockResult>& voiced, const NoteTable& table, const Tuning& tuning,
               int lockedNote, SummaryRow& row) {
    if (voiced.empty()) return;
    std::vector<double> freqs;
    for (const BlockResult& b : voiced) freqs.push_back(b.frequency);
    row.hasNote = true;
    row.frequency = Median(std::move(freqs));
    const TunedNote named = NameFrequency(row.frequency, table, tuning, lockedNote);
    row.noteIndex = named.note;
    row.cents = named.cents;
    double sum = 0.0, sumSquares = 0.0;
    for (const BlockResult& b : voiced) {
        if (b.noteIndex != row.noteIndex) continue;
        ++row.noteBlocks;
        sum += b.cents;
    }
    if (row.noteBlocks == 0) return;
    const double mean = sum / double(row.noteBlocks);
    for (const BlockResult& b : voiced) {
        if (b.noteIndex == row.noteIndex) sumSquares += (b.cents - mean) * (b.cents - mean);
    }
    row.spreadCents = std::sqrt(sumSquares / double(row.noteBlocks));
}

// What a run analyses with, the same for every file.
struct Settings {
    std::shared_ptr<const NoteTable> table;
    std::shared_ptr<const Tuning> tuning;
    Transposition transposition;  // rows name the written note; the summary too
    int lockedNote;
    Detector detector;
    bool summary;
    int hop;       // a result every `hop` samples on the newest block; 0: consecutive blocks
    int partials;  // rows carry partials 1..partials and B; 0: no partials are measured
    bool notes;    // one row per held note instead of one per result
};

// Notes need a result far more often than one per block to find their ends within a few
// tens of milliseconds and to follow a vibrato.
constexpr int kNotesHop = 1024;

int AnalysisHop(const CommandLine& command) {
    if (command.hop > 0) return command.hop;
    return command.notes && command.precise ? kNotesHop : 0;
}

// One file's analysis. Its rows and messages go to `rows` and `err` as they come; the
// caller decides whether those write through or are held until the file's turn.
class FileAnalysis {
public:
    FileAnalysis(const Settings& settings, PitchAnalyser& analyser)
        : m_settings(settings),
          m_analyser(analyser),
          m_partials(settings.partials > 0 ? std::make_unique<PartialMeasurement>() : nullptr),
          m_segmenter(HeldNoteParams(settings.detector)) {}

    // Every result and held note of the files run from now on also goes to `trace`, whatever
    // the rows are; nullptr: none.
    void Collect(PitchTrace* trace) { m_trace = trace; }

    // Returns false when the file could not be read whole (the reason went to err).
    bool Run(const std::string& file, const std::function<void()>& begin,
             const std::function<void(const AnalysisRow&)>& row,
             const std::function<void(const SummaryRow&)>& summary,
             const std::function<void(const HeldNote&)>& note, std::ostream& err) {
        AudioFileStream stream;
        std::vector<DecodeFailure> failures;
        const int kind = stream.Open(file, failures);
        if (kind == kLoadedNone) {
            if (failures.empty()) {
                err << PrintableFileName(file)
                    << ": not a file the player reads; the name must end in .mp3 or .wav\n";
            }
            for (const DecodeFailure& f : failures)
                err << PrintableFileName(file) << ": " << DecodeFailureText(f) << '\n';
            return false;
        }

        // The precise detector reads a file at another rate through interpolated samples
        // (the classic keeps the feed the player always gave it).
        if (m_settings.detector == Detector::Precise) stream.SetResampling(FeedResampling::Linear);
        // Every file is a recording of its own: no noise floor or history carries over.
        m_analyser.Reset();
        m_analyser.SetSourceRate(stream.Format().nSamplesPerSec);
        if (m_partials) m_partials->SetSourceRate(stream.Format().nSamplesPerSec);
        begin();
        m_segmenter.Reset();
        if (m_trace) {
            *m_trace = PitchTrace();
            m_trace->file = file;
        }
        SummaryRow summaryRow;
        summaryRow.file = file;
        std::vector<BlockResult> voiced;
        // One block of feed at a time, whatever the file's length or rate: a low rate
        // expands a file up to 44 times, and an hour of audio would otherwise be held whole.
        // With a hop the block slides on by that many samples after each result.
        const int step = m_settings.hop > 0 ? m_settings.hop : kBlockSamples;
        std::vector<int16_t> samples(kBlockSamples);
        std::vector<double> block(kBlockSamples);
        const bool precise = m_settings.detector == Detector::Precise;
        uint64_t blocks = 0;
        bool ok = true;
        for (bool more = stream.NextBlock(samples.data(), kBlockSamples); more; ++blocks) {
            std::copy(samples.begin(), samples.end(), block.begin());
            const PitchResult r =
                m_analyser.Analyse(block.data(), *m_settings.table, *m_settings.tuning,
                                   m_settings.lockedNote, m_settings.detector);
            if (m_settings.summary) {
                const bool counts = precise ? r.hasNote : !IsSilent(block.data());
                if (counts) voiced.push_back({r.frequency, r.noteIndex, r.cents});
            } else {
                const double start = double(blocks) * step;
                const double end = (start + kBlockSamples - 1) / kSampleRate;
                if (m_settings.notes || m_trace) {
                    // A classic block quieter than a played note is silence, not the A2 it
                    // reads.
                    FollowNotes(r, end, precise ? r.hasNote : !IsSilent(block.data()), note);
                }
                if (!m_settings.notes) {
                    AnalysisRow result{
                        long(blocks), start / kSampleRate,
                        r.frequency,  m_settings.transposition.WrittenNote(r.noteIndex),
                        r.cents,      r.hasNote,
                        end};
                    // The partials of the very block the detector named the note in.
                    if (m_partials && r.hasNote) AddPartials(block.data(), r.frequency, result);
                    row(result);
                }
            }
            if (step == kBlockSamples) {
                more = stream.NextBlock(samples.data(), kBlockSamples);
            } else {
                std::copy(samples.begin() + step, samples.end(), samples.begin());
                more = stream.NextBlock(samples.data() + kBlockSamples - step, size_t(step));
            }
        }
        if (stream.Error() != DecodeError::kNone) {
            err << PrintableFileName(file) << ": " << DecodeErrorText(stream.Error()) << '\n';
            ok = false;
        }
        if (blocks == 0) {
            err << PrintableFileName(file) << ": shorter than one analysis block (" << kBlockSamples
                << " samples at 44100 Hz); nothing to analyse\n";
        }
        if (m_settings.notes || m_trace) {
            for (const HeldNote& last : m_segmenter.Finish()) Held(last, note);
        }
        if (m_trace && blocks > 0) {
            m_trace->seconds = (double(blocks - 1) * step + kBlockSamples) / kSampleRate;
            m_trace->stepSeconds = double(step) / kSampleRate;
        }
        if (m_settings.summary) {
            summaryRow.blocks = long(blocks);
            Summarise(voiced, *m_settings.table, *m_settings.tuning, m_settings.lockedNote,
                      summaryRow);
            summaryRow.noteIndex = m_settings.transposition.WrittenNote(summaryRow.noteIndex);
            summary(summaryRow);
        }
        return ok;
    }

private:
    // The held notes, and the trace of the picture, follow each result.
    void FollowNotes(const PitchResult& r, double end, bool named,
                     const std::function<void(const HeldNote&)>& note) {
        const int written = m_settings.transposition.WrittenNote(r.noteIndex);
        const std::optional<HeldNote> ended =
            m_segmenter.Feed({end, named, written, r.cents, r.levelDb,
                              r.sinceOnset > 0 ? end - double(r.sinceOnset) / kSampleRate : -1.0,
                              r.swung, r.swingCents});
        if (ended) Held(*ended, note);
        if (m_trace) {
            // After an onset the detector measured only the samples since it.
            const int measured = r.sinceOnset > 0 ? r.sinceOnset : int(kBlockSamples);
            const double middle = end - double(measured - 1) / 2.0 / kSampleRate;
            m_trace->points.push_back({middle, named, written, r.cents});
        }
    }

    void Held(const HeldNote& held, const std::function<void(const HeldNote&)>& note) {
        if (m_settings.notes) note(held);
        if (m_trace) m_trace->notes.push_back(held);
    }

    void AddPartials(const double* block, double fundamental, AnalysisRow& row) {
        row.SetPartials(m_partials->Measure(block, fundamental));
    }

    const Settings& m_settings;
    PitchAnalyser& m_analyser;
    std::unique_ptr<PartialMeasurement> m_partials;
    NoteSegmenter m_segmenter;
    PitchTrace* m_trace = nullptr;
};

// Writes each file's output through one formatter, in the order of the files.
class OutputWriter {
public:
    OutputWriter(const CommandLine& command, std::ostream& out, bool several)
        : m_summary(command.summary),
          m_notes(command.notes),
          m_several(several),
          m_out(out),
          m_formatter(command.format, out, several, command.hop > 0, command.partials) {}

    // The file's header lines, written when its first line is due.
    void Begin(const std::string& file) {
        if (m_summary) {
            if (!m_headed) m_formatter.SummaryHeader();
        } else if (m_notes) {
            if (m_several) {
                m_formatter.BeginNoteFile(file);
            } else if (!m_headed) {
                m_formatter.NoteHeader();
            }
        } else if (m_several) {
            m_formatter.BeginFile(file);
        } else if (!m_headed) {
            m_formatter.Header();
        }
        m_headed = true;
    }
    void Row(const AnalysisRow& row) { m_formatter.Row(row); }
    void Summary(const SummaryRow& row) { m_formatter.Summary(row); }
    void Note(const HeldNote& row) { m_formatter.Note(row); }
    // Each file's rows reach the reader before the next file is read.
    void Flush() { m_out.flush(); }

private:
    bool m_summary;
    bool m_notes;
    bool m_several;
    std::ostream& m_out;
    ResultFormatter m_formatter;
    bool m_headed = false;
};

// One file's output held until every file before it is written.
struct HeldFile {
    bool begun = false;
    std::vector<AnalysisRow> rows;
    std::vector<SummaryRow> summary;
    std::vector<HeldNote> notes;
    std::string errors;
    bool ok = true;
    bool done = false;
};

int AnalyseOneByOne(const std::vector<std::string>& files, const Settings& settings,
                    OutputWriter& writer, std::ostream& err, PitchTrace* trace = nullptr) {
    PitchAnalyser analyser(settings.hop);
    FileAnalysis analysis(settings, analyser);
    analysis.Collect(trace);
    bool failed = false;
    for (const std::string& file : files) {
        const bool ok = analysis.Run(
            file, [&] { writer.Begin(file); }, [&](const AnalysisRow& r) { writer.Row(r); },
            [&](const SummaryRow& r) { writer.Summary(r); },
            [&](const HeldNote& n) { writer.Note(n); }, err);
        failed |= !ok;
        writer.Flush();
    }
    return failed ? 1 : 0;
}

// Workers take the files in order, one at a time, each with an analyser of its own; the
// calling thread writes each file's output as soon as it and every file before it are done,
// so the output is the same as one by one.
int AnalyseAtOnce(const std::vector<std::string>& files, const Settings& settings, int jobs,
                  OutputWriter& writer, std::ostream& err) {
    std::vector<HeldFile> held(files.size());
    std::mutex lock;
    std::condition_variable finished;
    std::atomic<size_t> next{0};

    auto work = [&] {
        PitchAnalyser analyser(settings.hop);
        FileAnalysis analysis(settings, analyser);
        for (size_t i = next++; i < files.size(); i = next++) {
            HeldFile result;
            std::ostringstream errors;
            result.ok = analysis.Run(
                files[i], [&] { result.begun = true; },
                [&](const AnalysisRow& r) { result.rows.push_back(r); },
                [&](const SummaryRow& r) { result.summary.push_back(r); },
                [&](const HeldNote& n) { result.notes.push_back(n); }, errors);
            result.errors = errors.str();
            std::lock_guard guard(lock);
            result.done = true;
            held[i] = std::move(result);
            finished.notify_all();
        }
    };
    std::vector<std::thread> workers;
    for (int j = 0; j < jobs; ++j) workers.emplace_back(work);

    bool failed = false;
    for (size_t i = 0; i < files.size(); ++i) {
        HeldFile file;
        {
            std::unique_lock guard(lock);
            finished.wait(guard, [&] { return held[i].done; });
            file = std::move(held[i]);
        }
        if (file.begun) writer.Begin(files[i]);
        for (const AnalysisRow& r : file.rows) writer.Row(r);
        for (const HeldNote& n : file.notes) writer.Note(n);
        // A file's messages come after its rows, as they do one by one.
        err << file.errors;
        for (const SummaryRow& r : file.summary) writer.Summary(r);
        failed |= !file.ok;
        writer.Flush();
    }
    for (std::thread& t : workers) t.join();
    return failed ? 1 : 0;
}

// The picture's results: the precise detector's every 1024 samples, which show the pitch
// move within a note, unless the classic detector is asked for or another hop.
Settings PlotSettings(const CommandLine& command, Settings settings) {
    settings.detector =
        command.detectorNamed && !command.precise ? Detector::Classic : Detector::Precise;
    settings.hop = command.hop > 0                          ? command.hop
                   : settings.detector == Detector::Precise ? kNotesHop
                                                            : 0;
    settings.summary = false;
    settings.partials = 0;
    settings.notes = true;
    return settings;
}

bool SameResults(const Settings& a, const Settings& b) {
    return !a.summary && !b.summary && a.detector == b.detector && a.hop == b.hop;
}

// The processors this process may run on: fewer than the machine has when it was started
// with taskset or in a container limited to some cores, where a job for every core of the
// machine would only take turns.
int UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) {
        return CPU_COUNT(&set);
    }
    return std::max(1, int(std::thread::hardware_concurrency()));
}

}  // namespace

int RunAnalyze(const CommandLine& command, std::ostream& out, std::ostream& err,
               const PlotWriter& plot) {
    if (command.freqA4) {
        ApplyFreqA4(g_doreme, *command.freqA4);
    }
    g_tuning.SetTemperament(command.temperament.value_or(Temperament()), command.root);
    g_lockedNote = command.lockedNote.value_or(-1);
    g_doreme.m_bPreciseDetection = command.precise ? 1 : 0;

    const std::vector<std::string> files =
        command.files.empty() ? std::vector<std::string>{command.file} : command.files;
    const Settings settings{g_noteTable.Snapshot(),
                            g_tuning.Snapshot(),
                            command.transposition,
                            g_lockedNote,
                            command.precise ? Detector::Precise : Detector::Classic,
                            command.summary,
                            AnalysisHop(command),
                            command.partials,
                            command.notes};
    OutputWriter writer(command, out, files.size() > 1);

    if (!command.plot.empty()) {
        if (!plot) {
            err << "tuner-melvane: --plot needs the program that draws; this one cannot\n";
            return 1;
        }
        // The parser lets --plot through with one file only.
        PitchTrace trace;
        const Settings pictured = PlotSettings(command, settings);
        const bool shared = SameResults(settings, pictured);
        if (AnalyseOneByOne(files, settings, writer, err, shared ? &trace : nullptr) != 0) return 1;
        if (!shared) {
            // The rows have told what the file holds; a failure now would only repeat it.
            std::ostringstream again;
            PitchAnalyser analyser(pictured.hop);
            FileAnalysis analysis(pictured, analyser);
            analysis.Collect(&trace);
            if (!analysis.Run(
                    files.front(), [] {}, [](const AnalysisRow&) {}, [](const SummaryRow&) {},
                    [](const HeldNote&) {}, again))
                return 1;
        }
        return plot(trace, err) ? 0 : 1;
    }

    int jobs = command.jobs > 0 ? command.jobs : UsableProcessors();
    jobs = std::clamp(jobs, 1, int(files.size()));
    if (jobs == 1) return AnalyseOneByOne(files, settings, writer, err);
    return AnalyseAtOnce(files, settings, jobs, writer, err);
}
