#include "engine/base/list.h"
#include "engine/base/memory.h"
#include "engine/base/ring.h"
#include "logfixture.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#define RING_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RING_TEST_TSAN 1
#endif
#endif
#ifdef RING_TEST_TSAN
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace {

// Bytes 0, 1, 2, ... from `first`, so order and position show in every read.
std::vector<unsigned char> Run(int first, int count) {
  std::vector<unsigned char> v(static_cast<size_t>(count));
  for (int i = 0; i < count; i++) v[size_t(i)] = (unsigned char)(first + i);
  return v;
}

void Add(RingBuffer* r, int first, int count) {
  ASSERT_EQ(RingBufferAdd(r, Run(first, count).data(), count), 0);
}

void ExpectRead(RingBuffer* r, int first, int count) {
  std::vector<unsigned char> out(static_cast<size_t>(count));
  ASSERT_EQ(RingBufferRead(r, count, out.data(), 0), 0);
  EXPECT_EQ(out, Run(first, count));
}

int RefuseAll(size_t) { return 1; }

}  // namespace

TEST(RingBuffer, GrowthSizesAndOrder) {
  RingBuffer r{};
  Add(&r, 0, 10);
  EXPECT_EQ(r.capacity, 1010);
  EXPECT_EQ(GetTrackedTotalBytes(), 1010);
  Add(&r, 10, 1001);
  EXPECT_EQ(r.capacity, 2020);  // twice the storage: more than 10 + 1001 + 1000
  EXPECT_EQ(GetTrackedTotalBytes(), 2020);  // the old storage went back
  ExpectRead(&r, 0, 1011);
  Add(&r, 1011, 5000);
  EXPECT_EQ(r.capacity, 6000);  // the wanted length with the slack: more than twice
  ExpectRead(&r, 1011, 5000);
  EXPECT_EQ(r.length, 0);
  RingBufferTerminate(&r);
  EXPECT_EQ(GetTrackedBlockCount(), 0);
  EXPECT_EQ(r.data, nullptr);
  EXPECT_EQ(r.capacity, 0);
}

// A queue fed in small pieces grows a few times, not once per piece (each growth copies
// everything stored).
TEST(RingBuffer, SmallAddsGrowGeometrically) {
  RingBuffer r{};
  int growths = 0;
  for (int i = 0; i < 20000; i++) {
    const int32_t before = r.capacity;
    Add(&r, i * 100, 100);
    if (r.capacity != before) growths++;
  }
  EXPECT_EQ(r.length, 2000000);
  EXPECT_LE(growths, 12);
  ExpectRead(&r, 0, 2000000);
  RingBufferTerminate(&r);
}

TEST(RingBuffer, FullStorageAndWrappedGrowth) {
  RingBuffer r{};
  Add(&r, 0, 10);
  Add(&r, 10, 1000);  // exactly the free space
  EXPECT_EQ(r.writePos, r.capacity);
  ExpectRead(&r, 0, 10);
  Add(&r, 1010, 5);  // the write position starts again at 0
  EXPECT_EQ(r.writePos, 5);
  ExpectRead(&r, 10, 990);
  EXPECT_EQ(r.readPos, 1000);

  // 25 bytes stored from position 1000 round the end; growth puts them first in order.
  Add(&r, 1015, 10);
  EXPECT_GT(r.readPos + r.length, r.capacity);
  Add(&r, 1025, 2000);
  EXPECT_EQ(r.capacity, 25 + 2000 + 1000);
  EXPECT_EQ(r.readPos, 0);
  ExpectRead(&r, 1000, 2025);
  RingBufferTerminate(&r);
}

// A large ring grows where it stands: bytes that start at the front stay put, and of the
// two runs of wrapped bytes only the shorter one moves, the front run to follow the tail
// or the tail run to the end of the grown storage. The bytes come out in order either way.
struct LargeGrowth {
  const char* name;
  int read, refill, more;     // after a first add of 300000 bytes: taken, added, then added to grow
  int32_t readPos, writePos;  // afterwards
};

