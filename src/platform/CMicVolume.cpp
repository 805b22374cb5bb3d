#include "platform/CMicVolume.h"

#include <pulse/volume.h>

#include <optional>
#include <utility>

#include "platform/CaptureLevelMonitor.h"
#include "platform/PulseServer.h"

namespace {

// Before the server is asked, the values of a control that could not be read.
constexpr uint32_t kUnreadVolume = 0;
constexpr uint32_t kUnreadMaximum = 0xFFFF;

// Two thirds of full scale. The server's full scale is PA_VOLUME_NORM = 65536, and
// 65536 * 2 / 3 = 43690.67 rounds to 43691; the familiar 43690 is two thirds of a 65535 scale.
constexpr uint32_t kTwoThirdsVolume = (PA_VOLUME_NORM * 2 + 1) / 3;
static_assert(kTwoThirdsVolume == 43691);

}  // namespace

CMicVolume::CMicVolume(std::shared_ptr<CaptureLevelMonitor> monitor)
    : m_monitor(std::move(monitor)) {}

bool CMicVolume::EnumerateMixers() {
    if (m_monitor) {
        for (const CaptureLevel& source : m_monitor->Sources()) {
            m_arrNames.push_back(source.description);
            m_arrMixerIds.push_back(source.index);
        }
        return true;
    }
    for (const CaptureSource& source : ListCaptureSources()) {
        m_arrNames.push_back(source.description);
        m_arrMixerIds.push_back(source.index);
    }
    return true;
}

bool CMicVolume::ReadVolume() {
    m_dwVolume = kUnreadVolume;
    m_dwMaximum = kUnreadMaximum;
    // The control is treated as uniform: a source with several channels reports their
    // average, as one slider would show it.
    std::optional<uint32_t> volume;
    if (m_monitor) {
        if (std::optional<CaptureLevel> source = m_monitor->Find(m_nMixerId)) {
            volume = source->volume;
        }
    } else {
        volume = GetSourceVolume(m_nMixerId);
    }
    if (!volume) {
        return false;
    }
    m_dwVolume = *volume;
    m_dwMaximum = PA_VOLUME_NORM;
    return true;
}

bool CMicVolume::SetVolume(uint32_t value, unsigned id) {
    m_dwVolume = kUnreadVolume;
    m_dwMaximum = kUnreadMaximum;
    return m_monitor ? m_monitor->SetVolume(id, value) : SetSourceVolume(id, value);
}

void CMicVolume::SetAllRecordingVolumes() {
    EnumerateMixers();
    for (unsigned id : m_arrMixerIds) {
        SetVolume(kTwoThirdsVolume, id);
    }
}
