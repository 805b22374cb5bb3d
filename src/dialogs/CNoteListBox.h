#pragma once

#include <QListWidget>
#include <QString>

#include <array>

// The scale training's list of notes in numbered notation. Being written.
class CNoteListBox : public QListWidget {
public:
    explicit CNoteListBox(QWidget* parent);

    // The result text of row i.
    std::array<QString, 100> m_results;
};
