#include "music/Temperament.h"

#include <cmath>
#include <utility>

#include "music/Language.h"

namespace {

double RatioCents(double ratio) { return 1200.0 * std::log2(ratio); }

// How much a fifth is narrowed, as fractions of the Pythagorean comma (531441/524288) and
// of the syntonic comma (81/80); negative values widen it.
struct Narrowing {
    double pythagorean;
    double syntonic;
};

constexpr Narrowing kPure{0.0, 0.0};
constexpr Narrowing kTwelfthP{1.0 / 12.0, 0.0};
constexpr Narrowing kSixthP{1.0 / 6.0, 0.0};
constexpr Narrowing kQuarterP{0.25, 0.0};
constexpr Narrowing kQuarterS{0.0, 0.25};
// The schisma is what the Pythagorean comma exceeds the syntonic one by.
constexpr Narrowing kSchisma{1.0, -1.0};

// Eleven fifths upward from `start`; the twelfth, back to `start`, closes the circle with
// whatever is left over (the wolf, in the unequal ones).
struct FifthChain {
    int start;  // pitch class, C = 0
    Narrowing fifths[kPitchClasses - 1];
};

struct Ratio {
    double numerator;
    double denominator;
};

enum class Kind { Equal, Chain, Ratios };

struct BuiltInDefinition {
    std::string_view id;
    const char* english;
    const char* chinese;
    const char* japanese;
    Kind kind;
    FifthChain chain;               // Kind::Chain
    Ratio ratios[kPitchClasses]{};  // Kind::Ratios: degree 0..11 above 1/1
};

constexpr int kC = 0;
constexpr int kEb = 3;
constexpr int kF = 5;

constexpr BuiltInDefinition kBuiltIns[] = {
    {"equal", "12-TET", "十二平均律", "十二平均律", Kind::Equal, {kC, {}}},
    // Pure fifths from Eb to G#, the wolf between G# and Eb.
    {"pythagorean",
     "Pythagorean",
     "五度相生律",
     "ピタゴラス律",
     Kind::Chain,
     {kEb, {kPure, kPure, kPure, kPure, kPure, kPure, kPure, kPure, kPure, kPure, kPure}}},
    // Fifths a quarter syntonic comma narrow, so four of them make a pure major third;
    // the chain Eb..G# leaves the wolf between G# and Eb.
    {"meantone",
     "1/4-comma meantone",
     "四分之一音差中全音律",
     "1/4コンマ・ミーントーン",
     Kind::Chain,
     {kEb,
      {kQuarterS, kQuarterS, kQuarterS, kQuarterS, kQuarterS, kQuarterS, kQuarterS, kQuarterS,
       kQuarterS, kQuarterS, kQuarterS}}},
    // C-G, G-D, D-A and B-F# a quarter Pythagorean comma narrow, the others pure.
    {"werckmeister3",
     "Werckmeister III",
     "韦克迈斯特 III",
     "ヴェルクマイスター III",
     Kind::Chain,
     {kC,
      {kQuarterP, kQuarterP, kQuarterP, kPure, kPure, kQuarterP, kPure, kPure, kPure, kPure,
       kPure}}},
    // C-G, G-D, D-A, A-E a quarter syntonic comma narrow (C-E a pure third), F#-C# narrowed
    // by the schisma, the others pure.
    {"kirnberger3",
     "Kirnberger III",
     "基恩伯格 III",
     "キルンベルガー III",
     Kind::Chain,
     {kC,
      {kQuarterS, kQuarterS, kQuarterS, kQuarterS, kPure, kPure, kSchisma, kPure, kPure, kPure,
       kPure}}},
    // F-C-G-D-A-E-B a sixth Pythagorean comma narrow, B-F#-C#-G#-D#-A#-F pure.
    {"vallotti",
     "Vallotti",
     "瓦洛蒂律",
     "ヴァロッティ",
     Kind::Chain,
     {kF,
      {kSixthP, kSixthP, kSixthP, kSixthP, kSixthP, kSixthP, kPure, kPure, kPure, kPure, kPure}}},
    // The same division one fifth higher: C-G-D-A-E-B-F# narrow, F#-C#-...-F-C pure.
    {"young2",
     "Young II",
     "杨氏 II",
     "ヤング II",
     Kind::Chain,
     {kC,
      {kSixthP, kSixthP, kSixthP, kSixthP, kSixthP, kSixthP, kPure, kPure, kPure, kPure, kPure}}},
    // 5-limit just intonation, the symmetric choice: minor second 16/15, tritone 45/32,
    // minor seventh 9/5.
    {"just",
     "Just intonation",
     "纯律",
     "純正律",
     Kind::Ratios,
     {kC, {}},
     {{1, 1},
      {16, 15},
      {9, 8},
      {6, 5},
      {5, 4},
      {4, 3},
      {45, 32},
      {3, 2},
      {8, 5},
      {5, 3},
      {9, 5},
      {15, 8}}},
};

constexpr int kBuiltInCount = int(std::size(kBuiltIns));

constexpr std::array<std::string_view, kBuiltInCount> kBuiltInIds = [] {
    std::array<std::string_view, kBuiltInCount> ids{};
    for (int i = 0; i < kBuiltInCount; ++i) ids[i] = kBuiltIns[i].id;
    return ids;
}();

std::array<double, kPitchClasses> DegreesOf(const BuiltInDefinition& d) {
    std::array<double, kPitchClasses> degrees{};
    switch (d.kind) {
        case Kind::Equal:
            for (int k = 0; k < kPitchClasses; ++k) degrees[k] = 100.0 * k;
            break;
        case Kind::Ratios:
            for (int k = 0; k < kPitchClasses; ++k) {
                degrees[k] = RatioCents(d.ratios[k].numerator / d.ratios[k].denominator);
            }
            break;
        case Kind::Chain: {
            const double pureFifth = RatioCents(3.0 / 2.0);
            const double pythagoreanComma = RatioCents(531441.0 / 524288.0);
            const double syntonicComma = RatioCents(81.0 / 80.0);
            // Deviation of each pitch class from equal temperament; walking the chain adds
            // each fifth's excess over an equal fifth.
            std::array<double, kPitchClasses> deviation{};
            int pc = d.chain.start;
            for (const Narrowing& n : d.chain.fifths) {
                const double fifth =
                    pureFifth - n.pythagorean * pythagoreanComma - n.syntonic * syntonicComma;
                const int next = (pc + 7) % kPitchClasses;
                deviation[next] = deviation[pc] + fifth - 700.0;
                pc = next;
            }
            for (int k = 0; k < kPitchClasses; ++k) {
                degrees[k] = 100.0 * k + deviation[k] - deviation[0];
            }
            break;
        }
    }
    return degrees;
}

}  // namespace

