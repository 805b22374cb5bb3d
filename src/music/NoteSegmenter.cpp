#include "music/NoteSegmenter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "music/Median.h"

namespace {

// Fewer results than this between the settling ends say too little: all are used then.
constexpr size_t kMinSettled = 8;

// Note indices count semitones from A0.
constexpr int kA4 = 48;

// How much of a vibrato of `hz` a result shows when it weighs the instantaneous frequency
// over `seconds` by the square of a Hann window, as a reassigned spectrum peak does (power
// 1: by the window itself, as the swing readings were measured to). Never below a quarter:
// near the window's first zero the figure would mean nothing (at 186 ms, 9 Hz still shows
// 0.30).
double WindowGain(double hz, double seconds, int power = 2) {
    if (seconds <= 0.0) return 1.0;
    constexpr int kSteps = 256;
    double sum = 0.0, weights = 0.0;
    for (int i = 0; i < kSteps; ++i) {
        const double x = (i + 0.5) / kSteps;
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * x);
        const double w = power == 2 ? hann * hann : hann;
        sum += w * std::cos(2.0 * std::numbers::pi * hz * seconds * (x - 0.5));
        weights += w;
    }
    return std::max(0.25, sum / weights);
}

}  // namespace

NoteSegmenter::NoteSegmenter(const Params& params) : m_params(params), m_vibrato(params.vibrato) {}

void NoteSegmenter::Reset() {
    Clear();
    m_pending.reset();
}

void NoteSegmenter::Clear() {
    m_open = false;
    m_gapFrom.reset();
    m_start.reset();
    m_reattack.reset();
    m_onset = -1.0;
    m_times.clear();
    m_cents.clear();
    m_levels.clear();
    m_swings.clear();
}

double NoteSegmenter::GapSeconds(double lastNamed, double next) const {
    return (next - m_params.startLatency) - (lastNamed - m_params.endLatency);
}

// As a re-attack's silence is judged (FollowReattack): a window that held a silence holds
// less of the sound, so the level the gap's results fell to from the note's own tells how
// long a silence they held.
bool NoteSegmenter::SoundsThroughGap(double now) const {
    if (m_params.heldGapSeconds <= 0.0 || !m_gapFrom || now - *m_gapFrom > m_params.heldGapSeconds)
        return false;
    double before = -1e9;
    for (size_t i = m_times.size(); i-- > 0 && m_times[i] > *m_gapFrom - m_params.windowSeconds;)
        before = std::max(before, m_levels[i]);
    const double held = std::pow(10.0, (m_gapTroughDb - before) / 10.0);
    const double silence = m_params.windowSeconds * (1.0 - std::min(1.0, held));
    return silence < 0.5 * m_params.bridgeSeconds;
}

std::optional<HeldNote> NoteSegmenter::TakePending(const Result& next) {
    if (!m_pending) return std::nullopt;
    const bool soon = m_params.legatoSeconds > 0.0 &&
                      GapSeconds(m_pendingLast, next.endSeconds) <= m_params.legatoSeconds;
    if (soon && !next.hasNote) return std::nullopt;
    std::optional<HeldNote> note = std::move(m_pending);
    m_pending.reset();
    // A note that begins at an onset was played after a break, whatever its results show.
    if (next.hasNote && next.onsetSeconds >= 0.0) {
        note->endSeconds =
            std::max(note->startSeconds, std::min(note->endSeconds, next.onsetSeconds));
    } else if (soon && next.noteIndex != note->noteIndex) {
        const double start = next.endSeconds - m_params.startLatency;
        const double change = std::max(note->startSeconds, (note->endSeconds + start) / 2.0);
        note->endSeconds = change;
        m_start = change;
    }
    return note;
}

std::optional<HeldNote> NoteSegmenter::Feed(const Result& result) {
    std::optional<HeldNote> ended = TakePending(result);
    if (!result.hasNote) {
        if (m_open) {
            // Each result without a note stands for the time since the one before it, so a
            // gap of one result is one interval long, not none. A gap ends the note once it
            // is too long to bridge, so that a live display shows the note soon after.
            if (!m_gapFrom) m_gapFrom = m_lastNamed, m_gapTroughDb = result.levelDb;
            m_gapTroughDb = std::min(m_gapTroughDb, result.levelDb);
            if (GapSeconds(*m_gapFrom, result.endSeconds) >= m_params.bridgeSeconds &&
                !SoundsThroughGap(result.endSeconds)) {
                const double last = m_lastNamed;
                m_pending = Close();
                m_pendingLast = last;
                ended = TakePending(result);
            }
        }
        return ended;
    }
    if (m_open && result.noteIndex != m_note) {
        const double last = m_lastNamed;
        m_pending = Close();
        m_pendingLast = last;
        ended = TakePending(result);
    }
    if (!m_open) {
        m_open = true;
        m_note = result.noteIndex;
        if (!m_start && result.onsetSeconds >= 0.0) m_start = result.onsetSeconds;
        m_onset = result.onsetSeconds;
    } else if (!ended) {
        ended = FollowReattack(result);
    }
    m_gapFrom.reset();
    m_lastNamed = result.endSeconds;
    m_times.push_back(result.endSeconds);
    m_cents.push_back(result.cents);
    m_levels.push_back(result.levelDb);
    m_swings.push_back(result.swung ? result.swingCents : std::numeric_limits<double>::quiet_NaN());
    return ended;
}