TEST(RingBuffer, ALargeRingGrowsInPlaceMovingOnlyTheShorterWrappedRun) {
  const int32_t grown = 2 * 301000;  // twice the first storage of 300000 + 1000
  const LargeGrowth cases[] = {
      {"stored from the front", 0, 0, 20000, 0, 320000},
      {"stored from the middle, unwrapped", 100000, 0, 150000, 100000, 450000},
      {"a short front run follows the tail", 50000, 40000, 20000, 50000, 301000 + 39000 + 20000},
      {"a short tail run goes to the end", 280000, 270000, 20000, grown - 21000, 269000 + 20000},
  };
  for (const LargeGrowth& c : cases) {
    SCOPED_TRACE(c.name);
    RingBuffer r{};
    Add(&r, 0, 300000);
    ASSERT_EQ(r.capacity, 301000);
    ExpectRead(&r, 0, c.read);
    Add(&r, 300000, c.refill);
    ASSERT_EQ(r.capacity, 301000);
    Add(&r, 300000 + c.refill, c.more);
    EXPECT_EQ(r.capacity, grown);
    EXPECT_EQ(GetTrackedTotalBytes(), grown);
    EXPECT_EQ(r.readPos, c.readPos);
    EXPECT_EQ(r.writePos, c.writePos);
    ExpectRead(&r, c.read, 300000 + c.refill + c.more - c.read);
    RingBufferTerminate(&r);
    EXPECT_EQ(GetTrackedBlockCount(), 0);
  }
}

TEST(RingBuffer, PeekShortReadAndBadLengths) {
  RingBuffer r{};
  EXPECT_EQ(RingBufferAdd(&r, nullptr, 0), 0);  // an empty ring stays without storage
  EXPECT_EQ(r.data, nullptr);
  EXPECT_EQ(RingBufferRead(&r, 0, nullptr, 0), 0);

  Add(&r, 7, 4);
  unsigned char a[5] = {}, b[5] = {};
  EXPECT_EQ(RingBufferRead(&r, 4, a, 1), 0);
  EXPECT_EQ(RingBufferRead(&r, 4, b, 1), 0);
  EXPECT_EQ(std::memcmp(a, b, 4), 0);
  EXPECT_EQ(r.length, 4);
  EXPECT_EQ(RingBufferRead(&r, 5, a, 0), -1);
  EXPECT_EQ(RingBufferRead(&r, -1, a, 0), -1);
  EXPECT_EQ(r.length, 4);
  EXPECT_EQ(RingBufferAdd(&r, a, -1), -1);
  EXPECT_EQ(RingBufferReserve(&r, 0x7FFFFFFF), -1);
  EXPECT_EQ(r.length, 4);
  EXPECT_EQ(r.capacity, 1004);
  ExpectRead(&r, 7, 4);
  RingBufferTerminate(&r);
}

TEST_F(LogFixture, RingGrowthFailureEmptiesTheRingAndLogs) {
  RingBuffer r{};
  Add(&r, 0, 4);
  PlatSetAllocFailHook(RefuseAll);
  unsigned char big[2000] = {};
  EXPECT_EQ(RingBufferAdd(&r, big, 2000), -1);
  PlatSetAllocFailHook(nullptr);
  EXPECT_EQ(r.data, nullptr);
  EXPECT_EQ(r.length, 0);
  EXPECT_EQ(r.capacity, 0);
  EXPECT_EQ(GetTrackedBlockCount(), 0);
  std::string log = ReadLog();
  EXPECT_NE(log.find("0:リングバッファの再確保に失敗しました(確保しようとしたサイズ 3004 byte)\r\n"
                     "0:リングバッファへのデータの追加に失敗しました(追加する長さ 2000 byte)\r\n"),
            std::string::npos);

  // A bad size is refused with the same lines and leaves the stored bytes alone.
  Add(&r, 0, 3);
  OpenLogFile();
  EXPECT_EQ(RingBufferAdd(&r, big, -5), -1);
  EXPECT_EQ(ReadLog(),
            "0:リングバッファの再確保に失敗しました(確保しようとしたサイズ 998 byte)\r\n"
            "0:リングバッファへのデータの追加に失敗しました(追加する長さ -5 byte)\r\n");
  ExpectRead(&r, 0, 3);
  RingBufferTerminate(&r);
}

