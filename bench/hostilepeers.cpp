// Hostile peers on 127.0.0.1, each against a program that runs the engine's message pump
// once a frame: the longest pump call and the longest call the program makes under each,
// on the wall clock, the thread's processor clock and the wall clock of calls the
// scheduler never preempted (on a machine shared with other work a wall time can include
// a wait for a processor that the code did not cause). A frame's budget is the reference:
// every call should stay well under 10 ms.
//   AcceptBurst        500 peers whose handshakes are all done before the engine looks.
//   FloodUnread        a peer that sends framed messages without pause to a program that
//                      only asks how much has come, until the receive ring is full; then
//                      the program closes the connection while the peer floods on.
//   FloodSlowReader    the same, the program taking 64 KiB a frame.
//   SendToNonReader    a peer that never reads, the program sending a mebibyte a frame
//                      until the queue is full, then closing the connection.
//   HttpSilentListener a request to a listener whose queue is full, so the handshake is
//                      never answered.
//   HttpEndlessBody    an answer without a length that never ends, taken into memory until
//                      the request fails; the server sends on after its connection closes.
#include "engine/base/memory.h"
#include "pumptiming.h"
#include "ratio.h"
#include "tests/support/loopback.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

int g_Port = -1;

bool Up() {
  if (!EnginePumpUp()) return false;
  if (g_Port > 0) return true;
  const int listener = ListenNetWork(0);
  g_Port = listener < 0 ? -1 : GetNetWorkLocalPort(listener);
  return g_Port > 0;
}

// The longest calls of every case, by case and by what was called, for the closing table.
std::map<std::string, std::map<std::string, LongestCall>> g_Longest;

void Report(benchmark::State& state, const char* peer, const std::map<std::string, LongestCall>& calls) {
  for (const auto& [name, c] : calls) {
    state.counters[name + " ms"] = c.wallMs;
    state.counters[name + " cpu ms"] = c.cpuMs;
    state.counters[name + " unpreempted ms"] = c.unpreemptedMs;
  }
  g_Longest[peer] = calls;
}

// One frame's pump.
void Pump(LongestCall& pump) {
  pump.Time([] { return PumpMessagesCore(); });
}

// A peer's socket connected to the engine, and the engine's handle for it.
int AcceptPeer(int* peer, int receiveBuffer = 0) {
  const int before = GetNewestNetWorkHandle();
  *peer = ConnectLoopback(g_Port, receiveBuffer);
  int handle = before;
  for (int i = 0; i < 100000 && handle == before; i++) {
    PumpMessagesCore();
    handle = GetNewestNetWorkHandle();
  }
  return handle == before ? -1 : handle;
}

void RaiseOpenFiles(rlim_t wanted) {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < wanted && files.rlim_max >= wanted) {
    files.rlim_cur = wanted;
    setrlimit(RLIMIT_NOFILE, &files);
  }
}

void BM_Hostile_AcceptBurst(benchmark::State& state) {
  if (!Up()) return state.SkipWithError("no network");
  constexpr int kPeers = 500;
  RaiseOpenFiles(4 * kPeers + 256);
  std::map<std::string, LongestCall> calls;
  for (auto _ : state) {
    for (int burst = 0; burst < 3; burst++) {
      const int32_t blocks = GetTrackedBlockCount();
      std::vector<int> peers;
      for (int i = 0; i < kPeers; i++) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(g_Port));
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        peers.push_back(fd);
      }
      for (int fd : peers) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 5000);
      }
      const int64_t start = PlatPerfCounter();
      while (GetTrackedBlockCount() - blocks < kPeers && Since(start) < 10) Pump(calls["pump"]);
      if (GetTrackedBlockCount() - blocks < kPeers) return state.SkipWithError("not every peer was accepted");
      // The engine lets go of connections that closed before the program saw them.
      for (int fd : peers) ::close(fd);
      while (GetTrackedBlockCount() > blocks && Since(start) < 20) PumpMessagesCore();
    }
  }
  Report(state, "AcceptBurst", calls);
}
BENCHMARK(BM_Hostile_AcceptBurst)->Iterations(1)->Unit(benchmark::kMillisecond);

