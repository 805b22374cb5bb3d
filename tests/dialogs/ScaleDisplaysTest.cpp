// The scale training's note list and fingerboard picture as real widgets rendered offscreen.
// Pixels are checked where the drawing puts them; a text is checked by comparing the pixels
// around it with the same text drawn alone in the expected font and colours.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidgetItem>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <vector>

#include "dialogs/CNoteListBox.h"
#include "dialogs/CViolinStrings.h"
#include "support/WidgetEvents.h"

namespace {

QImage Grab(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// A text as the displays set it: centred on one line in a box of the given size.
QImage TextAlone(QSize size, const QColor& background, const QColor& colour, const QFont& font,
                 const QString& text) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(background);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter | Qt::TextSingleLine, text);
    return image;
}

// How many pixels of the box at origin differ from the reference, among those where
// counts(x, y) holds (coordinates inside the box).
int Differences(const QImage& shot, QPoint origin, const QImage& reference,
                const std::function<bool(int, int)>& counts) {
    int n = 0;
    for (int y = 0; y < reference.height(); ++y)
        for (int x = 0; x < reference.width(); ++x)
            if (counts(x, y) && shot.pixel(origin + QPoint(x, y)) != reference.pixel(x, y)) ++n;
    return n;
}

// ---------------------------------------------------------------------------------------
// The note list

const QColor kHighlight(0, 0, 128);
const QColor kHighlightText(255, 255, 0);
const QColor kBase(250, 250, 240);
const QColor kText(0, 0, 160);
const QColor kOddRow(224, 224, 224);

// The list at its size in the training window, with palette colours that tell every role
// apart from the fixed colours (white and black dots, grey odd rows).
class NoteListTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_list = std::make_unique<CNoteListBox>(nullptr);
        m_list->setGeometry(100, 100, 155, 395);
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(13);
        m_list->setFont(font);
        QPalette palette = m_list->palette();
        palette.setColor(QPalette::Highlight, kHighlight);
        palette.setColor(QPalette::HighlightedText, kHighlightText);
        palette.setColor(QPalette::Base, kBase);
        palette.setColor(QPalette::Text, kText);
        m_list->setPalette(palette);
    }

    // Items as the training window adds them: the code as text and as data.
    void Fill(std::initializer_list<int> codes) {
        for (int code : codes) {
            auto* item = new QListWidgetItem(QString::number(code));
            item->setData(Qt::UserRole, code);
            m_list->addItem(item);
        }
    }

    QImage Shown() {
        m_list->show();
        QCoreApplication::processEvents();
        return Grab(m_list->viewport());
    }

    QRect Row(int row) const { return m_list->visualItemRect(m_list->item(row)); }

    static QRect LeftHalf(const QRect& item) {
        const int middle = (item.left() + item.left() + item.width()) / 2;
        return {item.left(), item.top(), middle - item.left(), item.height()};
    }
    static QRect RightHalf(const QRect& item) {
        const int middle = (item.left() + item.left() + item.width()) / 2;
        return {middle, item.top(), item.left() + item.width() - middle, item.height()};
    }
    static int DotX(const QRect& item) {
        const QRect half = LeftHalf(item);
        return (half.left() + half.left() + half.width()) / 2 - 1;
    }

    // Pixels of a half of a row that differ from the text drawn alone there, outside the
    // rows the octave dots may take.
    int TextDifferences(const QImage& shot, const QRect& half, const QColor& background,
                        const QColor& colour, const QString& text) const {
        const QImage reference = TextAlone(half.size(), background, colour, m_list->font(), text);
        return Differences(shot, half.topLeft(), reference,
                           [&](int, int y) { return y >= 8 && y < half.height() - 7; });
    }

    std::unique_ptr<CNoteListBox> m_list;
};

TEST_F(NoteListTest, RowsAre28PixelsHighAndTheListScrolls) {
    Fill({15, 16, 17, 21, 22, 23, 24, 25, 26, 27, 31, 32, 33, 34, 35, 36});
    Shown();
    for (int row = 0; row < m_list->count(); ++row) {
        EXPECT_EQ(Row(row).height(), 28) << "row " << row;
        EXPECT_EQ(Row(row).top(), 28 * row) << "row " << row;
        EXPECT_EQ(Row(row).width(), m_list->viewport()->width()) << "row " << row;
    }
    // 16 rows do not fit in the window's list: the user scrolls to the last ones.
    EXPECT_TRUE(m_list->verticalScrollBar()->isVisible());
    m_list->setCurrentRow(15);
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_list->viewport()->rect().contains(Row(15)));
}

