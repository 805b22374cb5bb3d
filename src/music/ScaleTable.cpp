#include "music/ScaleTable.h"
