#include <gtest/gtest.h>

#include "audio/AudioFileStream.h"
