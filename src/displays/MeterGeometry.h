#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

// Where the tuning meter's parts go, as plain arithmetic so the painter only draws.
// Rectangles follow the item's own edges: left/top inclusive, right/bottom = left/top + size.

inline constexpr int kMeterFrameWidth = 5;  // the bevel; the dial sits inside it
inline constexpr int kMeterSize = 211;      // the note panel's control

// Deviation of the retuned violin strings from equal temperament, in cents.
inline constexpr int kPythagoreanG3 = 34;
inline constexpr int kPythagoreanD4 = 41;
inline constexpr int kPythagoreanA4 = 48;  // the reference itself: no correction
inline constexpr int kPythagoreanE5 = 55;

struct MeterFace {
    int left, top, right, bottom;  // the dial rectangle D
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    QPoint centre() const { return {(left + right) / 2, (top + bottom) / 2}; }
};

struct NeedleEnds {
    QPoint tip;
    QPoint tail;
};

// D: the item rectangle shrunk by the frame on every side.
MeterFace MeterFaceOf(const QRect& item);

// The needle for a smoothed value in cents: 3 degrees per cent, clockwise from the top,
// not clamped. Below one whole cent either way it stands exactly upright.
NeedleEnds NeedleEndsFor(const QRect& item, double needle);

// The amount added to a deviation so that 0 means the Pythagorean string, or 0 for notes
// that are not retuned.
double PythagoreanCorrection(int note);
double CorrectedDeviation(double cents, int note, bool pythagoreanScale);

// One paint's step: a quarter of the remaining distance.
double SmoothNeedle(double needle, double cents);

// How much the precise detector's readings are smoothed before the number shows them and the
// needle glides to them, in the stored order.
enum class MeterResponse { kFast = 0, kNormal = 1, kSteady = 2 };
// A stored value as a response; anything unknown is Normal.
MeterResponse MeterResponseOf(int stored);
// The smoothing's exponential time constant in seconds; 0 shows the latest result as it is.
double ResponseSeconds(MeterResponse response);
// The reading after `seconds` more of smoothing toward the latest result; it lands on the
// result once it is within a hundredth of a cent, so smoothing comes to rest.
double SmoothReading(double shown, double latest, double seconds, MeterResponse response);
// The precise needle after `seconds` more of gliding toward the reading: an exponential
// approach, so it never passes the reading, landing on it once within a fiftieth of a cent.
double GlideNeedle(double needle, double reading, double seconds);

// The whole cents the number shows (toward zero, so -0.8 reads "0").
int NeedleNumber(double needle);
// The number as shown: whole cents as NeedleNumber, or with the precise detector the nearest
// tenth with its sign ("+3.6", "-12.0"; "0.0" for anything that rounds to zero).
QString NeedleText(double needle, bool precise);

class Temperament;

// The tuning system's name in the interface language (4 Chinese, 17 Japanese, else English):
// the Pythagorean violin strings when they are compared, otherwise the temperament's name
// (equal temperament without one).
QString MeterLabel(int note, bool pythagoreanScale, int language);
QString MeterLabel(int note, bool pythagoreanScale, int language, const Temperament& temperament);

// The label's font sizes: names longer than the box are set smaller, down to the least,
// and only then elided.
inline constexpr int kMeterLabelPixels = 14;
inline constexpr int kMeterLabelLeastPixels = 9;

// Text boxes. The label's rows are fixed in item coordinates; the number and unit hang
// below the hub.
QRect MeterLabelRect(const QRect& item);
QRect MeterNumberRect(const QRect& item);
QRect MeterUnitRect(const QRect& item);
