/*
 * Turns frequencies, magnitudes and note numbers into positions, labels and colours of the
 * spectrum graph, and turns pointer positions back into notes. Frequencies go through cents above
 * the lowest note to columns; magnitudes go through the zoom ratio to heights cut to the plot.
 * LayoutMarkers places the harmonic markers, and the hit tests then read that same layout, so
 * drawing and clicking can agree. Functions that read the shared note table take one snapshot for
 * both ends of the scale; the others work from their arguments and fixed values.
 */
#include "displays/GraphGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "music/Language.h"
#include "music/NoteTable.h"

const HarmonicMarker g_harmonicMarkers[kHarmonicMarkerCount] = {
    {4, 24, 192, 188},  {5, 19, 190, 190}, {7, 12, 188, 192}, {9, 19, 192, 188}, {12, 0, 187, 195},
    {16, 12, 192, 188}, {19, 0, 189, 193}, {24, 0, 191, 191}, {28, 0, 193, 189},
};

namespace {

const char* const kDegreeNames[12] = {"6", ":", "7", "1", ":", "2", ":", "3", "4", ":", "5", ":"};

const QColor kStringColours[6] = {
    QColor(255, 0, 0),   QColor(127, 127, 0), QColor(0, 255, 0),
    QColor(0, 127, 127), QColor(0, 0, 255),   QColor(0, 127, 127),
};

// An octave is 1200 cents, so a ratio of 2 gives 1200 and 1.5 about 702. A ratio of 0 gives -inf,
// which callers have to handle before converting to int.
double Log2Cents(double ratio) { return 1200.0 * std::log(ratio) / std::log(2.0); }

}  // namespace

int AmplitudeRatio(int verticalRatio) {
    return kAmplitudeRatios[std::clamp(verticalRatio, 0, kAmplitudeRatioCount - 1)];
}

// The top note lands 30 pixels short of the plot's right edge. The two frequencies must differ,
// since callers divide by the result.
double CentsPerPixel(double f0, double f87) {
    return Log2Cents(f87 / f0) / (kPlotRight - kPlotLeft - 30);
}

double CentsAboveA0(double f, double f0) { return Log2Cents(f / f0); }

int FrequencyX(double f, double f0, double centsPerPixel) {
    // log(0) is -inf, which the comparison sends to the left edge like any f below A0.
    const double columns = CentsAboveA0(f, f0) / centsPerPixel;
    // Written as a negated comparison so that NaN also goes to the left edge instead of reaching
    // the integer conversion.
    if (!(columns > 0.0)) return kPlotLeft;
    return kPlotLeft + static_cast<int>(columns);
}

int FrequencyX(double f) {
    // Holding one snapshot keeps both end frequencies from the same tuning.
    const auto table = g_noteTable.Snapshot();
    return FrequencyX(f, (*table)[0].frequency,
                      CentsPerPixel((*table)[0].frequency, (*table)[87].frequency));
}

int MagnitudeHeight(double magnitude, int amplitudeRatio) {
    const double h = std::trunc(magnitude * kMagnitudeScale / amplitudeRatio);
    // The negated test also catches NaN. Both limits are checked before the conversion, so a huge
    // or infinite height never reaches int.
    if (!(h > 0.0)) return 0;
    return h >= kPlotHeight ? kPlotHeight : static_cast<int>(h);
}

int MagnitudeY(double magnitude, int amplitudeRatio) {
    return kPlotBottom - MagnitudeHeight(magnitude, amplitudeRatio);
}

// The scale and the looked-up ratio are fixed here, so a transform keeps its tuning and zoom until
// a new one is made.
SpectrumTransform::SpectrumTransform(double f0, double f87, int verticalRatio)
    : m_f0(f0), m_centsPerPixel(::CentsPerPixel(f0, f87)), m_ratio(AmplitudeRatio(verticalRatio)) {}

