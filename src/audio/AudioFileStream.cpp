#include "audio/AudioFileStream.h"
