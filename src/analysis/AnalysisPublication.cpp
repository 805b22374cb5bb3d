/*
 * Passes finished analysis records from one writer to its readers through pooled slots. BeginWrite
 * picks a slot that is neither the newest nor held, the writer fills it outside the lock, and
 * Publish makes it the newest. Latest counts a reader in and Release counts it out.
 */
#include "analysis/AnalysisPublication.h"

namespace {
// The newest, one being written, and one for each reader that holds one a moment longer.
constexpr int kPooledRecords = 4;
}  // namespace

AnalysisPublication::AnalysisPublication() {
    for (int k = 0; k < kPooledRecords; ++k) m_slots.push_back(std::make_unique<Slot>());
}

int AnalysisPublication::FreeSlot() {
    std::lock_guard lock(m_lock);
    for (int k = 0; k < int(m_slots.size()); ++k) {
        if (k != m_current && m_slots[size_t(k)]->readers == 0) return k;
    }
    // Readers hold every record: one more, once, rather than making the pass wait.
    m_slots.push_back(std::make_unique<Slot>());
    // With slot 0 the newest and slots 1 to 3 held, this returns 4; the pool never shrinks.
    return int(m_slots.size()) - 1;
}

AnalysisRecord& AnalysisPublication::BeginWrite() {
    m_writing = FreeSlot();
    std::lock_guard lock(m_lock);
    return m_slots[size_t(m_writing)]->record;
}

void AnalysisPublication::Publish() {
    std::shared_ptr<const std::function<void()>> watcher;
    {
        std::lock_guard lock(m_lock);
        if (m_writing < 0) return;
        const uint64_t sequence = m_sequence.load(std::memory_order_relaxed) + 1;
        m_slots[size_t(m_writing)]->record.sequence = sequence;
        m_current = m_writing;
        m_writing = -1;
        m_sequence.store(sequence, std::memory_order_release);
        watcher = m_watcher;
    }
    // Runs after the lock is released, or a watcher calling Latest would deadlock; the copied
    // pointer keeps the function alive if SetWatcher replaces it meanwhile.
    if (watcher) (*watcher)();
}

AnalysisSnapshot AnalysisPublication::Latest() const {
    std::lock_guard lock(m_lock);
    Slot& slot = *m_slots[size_t(m_current)];
    // Counted under the lock FreeSlot takes, so the slot cannot be reused before it is held.
    ++slot.readers;
    return AnalysisSnapshot(this, &slot.record, m_current);
}

void AnalysisPublication::Release(int slot) const {
    std::lock_guard lock(m_lock);
    --m_slots[size_t(slot)]->readers;
}

void AnalysisPublication::SetWatcher(std::function<void()> watcher) {
    std::lock_guard lock(m_lock);
    m_watcher =
        watcher ? std::make_shared<const std::function<void()>>(std::move(watcher)) : nullptr;
}

void AnalysisPublication::Clear() {
    AnalysisRecord& record = BeginWrite();
    record = AnalysisRecord{};
    std::lock_guard lock(m_lock);
    // Numbering continues across a clear, so Sequence still shows a change.
    const uint64_t sequence = m_sequence.load(std::memory_order_relaxed) + 1;
    record.sequence = sequence;
    m_current = m_writing;
    m_writing = -1;
    m_sequence.store(sequence, std::memory_order_release);
}
