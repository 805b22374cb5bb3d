#include "support/FailingAllocations.h"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace {
std::atomic<std::size_t> g_failAbove{std::numeric_limits<std::size_t>::max()};
}  // namespace

void* operator new(std::size_t size) {
    if (size > g_failAbove.load()) {
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
// Not inlined: the compiler would otherwise pair the free() with the operator new at the call
// site and warn about a mismatch that is not there.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace testsupport {

FailAllocationsAbove::FailAllocationsAbove(std::size_t limit) { g_failAbove = limit; }

FailAllocationsAbove::~FailAllocationsAbove() {
    g_failAbove = std::numeric_limits<std::size_t>::max();
}

}  // namespace testsupport
