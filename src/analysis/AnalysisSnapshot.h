#pragma once

#include "analysis/AnalysisRecord.h"

class AnalysisPublication;

// A reader's hold on one published record: the record stays as it is, whatever is published
// meanwhile, until the snapshot is destroyed. Hold it briefly (a paint, a row).
class AnalysisSnapshot {
public:
    AnalysisSnapshot() = default;
    AnalysisSnapshot(const AnalysisPublication* owner, const AnalysisRecord* record, int slot);
    ~AnalysisSnapshot();
    AnalysisSnapshot(AnalysisSnapshot&& other) noexcept;
    AnalysisSnapshot& operator=(AnalysisSnapshot&& other) noexcept;
    AnalysisSnapshot(const AnalysisSnapshot&) = delete;
    AnalysisSnapshot& operator=(const AnalysisSnapshot&) = delete;

    const AnalysisRecord& operator*() const { return *m_record; }
    const AnalysisRecord* operator->() const { return m_record; }

private:
    void Release();

    const AnalysisPublication* m_owner = nullptr;
    const AnalysisRecord* m_record = nullptr;
    int m_slot = -1;
};