// A peer that sends 64 KiB framed messages as fast as the connection takes them, until
// told to stop.
class Flooder {
 public:
  explicit Flooder(int fd) : fd_(fd) {
    const timeval limit{0, 50000};
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    std::string one(4 + (64 << 10), 'm');
    const uint32_t n = 64 << 10;
    std::memcpy(one.data(), &n, 4);  // little-endian machine
    for (int i = 0; i < 16; i++) stream_ += one;
    thread_ = std::thread([this] {
      size_t at = 0;
      while (!stop_.load()) {
        const ssize_t sent = ::send(fd_, stream_.data() + at, stream_.size() - at, MSG_NOSIGNAL);
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
        if (sent > 0) at = (at + size_t(sent)) % stream_.size();
      }
    });
  }
  ~Flooder() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }

 private:
  int fd_;
  std::string stream_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Pumps a frame at a time until the tracked blocks are down to blocks (a closed
// connection has been let go) or 3 s have passed; the seconds it took.
double PumpUntilLetGo(int32_t blocks, LongestCall& pump) {
  const int64_t start = PlatPerfCounter();
  while (GetTrackedBlockCount() > blocks && Since(start) < 3) Pump(pump);
  return Since(start);
}

// A flooding peer; the program asks how much has come every frame and, with a share,
// takes that much a frame; until the ring has been full for 200 frames. Then the program
// closes the connection while the peer floods on.
void Flood(benchmark::State& state, const char* peer, int32_t share) {
  if (!Up()) return state.SkipWithError("no network");
  std::map<std::string, LongestCall> calls;
  std::vector<char> buffer(size_t(share > 0 ? share : 1));
  for (auto _ : state) {
    const int32_t blocks = GetTrackedBlockCount();
    int peer;
    const int h = AcceptPeer(&peer);
    if (h < 0) return state.SkipWithError("no connection");
    Flooder flood(peer);
    const SocketData* d = GetSocketData(h);
    const int64_t start = PlatPerfCounter();
    int fullFrames = 0;
    while (fullFrames < 200 && Since(start) < 60) {
      Pump(calls["pump"]);
      const int waiting = calls["GetNetWorkDataLength"].Time([h] { return GetNetWorkDataLength(h); });
      if (share > 0 && waiting >= share)
        calls["NetWorkRecv"].Time([&] { return NetWorkRecv(h, buffer.data(), share); });
      if (d->recvRing.length >= NETWORK_MAX_BUFFERED - share) fullFrames++;
    }
    if (fullFrames < 200) state.SkipWithError("the ring never filled");
    calls["CloseNetHandle"].Time([h] { return CloseNetHandle(h); });
    state.counters["seconds to let go"] = PumpUntilLetGo(blocks, calls["pump, closed"]);
  }
  Report(state, peer, calls);
}

void BM_Hostile_FloodUnread(benchmark::State& state) { Flood(state, "FloodUnread", 0); }
BENCHMARK(BM_Hostile_FloodUnread)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Hostile_FloodSlowReader(benchmark::State& state) { Flood(state, "FloodSlowReader", 64 << 10); }
BENCHMARK(BM_Hostile_FloodSlowReader)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Hostile_SendToNonReader(benchmark::State& state) {
  if (!Up()) return state.SkipWithError("no network");
  std::map<std::string, LongestCall> calls;
  const std::string mib(1 << 20, 'q');
  for (auto _ : state) {
    int peer;
    const int h = AcceptPeer(&peer, 4096);
    if (h < 0) return state.SkipWithError("no connection");
    int refused = 0;
    for (int frame = 0; frame < 1000 && refused < 20; frame++) {
      Pump(calls["pump"]);
      if (calls["NetWorkSend"].Time([&] { return NetWorkSend(h, mib.data(), int(mib.size())); }) != 0) refused++;
    }
    if (refused < 20) state.SkipWithError("the queue never filled");
    state.counters["MiB queued"] = double(GetSocketData(h)->sendRing.length) / double(1 << 20);
    const int32_t blocks = GetTrackedBlockCount();
    calls["CloseNetHandle"].Time([h] { return CloseNetHandle(h); });
    // The queue goes on out for a while after the close, and is then let go.
    const int64_t start = PlatPerfCounter();
    while (Since(start) < 3) Pump(calls["pump"]);
    state.counters["blocks let go"] = double(blocks - GetTrackedBlockCount());
    ::close(peer);
  }
  Report(state, "SendToNonReader", calls);
}
BENCHMARK(BM_Hostile_SendToNonReader)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Hostile_HttpSilentListener(benchmark::State& state) {
  if (!Up()) return state.SkipWithError("no network");
  std::map<std::string, LongestCall> calls;
  for (auto _ : state) {
    std::vector<int> fds;
    const int port = ListenLoopbackFull(&fds);
    if (port < 0) return state.SkipWithError("no listener");
    void* body = nullptr;
    const int slot = calls["StartHttpRequest"].Time(
        [&] { return StartHttpRequest(HTTP_GET, "127.0.0.1", port, "/", HTTP_TO_MEMORY, nullptr, &body, nullptr, 0); });
    const int64_t start = PlatPerfCounter();
    while (slot >= 0 && GetHttpSlot(slot)->result == -1 && Since(start) < 5) Pump(calls["pump"]);
    state.counters["seconds to fail"] = Since(start);
    if (slot >= 0) DeleteHttpSlot(slot);
    for (int fd : fds) ::close(fd);
  }
  Report(state, "HttpSilentListener", calls);
}
BENCHMARK(BM_Hostile_HttpSilentListener)->Iterations(1)->Unit(benchmark::kMillisecond);

// A server that answers 200 without a length and sends without end.
class EndlessServer {
 public:
  int port = 0;
  bool Start() {
    listenFd_ = ListenLoopback(1, &port);
    if (listenFd_ < 0) return false;
    thread_ = std::thread([this] {
      const timeval limit{5, 0};
      setsockopt(listenFd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      const int fd = ::accept(listenFd_, nullptr, nullptr);
      if (fd < 0) return;
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
      const std::string header = "HTTP/1.0 200 OK\r\n\r\n";
      bool ok = ::send(fd, header.data(), header.size(), MSG_NOSIGNAL) == ssize_t(header.size());
      const std::vector<char> block(1 << 20, 'e');
      while (ok) ok = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL) > 0;
      ::close(fd);
    });
    return true;
  }
  ~EndlessServer() {
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
  }

 private:
  int listenFd_ = -1;
  std::thread thread_;
};

void BM_Hostile_HttpEndlessBody(benchmark::State& state) {
  if (!Up()) return state.SkipWithError("no network");
  std::map<std::string, LongestCall> calls;
  for (auto _ : state) {
    EndlessServer server;
    if (!server.Start()) return state.SkipWithError("no server");
    const int32_t blocks = GetTrackedBlockCount();
    void* body = nullptr;
    const int slot = calls["StartHttpRequest"].Time([&] {
      return StartHttpRequest(HTTP_GET, "127.0.0.1", server.port, "/", HTTP_TO_MEMORY, nullptr, &body, nullptr, 0);
    });
    if (slot < 0) return state.SkipWithError("no request");
    const int64_t start = PlatPerfCounter();
    while (GetHttpSlot(slot)->result == -1 && Since(start) < 60) Pump(calls["pump"]);
    state.counters["MiB taken"] = double(GetHttpSlot(slot)->received) / double(1 << 20);
    state.counters["result"] = GetHttpSlot(slot)->result;
    state.counters["detail"] = GetHttpSlot(slot)->detail;
    TrackedFree(body);
    DeleteHttpSlot(slot);
    state.counters["seconds to let go"] = PumpUntilLetGo(blocks, calls["pump, closed"]);
  }
  Report(state, "HttpEndlessBody", calls);
}
BENCHMARK(BM_Hostile_HttpEndlessBody)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter(ConsoleOptions(argc, argv));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-34s %-20s %9s %9s %14s %s\n", "peer", "call", "wall ms", "cpu ms", "unpreempted ms", "under 10 ms");
  for (const auto& [peer, calls] : g_Longest)
    for (const auto& [name, c] : calls)
      std::printf("%-34s %-20s %9.2f %9.2f %14.2f %s\n", peer.c_str(), name.c_str(), c.wallMs, c.cpuMs, c.unpreemptedMs,
                  c.wallMs < 10 ? "yes" : "no");
  benchmark::Shutdown();
  return 0;
}
