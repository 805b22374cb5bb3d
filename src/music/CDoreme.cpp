/*
 * Defines the single global settings object, which starts with its in-class defaults.
 */
#include "music/CDoreme.h"

CDoreme::CDoreme() = default;
CDoreme::~CDoreme() = default;
CDoreme g_doreme;
