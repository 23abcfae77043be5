// Whether the software draws may take their MMX forms: the system information step sets it
// at every engine start from what the processor reports, and it is kept here, below every
// layer that reads it (the conversions, the software blits, the system data), so that all
// of them read the one flag. The 32-bit add and subtract blits at full strength give other
// results with it; the 16-bit conversions give the same either way. Off until set; tests
// set it directly.
#pragma once

#include <cstdint>

// The flag: 1 when the processor has MMX (as the last engine start found), else 0. Read
// where a draw chooses its form, so it is a plain load.
extern int32_t g_MmxUsable;
inline uint32_t IsMmxUsable() { return uint32_t(g_MmxUsable); }
// Any non-zero value turns it on.
void SetMmxUsable(int32_t usable);
