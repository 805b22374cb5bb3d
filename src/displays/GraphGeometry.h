#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>

// Where every element of the spectrum graph's 2701 x 301 picture lies, and the two mappings
// from frequency to x and from magnitude to y, as plain arithmetic so the painter only draws.
// Coordinates are content pixels, origin at the top left of the picture.

inline constexpr int kGraphWidth = 2701;
inline constexpr int kGraphHeight = 301;
inline constexpr int kPlotLeft = 50;
inline constexpr int kPlotRight = 2690;  // grid line 88, the right border of the plot
inline constexpr int kPlotTop = 10;
inline constexpr int kPlotBottom = 250;  // the baseline
inline constexpr int kPlotHeight = kPlotBottom - kPlotTop;
inline constexpr int kGridLineCount = 89;   // one per note A0..C8 and the right border
inline constexpr int kScaleLineCount = 11;  // horizontal lines, top to bottom
inline constexpr int kMarkerTop = 38;
inline constexpr int kMarkerWidth = 15;
inline constexpr int kMarkerHeight = 16;
inline constexpr int kTrailBlockWidth = 5;
inline constexpr int kTrailBlockHeight = 7;
inline constexpr int kTrailStep = 6;
inline constexpr int k3DRise = 6;  // rows the 3D landscape moves up per repaint
inline constexpr int kMaxOutlineVertices = 2692;
inline constexpr double kBinHz = 44100.0 / 32768.0;
// 240 x 100 / 32768: a magnitude of 32768 x R / 100 fills the plot.
inline constexpr double kMagnitudeScale = 0.732421875;

// Full-scale percentage of the plot by vertical ratio index.
inline constexpr int kAmplitudeRatioCount = 7;
inline constexpr int kAmplitudeRatios[kAmplitudeRatioCount] = {200, 100, 50, 20, 10, 5, 2};

constexpr int NoteX(int k) { return 50 + 30 * k; }

// The ratio for an index, which is limited to 0..6 first so no stored value can read
// outside the table.
int AmplitudeRatio(int verticalRatio);

// Cents per pixel column between the table's A0 (f0) and C8 (f87); 10/3 when equal-tempered.
double CentsPerPixel(double f0, double f87);
double CentsAboveA0(double f, double f0);
// The spectrum's x: frequencies below A0 (and 0 Hz) land on the plot's left edge.
int FrequencyX(double f, double f0, double centsPerPixel);
// The same with the current note table.
int FrequencyX(double f);

// Height above the baseline, 0..240, and the y it gives.
int MagnitudeHeight(double magnitude, int amplitudeRatio);
int MagnitudeY(double magnitude, int amplitudeRatio);

// The spectrum's mappings for one drawing pass: frequency to content x from the note
// table's two ends, magnitude to height and y by the vertical ratio. The painter draws
// through it and the tests read it, so the picture and the tested arithmetic are the same
// code down to the last rounding.
class SpectrumTransform {
public:
    SpectrumTransform(double f0, double f87, int verticalRatio);
    // From the current note table.
    static SpectrumTransform Current(int verticalRatio);

    double F0() const { return m_f0; }
    double CentsPerPixel() const { return m_centsPerPixel; }
    int Ratio() const { return m_ratio; }

    int X(double f) const { return FrequencyX(f, m_f0, m_centsPerPixel); }
    int Height(double magnitude) const { return MagnitudeHeight(magnitude, m_ratio); }
    int Y(double magnitude) const { return MagnitudeY(magnitude, m_ratio); }

private:
    double m_f0;
    double m_centsPerPixel;
    int m_ratio;
};

int ScaleLineY(int j);  // j = 0 (top) .. 10 (baseline)
QRect PercentLabelRect(int j);
// Label of row j from the top: R / 10 x (10 - j) as "%5.1f%%".
QString PercentLabel(int amplitudeRatio, int j);

QRect MarkerRect(int k);  // the marker bitmap of line k, also its hit rectangle
QRect StringLabelRect(int k);
QRect HoverLabelRect(int k);
QRect DegreeCellRect(int k);
QRect NameCellRect(int k);
QString StringLabel(int number);       // "< %d >"
QString HoverLabel(double frequency);  // "%.2f HZ"

// Degree-row label under grid line k in key 0..12.
const char* DegreeName(int musicKey, int k);

