#pragma once

#include <vector>

// The middle value, or the mean of the two middle ones for an even count. Not for no values.
double Median(std::vector<double> values);
