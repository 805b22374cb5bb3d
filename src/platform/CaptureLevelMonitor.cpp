#include "platform/CaptureLevelMonitor.h"
