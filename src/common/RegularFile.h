#pragma once

#include <cstddef>
#include <string>

// Why ReadRegularFile gave no text.
enum class RegularFileError {
    kNone,
    kCannotOpen,  // missing, unreadable: `reason` holds the system's words
    kNotRegular,  // a directory, FIFO, device or socket: `reason` says which kind
    kTooLarge,    // more than the caller's limit
    kReadFailed,  // the system's words in `reason`
};

struct RegularFileRead {
    RegularFileError error = RegularFileError::kNone;
    std::string reason;  // "" when there is nothing to add
    std::string text;    // the whole file when error is kNone
};

// Reads a whole file only if it is a regular one of at most `maxBytes`. The kind is checked
// on the opened descriptor, which was opened without waiting: a FIFO with no writer or a
// device never blocks the caller, and nothing can be swapped in between check and read.
RegularFileRead ReadRegularFile(const std::string& path, std::size_t maxBytes);
