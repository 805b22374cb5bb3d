#include "displays/MeterGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "music/Language.h"
#include "music/Temperament.h"

namespace {

QRect FromEdges(int left, int top, int right, int bottom) {
    // Built from a size because a QRect made from two corners includes the right and bottom pixels
    // and would come out one larger.
    return QRect(QPoint(left, top), QSize(right - left, bottom - top));
}

int Trunc(double value) { return static_cast<int>(value); }

}  // namespace

MeterFace MeterFaceOf(const QRect& item) {
    const int f = kMeterFrameWidth;
    return {item.left() + f, item.top() + f, item.left() + item.width() - f,
            item.top() + item.height() - f};
}

NeedleEnds NeedleEndsFor(const QRect& item, double needle) {
    const MeterFace d = MeterFaceOf(item);
    const double cx = d.centre().x();
    const double cy = d.centre().y();
    const double w = d.width();
    const double h = d.height();
    // 60 cents make half a turn. For a 211-pixel item at the origin the centre is 105, so a needle
    // at 30 lies flat with its tip at x 180 and its tail at x 84.
    const double theta = std::numbers::pi * needle / 60.0;
    const double s = std::sin(theta);
    const double c = std::cos(theta);
    NeedleEnds ends{{Trunc(cx + 0.375 * w * s), Trunc(cy - 0.375 * h * c + 0.5)},
                    {Trunc(cx - 0.1 * w * s), Trunc(cy + 0.1 * h * c)}};
    // Rounding alone would leave a small sub-cent lean that reads as a tuning error.
    if (Trunc(needle) == 0) {
        ends.tip.setX(d.centre().x());
        ends.tail.setX(d.centre().x());
    }
    return ends;
}

double PythagoreanCorrection(int note) {
    const double fifth = 1200.0 * std::log2(1.5 / std::exp2(7.0 / 12.0));
    // Pure fifths from A4 put G3 3.91 cents below equal temperament, D4 1.96 below and E5 1.96
    // above. The opposite amount is added so that each string reads 0 when it is there.
    switch (note) {
        case kPythagoreanG3:
            return 1200.0 * std::log2(2.25 / std::exp2(7.0 / 6.0));
        case kPythagoreanD4:
            return fifth;
        case kPythagoreanE5:
            return -fifth;
        default:
            return 0.0;
    }
}

double CorrectedDeviation(double cents, int note, bool pythagoreanScale) {
    return pythagoreanScale ? cents + PythagoreanCorrection(note) : cents;
}

// From rest toward 20 the steps are 5, 8.75, 11.56.
double SmoothNeedle(double needle, double cents) { return (cents + 3.0 * needle) * 0.25; }

namespace {

// Approaches `to` by the share an exponential with time constant `tau` covers in `seconds`.
double Approach(double from, double to, double seconds, double tau, double landing) {
    if (tau <= 0.0 || !std::isfinite(from)) return to;
    const double next = to + (from - to) * std::exp(-std::max(0.0, seconds) / tau);
    return std::abs(next - to) < landing ? to : next;
}

// The needle's own lag: long enough that a result arriving every block (about 185 ms) is
// spread over ten or more frames, short enough to sit on a new result within a third of a
// second.
constexpr double kGlideSeconds = 0.06;

}  // namespace

MeterResponse MeterResponseOf(int stored) {
    return stored == 0   ? MeterResponse::kFast
           : stored == 2 ? MeterResponse::kSteady
                         : MeterResponse::kNormal;
}

double ResponseSeconds(MeterResponse response) {
    switch (response) {
        case MeterResponse::kFast:
            return 0.0;
        // Evens out the jitter between neighbouring results while a change of 20 cents reads
        // within a tenth of a cent in under a second.
        case MeterResponse::kSteady:
            return 0.4;
        case MeterResponse::kNormal:
            break;
    }
    // About one block of the classic detector: a wavering tone reads calmly, yet a retuned
    // string shows its new value in well under half a second.
    return 0.12;
}

double SmoothReading(double shown, double latest, double seconds, MeterResponse response) {
    return Approach(shown, latest, seconds, ResponseSeconds(response), 0.01);
}

double GlideNeedle(double needle, double reading, double seconds) {
    return Approach(needle, reading, seconds, kGlideSeconds, 0.02);
}

int NeedleNumber(double needle) { return Trunc(needle); }

QString NeedleText(double needle, bool precise) {
    if (!precise) return QString::number(NeedleNumber(needle));
    const double tenths = std::round(needle * 10.0);
    // No "-0.0": a needle at rest reads the same from either side.
    if (tenths == 0.0 || !std::isfinite(tenths)) return QStringLiteral("0.0");
    return QString::asprintf("%+.1f", tenths / 10.0);
}

QString MeterLabel(int note, bool pythagoreanScale, int language) {
    return MeterLabel(note, pythagoreanScale, language, Temperament());
}

QString MeterLabel(int note, bool pythagoreanScale, int language, const Temperament& temperament) {
    const bool violinString = note == kPythagoreanG3 || note == kPythagoreanD4 ||
                              note == kPythagoreanA4 || note == kPythagoreanE5;
    // Comes before the temperament test, so these strings get the Pythagorean name whichever
    // temperament is passed; A4 is included although its correction is 0.
    if (pythagoreanScale && violinString) {
        if (language == kLangChinese) return QStringLiteral(u"五度相生律");
        if (language == kLangJapanese) return QStringLiteral(u"ピタゴラス律");
        return QStringLiteral("Pythagoras");
    }
    if (temperament.Id() != "equal") {
        return QString::fromStdString(temperament.DisplayName(language));
    }
    if (language == kLangChinese || language == kLangJapanese) {
        return QStringLiteral(u"十二平均律");
    }
    return QStringLiteral("12-TET");
}

QRect MeterLabelRect(const QRect& item) {
    const QPoint c = MeterFaceOf(item).centre();
    // Between the dial's "30" marks on either side.
    return FromEdges(c.x() - 55, 70, c.x() + 55, 90);
}

QRect MeterNumberRect(const QRect& item) {
    const QPoint c = MeterFaceOf(item).centre();
    return FromEdges(c.x() - 30, c.y() + 22, c.x() + 30, c.y() + 50);
}

// The number box is 28 rows high and the shift is 22, so the two boxes share 6 rows.
QRect MeterUnitRect(const QRect& item) { return MeterNumberRect(item).translated(0, 22); }