// Open-string colour of the string at position i in the instrument's list.
QColor StringColour(int i);

// Pitch trail: entry k (0 = oldest) of the history as a 5 x 7 block.
QRect TrailBlock(double f, int k, double f0, double centsPerPixel);
// Whole cents from f to the nearest note of the table, 0..50.
int TrailDistanceCents(double f, double f0);
QColor TrailColour(double f, int k, double f0);

// Fill of a 3D spectrum at colour phase p (radians).
QColor LandscapeColour(double phase);
inline constexpr double k3DPhaseStep = 0.2;

// The tip above the fundamental marker in the interface language.
QString MarkerTipText(int language);

// Left/top inclusive, right/bottom excluded; all 0 holds no point.
struct HitRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const HitRect&) const = default;
};

struct HarmonicMarker {
    int offset;          // semitones above the fundamental where the marker stands
    int soundingOffset;  // from the marker's note to the harmonic that sounds there
    int bitmapByOrder;
    int bitmapByInterval;
};

inline constexpr int kHarmonicMarkerCount = 9;
inline constexpr int kFundamentalBitmap = 194;
extern const HarmonicMarker g_harmonicMarkers[kHarmonicMarkerCount];

// The row whose offset is `offset`, or nullptr.
const HarmonicMarker* FindHarmonicMarker(int offset);

// A harmonic marker as one grid shows it: its line, the bitmap drawn (0 for none, though it
// is still hit) and its hit rectangle, which is the bitmap's place.
struct PlacedMarker {
    int line = 0;
    int bitmap = 0;
    int soundingOffset = 0;
    HitRect hit;
};

// Where the markers of a grid lie, from the settings alone: the painter draws them there and
// the pointer is judged against the same places, whichever view asks and whether or not it
// has painted yet.
struct MarkerLayout {
    HitRect fundamental;  // all 0 when the fundamental is on no line
    PlacedMarker harmonics[kHarmonicMarkerCount];
    int harmonicCount = 0;  // in the table's order, which is the lines' order
};

// The markers of fundamental (line 0..88) and kind (0 by order, 1 by interval) on lines
// 0..88; none when they are not shown (the 3D display draws no markers).
MarkerLayout LayoutMarkers(int fundamental, int harmonicsKind, bool shown);

// From a point back to the note it selects. Grid lines and marker rectangles are tested on
// content coordinates; the bands on the view's client y, so they stay put while the
// picture scrolls vertically.
inline constexpr int kLineReach = 18;  // on line k while |x - NoteX(k)| < 18
inline constexpr int kNameBandBottom = 300;

constexpr bool InPlotBand(int clientY) { return clientY > kPlotTop && clientY < kPlotBottom; }
constexpr bool InNameBand(int clientY) {
    return clientY > kPlotBottom && clientY < kNameBandBottom;
}
// The pop-up settings bar is wanted while the pointer is this close to the top.
constexpr bool InSettingsBarBand(int clientY) { return clientY < kPlotTop; }

// The first of lines 0..lastLine (rising) within reach of content x, so between two near
// lines the lower note wins; -1 if none.
int NoteLineAt(int contentX, int lastLine);

// Sounding offset of the last marker whose hit rectangle holds the point, 0 if none.
int MarkerSoundingOffsetAt(const MarkerLayout& markers, QPoint content);
// On a harmonic marker or on the fundamental marker.
bool OnAnyMarker(const MarkerLayout& markers, QPoint content);

// The note a press or drag selects: a line (border line 88 included) in the plot band,
// raised by the sounding offset of a marker under the point; -1 if none.
int GraphNoteAt(const MarkerLayout& markers, QPoint content, int clientY);

// What the pointer is over, which decides its shape and the hovered notes. The border line
// has no note name and no hover label, so only notes 0..87 count here.
enum class PointerZone { Plain, Marker, NoteLine, NoteName };
struct PointerTarget {
    PointerZone zone = PointerZone::Plain;
    int note = -1;  // for NoteLine and NoteName
    bool operator==(const PointerTarget&) const = default;
};
PointerTarget PointerTargetAt(const MarkerLayout& markers, QPoint content, int clientY);
// Bitmap id for a kind (0 by order, 1 by interval); 0 for any other kind.
int MarkerBitmap(const HarmonicMarker& marker, int harmonicsKind);
