#pragma once

#include <QDialog>
#include <QObject>

// Every tool window exists at most once and is reached through a global pointer (the
// "slot", such as g_pViolinDlg). The first opening makes it with `make`; every opening shows
// it. The slot is cleared as soon as the window closes (before its deferred deletion, so a
// window on its way out is never shown again) and, whatever else happens, when it is
// destroyed; the next opening then makes a new one.
template <class Dialog, class Make>
Dialog* OpenToolWindow(Dialog*& slot, Make&& make) {
    if (!slot) {
        Dialog* window = make();
        window->setAttribute(Qt::WA_DeleteOnClose);
        const auto release = [&slot, window] {
            if (slot == window) slot = nullptr;
        };
        QObject::connect(window, &QDialog::finished, window, release);
        QObject::connect(window, &QObject::destroyed, release);
        slot = window;
    }
    slot->show();
    return slot;
}
