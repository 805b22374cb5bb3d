#pragma once

#include <gtest/gtest.h>

#include <ostream>

namespace testsupport {

// A step button pressed in a window that starts on from and should end on to.
struct StepCase {
    const char* button;
    int from;
    int to;
};

inline void PrintTo(const StepCase& c, std::ostream* os) { *os << c.button << " from " << c.from; }

// A window's fixture run once for each step case.
template <class Fixture>
class StepTest : public Fixture, public ::testing::WithParamInterface<StepCase> {};

}  // namespace testsupport
