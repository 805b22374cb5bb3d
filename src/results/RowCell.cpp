/*
 * Formats values into cell text once, so a writer needs no number formatting.
 */
#include "results/RowCell.h"

#include <cmath>
#include <cstdio>
#include <string>

RowCell RowCell::Integer(long value) { return {Kind::Number, std::to_string(value)}; }

RowCell RowCell::Number(double value, int decimals) {
    // Infinity becomes "nan" too; the false flag makes JSON write null.
    if (!std::isfinite(value)) return {Kind::Number, "nan", false};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return {Kind::Number, buf};
}

RowCell RowCell::String(std::string text) { return {Kind::String, std::move(text)}; }
