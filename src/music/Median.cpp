/*
 * Finds a median by partly sorting its own copy of the values, which must not be empty.
 */
#include "music/Median.h"

#include <algorithm>

double Median(std::vector<double> values) {
    const size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + mid, values.end());
    const double upper = values[mid];
    if (values.size() % 2 == 1) return upper;
    // Nothing before mid exceeds upper now, so the largest there is its neighbour: {4, 1, 3, 2}
    // gives 2 and 3, hence 2.5.
    const double lower = *std::max_element(values.begin(), values.begin() + mid);
    return (lower + upper) / 2.0;
}
