// Whole rows of 8-bit samples rearranged sixteen pixels a step where the processor has
// byte shuffles (SSSE3), and a pixel at a time elsewhere and at a row's end: the results
// never depend on which.
#pragma once

#include <cstdint>

// Red and blue trade places in `width` pixels of three bytes (or of four, the fourth
// kept): a library's red-first samples become the engine's blue-first layout. The row
// may be converted where it lies (src == dst); otherwise the two must not overlap.
void SwapRedBlueRow24(const uint8_t* src, uint8_t* dst, int32_t width);
void SwapRedBlueRow32(const uint8_t* src, uint8_t* dst, int32_t width);

// `width` pixels of three bytes widened to four, the fourth 0xFF. The rows must not
// overlap.
void WidenRow24To32(const uint8_t* src, uint8_t* dst, int32_t width);
