#pragma once

#include <string>

// A file name as the console prints it in text, CSV and messages: a Linux name is any bytes,
// and control characters would reach the terminal as commands (an escape sequence can set its
// title or worse). Control characters (U+0000..U+001F, U+007F and the C1 controls
// U+0080..U+009F) and stray bytes 0x80..0x9F outside well-formed UTF-8 (C1 controls to a
// terminal that is not in UTF-8) are written as \xHH, one per byte; a backslash as \\, so
// every escape reads back one way. Everything else is kept byte for byte: UTF-8 names, and
// the other bytes of names in older encodings.
std::string PrintableFileName(const std::string& name);
