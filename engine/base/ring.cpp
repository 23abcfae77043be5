#include "engine/base/ring.h"

#include "engine/base/log.h"
#include "engine/base/memory.h"

#include <algorithm>
#include <cstring>

namespace {

// Capacities are 32-bit signed: a ring never grows past this.
constexpr int64_t kRingMaxCapacity = 0x7FFFFFFF;
constexpr int32_t kRingSlack = 1000;
// Storage of at least this many bytes grows in place.
constexpr int32_t kInPlaceCapacity = 256 << 10;

void ZeroRing(RingBuffer* ring) { std::memset(ring, 0, sizeof *ring); }

}  // namespace

void RingBufferWrapPositions(RingBuffer* ring) {
  if (ring->readPos == ring->capacity) ring->readPos = 0;
  if (ring->writePos == ring->capacity) ring->writePos = 0;
}

namespace {

// A failed growth loses the stored bytes: the ring starts again without storage.
int GrowthFailed(RingBuffer* ring, int64_t capacity) {
  TrackedFree(ring->data);
  ZeroRing(ring);
  WriteLogFmt("リングバッファの再確保に失敗しました(確保しようとしたサイズ %d byte)", int32_t(capacity));
  return -1;
}

// A large ring's storage grows where it is, by pages, so its stored bytes stay put; only
// those that wrap round the end have to move, and of the two runs the shorter one moves:
// the front run to follow the tail (the bytes no longer wrap), or the tail run to the end of
// the new storage. Growing a queue of tens of megabytes then costs a frame no more than
// half of it, and nothing at all while its bytes start at the front, as a queue nobody
// reads from does.
int GrowInPlace(RingBuffer* ring, int32_t capacity) {
  const int32_t oldCapacity = ring->capacity;
  void* grown = TrackedResize(ring->data, size_t(capacity));
  if (!grown) return GrowthFailed(ring, capacity);
  ring->data = static_cast<unsigned char*>(grown);
  ring->capacity = capacity;
  // A position and a length together may pass the largest 32-bit value.
  const int64_t end = int64_t(ring->readPos) + ring->length;
  const int64_t front = end - oldCapacity;  // bytes wrapped to the start
  if (front <= 0) {
    ring->writePos = int32_t(end);
    return 0;
  }
  const int32_t tail = oldCapacity - ring->readPos;
  if (front <= tail && oldCapacity + front <= capacity) {
    std::memmove(ring->data + oldCapacity, ring->data, size_t(front));
    ring->writePos = int32_t(oldCapacity + front);
  } else {
    std::memmove(ring->data + capacity - tail, ring->data + ring->readPos, size_t(tail));
    ring->readPos = capacity - tail;
  }
  return 0;
}

}  // namespace

int RingBufferReserve(RingBuffer* ring, int32_t wanted) {
  RingBufferWrapPositions(ring);
  if (wanted >= 0 && int64_t(ring->capacity) >= int64_t(ring->length) + wanted) return 0;

  // At least the stored and wanted bytes with the slack, and at least twice the old
  // storage: a queue fed in small pieces grows a logarithmic number of times, not once per
  // piece.
  const int64_t needed = int64_t(ring->length) + wanted + kRingSlack;
  if (wanted < 0 || needed > kRingMaxCapacity) {
    WriteLogFmt("リングバッファの再確保に失敗しました(確保しようとしたサイズ %lld byte)", (long long)needed);
    return -1;
  }
  const int64_t doubled = std::min<int64_t>(int64_t(ring->capacity) * 2, kRingMaxCapacity);
  const int32_t newCapacity = int32_t(std::max(needed, doubled));
  if (ring->capacity >= kInPlaceCapacity) return GrowInPlace(ring, newCapacity);
  // A small ring moves to new storage, its bytes unwrapped to the front; one that becomes
  // large moves into storage that can grow in place.
  unsigned char* grown =
      (unsigned char*)(newCapacity >= kInPlaceCapacity ? TrackedAllocResizable(size_t(newCapacity), "", 0)
                                                       : TrackedAlloc(size_t(newCapacity), "", 0));
  if (!grown) return GrowthFailed(ring, newCapacity);
  if (ring->length > 0) {
    if (int64_t(ring->readPos) + ring->length > ring->capacity) {
      const int32_t first = ring->capacity - ring->readPos;
      std::memcpy(grown, ring->data + ring->readPos, size_t(first));
      std::memcpy(grown + first, ring->data, size_t(ring->length - first));
    } else {
      std::memcpy(grown, ring->data + ring->readPos, size_t(ring->length));
    }
  }
  TrackedFree(ring->data);
  ring->data = grown;
  ring->readPos = 0;
  ring->writePos = ring->length;
  ring->capacity = newCapacity;
  return 0;
}

int RingBufferAdd(RingBuffer* ring, const void* source, int32_t length) {
  RingBufferWrapPositions(ring);
  if (RingBufferReserve(ring, length) == -1) {
    WriteLogFmt("リングバッファへのデータの追加に失敗しました(追加する長さ %d byte)", length);
    return -1;
  }
  if (length == 0) return 0;
  const unsigned char* src = (const unsigned char*)source;
  if (int64_t(ring->writePos) + length > ring->capacity) {
    const int32_t first = ring->capacity - ring->writePos;
    std::memcpy(ring->data + ring->writePos, src, size_t(first));
    std::memcpy(ring->data, src + first, size_t(length - first));
    ring->writePos = length - first;
  } else {
    std::memcpy(ring->data + ring->writePos, src, size_t(length));
    ring->writePos += length;
  }
  ring->length += length;
  return 0;
}

int RingBufferRead(RingBuffer* ring, int32_t length, void* destination, int peek) {
  if (length < 0 || ring->length < length) return -1;
  RingBufferWrapPositions(ring);
  if (length == 0) return 0;
  unsigned char* dst = (unsigned char*)destination;
  int32_t readPos = ring->readPos;
  if (int64_t(readPos) + length > ring->capacity) {
    const int32_t first = ring->capacity - readPos;
    std::memcpy(dst, ring->data + readPos, size_t(first));
    std::memcpy(dst + first, ring->data, size_t(length - first));
    readPos = length - first;
  } else {
    std::memcpy(dst, ring->data + readPos, size_t(length));
    readPos += length;
  }
  if (!peek) {
    ring->readPos = readPos;
    ring->length -= length;
  }
  return 0;
}

int RingBufferTerminate(RingBuffer* ring) {
  TrackedFree(ring->data);
  ZeroRing(ring);
  return 0;
}