std::optional<HeldNote> NoteSegmenter::FollowReattack(const Result& result) {
    if (result.onsetSeconds >= 0.0 && result.onsetSeconds > m_onset + m_params.minSeconds &&
        !m_reattack) {
        // The note played again: whether a silence lay between shows in the results' level
        // over the next part of a window, which holds less of the sound the longer it was.
        double before = -1e9;
        for (size_t i = 0; i < m_times.size(); ++i) {
            if (m_times[i] <= result.onsetSeconds && m_times[i] > result.onsetSeconds - 0.5)
                before = std::max(before, m_levels[i]);
        }
        m_reattack = Reattack{result.onsetSeconds, m_times.size(), before, result.levelDb};
    }
    m_onset = std::max(m_onset, result.onsetSeconds);
    if (!m_reattack) return std::nullopt;
    Reattack& r = *m_reattack;
    r.troughDb = std::min(r.troughDb, result.levelDb);
    if (result.endSeconds < r.onset + 0.6 * m_params.windowSeconds) return std::nullopt;
    const Reattack done = r;
    m_reattack.reset();
    const double held = std::pow(10.0, (done.troughDb - done.beforeDb) / 10.0);
    const double silence = m_params.windowSeconds * (1.0 - std::min(1.0, held));
    if (silence < m_params.bridgeSeconds || done.first == 0) return std::nullopt;
    // The results since the onset begin the next note; the one before ended the silence
    // earlier.
    const std::vector<double> times(m_times.begin() + long(done.first), m_times.end());
    const std::vector<double> cents(m_cents.begin() + long(done.first), m_cents.end());
    const std::vector<double> levels(m_levels.begin() + long(done.first), m_levels.end());
    const std::vector<double> swings(m_swings.begin() + long(done.first), m_swings.end());
    m_times.resize(done.first), m_cents.resize(done.first), m_levels.resize(done.first);
    m_swings.resize(done.first);
    const double last = m_lastNamed;
    m_lastNamed = done.onset - silence + m_params.endLatency;
    const int note = m_note;
    std::optional<HeldNote> ended = Close();
    m_open = true;
    m_note = note;
    m_start = done.onset;
    m_onset = done.onset;
    m_lastNamed = last;
    m_times = times, m_cents = cents, m_levels = levels, m_swings = swings;
    return ended;
}

std::vector<HeldNote> NoteSegmenter::Finish() {
    std::vector<HeldNote> notes;
    if (m_pending) notes.push_back(*m_pending);
    if (m_open) {
        if (std::optional<HeldNote> last = Close()) notes.push_back(*last);
    }
    Reset();
    return notes;
}

double NoteSegmenter::BlockExtent(const VibratoFit& fit) const {
    const double smoothed = fit.cents / WindowGain(fit.hz, m_params.windowSeconds);
    const double octaves = std::clamp((m_note - kA4) / 12.0, -m_params.extentOctavesBelow,
                                      m_params.extentOctavesAbove);
    return smoothed / (m_params.extentGain + m_params.extentGainPerCent * smoothed +
                       m_params.extentGainPerOctave * octaves);
}

std::optional<HeldNote> NoteSegmenter::Close() {
    HeldNote note;
    note.noteIndex = m_note;
    note.startSeconds = m_start.value_or(std::max(0.0, m_times.front() - m_params.startLatency));
    note.endSeconds = std::max(note.startSeconds, m_lastNamed - m_params.endLatency);
    const bool longEnough = note.endSeconds - note.startSeconds >= m_params.minSeconds;
    if (longEnough) {
        note.levelDb = *std::max_element(m_levels.begin(), m_levels.end());
        // The first and last results measured windows that reach past the note's ends, into
        // its attack and release; the note's figures are of what lies between, when enough
        // of it is left.
        size_t first = 0, last = m_times.size();
        // Counted from where a result first names a note after its start: a detector that
        // names one sooner still measures its attack in the results that follow.
        const double settled =
            std::max(m_times.front(), note.startSeconds + m_params.startLatency) +
            m_params.settleSeconds;
        while (first < last && m_times[first] < settled) ++first;
        while (last > first && m_times[last - 1] > m_lastNamed - m_params.settleSeconds) --last;
        if (last - first < kMinSettled) first = 0, last = m_times.size();
        // A detector that also read the note in a shorter window that follows its swing
        // (PreciseDetector) shows the vibrato there, where a whole block's readings jump
        // from one end of the swing to the other and their middle misses the centre: when
        // most results have such a reading, the note's figures are of those.
        const long swung =
            std::count_if(m_swings.begin() + long(first), m_swings.begin() + long(last),
                          [](double c) { return !std::isnan(c); });
        const bool bySwing = swung >= long(kMinSettled) && 2 * size_t(swung) >= last - first;
        std::vector<double> times, cents;
        for (size_t i = first; i < last; ++i) {
            if (bySwing && std::isnan(m_swings[i])) continue;
            times.push_back(m_times[i]);
            cents.push_back(bySwing ? m_swings[i] : m_cents[i]);
        }
        note.cents = Median(cents);
        const VibratoFit fit = m_vibrato.Fit(times, cents);
        note.spreadCents = fit.residualCents;
        if (fit.found) {
            note.hasVibrato = true;
            note.vibratoHz = fit.hz;
            // Measured on the swing readings of scripts/vibrato-grid.sh: they show a vibrato
            // as a Hann-weighted mean of the frequency over their window does, within 2 %.
            note.vibratoCents = bySwing
                                    ? fit.cents / WindowGain(fit.hz, m_params.swingWindowSeconds, 1)
                                    : BlockExtent(fit);
            // Results some 9 to a cycle dwell on the wave's flat tops, which pull a median
            // aside by several cents; the fitted wave's middle is where it is centred.
            note.cents = fit.centreCents;
        }
    }
    Clear();
    if (!longEnough) return std::nullopt;
    return note;
}