int PitchClassOfNote(int note) {
    const int pc = (note + kPitchClassA) % kPitchClasses;
    return pc < 0 ? pc + kPitchClasses : pc;
}

std::optional<int> ParseKey(std::string_view text) {
    static const struct {
        std::string_view name;
        int pitchClass;
    } kKeys[] = {{"C", 0},  {"C#", 1}, {"Db", 1},  {"D", 2},   {"D#", 3}, {"Eb", 3},
                 {"E", 4},  {"F", 5},  {"F#", 6},  {"Gb", 6},  {"G", 7},  {"G#", 8},
                 {"Ab", 8}, {"A", 9},  {"A#", 10}, {"Bb", 10}, {"B", 11}};
    for (const auto& k : kKeys) {
        if (k.name == text) return k.pitchClass;
    }
    return std::nullopt;
}

const char* KeyName(int pitchClass) {
    static const char* const kNames[kPitchClasses] = {"C",  "C#", "D",  "Eb", "E",  "F",
                                                      "F#", "G",  "Ab", "A",  "Bb", "B"};
    return kNames[((pitchClass % kPitchClasses) + kPitchClasses) % kPitchClasses];
}

Temperament::Temperament() : m_id("equal"), m_degrees(DegreesOf(kBuiltIns[0])), m_builtIn(true) {}

Temperament::Temperament(std::string id, std::string name,
                         const std::array<double, kPitchClasses>& degrees)
    : m_id(std::move(id)), m_name(std::move(name)), m_degrees(degrees) {}

std::optional<Temperament> Temperament::BuiltIn(std::string_view id) {
    for (const BuiltInDefinition& d : kBuiltIns) {
        if (d.id != id) continue;
        Temperament t(std::string(d.id), std::string(), DegreesOf(d));
        t.m_builtIn = true;
        return t;
    }
    return std::nullopt;
}

std::string Temperament::DisplayName(int language) const {
    if (!m_builtIn) return m_name;
    for (const BuiltInDefinition& d : kBuiltIns) {
        if (d.id != m_id) continue;
        if (language == kLangChinese) return d.chinese;
        if (language == kLangJapanese) return d.japanese;
        return d.english;
    }
    return m_id;
}

std::array<double, kPitchClasses> Temperament::Offsets(int root) const {
    root = ((root % kPitchClasses) + kPitchClasses) % kPitchClasses;
    std::array<double, kPitchClasses> offsets{};
    for (int pc = 0; pc < kPitchClasses; ++pc) {
        const int degree = (pc - root + kPitchClasses) % kPitchClasses;
        offsets[pc] = m_degrees[degree] - 100.0 * degree;
    }
    const double a = offsets[kPitchClassA];
    for (double& o : offsets) o -= a;
    return offsets;
}

std::span<const std::string_view> BuiltInTemperamentIds() { return kBuiltInIds; }
