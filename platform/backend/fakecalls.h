// What the platform families' test fakes share: a log of the operations called, failures
// injected by operation name (or counted uses of numbered calls, failing from the n-th
// on), and handles that carry their kind in the top byte.
#pragma once

#include "platform/backend/fakejournal.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct FakeCalls {
  // The family's name in the shared journal (platform/backend/fakejournal.h).
  const char* family = "";
  struct Failure {
    int count = 0;
    int32_t error = 0;
    int skip = 0;  // calls let through before the failing ones
  };
  bool logging = false;
  std::vector<std::string> calls;
  std::map<std::string, Failure> failures;

  // Logs the operation and answers the error injected into this call of it, or 0.
  int32_t Enter(const char* operation) {
    if (logging) calls.push_back(operation);
    PlatFakeJournalAdd(family, operation);
    // Every call of a running program comes here: without failures to look up, no key is
    // made from the name.
    if (failures.empty()) return 0;
    auto it = failures.find(operation);
    if (it == failures.end() || it->second.count <= 0) return 0;
    if (it->second.skip > 0) {
      it->second.skip--;
      return 0;
    }
    const int32_t error = it->second.error;
    if (--it->second.count == 0) failures.erase(it);
    return error;
  }
  // The next count calls of the operation answer error.
  void FailNext(const char* operation, int count, int32_t error) {
    if (operation) failures[operation] = Failure{count, error};
  }
  // The nth call of the operation from now (1: the next) answers error, once.
  void FailNth(const char* operation, int n, int32_t error) {
    if (operation && n > 0) failures[operation] = Failure{1, error, n - 1};
  }
  void Reset() {
    failures.clear();
    logging = false;
    calls.clear();
  }
};

// A family's FakeCalls reached from a test, under the family's lock, held while the
// switch lasts: what the family's switches (PlatDDrawFakeFailNext, ...) are made of.
//
//   FakeSwitches<std::recursive_mutex> Switches() { return {G().mu, G().fake}; }
//   void PlatDDrawFakeLogCalls(int on) { Switches().LogCalls(on); }
template <typename Mutex>
class FakeSwitches {
 public:
  FakeSwitches(Mutex& mutex, FakeCalls& calls) : lock_(mutex), calls_(calls) {}

  void FailNext(const char* operation, int count, int32_t error) { calls_.FailNext(operation, count, error); }
  void FailNth(const char* operation, int n, int32_t error) { calls_.FailNth(operation, n, error); }
  void LogCalls(int on) { calls_.logging = on != 0; }
  std::vector<std::string> Calls() const { return calls_.calls; }
  void ClearCalls() { calls_.calls.clear(); }

 private:
  std::lock_guard<Mutex> lock_;
  FakeCalls& calls_;
};

// The uses of a family's numbered calls (0 to N - 1), each of which can be made to fail
// from its n-th use on. Any thread.
template <int N>
struct FakeCallCounts {
  std::atomic<int> counts[N]{};
  std::atomic<int> failFrom[N]{};  // the use that fails first, 0 for none

  // Counts the use; true when the plan says this use fails.
  bool Fails(int call) {
    const int n = ++counts[call];
    const int from = failFrom[call];
    return from > 0 && n >= from;
  }
  // The call fails on its n-th use from now (1 = the next one) and every use after; 0
  // cancels the plan.
  void FailFrom(int call, int n) {
    if (call >= 0 && call < N) failFrom[call] = n > 0 ? counts[call] + n : 0;
  }
  // Uses since the last reset; 0 for a call out of range.
  int Count(int call) const { return call >= 0 && call < N ? counts[call].load() : 0; }
  void Reset() {
    for (auto& c : counts) c = 0;
    for (auto& f : failFrom) f = 0;
  }
};

// A handle of the given kind: the kind in the top byte, below it a serial that never is 0,
// so that no handle of any kind is 0.
inline uint32_t NextKindHandle(uint32_t& next, uint32_t kind) {
  uint32_t serial = next++ & 0x00FFFFFFu;
  if (!serial) serial = next++ & 0x00FFFFFFu;
  return kind << 24 | serial;
}
