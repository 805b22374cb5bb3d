#pragma once

#include <gtest/gtest.h>

#include "platform/CMicVolume.h"

namespace testsupport {

// A mixer pointed at a source no server has: the read fails and leaves what an unread
// mixer holds, no volume on the default scale.
inline void ExpectUnknownSourceUnread(CMicVolume& mixer) {
    mixer.m_nMixerId = 987654;
    mixer.m_dwVolume = 5;
    mixer.m_dwMaximum = 6;
    EXPECT_FALSE(mixer.ReadVolume());
    EXPECT_EQ(mixer.m_dwVolume, 0u);
    EXPECT_EQ(mixer.m_dwMaximum, 0xFFFFu);
}

}  // namespace testsupport
