#pragma once

#include <QListWidget>
#include <QString>

#include <array>

inline constexpr int kNoteRowHeight = 28;

// The scale training's list of notes in numbered notation, with a result column. Each item
// carries a degree code as its Qt::UserRole data (its text is the same code, for the
// accessibility tree): the units digit is the degree 1..7, the tens digit the octave band,
// 2 being the middle one, drawn without dots; 0 and 1 get two and one dots below the
// digit, 3 and 4 one and two above. The right half of row i shows m_results[i].
//
// Every row is kNoteRowHeight pixels high. A delegate draws everything: the selected row in
// the palette's highlight colours with white dots, the others on the list's base colour
// (odd rows light grey) with black dots. The list only draws what its owner gives it;
// after changing m_results the owner repaints the list (update()), and one full repaint for
// a benchmark is viewport()->repaint().
class CNoteListBox : public QListWidget {
public:
    explicit CNoteListBox(QWidget* parent);

    // The result text of row i; rows from the 100th on show none.
    std::array<QString, 100> m_results;

    // Sets m_results[row] (nothing past the end), shows it, and gives the row the accessible
    // text "<code>: <result>", so a screen reader speaks the result with the note.
    void SetResult(int row, const QString& text);
    // Every entry of m_results, and every row, to text.
    void SetAllResults(const QString& text);
};