struct DotCase {
    int code;
    const char* digit;
    std::vector<int> dotTops;  // from the row's top; the row is 28 pixels high
};

std::ostream& operator<<(std::ostream& os, const DotCase& c) { return os << "code " << c.code; }

class NoteListDots : public NoteListTest, public ::testing::WithParamInterface<DotCase> {};

// The digit is the code's units digit; the tens digit (octave band) decides the dots: 2x2
// black squares at fixed distances from the row's top or bottom edge, centred on the digit.
TEST_P(NoteListDots, DigitAndOctaveDots) {
    const DotCase& c = GetParam();
    Fill({c.code});
    m_list->m_results[0] = QStringLiteral("-");
    const QImage shot = Shown();
    const QRect item = Row(0);
    const int x = DotX(item);

    // Every pixel of the dot column and its neighbours above and below the digit.
    for (int dy = 1; dy < 28; ++dy) {
        if (dy >= 8 && dy < 21) continue;
        bool dot = false;
        for (int top : c.dotTops) dot = dot || (dy >= top && dy < top + 2);
        const int y = item.top() + dy;
        EXPECT_EQ(shot.pixelColor(x, y), dot ? QColor(Qt::black) : kBase) << "y " << dy;
        EXPECT_EQ(shot.pixelColor(x + 1, y), dot ? QColor(Qt::black) : kBase) << "y " << dy;
        EXPECT_EQ(shot.pixelColor(x - 1, y), kBase) << "y " << dy;
        EXPECT_EQ(shot.pixelColor(x + 2, y), kBase) << "y " << dy;
    }
    EXPECT_EQ(TextDifferences(shot, LeftHalf(item), kBase, kText, QLatin1String(c.digit)), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Bands, NoteListDots,
    ::testing::Values(DotCase{15, "5", {23}},     // band 1: one dot at bottom - 5
                      DotCase{21, "1", {}},       // band 2: none
                      DotCase{36, "6", {5}},      // band 3: one dot at top + 5
                      DotCase{1, "1", {25, 22}},  // band 0: bottom - 3 and bottom - 6
                      DotCase{47, "7", {3, 6}},   // band 4: top + 3 and top + 6
                      DotCase{63, "3", {}}));     // no such band: no dots

struct RowLook {
    int row;
    QColor background;
    QColor dots;
    QColor text;
};

// Row 1 is selected: highlight colours and a white dot. The others lie on the base colour,
// the odd ones filled light grey, with black dots and the palette's text colour. Clearing
// the selection gives row 1 back its grey.
TEST_F(NoteListTest, SelectedOddAndEvenRows) {
    const int codes[4] = {15, 16, 17, 13};
    Fill({codes[0], codes[1], codes[2], codes[3]});
    for (int i = 0; i < 4; ++i) m_list->m_results[size_t(i)] = QStringLiteral("%1 (cent)").arg(i);
    m_list->setCurrentRow(1);
    const auto check = [&](const QImage& shot, const RowLook& look) {
        SCOPED_TRACE(::testing::Message() << "row " << look.row);
        const QRect item = Row(look.row);
        // A corner away from the texts, the dot (every code here is in band 1) and the texts.
        EXPECT_EQ(shot.pixelColor(item.right() - 4, item.top() + 3), look.background);
        EXPECT_EQ(shot.pixelColor(DotX(item), item.bottom() + 1 - 5), look.dots);
        EXPECT_EQ(shot.pixelColor(DotX(item) + 1, item.bottom() + 1 - 4), look.dots);
        const QString digit = QString::number(codes[look.row] % 10);
        EXPECT_EQ(TextDifferences(shot, LeftHalf(item), look.background, look.text, digit), 0);
        EXPECT_EQ(TextDifferences(shot, RightHalf(item), look.background, look.text,
                                  m_list->m_results[size_t(look.row)]),
                  0);
    };
    const QImage selected = Shown();
    const RowLook looks[] = {{0, kBase, Qt::black, kText},
                             {1, kHighlight, Qt::white, kHighlightText},
                             {2, kBase, Qt::black, kText},
                             {3, kOddRow, Qt::black, kText}};
    for (const RowLook& look : looks) check(selected, look);

    m_list->clearSelection();
    check(Grab(m_list->viewport()), {1, kOddRow, Qt::black, kText});
}

// The right half shows the row's entry of m_results, centred, and nothing when it is empty;
// the left half keeps the digit whatever the result. Rows past the hundredth have no entry
// and show none.
TEST_F(NoteListTest, ResultTextInTheRightHalf) {
    const std::vector<QString> results = {QStringLiteral("-7 (cent)"), QStringLiteral("(NG)"),
                                          QString(), QStringLiteral("-")};
    for (int i = 0; i < 102; ++i) Fill({21 + i % 7});
    for (size_t i = 0; i < results.size(); ++i) m_list->m_results[i] = results[i];
    m_list->m_results[99] = QStringLiteral("12 (cent)");
    QImage shot = Shown();
    for (int row = 0; row < int(results.size()); ++row) {
        SCOPED_TRACE(::testing::Message() << "row " << row);
        const QColor background = row % 2 ? kOddRow : kBase;
        const QRect right = RightHalf(Row(row));
        EXPECT_EQ(TextDifferences(shot, right, background, kText, results[size_t(row)]), 0);
        EXPECT_EQ(TextDifferences(shot, LeftHalf(Row(row)), background, kText,
                                  QString::number(1 + row % 7)),
                  0);
    }
    const QImage blank = TextAlone(RightHalf(Row(2)).size(), kBase, kText, m_list->font(), {});
    EXPECT_EQ(Differences(shot, RightHalf(Row(2)).topLeft(), blank, [](int, int) { return true; }),
              0);

    m_list->scrollToBottom();
    QCoreApplication::processEvents();
    shot = Grab(m_list->viewport());
    EXPECT_EQ(TextDifferences(shot, RightHalf(Row(99)), kOddRow, kText, m_list->m_results[99]), 0);
    for (int row : {100, 101}) {
        const QRect right = RightHalf(Row(row));
        const QColor background = row % 2 ? kOddRow : kBase;
        ASSERT_TRUE(m_list->viewport()->rect().contains(right)) << "row " << row;
        EXPECT_EQ(TextDifferences(shot, right, background, kText, {}), 0) << "row " << row;
        EXPECT_EQ(TextDifferences(shot, LeftHalf(Row(row)), background, kText,
                                  QString::number(1 + row % 7)),
                  0)
            << "row " << row;
    }
}

// ---------------------------------------------------------------------------------------
// The fingerboard picture

const QColor kBoard(192, 192, 160);
const QColor kLine(128, 128, 128);
const QColor kFill(128, 255, 255);
const QColor kRed(255, 0, 0);

// The picture's size in the training window.
constexpr int kW = 133;
constexpr int kH = 433;

// Equal-tempered positions: semitone 13 would lie on the bottom edge, the nut 20 pixels
// below the top.
const int kLength = int((kH - 20) / (1.0 - std::pow(2.0, -13.0 / 12.0)));
const int kR = int((0.5 - std::pow(2.0, -13.0 / 12.0)) * kLength) / 2;
int FretY(int k) { return int((1.0 - std::pow(2.0, -k / 12.0)) * kLength) + 20; }
int StringX(int j) { return j * kW / 4 + kW / 8; }

// What a violinist expects, worked out from the key rather than from the tables: the
// degree in the major key of the note k semitones above open string j (G D A E), 0 for a
// note outside the key.
int ExpectedDegree(int j, int k, int keyShift) {
    static const int open[4] = {7, 2, 9, 4};
    static const int steps[7] = {0, 2, 4, 5, 7, 9, 11};
    const int tonic = (12 - keyShift) % 12;
    const int fromTonic = ((open[j] + k - tonic) % 12 + 12) % 12;
    for (int d = 0; d < 7; ++d)
        if (steps[d] == fromTonic) return d + 1;
    return 0;
}

QString ExpectedName(int j, int k) {
    static const int open[4] = {7, 2, 9, 4};
    static const char* names[12] = {"C",   "#/b", "D",   "#/b", "E",   "F",
                                    "#/b", "G",   "#/b", "A",   "#/b", "B"};
    return QLatin1String(names[(open[j] + k) % 12]);
}

QFont Arial(int pixelHeight, bool bold) {
    QFont font(QStringLiteral("Arial"));
    font.setBold(bold);
    font.setPixelSize(pixelHeight);
    return font;
}

class FingerboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_window = std::make_unique<QWidget>();
        m_window->setGeometry(100, 100, 420, 450);
        m_strings = new CViolinStrings(m_window.get());
        m_strings->setGeometry(11, 11, kW, kH);
        m_window->show();
        QCoreApplication::processEvents();
    }

    // Pixels inside the circle at position k of string j that differ from the label drawn
    // alone on the circle's fill; the ring's edge is left out.
    int LabelDifferences(const QImage& shot, int j, int k, const QString& label,
                         const QFont& font) const {
        const QImage reference = TextAlone({2 * kR, 2 * kR}, kFill, kRed, font, label);
        const auto inside = [](int x, int y) {
            const double dx = x + 0.5 - kR;
            const double dy = y + 0.5 - kR;
            return dx * dx + dy * dy < (kR - 2) * (kR - 2);
        };
        return Differences(shot, {StringX(j) - kR, FretY(k) - kR}, reference, inside);
    }

    // The red ring through the circle's left, right, top and bottom edges.
    static int RingPoints(const QImage& shot, int j, int k) {
        const int x = StringX(j);
        const int y = FretY(k);
        int n = 0;
        for (QPoint p :
             {QPoint(x - kR, y), QPoint(x + kR - 1, y), QPoint(x, y - kR), QPoint(x, y + kR - 1)})
            n += shot.pixelColor(p) == kRed;
        return n;
    }

    void Mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons) {
        const QPointF c(kW / 2.0, kH / 2.0);
        QMouseEvent event(type, c, m_strings->mapToGlobal(c), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(m_strings, &event);
    }

    std::unique_ptr<QWidget> m_window;
    CViolinStrings* m_strings = nullptr;
};

