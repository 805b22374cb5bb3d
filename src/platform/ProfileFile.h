#pragma once

#include <QSettings>
#include <QString>

#include <cstdint>
#include <memory>

// The settings file's one opening: the profile reads and saves it only through here, and
// here it is checked before QSettings may read or replace it.
// - A settings file (or the target of a link) that is not a regular file, such as a FIFO or
//   a device, is never opened: reading could wait for ever, and saving would put a plain
//   file in the place of the node. The run goes on with its settings held in memory, and
//   standard error says once that they cannot be saved.
// - A file far larger than the program ever writes is set aside under a new name, its bytes
//   kept, and the run starts from the defaults; standard error says so, and the window once
//   more (TakeSetAsideProfileFile).
// Use from the interface thread only.

inline constexpr char kProfileOrganization[] = "Vexalo";
inline constexpr char kProfileApplication[] = "TunerMelvane";

// A few hundred bytes is what the program writes; a million keys of junk made the window use
// 800 MB and stall for seconds at each save. One megabyte is thousands of times what it
// writes and still reads in an instant.
inline constexpr std::int64_t kMaxProfileFileBytes = 1 << 20;

QString ProfileFilePath();

// The settings as QSettings holds them, or nullptr when the file must not be touched (see
// above). Fallbacks to system-wide files are off: settings are per user.
std::unique_ptr<QSettings> OpenProfileFile();

// Why the settings file cannot be used, "PATH: not a regular file"; empty when it can.
QString ProfileFileProblem();

// Where a settings file that was too large was set aside in this run, once: empty when none
// was, or it was already taken.
QString TakeSetAsideProfileFile();
