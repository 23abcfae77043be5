// Integers kept little-endian in files, archives, messages and records, read and written a
// byte at a time: what they hold does not depend on the host's byte order nor on where in
// a buffer they lie (compilers turn each into one load or store).
#pragma once

#include <cstdint>

inline uint16_t PlatReadLe16(const void* at) {
  const uint8_t* p = static_cast<const uint8_t*>(at);
  return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t PlatReadLe32(const void* at) {
  const uint8_t* p = static_cast<const uint8_t*>(at);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t PlatReadLe64(const void* at) {
  const uint8_t* p = static_cast<const uint8_t*>(at);
  return uint64_t(PlatReadLe32(p)) | uint64_t(PlatReadLe32(p + 4)) << 32;
}

inline void PlatWriteLe16(void* at, uint16_t v) {
  uint8_t* p = static_cast<uint8_t*>(at);
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void PlatWriteLe32(void* at, uint32_t v) {
  uint8_t* p = static_cast<uint8_t*>(at);
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
inline void PlatWriteLe64(void* at, uint64_t v) {
  uint8_t* p = static_cast<uint8_t*>(at);
  PlatWriteLe32(p, uint32_t(v));
  PlatWriteLe32(p + 4, uint32_t(v >> 32));
}

// Appends to a byte container (std::string, std::vector<uint8_t>).
template <typename Bytes>
void PlatAppendLe16(Bytes* out, uint32_t v) {
  out->push_back(typename Bytes::value_type(v & 0xFF));
  out->push_back(typename Bytes::value_type(v >> 8 & 0xFF));
}
template <typename Bytes>
void PlatAppendLe32(Bytes* out, uint32_t v) {
  PlatAppendLe16(out, v & 0xFFFF);
  PlatAppendLe16(out, v >> 16);
}
