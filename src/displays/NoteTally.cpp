/*
 * Groups held notes by note index, works out each group's mean, spread and vibrato averages, then
 * sorts the tallies if asked.
 */
#include "displays/NoteTally.h"

#include <algorithm>
#include <cmath>
#include <map>

std::vector<NoteTally> TallyNotes(const std::vector<HeldNote>& notes, TallyOrder order) {
    std::map<int, std::vector<const HeldNote*>> byNote;
    for (const HeldNote& note : notes) byNote[note.noteIndex].push_back(&note);
    std::vector<NoteTally> tallies;
    for (const auto& [index, held] : byNote) {
        NoteTally t;
        t.noteIndex = index;
        t.count = int(held.size());
        for (const HeldNote* n : held) t.meanCents += n->cents;
        // A group exists only once a note is pushed into it, so count is at least 1.
        t.meanCents /= t.count;
        double squares = 0.0;
        for (const HeldNote* n : held)
            squares += (n->cents - t.meanCents) * (n->cents - t.meanCents);
        // Cents of 2 and 6 give mean 4, squares 8 and spread 2.
        t.spreadCents = std::sqrt(squares / t.count);
        for (const HeldNote* n : held) {
            if (!n->hasVibrato) continue;
            ++t.vibratoCount;
            t.vibratoHz += n->vibratoHz;
            t.vibratoCents += n->vibratoCents;
        }
        if (t.vibratoCount > 0) {
            t.vibratoHz /= t.vibratoCount;
            t.vibratoCents /= t.vibratoCount;
        }
        tallies.push_back(t);
    }
    if (order == TallyOrder::WorstFirst) {
        // The map yields rising note indexes and a stable sort keeps them for ties: means of -8
        // and +8 stay low note first.
        std::stable_sort(tallies.begin(), tallies.end(),
                         [](const NoteTally& a, const NoteTally& b) {
                             return std::abs(a.meanCents) > std::abs(b.meanCents);
                         });
    }
    return tallies;
}
