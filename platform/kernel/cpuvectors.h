// The widest vectors the processor has, for the rows that choose a wider form at run time.
#pragma once

// In bytes: 64 with AVX-512 (F, BW and VL), 32 with AVX2, else 16. Read once, and safe to
// ask while statics start: the processor's features are read first, where an answer
// asked before the runtime's own start would say "none".
inline int PlatCpuVectorBytes() {
  static const int bytes = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl"))
      return 64;
    return __builtin_cpu_supports("avx2") ? 32 : 16;
  }();
  return bytes;
}