TEST(FingerTables, LeadingEntriesAndOctaveRepeat) {
    const int gDegrees[13] = {5, 0, 6, 0, 7, 1, 0, 2, 0, 3, 4, 0, 5};
    const char* gNames[13] = {"G", "", "A", "", "B", "C", "", "D", "", "E", "F", "", "G"};
    for (int j = 0; j < 13; ++j) {
        EXPECT_EQ(g_fingerDegrees[0][j], gDegrees[j]) << "entry " << j;
        EXPECT_STREQ(g_fingerNames[0][j], gNames[j]) << "entry " << j;
    }
    EXPECT_EQ(g_fingerDegrees[1][0], 2);
    EXPECT_EQ(g_fingerDegrees[2][0], 6);
    EXPECT_EQ(g_fingerDegrees[3][0], 3);
    EXPECT_STREQ(g_fingerNames[3][1], "F");
    // The picture reads up to column 12 + 11 = 23.
    for (int s = 0; s < 4; ++s)
        for (int j = 0; j < 12; ++j) {
            EXPECT_EQ(g_fingerDegrees[s][j + 12], g_fingerDegrees[s][j]) << s << "/" << j;
            EXPECT_STREQ(g_fingerNames[s][j + 12], g_fingerNames[s][j]) << s << "/" << j;
        }
}

