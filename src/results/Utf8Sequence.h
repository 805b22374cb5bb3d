#pragma once

#include <cstddef>
#include <string>

// Length of the well-formed UTF-8 sequence at text[i], or 0 if the bytes there are not one
// (a stray continuation byte, an overlong form, a surrogate, a code point past U+10FFFF, or a
// sequence cut short).
size_t Utf8SequenceLength(const std::string& text, size_t i);

// A C1 control (U+0080..U+009F) in UTF-8, given the sequence's length: a terminal may take it
// for a command as it takes ESC.
bool IsC1Control(const std::string& text, size_t i, size_t length);
