#include "dialogs/CNoteListBox.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStyledItemDelegate>

namespace {

const QColor kOddRow(224, 224, 224);

// Top edges of a band's 2 x 2 octave dots, in a row whose bottom edge is exclusive; the
// middle band and unknown bands have none. Returns how many.
int DotTops(int band, int top, int bottom, int (&y)[2]) {
    switch (band) {
        case 0:
            y[0] = bottom - 3;
            y[1] = bottom - 6;
            return 2;
        case 1:
            y[0] = bottom - 5;
            return 1;
        case 3:
            y[0] = top + 5;
            return 1;
        case 4:
            y[0] = top + 3;
            y[1] = top + 6;
            return 2;
        default:
            return 0;
    }
}

class CNoteRowDelegate : public QStyledItemDelegate {
public:
    explicit CNoteRowDelegate(CNoteListBox* list) : QStyledItemDelegate(list), m_list(list) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // The width follows the viewport in a list; only the height is ours.
        return {1, kNoteRowHeight};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The system colours do not change with the list's focus, so the active group is
        // used throughout: a row selected by the training window while its Start button has
        // the focus looks the same as one the user clicked.
        const QPalette& palette = option.palette;
        const QRect& item = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        p->save();
        QColor dots;
        if (selected) {
            p->fillRect(item, palette.color(QPalette::Active, QPalette::Highlight));
            p->setPen(palette.color(QPalette::Active, QPalette::HighlightedText));
            dots = Qt::white;
        } else {
            p->fillRect(item, palette.color(QPalette::Active, QPalette::Base));
            if (index.row() % 2 != 0) p->fillRect(item, kOddRow);
            p->setPen(palette.color(QPalette::Active, QPalette::Text));
            dots = Qt::black;
        }
        DrawContents(*p, item, index, option.font, dots);
        p->restore();

        if (option.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(option);
            focus.rect = item;
            focus.backgroundColor =
                palette.color(QPalette::Active, selected ? QPalette::Highlight : QPalette::Base);
            const QWidget* widget = option.widget;
            QStyle* style = widget ? widget->style() : nullptr;
            if (style) style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, p, widget);
        }
    }

private:
    void DrawContents(QPainter& p, const QRect& item, const QModelIndex& index, const QFont& font,
                      const QColor& dots) const {
        const int code = index.data(Qt::UserRole).toInt();
        const int left = item.left();
        const int right = left + item.width();
        const int top = item.top();
        const int bottom = top + item.height();
        const int middle = (left + right) / 2;
        const QRect leftHalf(left, top, middle - left, item.height());
        const QRect rightHalf(middle, top, right - middle, item.height());
        constexpr int flags = Qt::AlignCenter | Qt::TextSingleLine;

        p.setFont(font);
        p.drawText(leftHalf, flags, QString::number(code % 10));

        int dotTops[2];
        const int dotCount = DotTops(code / 10, top, bottom, dotTops);
        const int dotX = (left + middle) / 2 - 1;
        for (int i = 0; i < dotCount; ++i) p.fillRect(dotX, dotTops[i], 2, 2, dots);

        const int row = index.row();
        if (row >= 0 && row < int(m_list->m_results.size()))
            p.drawText(rightHalf, flags, m_list->m_results[size_t(row)]);
    }

    CNoteListBox* m_list;
};

}  // namespace

CNoteListBox::CNoteListBox(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new CNoteRowDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // Rows are drawn from their data, so the list has no visible text of its own.
    setAccessibleName(QStringLiteral("Notes"));
}

void CNoteListBox::SetResult(int row, const QString& text) {
    if (row < 0 || row >= int(m_results.size())) return;
    m_results[row] = text;
    if (QListWidgetItem* entry = item(row))
        entry->setData(Qt::AccessibleTextRole, entry->text() + QStringLiteral(": ") + text);
    viewport()->update();
}

void CNoteListBox::SetAllResults(const QString& text) {
    for (int row = 0; row < int(m_results.size()); ++row) SetResult(row, text);
}
