#pragma once

#include <cstddef>

namespace testsupport {

// In a test program that compiles FailingAllocations.cpp (it replaces the global operator
// new), every allocation larger than `limit` bytes throws std::bad_alloc while one of these
// exists, so out-of-memory paths run without a machine that is out of memory.
class FailAllocationsAbove {
public:
    explicit FailAllocationsAbove(std::size_t limit);
    ~FailAllocationsAbove();
    FailAllocationsAbove(const FailAllocationsAbove&) = delete;
    FailAllocationsAbove& operator=(const FailAllocationsAbove&) = delete;
};

}  // namespace testsupport
