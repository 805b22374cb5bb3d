#pragma once

#include <atomic>

// A value written by one thread and read by others without a lock. Every read and write
// is whole (relaxed atomic); readers only need a recent value, never a consistent set.
template <typename T>
class Published {
public:
    constexpr Published() = default;
    constexpr Published(T value) : m_value(value) {}  // NOLINT: reads like the plain value
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    operator T() const { return m_value.load(std::memory_order_relaxed); }  // NOLINT
    T load() const { return m_value.load(std::memory_order_relaxed); }
    Published& operator=(T value) {
        m_value.store(value, std::memory_order_relaxed);
        return *this;
    }

private:
    std::atomic<T> m_value{};
};
