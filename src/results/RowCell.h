#pragma once

#include <string>

// One field of a row, as every format needs it.
struct RowCell {
    enum class Kind { None, Number, String };
    Kind kind = Kind::None;  // None: the row has no value here (no note)
    std::string text;        // a number as written, or the string
    bool finite = true;      // a number JSON can hold; text writes it as "nan"

    static RowCell Integer(long value);
    static RowCell Number(double value, int decimals);
    static RowCell String(std::string text);
};