TEST_F(FingerboardTest, AccessibleNamesAndNoFocus) {
    EXPECT_EQ(testsupport::AccessibleName(m_strings), QStringLiteral("Fingerboard"));
    EXPECT_EQ(m_strings->focusPolicy(), Qt::NoFocus);
    CNoteListBox list(nullptr);
    EXPECT_EQ(testsupport::AccessibleName(&list), QStringLiteral("Notes"));
}

// The layout the picture is built on, for the window's size: circles of radius 10, the
// octave 411 pixels down, strings 33 pixels apart.
TEST_F(FingerboardTest, BoardNutStringsAndSemitoneLines) {
    ASSERT_EQ(kR, 10);
    ASSERT_EQ(FretY(12), 411);
    const QImage shot = Grab(m_strings);
    EXPECT_EQ(shot.pixelColor(2, 2), kBoard);
    EXPECT_EQ(shot.pixelColor(kW - 1, kH - 1), kBoard);

    // Dotted lines from W/8 to 7W/8 at every semitone, seen between the G and D strings
    // where no circle lies; nothing left or right of the strings' circles.
    for (int k = 1; k <= 12; ++k) {
        SCOPED_TRACE(::testing::Message() << "semitone " << k);
        const int y = FretY(k);
        int grey = 0;
        for (int x = 28; x < 38; ++x) {
            const QColor c = shot.pixelColor(x, y);
            EXPECT_TRUE(c == kLine || c == kBoard) << "x " << x;
            grey += c == kLine;
            if (x > 28) {
                EXPECT_FALSE(c == kLine && shot.pixelColor(x - 1, y) == kLine) << "x " << x;
            }
        }
        EXPECT_GE(grey, 4);
        EXPECT_EQ(shot.pixelColor(3, y), kBoard);
        EXPECT_EQ(shot.pixelColor(kW - 4, y), kBoard);
    }
    // Semitone 1 has no circle on the G string in C major: the line starts with a dot at W/8,
    // in the middle of the string.
    EXPECT_EQ(shot.pixelColor(kW / 8, FretY(1)), kLine);

    // The nut: white over black.
    for (int x = 30; x < 36; ++x) {
        EXPECT_EQ(shot.pixelColor(x, 20), QColor(Qt::white)) << "x " << x;
        EXPECT_EQ(shot.pixelColor(x, 21), QColor(Qt::black)) << "x " << x;
        EXPECT_EQ(shot.pixelColor(x, 19), kBoard) << "x " << x;
        EXPECT_EQ(shot.pixelColor(x, 22), kBoard) << "x " << x;
    }
    // Each string: white left edge, black right edge, down to the bottom; nothing above the
    // nut.
    for (int j = 0; j < 4; ++j) {
        SCOPED_TRACE(::testing::Message() << "string " << j);
        const int x = StringX(j);
        for (int y : {FretY(12) + 14, kH - 1}) {
            EXPECT_EQ(shot.pixelColor(x - 1, y), QColor(Qt::white)) << "y " << y;
            EXPECT_EQ(shot.pixelColor(x, y), kBoard) << "y " << y;
            EXPECT_EQ(shot.pixelColor(x + 1, y), QColor(Qt::black)) << "y " << y;
        }
        EXPECT_EQ(shot.pixelColor(x - 1, 5), kBoard);
        EXPECT_EQ(shot.pixelColor(x + 1, 5), kBoard);
    }
}