// A large ring that cannot grow where it stands loses its bytes like a small one.
TEST_F(LogFixture, ALargeRingsFailedGrowthEmptiesItAndLogs) {
  RingBuffer r{};
  Add(&r, 0, 300000);
  PlatSetAllocFailHook(RefuseAll);
  EXPECT_EQ(RingBufferReserve(&r, 2000), -1);
  PlatSetAllocFailHook(nullptr);
  EXPECT_EQ(r.data, nullptr);
  EXPECT_EQ(r.capacity, 0);
  EXPECT_EQ(GetTrackedBlockCount(), 0);
  EXPECT_NE(ReadLog().find("リングバッファの再確保に失敗しました(確保しようとしたサイズ 602000 byte)"),
            std::string::npos);
}

namespace {

// MemAvailable of /proc/meminfo in bytes, 0 when it cannot be read.
uint64_t AvailableMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  uint64_t kb = 0;
  while (meminfo >> key >> kb) {
    if (key == "MemAvailable:") return kb << 10;
    meminfo.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return 0;
}

// A long stream of bytes that costs about a memset to make and a memcmp to check: each
// 64 KiB block holds a byte of its number and starts with the number itself, so a byte
// lost, repeated or taken from the wrong place shows.
constexpr uint64_t kStreamBlock = 64 << 10;

void StreamBytes(unsigned char* out, uint64_t from, size_t n) {
  while (n) {
    const uint64_t block = from / kStreamBlock, at = from % kStreamBlock;
    const size_t run = size_t(std::min<uint64_t>(n, kStreamBlock - at));
    std::memset(out, int(uint8_t(block * 37 + 11)), run);
    if (at < 8) {
      unsigned char stamp[8];
      for (int i = 0; i < 8; i++) stamp[i] = uint8_t(block >> (8 * i));
      std::memcpy(out, stamp + at, std::min<size_t>(run, size_t(8 - at)));
    }
    out += run;
    from += run;
    n -= run;
  }
}

// A ring fed and drained with that stream in pieces of an odd size, so that pieces cross
// the end of the storage; counts the adds and reads that did.
struct StreamedRing {
  RingBuffer ring{};
  uint64_t added = 0, taken = 0;
  int splitAdds = 0, splitReads = 0;
  std::vector<unsigned char> in, out, want;
  explicit StreamedRing(size_t piece) : in(piece), out(piece), want(piece) {}
  ~StreamedRing() { RingBufferTerminate(&ring); }

  testing::AssertionResult Add(uint64_t total) {
    for (uint64_t left = total; left;) {
      const size_t n = size_t(std::min<uint64_t>(left, in.size()));
      StreamBytes(in.data(), added, n);
      const int32_t before = ring.writePos == ring.capacity ? 0 : ring.writePos;
      if (RingBufferAdd(&ring, in.data(), int32_t(n)) != 0)
        return testing::AssertionFailure() << "the add at " << added << " failed";
      if (ring.writePos < before) splitAdds++;
      added += n;
      left -= n;
    }
    return testing::AssertionSuccess();
  }
  testing::AssertionResult Take(uint64_t total) {
    for (uint64_t left = total; left;) {
      const size_t n = size_t(std::min<uint64_t>(left, out.size()));
      const int32_t before = ring.readPos == ring.capacity ? 0 : ring.readPos;
      if (RingBufferRead(&ring, int32_t(n), out.data(), 0) != 0)
        return testing::AssertionFailure() << "the read at " << taken << " failed";
      if (ring.readPos < before) splitReads++;
      StreamBytes(want.data(), taken, n);
      if (std::memcmp(out.data(), want.data(), n) != 0)
        return testing::AssertionFailure() << "the bytes read at " << taken << " are wrong";
      taken += n;
      left -= n;
    }
    return testing::AssertionSuccess();
  }
};

}  // namespace