SpectrumTransform SpectrumTransform::Current(int verticalRatio) {
    const auto table = g_noteTable.Snapshot();
    return SpectrumTransform((*table)[0].frequency, (*table)[87].frequency, verticalRatio);
}

int ScaleLineY(int j) { return kPlotTop + 24 * j; }

QRect PercentLabelRect(int j) { return QRect(QPoint(0, 6 + 24 * j), QPoint(41, 21 + 24 * j)); }

QString PercentLabel(int amplitudeRatio, int j) {
    return QString::asprintf("%5.1f%%", amplitudeRatio / 10.0 * (10 - j));
}

QRect MarkerRect(int k) { return QRect(NoteX(k) - 6, kMarkerTop, kMarkerWidth, kMarkerHeight); }

// QRect includes both corner points, so -64 to +63 makes a label 128 pixels wide.
QRect StringLabelRect(int k) {
    return QRect(QPoint(NoteX(k) - 64, 226), QPoint(NoteX(k) + 63, 249));
}

QRect HoverLabelRect(int k) {
    return QRect(QPoint(NoteX(k) - 40, 234), QPoint(NoteX(k) + 39, 249));
}

QRect DegreeCellRect(int k) { return QRect(QPoint(20 + 30 * k, 258), QPoint(79 + 30 * k, 275)); }

QRect NameCellRect(int k) { return QRect(QPoint(20 + 30 * k, 276), QPoint(79 + 30 * k, 291)); }

QString StringLabel(int number) { return QString::asprintf("< %d >", number); }

QString HoverLabel(double frequency) { return QString::asprintf("%.2f HZ", frequency); }

const char* DegreeName(int musicKey, int k) {
    // The key only ever holds 0..12; the extra 12 keeps the index positive regardless.
    return kDegreeNames[((12 - musicKey + k) % 12 + 12) % 12];
}

// The colours repeat after six, so i = 6 is red again. A negative i would give a negative index.
QColor StringColour(int i) { return kStringColours[i % 6]; }

QRect TrailBlock(double f, int k, double f0, double centsPerPixel) {
    const double c = CentsAboveA0(f, f0);
    // 0 Hz gives -inf cents; such a block belongs far left of the picture.
    const double column = std::trunc(c / centsPerPixel + 0.5);
    // The comparison comes first because -inf cannot be converted to int; NaN fails it too and
    // takes the same far-left value.
    const int left = column > -1e6 ? static_cast<int>(column) + 48 : -1000000;
    return QRect(left, kPlotTop + kTrailStep * k, kTrailBlockWidth, kTrailBlockHeight);
}

int TrailDistanceCents(double f, double f0) {
    const double c = std::trunc(CentsAboveA0(f, f0));
    // Infinite, NaN or enormous values cannot safely become an integer; they count as 50, the
    // farthest a pitch can be from a semitone.
    if (!(std::fabs(c) < 1e9)) return 50;
    int d = static_cast<int>(static_cast<long long>(c) % 100);
    // Past the halfway point the next semitone is nearer: 470 cents leaves 70, which becomes 30.
    if (d > 50) d = 100 - d;
    return d;
}

QColor TrailColour(double f, int k, double f0) {
    // The shade deepens from 160 at k = 0 by 8 per step, so k must not exceed 20 or the channel
    // turns negative.
    const int n = 160 - 8 * k;
    const int d = TrailDistanceCents(f, f0);
    if (d < 15) return QColor(n, 240, n);
    if (d < 30) return QColor(200, 200, n);
    return QColor(255, n, n);
}

QColor LandscapeColour(double p) {
    // Close to a third of a turn, so the channels peak at different p. Each stays within 193..255,
    // which keeps the colours pale; p = 0 gives 224, 250, 197.
    const double third = 2.0933333333333333;
    return QColor(static_cast<int>(224 + 31 * std::sin(p)),
                  static_cast<int>(224 + 31 * std::sin(p + third)),
                  static_cast<int>(224 + 31 * std::sin(p - third)));
}

