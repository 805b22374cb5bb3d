/*
 * Hands a reader's hold on one publication slot from snapshot to snapshot by move, so that one
 * object at a time gives the slot back to its owner.
 */
#include "analysis/AnalysisSnapshot.h"

#include <utility>

#include "analysis/AnalysisPublication.h"

AnalysisSnapshot::AnalysisSnapshot(const AnalysisPublication* owner, const AnalysisRecord* record,
                                   int slot)
    : m_owner(owner), m_record(record), m_slot(slot) {}

AnalysisSnapshot::~AnalysisSnapshot() { Release(); }

AnalysisSnapshot::AnalysisSnapshot(AnalysisSnapshot&& other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr)),
      m_record(std::exchange(other.m_record, nullptr)),
      m_slot(std::exchange(other.m_slot, -1)) {}

AnalysisSnapshot& AnalysisSnapshot::operator=(AnalysisSnapshot&& other) noexcept {
    if (this != &other) {
        // The slot held so far goes back first, as its number is overwritten below.
        Release();
        m_owner = std::exchange(other.m_owner, nullptr);
        m_record = std::exchange(other.m_record, nullptr);
        m_slot = std::exchange(other.m_slot, -1);
    }
    return *this;
}

void AnalysisSnapshot::Release() {
    // A null owner marks an empty or moved-from snapshot with nothing to give back.
    if (m_owner) m_owner->Release(m_slot);
    m_owner = nullptr;
    m_record = nullptr;
    m_slot = -1;
}