// A ring of 1.5 GiB, wrapped and full, grows to the largest 32-bit size; its positions and
// the sums of a position and a length then pass 2 GiB. Every byte comes back in order,
// through reads and adds that cross the end of the grown storage.
TEST(RingBuffer, ARingPast1GiBWrapsGrowsToTheLargestSizeAndKeepsEveryByte) {
  constexpr int32_t kFirst = 1536 << 20;  // storage before the growth
  constexpr int32_t kTaken = 768 << 20;   // read before the ring is filled again round the end
  constexpr size_t kPiece = (4 << 20) + 1;
  // The grown storage (2 GiB) and the pieces; the rest of the machine needs some too.
  constexpr uint64_t kNeeded = 3ull << 30;
  const uint64_t available = AvailableMemory();
  if (available < kNeeded)
    GTEST_SKIP() << "needs " << (kNeeded >> 20) << " MiB of free memory, the machine has "
                 << (available >> 20) << " MiB";
  // One thread uses the ring: ThreadSanitizer has nothing to find in its bytes, whose
  // shadow took another 8 GiB and the test fifteen times as long.
  struct IgnoredByThreadSanitizer {
#ifdef RING_TEST_TSAN
    IgnoredByThreadSanitizer() { __tsan_ignore_thread_begin(); }
    ~IgnoredByThreadSanitizer() { __tsan_ignore_thread_end(); }
#endif
  } ignored [[maybe_unused]];
  StreamedRing s(kPiece);
  RingBuffer& r = s.ring;
  ASSERT_EQ(RingBufferReserve(&r, kFirst - 1000), 0);
  ASSERT_EQ(r.capacity, kFirst);
  ASSERT_TRUE(s.Add(uint64_t(kFirst)));
  ASSERT_TRUE(s.Take(kTaken));
  ASSERT_TRUE(s.Add(kTaken));  // full, from the read position round the end
  ASSERT_EQ(r.length, kFirst);
  ASSERT_EQ(r.readPos, kTaken);

  // Twice the storage is past the largest size. The front run has no room to follow the
  // tail, so the tail run moves to the end of the grown storage.
  ASSERT_TRUE(s.Add(kPiece));
  EXPECT_EQ(r.capacity, INT32_MAX);
  EXPECT_EQ(r.readPos, INT32_MAX - (kFirst - kTaken));
  EXPECT_EQ(r.writePos, int32_t(kTaken + kPiece));

  // Out round the end, in again round it, and out.
  ASSERT_TRUE(s.Take(s.added - s.taken));
  ASSERT_TRUE(s.Add(uint64_t(INT32_MAX) - uint64_t(r.writePos) + kPiece));
  ASSERT_TRUE(s.Take(s.added - s.taken));
  EXPECT_EQ(r.length, 0);
  EXPECT_GT(s.splitAdds, 0);
  EXPECT_GT(s.splitReads, 0);
}

TEST(List, InsertAfterHeadPutsNewestFirstAndUnlinkKeepsFields) {
  ListNode head, tail, n[3];
  ListInit(&head, &tail);
  EXPECT_EQ(head.key, -1);
  EXPECT_EQ(head.prev, nullptr);
  EXPECT_EQ(tail.next, nullptr);
  for (int i = 0; i < 3; i++) ListInsertAfter(&head, &n[i], 10 + i, uintptr_t(&n[i]));

  auto walk = [&] {
    std::vector<int> keys;
    for (ListNode* p = head.next; p != &tail; p = p->next) {
      EXPECT_EQ(p->next->prev, p);
      keys.push_back(p->key);
    }
    return keys;
  };
  EXPECT_EQ(walk(), (std::vector<int>{12, 11, 10}));
  EXPECT_EQ(n[1].data, uintptr_t(&n[1]));

  ListUnlink(&n[1]);
  EXPECT_EQ(walk(), (std::vector<int>{12, 10}));
  EXPECT_EQ(n[1].prev, &n[2]);  // the unlinked node is left as it was
  EXPECT_EQ(n[1].next, &n[0]);
  ListUnlink(&n[2]);
  ListUnlink(&n[0]);
  EXPECT_EQ(head.next, &tail);
  EXPECT_EQ(tail.prev, &head);
}
