#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "analysis/AnalysisRecord.h"
#include "analysis/AnalysisSnapshot.h"

// Where the analysis publishes each pass, whole, under a sequence number, and where the
// displays, the console and the tools read the newest at their own pace. The writer fills a
// record nobody reads and then swaps it in; a reader's snapshot keeps its record from being
// reused. Records come from a small pool, so a pass allocates nothing while readers hold at
// most a few. Nobody waits for anybody but the few instructions of a swap.
class AnalysisPublication {
public:
    AnalysisPublication();

    // One writer at a time: the record to fill for the next publication (its contents are
    // those of some earlier one).
    AnalysisRecord& BeginWrite();
    // Makes the record from BeginWrite the newest, numbered one past the last, and then
    // tells the watcher.
    void Publish();

    AnalysisSnapshot Latest() const;
    // The number of the newest record, without taking a snapshot.
    uint64_t Sequence() const { return m_sequence.load(std::memory_order_acquire); }

    // Called on the writer's thread after every publication (empty: nobody). It must not
    // wait: a queued call at most.
    void SetWatcher(std::function<void()> watcher);

    // A publication of an empty record (no spectrum, no history).
    void Clear();

private:
    friend class AnalysisSnapshot;
    void Release(int slot) const;
    int FreeSlot();

    struct Slot {
        AnalysisRecord record;
        int readers = 0;
    };

    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<Slot>> m_slots;  // guarded by m_lock (the readers counts)
    int m_current = 0;
    int m_writing = -1;
    std::atomic<uint64_t> m_sequence{0};
    std::shared_ptr<const std::function<void()>> m_watcher;
};
