/*
 * Holds the one flag, turning any non-zero value into 1.
 */
#include "engine/base/mmx.h"

int32_t g_MmxUsable = 0;

void SetMmxUsable(int32_t usable) { g_MmxUsable = usable ? 1 : 0; }
