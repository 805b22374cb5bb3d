#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The capture level of the recording devices, as the sound server keeps it. Every operation
// opens its own connection and closes it again; nothing stays open in between. Errors are
// silent: a missing server or device shows up only in the return values.
class CMicVolume {
public:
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
    bool SetVolume(uint32_t value, unsigned id);
    // EnumerateMixers, then every listed source to two thirds of full scale.
    void SetAllRecordingVolumes();

    unsigned m_nMixerId = 1;
    std::vector<std::string> m_arrNames;
    std::vector<unsigned> m_arrMixerIds;
    uint32_t m_dwVolume = 0;
    uint32_t m_dwMaximum = 0xFFFF;
};
