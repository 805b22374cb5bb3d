#include "dialogs/CTimerIndicator.h"