// Positions whose degrees every violinist knows, as a check on ExpectedDegree itself.
TEST(FingerboardExpectation, KnownPositions) {
    EXPECT_EQ(ExpectedDegree(0, 0, 0), 5);   // open G in C major
    EXPECT_EQ(ExpectedDegree(1, 0, 0), 2);   // open D
    EXPECT_EQ(ExpectedDegree(2, 0, 0), 6);   // open A
    EXPECT_EQ(ExpectedDegree(3, 0, 0), 3);   // open E
    EXPECT_EQ(ExpectedDegree(0, 1, 0), 0);   // G#
    EXPECT_EQ(ExpectedDegree(0, 0, 5), 1);   // open G in G major
    EXPECT_EQ(ExpectedDegree(3, 11, 5), 0);  // D# in G major
}

// Every key in turn on the same control, so a picture kept from an earlier key would show:
// a circle with the degree in bold Arial of twice the radius where the key has a note,
// nothing elsewhere.
TEST_F(FingerboardTest, DegreesOfEveryKey) {
    const QFont bold = Arial(2 * kR, true);
    for (int shift : {0, 5, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11}) {
        m_strings->m_nKeyShift = shift;
        m_strings->update();
        const QImage shot = Grab(m_strings);
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k <= 12; ++k) {
                SCOPED_TRACE(::testing::Message()
                             << "shift " << shift << " string " << j << " semitone " << k);
                const int degree = ExpectedDegree(j, k, shift);
                if (degree == 0) {
                    EXPECT_EQ(RingPoints(shot, j, k), 0);
                    EXPECT_EQ(shot.pixelColor(StringX(j), FretY(k) - 5), kBoard);
                    continue;
                }
                EXPECT_EQ(RingPoints(shot, j, k), 4);
                EXPECT_EQ(LabelDifferences(shot, j, k, QString::number(degree), bold), 0);
            }
    }
}

// Holding the mouse button on the picture shows all 52 positions with the letter names in
// the bold font, and "#/b" in the smaller normal font (12/10 of the radius) on black keys;
// letting go brings the degrees back.
TEST_F(FingerboardTest, HeldButtonShowsLetterNames) {
    const QFont bold = Arial(2 * kR, true);
    const QFont small = Arial(12 * kR / 10, false);
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(m_strings->isDown());
    const QImage held = Grab(m_strings);
    int circles = 0;
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k <= 12; ++k) {
            SCOPED_TRACE(::testing::Message() << "string " << j << " semitone " << k);
            const QString name = ExpectedName(j, k);
            circles += RingPoints(held, j, k) == 4;
            EXPECT_EQ(LabelDifferences(held, j, k, name, name.size() > 1 ? small : bold), 0);
        }
    EXPECT_EQ(circles, 52);

    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    ASSERT_FALSE(m_strings->isDown());
    const QImage released = Grab(m_strings);
    EXPECT_EQ(LabelDifferences(released, 0, 0, QStringLiteral("5"), bold), 0);
    EXPECT_EQ(RingPoints(released, 0, 1), 0);
}

}  // namespace
