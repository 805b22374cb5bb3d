#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CaptureLevelMonitor;

// The capture level of the recording devices, as the sound server keeps it. Errors are
// silent: a missing server or device shows up only in the return values.
//
// Without a monitor every operation opens its own connection and closes it again, and may
// wait for the server (a few seconds at most): fine for a single pass at start-up. With a
// monitor the operations work on its copy of the sources and never wait: listing and
// reading copy what the monitor last heard, and a set is sent without waiting for it.
class CMicVolume {
public:
    CMicVolume() = default;
    explicit CMicVolume(std::shared_ptr<CaptureLevelMonitor> monitor);
    const std::shared_ptr<CaptureLevelMonitor>& Monitor() const { return m_monitor; }

    // Appends every capture source (no sink monitors), in the server's order: its
    // description to m_arrNames and its index, the id for the other calls, to
    // m_arrMixerIds. Nothing is appended without a server. Always true.
    bool EnumerateMixers();
    // Reads the volume of source m_nMixerId into m_dwVolume (average over its channels)
    // and the scale's top into m_dwMaximum. They are 0 and 0xFFFF when it returns false:
    // no server, or no such source.
    bool ReadVolume();
    // Sets every channel of source `id` to `value`. m_dwVolume and m_dwMaximum are reset to
    // 0 and 0xFFFF; call ReadVolume to see the result. False: no server or no such source.
    // On a monitor, true means the set was sent, not yet done.
    bool SetVolume(uint32_t value, unsigned id);
    // EnumerateMixers, then every listed source to two thirds of full scale.
    void SetAllRecordingVolumes();

    unsigned m_nMixerId = 1;
    std::vector<std::string> m_arrNames;
    std::vector<unsigned> m_arrMixerIds;
    uint32_t m_dwVolume = 0;
    uint32_t m_dwMaximum = 0xFFFF;

private:
    std::shared_ptr<CaptureLevelMonitor> m_monitor;
};