QString MarkerTipText(int language) {
    if (language == kLangChinese) return QString::fromUtf8("\u2193基音\u266A(一指或空弦)");
    if (language == kLangJapanese) return QString::fromUtf8("\u2193基音\u266A(\uFF11指或は開放弦)");
    return QString::fromUtf8("\u2193Fundamental tone (1st finger or open string)");
}

const HarmonicMarker* FindHarmonicMarker(int offset) {
    for (const HarmonicMarker& m : g_harmonicMarkers) {
        if (m.offset == offset) return &m;
    }
    return nullptr;
}

// Other kinds give bitmap 0, but LayoutMarkers still places the marker, so it can still be hit.
int MarkerBitmap(const HarmonicMarker& marker, int harmonicsKind) {
    if (harmonicsKind == 0) return marker.bitmapByOrder;
    if (harmonicsKind == 1) return marker.bitmapByInterval;
    return 0;
}

MarkerLayout LayoutMarkers(int fundamental, int harmonicsKind, bool shown) {
    MarkerLayout layout;
    if (!shown) return layout;
    for (int k = 0; k < kGridLineCount; ++k) {
        const QRect r = MarkerRect(k);
        // The far edges are left + width and top + height because QRect::right() and bottom() lie
        // one pixel short of them.
        const HitRect hit{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
        if (k == fundamental) {
            layout.fundamental = hit;
        } else if (k > fundamental) {
            const HarmonicMarker* marker = FindHarmonicMarker(k - fundamental);
            if (!marker) continue;
            // Each distance comes up once and matches at most one table entry, so the count cannot
            // exceed kHarmonicMarkerCount.
            layout.harmonics[layout.harmonicCount++] = {k, MarkerBitmap(*marker, harmonicsKind),
                                                        marker->soundingOffset, hit};
        }
    }
    return layout;
}

int NoteLineAt(int contentX, int lastLine) {
    // The lowest line within reach wins, and -1 means none was near enough.
    for (int k = 0; k <= lastLine; ++k) {
        if (std::abs(contentX - NoteX(k)) < kLineReach) return k;
    }
    return -1;
}

int MarkerSoundingOffsetAt(const MarkerLayout& markers, QPoint content) {
    int offset = 0;
    for (int i = 0; i < markers.harmonicCount; ++i) {
        const PlacedMarker& m = markers.harmonics[i];
        // The search goes on after a hit, so the last marker containing the point decides. No hit
        // leaves 0, which the caller can add unchanged.
        if (m.hit.Contains(content.x(), content.y())) offset = m.soundingOffset;
    }
    return offset;
}

bool OnAnyMarker(const MarkerLayout& markers, QPoint content) {
    for (int i = 0; i < markers.harmonicCount; ++i) {
        if (markers.harmonics[i].hit.Contains(content.x(), content.y())) return true;
    }
    return markers.fundamental.Contains(content.x(), content.y());
}

int GraphNoteAt(const MarkerLayout& markers, QPoint content, int clientY) {
    if (!InPlotBand(clientY)) return -1;
    const int k = NoteLineAt(content.x(), kGridLineCount - 1);
    if (k < 0) return -1;
    return k + MarkerSoundingOffsetAt(markers, content);
}

PointerTarget PointerTargetAt(const MarkerLayout& markers, QPoint content, int clientY) {
    // Markers are tested before the bands, so they win over a note line beneath them; no line
    // number is reported for them.
    if (OnAnyMarker(markers, content)) return {PointerZone::Marker, -1};
    // The bands do not depend on the line, so the first line within reach decides.
    const int k = NoteLineAt(content.x(), kNoteCount - 1);
    if (k < 0) return {};
    if (InPlotBand(clientY)) return {PointerZone::NoteLine, k};
    if (InNameBand(clientY)) return {PointerZone::NoteName, k};
    return {};
}
