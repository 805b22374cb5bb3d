#pragma once

#include <QString>

class SessionCollector;

// Where a saved session goes: the name chosen in the file chooser names the session, and
// two files are written beside each other, "NAME-results.EXT" with every result (the columns
// of --analyze with --hop) and "NAME-notes.EXT" with every held note (the columns of
// --notes). EXT is "csv" or "json" (one object per line), as the chosen name ends, else as
// `jsonChosen` says.
struct SessionFiles {
    QString results;
    QString notes;
    bool json = false;

    static SessionFiles ForChosenName(const QString& chosen, bool jsonChosen);
    // Writes both, each whole or not at all (a file of that name is replaced only by a
    // complete one); on failure `error` says which file and why, and no file the save
    // had not finished is left behind.
    bool Write(const SessionCollector& collector, QString* error) const;
};
