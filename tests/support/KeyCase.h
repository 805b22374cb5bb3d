#pragma once

#include <Qt>

namespace testsupport {

// A key pressed in a window, with the name a failure is traced by.
struct KeyCase {
    int key;
    const char* name;
};

// The keys that close a dialog box or press its default button; a tool window takes none.
inline constexpr KeyCase kEnterAndEscape[] = {
    {Qt::Key_Return, "Return"}, {Qt::Key_Enter, "Enter"}, {Qt::Key_Escape, "Escape"}};

}  // namespace testsupport
