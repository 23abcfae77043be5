// Network handles: accepting, the socket events, the public reads, writes and states,
// closing, the network window's pump and the end, starting and connecting. The framing of
// the send and receive rings is networkframing.cpp.
#include "engine/system/network.h"

#include "engine/base/handle.h"
#include "engine/base/log.h"
#include "engine/base/memory.h"
#include "engine/base/strutil.h"
#include "engine/system/networkframing.h"
#include "platform/kernel/kernel.h"
#include "platform/window/window.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace {

// Accepted connections hear of data, room to send and the close; outgoing ones also of
// the end of their connect.
constexpr uint32_t kConnectionEvents = PLAT_FD_READ | PLAT_FD_WRITE | PLAT_FD_CLOSE;
constexpr uint32_t kOutgoingEvents = kConnectionEvents | PLAT_FD_CONNECT;
constexpr int32_t kConnectionSlots = 4096;
constexpr uint32_t kCloseWaitMs = 1000;
// The kernel queues as many connections as the table can take, so a burst of peers that
// come between two pumps waits in the queue rather than for a retried handshake.
constexpr int kListenBacklog = kConnectionSlots;
// The most time one accept event spends taking further connections.
constexpr int64_t kAcceptTimeNs = 2'000'000;
// The most one serving of a closed connection reads (and drops) of what its peer still
// sends.
constexpr int32_t kDropChunk = 256 << 10;
constexpr const char* kWindowClass = "KRNetWorkWindow";

// The NetWorkTable is a generic handle table whose slots the network chooses itself:
// connections take the lowest free slot below NETWORK_LISTEN_SLOT (not the table's
// high-water rule), the listening socket always takes NETWORK_LISTEN_SLOT, and a record
// joins the table (taking the next check value) only once its socket is set up, so a
// connection that fails to start uses up no check value.
struct NetWorkState {
  HandleTable table;                     // the NetWorkTable, over slots
  void* slots[NETWORK_SLOT_COUNT];
  ListNode head, tail;                   // every record, newest first
  int32_t initialised;
  PlatWnd window;  // the NetWorkWindow
  int32_t windowDestroyed;
  int32_t rawMode;   // NetWorkRawMode
  int32_t keepLost;  // NetWorkKeepLost
  // RecvSocket and SendSocket calls under way, and pumps dispatching: a socket call pumps
  // the window only when neither is, so a burst of events for many connections does not
  // nest one call inside another, and the events a pump just polled are not polled again.
  int32_t socketCallDepth;
  int32_t acceptsThisRound;  // connections accepted since the message pump's round began
};

NetWorkState net;

enum NetOp { OP_RECVSOCKET, OP_SENDSOCKET, OP_ACCEPTSTATE, OP_RECV, OP_PEEK, OP_SEND, OP_DATALENGTH };

struct NetOpLogs {
  const char* notInUse;
  const char* inError;
};

const NetOpLogs kOpLogs[] = {
    {"有効なネットワークハンドルではありません in RecvSocket\n",
     "このネットワークハンドルにはエラーが発生しています in RecvSocket\n"},
    {"有効なネットワークハンドルではありません in SendSocket\n",
     "このネットワークハンドルにはエラーが発生しています in SendSocket\n"},
    {"有効なネットワークハンドルではありません in GetNetWorkAcceptState\n",
     "このネットワークハンドルにはエラーが発生しています in GetNetWorkAcceptStateh\n"},
    {"有効なネットワークハンドルではありません in NetWorkRecv\n",
     "このネットワークハンドルにはエラーが発生しています in NetWorkRecv\n"},
    {"有効なネットワークハンドルではありません in NetWorkRecvToPeek\n",
     "このネットワークハンドルにはエラーが発生しています in NetWorkRecvToPeek\n"},
    {"有効なネットワークハンドルではありません in NetWorkSend\n",
     "このネットワークハンドルにはエラーが発生しています in NetWorkSend\n"},
    {"有効なネットワークハンドルではありません in GetNetWorkDataLength\n",
     "このネットワークハンドルにはエラーが発生しています in GetNetWorkDataLength\n"},
};

// The record of a valid handle while the network is up, or null.
SocketData* CheckHandle(int handle) {
  if (!net.initialised) return nullptr;
  return static_cast<SocketData*>(HandleTableGet(&net.table, handle));
}

// Logs and refuses a record that is not in use or is in error.
bool Refused(const SocketData* d, NetOp op) {
  if (!d->inUse) {
    WriteLog(kOpLogs[op].notInUse);
    return true;
  }
  if (d->error) {
    WriteLog(kOpLogs[op].inError);
    return true;
  }
  return false;
}

int FreeConnectionSlot() {
  for (int32_t slot = 0; slot < kConnectionSlots; slot++)
    if (!net.slots[slot]) return slot;
  return -1;
}

// A zeroed record for the slot at the head of the list, connected, with the current
// settings and the check value that the handle will carry; null (logged) without memory.
SocketData* NewRecord(int32_t slot) {
  SocketData* d = static_cast<SocketData*>(TrackedCalloc(sizeof(SocketData), "", 0));
  if (!d) {
    WriteLog("ソケット用のメモリの確保に失敗しました\n");
    return nullptr;
  }
  d->inUse = 1;
  d->connected = 1;
  d->framed = net.rawMode == 0;
  d->autoClose = net.keepLost == 0;
  d->check = net.table.nextCheck;
  d->socket = PLAT_INVALID_SOCKET;
  ListInsertAfter(&net.head, &d->node, MakeHandle(HANDLE_TYPE_NETWORK, d->check, slot),
                  uintptr_t(d));
  return d;
}

void UndoRecord(SocketData* d) {
  ListUnlink(&d->node);
  if (d->socket != 0 && d->socket != PLAT_INVALID_SOCKET) PlatNetClose(d->socket);
  RingBufferTerminate(&d->recvRing);
  RingBufferTerminate(&d->sendRing);
  TrackedFree(d);
}

// Selects the record's events and puts it into its slot; the handle, or -1 with the
// record undone.
int CommitRecord(SocketData* d, int32_t slot, uint32_t events, const char* selectError) {
  if (PlatNetAsyncSelect(d->socket, net.window, PLAT_WM_SOCKET, events) != 0) {
    LogNetworkError("%s", selectError);
    UndoRecord(d);
    return -1;
  }
  return HandleTableAddAt(&net.table, d, slot);
}

// RecvSocket for an operation that has just pumped the window itself, unless that pump
// has served the connection already (servings is the count before it): a second serving
// in the same call would only double what one call can cost while a peer floods.
int RecvSocketPumped(int handle, uint32_t servings) {
  const SocketData* d = CheckHandle(handle);
  if (d && d->servings != servings) return 0;
  net.socketCallDepth++;
  const int result = RecvSocket(handle);
  net.socketCallDepth--;
  return result;
}

uint32_t Servings(int handle) {
  const SocketData* d = CheckHandle(handle);
  return d ? d->servings : 0;
}

int ReceiveData(int handle, void* buffer, int length, bool peek) {
  if (length < 0) return -1;
  SocketData* d = CheckHandle(handle);
  if (!d) return -1;
  // A framed read the ring already holds takes the same bytes whatever arrives meanwhile:
  // it asks the socket nothing, and what arrives is taken by the next pump or short read.
  const bool held = d->framed && d->inUse && !d->error && d->recvRing.length >= length;
  const uint32_t servings = d->servings;
  if (!held) PumpNetworkMessages(0);
  if (Refused(d, peek ? OP_PEEK : OP_RECV)) return -1;
  d->exposed = 1;
  if (!held && RecvSocketPumped(handle, servings) == -1) return -1;
  if (!d->framed) {
    // What has arrived is in the ring; an empty ring asks the socket, which tells a
    // close (0) from nothing yet (-1).
    const int32_t stored = d->recvRing.length;
    if (stored == 0) return PlatNetRecv(d->socket, buffer, length, peek ? PLAT_MSG_PEEK : 0);
    const int32_t taken = std::min(stored, int32_t(length));
    RingBufferRead(&d->recvRing, taken, buffer, peek ? 1 : 0);
    if (peek || taken == length) return taken;
    // The ring held the oldest bytes; what follows them is still in the socket.
    const int more = PlatNetRecv(d->socket, static_cast<char*>(buffer) + taken, length - taken, 0);
    return more > 0 ? taken + more : taken;
  }
  // A ring that was full left the rest in the socket, and no receive has re-armed its
  // read event since: the room made is filled now.
  const bool wasFull = d->recvRing.length >= NETWORK_MAX_BUFFERED;
  if (RingBufferRead(&d->recvRing, length, buffer, peek ? 1 : 0) != 0) return -1;
  if (!peek) {
    d->dataLength -= length;
    if (wasFull) RecvSocket(handle);
  }
  return 0;
}

PlatLResult NetWorkWindowProc(PlatWnd window, uint32_t message, PlatWParam wParam,
                              PlatLParam lParam) {
  if (message == PLAT_WM_SOCKET) return OnSocketEvent(wParam, uint32_t(lParam));
  if (message == PLAT_WM_DESTROY && window == net.window) net.windowDestroyed = 1;
  return PlatDefWindowProc(window, message, wParam, lParam);
}

}  // namespace

int LogNetworkError(const char* format, ...) {
  const int error = PlatNetGetLastError();
  char text[1024];
  va_list args;
  va_start(args, format);
  FormatTextV(text, sizeof text, format, args);
  va_end(args);
  WriteLogFmt("ネットワークログ。%s[%d]", text, error);
  return -1;
}

namespace {

// Runs one connection's side under its own guard. An event for the same side that comes
// while the guard is held (from the pump inside) is remembered and makes the call go
// round again; the call is refused (-1) only to the nested caller.
template <class Work>
int GuardedSocketCall(SocketData* d, NetOp op, int32_t SocketData::*busy, int32_t SocketData::*again, Work work) {
  if (d->*busy) {
    d->*again = 1;
    return -1;
  }
  d->*busy = 1;
  if (net.socketCallDepth++ == 0) PumpNetworkMessages(0);
  int result = 0;
  if (Refused(d, op)) {
    result = -1;
  } else {
    do {
      d->*again = 0;
      result = work(d);
    } while (result == 0 && d->*again);
  }
  net.socketCallDepth--;
  d->*busy = 0;
  return result;
}

// A connection that is closing takes nothing more in: what it held was dropped, and what
// comes is dropped by its closing step.
int ReceiveInto(SocketData* d) {
  return GuardedSocketCall(d, OP_RECVSOCKET, &SocketData::recvBusy, &SocketData::recvAgain, [](SocketData* r) {
    if (r->closing) return 0;
    r->servings++;
    return r->framed ? ReceiveMessages(r) : ReceiveRaw(r);
  });
}

int SendQueued(SocketData* d) {
  return GuardedSocketCall(d, OP_SENDSOCKET, &SocketData::sendBusy, &SocketData::sendAgain, [](SocketData* r) {
    if (r->framed && r->sendRing.length > 0) SendMessages(r);
    return 0;
  });
}

// Reads and drops what the peer of a closed connection still sends, noting the peer's
// end of stream and a connection that failed. A serving takes at most kDropChunk: a peer
// that floods is slowed down by its own socket, not served at its pace, and a peer that
// only had a little more to say ends within the close's wait.
void DropArriving(SocketData* d) {
  static char scrap[kDropChunk];
  for (int32_t taken = 0; taken < kDropChunk && !d->peerEnded && !d->broken;) {
    const int got = PlatNetRecv(d->socket, scrap, sizeof scrap, 0);
    if (got > 0) {
      taken += got;
      continue;
    }
    if (got == 0) d->peerEnded = 1;
    else if (FailedForGood()) d->broken = 1;
    return;
  }
}

// One step of a closed connection, on each of its events: what arrives is dropped, what is
// queued goes on out whether or not the peer still sends, and once all of it is in the
// socket the sending side ends, so that the peer reads the end of the stream after it.
void ServeClosing(SocketData* d) {
  DropArriving(d);
  if (d->broken || d->sendEnded) return;
  if (d->framed && d->sendRing.length > 0) SendMessages(d);
  if (d->broken || d->sendRing.length > 0) return;
  if (PlatNetShutdown(d->socket, PLAT_SD_SEND) != 0) d->broken = 1;
  d->sendEnded = 1;
  RingBufferTerminate(&d->sendRing);  // its storage is not needed while the peer ends
}

}  // namespace

int RecvSocket(int handle) {
  SocketData* d = CheckHandle(handle);
  return d ? ReceiveInto(d) : -1;
}

int SendSocket(int handle) {
  SocketData* d = CheckHandle(handle);
  return d ? SendQueued(d) : -1;
}

namespace {

// Accepts one waiting connection into a new record; 1, or -1. With quietWhenNone an
// accept that finds nothing waiting is no failure: 0, and no log line.
int AcceptOne(bool quietWhenNone) {
  SocketData* listener = static_cast<SocketData*>(net.slots[NETWORK_LISTEN_SLOT]);
  if (!listener) return -1;
  const int32_t slot = FreeConnectionSlot();
  if (slot < 0) {
    WriteLog("空きソケットデータがなかったので accept を拒否しました \n");
    return -1;
  }
  SocketData* d = NewRecord(slot);
  if (!d) return -1;
  PlatSockAddrIn peer{};
  d->socket = PlatNetAccept(listener->socket, &peer);
  if (d->socket == PLAT_INVALID_SOCKET) {
    const bool none = quietWhenNone && PlatNetGetLastError() == PLAT_NET_EWOULDBLOCK;
    if (!none) LogNetworkError("acceptに失敗しました");
    UndoRecord(d);
    return none ? 0 : -1;
  }
  std::memcpy(d->peerAddress, peer.address, 4);
  d->peerPort = peer.port;
  d->accepted = 1;
  if (CommitRecord(d, slot, kConnectionEvents, "WSAAsyncSelectのエラー in AcceptNetWork") < 0)
    return -1;
  return 1;
}

// The answer to an accept event: the connections waiting, as far as the round's budget
// goes (and the table has slots), so a burst of peers is taken over a few rounds rather
// than holding one up: each accept waits in the kernel for locks the peers' handshakes
// also take. The event always accepts one, since only an accept arms it again; the rest
// wait for the next round's event. The result of the first accept.
int AcceptAllWaiting() {
  const int64_t start = PlatPerfCounter();
  const int64_t limit = kAcceptTimeNs * PlatPerfFrequency() / 1'000'000'000;
  const int first = AcceptNetWork();
  if (first != 1) return first;
  net.acceptsThisRound++;
  while (net.acceptsThisRound < NETWORK_ACCEPTS_PER_ROUND && PlatPerfCounter() - start < limit && AcceptOne(true) == 1)
    net.acceptsThisRound++;
  return first;
}

}  // namespace

int AcceptNetWork() {
  if (!net.initialised) return -1;
  PumpNetworkMessages(0);
  return AcceptOne(false);
}

int OnSocketEvent(uintptr_t socket, uint32_t eventWord) {
  SocketData* d = nullptr;
  for (ListNode* n = net.head.next; n && n != &net.tail; n = n->next) {
    SocketData* candidate = reinterpret_cast<SocketData*>(n->data);
    if (candidate->socket == socket) {
      d = candidate;
      break;
    }
  }
  if (!d) {
    WriteLog("通信エラー No.1\n");
    return 0;
  }
  const uint32_t error = eventWord >> 16;
  if (d->closing) {
    if ((eventWord & 0xFFFF) == PLAT_FD_CLOSE && error != 0) d->broken = 1;
    if (!d->broken) ServeClosing(d);
    return 1;
  }
  switch (eventWord & 0xFFFF) {
    case PLAT_FD_READ: ReceiveInto(d); return 1;
    case PLAT_FD_WRITE: SendQueued(d); return 1;
    case PLAT_FD_ACCEPT: return AcceptAllWaiting();
    case PLAT_FD_CONNECT:
      d->connecting = 0;
      if (error == 0) d->connected = 1;
      else d->connectFailed = 1;
      return 1;
    case PLAT_FD_CLOSE:
      d->connected = 0;
      d->lossReported = 0;
      if (error != 0) d->broken = 1;  // reset: a close has nothing more to send
      return 1;
    default: return 1;
  }
}

int GetNetWorkAcceptState(int handle) {
  if (!net.initialised) return -1;
  PumpNetworkMessages(0);
  SocketData* d = CheckHandle(handle);
  if (!d || Refused(d, OP_ACCEPTSTATE)) return -1;
  d->exposed = 1;
  if (d->connected) return d->connected == 1 ? 1 : 0;
  d->lossReported = 1;
  return 0;
}

int NetWorkRecv(int handle, void* buffer, int length) { return ReceiveData(handle, buffer, length, false); }

int NetWorkRecvToPeek(int handle, void* buffer, int length) {
  return ReceiveData(handle, buffer, length, true);
}

int NetWorkSend(int handle, const void* data, int length) {
  SocketData* d = CheckHandle(handle);
  if (!d) return -1;
  PumpNetworkMessages(0);
  if (Refused(d, OP_SEND)) return -1;
  d->exposed = 1;
  if (!d->connected || length < 0) return -1;
  SendSocket(handle);
  if (!d->framed) return PlatNetSend(d->socket, data, length, 0);
  const int32_t queued = d->sendRing.length;
  // A peer that does not read cannot make the queue grow without end.
  if (length > NETWORK_MAX_BUFFERED - queued || RingBufferAdd(&d->sendRing, data, length) != 0) {
    WriteLogFmt("送信データ %d byte の追加に失敗しました in NewWorkSend", length);
    // A ring that lost queued bytes can no longer be framed for the peer.
    if (queued > 0 && d->sendRing.length == 0) d->error = 1;
    return -1;
  }
  SendSocket(handle);
  return 0;
}

int GetNetWorkDataLength(int handle) {
  if (!net.initialised) return -1;
  const uint32_t servings = Servings(handle);
  PumpNetworkMessages(0);
  RecvSocketPumped(handle, servings);
  net.socketCallDepth++;
  SendSocket(handle);
  net.socketCallDepth--;
  SocketData* d = CheckHandle(handle);
  if (!d || Refused(d, OP_DATALENGTH)) return -1;
  d->exposed = 1;
  if (d->framed) return d->dataLength;
  char byte;
  const int got = NetWorkRecvToPeek(handle, &byte, 1);
  return got >= 1 ? 1 : got;
}

int NetWorkRecvLineLength(int handle, char* line) {
  char text[256] = {};
  const int got = NetWorkRecvToPeek(handle, text, 255);
  if (got < 1) return -1;
  // The line feed is looked for in what came, not in a string: a NUL byte is part of
  // the line, not its end.
  const char* feed = static_cast<const char*>(std::memchr(text, '\n', size_t(got)));
  if (!feed) return -1;
  const size_t length = size_t(feed - text);
  MemCopy(line, text, length);
  line[length] = '\0';
  NetWorkRecv(handle, text, int(length + 1));
  return int(length);
}

int NetWorkRecvLine(int handle, char* line) { return NetWorkRecvLineLength(handle, line) >= 0 ? 0 : -1; }

namespace {

// Lets go of a record whose handle is no longer in the table: its socket, rings and node.
void FreeRecord(SocketData* d) {
  PlatNetAsyncSelect(d->socket, net.window, 0, 0);
  PlatNetClose(d->socket);
  RingBufferTerminate(&d->recvRing);
  RingBufferTerminate(&d->sendRing);
  ListUnlink(&d->node);
  TrackedFree(d);
}

// A closed connection stays while it may still have bytes on their way or bytes to take
// from the peer: until both sides have ended, the connection has failed, or the wait has
// passed.
bool Lingering(const SocketData* d) {
  return !d->broken && !(d->sendEnded && d->peerEnded) && PlatTimeMs() - d->closeStartMs < kCloseWaitMs;
}

bool AnyClosing() {
  for (ListNode* n = net.head.next; n && n != &net.tail; n = n->next)
    if (reinterpret_cast<const SocketData*>(n->data)->closing) return true;
  return false;
}

// Every closed connection that has ended, failed or run out of time is let go; with all
// set, every closed connection.
void FreeClosed(bool all) {
  for (ListNode* n = net.head.next; n && n != &net.tail;) {
    ListNode* next = n->next;
    SocketData* d = reinterpret_cast<SocketData*>(n->data);
    if (d->closing && (all || !Lingering(d))) FreeRecord(d);
    n = next;
  }
}

// A connection whose peer can still be reading: not the listening socket, not a connect
// that never got through, not one whose peer broke the framing.
bool Connection(const SocketData* d) {
  return d != net.slots[NETWORK_LISTEN_SLOT] && !d->connecting && !d->connectFailed && !d->error && !d->broken;
}

}  // namespace

int CloseNetHandle(int handle) {
  SocketData* d = CheckHandle(handle);
  if (!d || !d->inUse) return -1;
  PumpNetworkMessages(0);
  HandleTableRemove(&net.table, handle);
  // What has arrived goes with the handle, so a message still arriving is not waited for:
  // a peer could hold every close for as long as it pleased. What is queued goes out as
  // far as the socket takes it now; the rest is sent by the pumps that follow, so a peer
  // that reads slowly or not at all never holds the caller. The socket closes only once
  // the peer has ended its side too: closed with bytes unread, it would reset the
  // connection, and the peer would lose what is still on its way to it.
  d->closeStartMs = PlatTimeMs();
  d->closing = 1;
  RingBufferTerminate(&d->recvRing);
  if (Connection(d)) ServeClosing(d);
  if (!Connection(d) || !Lingering(d)) FreeRecord(d);
  return 0;
}

int PumpNetworkMessages(int mode) {
  if (!net.window || !net.initialised) return 0;
  if (mode == 1) {
    net.acceptsThisRound = 0;
    for (ListNode* n = net.head.next; n && n != &net.tail;) {
      ListNode* next = n->next;
      const SocketData* d = reinterpret_cast<const SocketData*>(n->data);
      // An accepted connection the peer dropped before the program ever saw its handle
      // would otherwise stay for good: nothing asks for its state.
      const bool unseen = d->accepted && !d->exposed && d->recvRing.length == 0 && d->recvRemaining == 0 &&
                          d->prefixHave == 0;
      if (!d->closing && d->inUse && (d->error || (!d->connected && d->autoClose && (d->lossReported || unseen))))
        CloseNetHandle(n->key);
      n = next;
    }
    FreeClosed(false);
  }
  PlatNetPoll();
  PlatMsg msg;
  net.socketCallDepth++;
  while (PlatPeekMessage(&msg, net.window, 0, 0, PLAT_PM_REMOVE)) {
    PlatTranslateMessage(&msg);
    PlatDispatchMessage(&msg);
  }
  net.socketCallDepth--;
  return 0;
}

int EndNetwork() {
  if (!net.initialised) return 0;
  WriteLog("ネットワーク関連の終了処理を行います \n");
  // Closing pumps the window, which may still accept a connection into a slot already
  // passed: sweep again until a sweep finds nothing.
  for (bool closed = true; closed;) {
    closed = false;
    for (int32_t slot = 0; slot < NETWORK_SLOT_COUNT; slot++) {
      const int32_t handle = HandleTableHandleAt(&net.table, slot);
      if (handle >= 0 && CloseNetHandle(handle) == 0) closed = true;
    }
  }
  // The queues still going out get one wait for them all, never longer than a close gives.
  const uint32_t start = PlatTimeMs();
  while (AnyClosing() && PlatTimeMs() - start < kCloseWaitMs) {
    PumpNetworkMessages(0);
    FreeClosed(false);
    if (AnyClosing()) PlatSleep(1);
  }
  FreeClosed(true);
  if (net.window) {
    if (PlatPostMessage(net.window, PLAT_WM_CLOSE, 0, 0) && !net.windowDestroyed)
      PumpNetworkMessages(0);
    // Pumped from a thread that does not own it, the window would outlive the layer.
    if (PlatIsWindow(net.window)) PlatDestroyWindow(net.window);
  }
  PlatUnregisterClass(kWindowClass);
  std::memset(&net, 0, sizeof net);
  PlatNetCleanup();
  WriteLog("ネットワーク関連の終了処理は完了しました\n");
  return 0;
}

// ---- starting and connecting ---------------------------------------------------------

int InitNetwork() {
  if (net.initialised) return 0;
  if (PlatNetStartup() != 0) return -1;
  const PlatWndClass wc{
      .style = 0, .proc = NetWorkWindowProc, .cursor = PLAT_CURSOR_NONE, .className = kWindowClass};
  PlatRegisterClass(&wc);
  const PlatWnd window = PlatCreateWindow(0, kWindowClass, "", 0, 0, 0, 0, 0);
  if (!window) {
    PlatUnregisterClass(kWindowClass);
    PlatNetCleanup();
    WriteLog("ネットワーク用のウインドウの作成に失敗しました\n");
    return -1;
  }
  HandleTableInit(&net.table, HANDLE_TYPE_NETWORK, net.slots, NETWORK_SLOT_COUNT);
  ListInit(&net.head, &net.tail);
  net.window = window;
  net.windowDestroyed = 0;
  net.initialised = 1;
  return 0;
}

int ListenNetWork(int port) {
  if (!net.initialised || net.slots[NETWORK_LISTEN_SLOT]) return -1;
  PlatSockAddrIn address;
  if (PlatNetMakeAddress("127.0.0.1", port, &address) != 0) return -1;
  SocketData* d = NewRecord(NETWORK_LISTEN_SLOT);
  if (!d) return -1;
  d->socket = PlatNetListen(&address, kListenBacklog);
  if (d->socket == PLAT_INVALID_SOCKET) {
    LogNetworkError("listenに失敗しました");
    UndoRecord(d);
    return -1;
  }
  return CommitRecord(d, NETWORK_LISTEN_SLOT, PLAT_FD_ACCEPT, "WSAAsyncSelectのエラー in ListenNetWork");
}

int ConnectNetWork(const char* ipv4, int port) {
  if (!net.initialised) return -1;
  PlatSockAddrIn address;
  if (PlatNetMakeAddress(ipv4, port, &address) != 0) return -1;
  const int32_t slot = FreeConnectionSlot();
  if (slot < 0) return -1;
  SocketData* d = NewRecord(slot);
  if (!d) return -1;
  d->connected = 0;
  d->connecting = 1;
  d->exposed = 1;
  d->socket = PlatNetConnect(&address);
  if (d->socket == PLAT_INVALID_SOCKET) {
    LogNetworkError("connectに失敗しました");
    UndoRecord(d);
    return -1;
  }
  return CommitRecord(d, slot, kOutgoingEvents, "WSAAsyncSelectのエラー in ConnectNetWork");
}

int AttachNetWorkSocket(PlatSocket socket) {
  const int32_t slot = net.initialised ? FreeConnectionSlot() : -1;
  SocketData* d = slot < 0 ? nullptr : NewRecord(slot);
  if (!d) {
    PlatNetClose(socket);
    return -1;
  }
  d->socket = socket;
  d->exposed = 1;
  return CommitRecord(d, slot, kConnectionEvents, "WSAAsyncSelectのエラー in AttachNetWorkSocket");
}

int SetNetWorkRawMode(int raw) {
  const int old = net.rawMode;
  net.rawMode = raw ? 1 : 0;
  return old;
}

int SetNetWorkKeepLost(int keep) {
  const int old = net.keepLost;
  net.keepLost = keep ? 1 : 0;
  return old;
}

int GetNewestNetWorkHandle() {
  if (!net.initialised) return -1;
  for (ListNode* n = net.head.next; n && n != &net.tail; n = n->next) {
    SocketData* d = reinterpret_cast<SocketData*>(n->data);
    if (d->closing) continue;
    d->exposed = 1;
    return n->key;
  }
  return -1;
}

int GetNetWorkLocalPort(int handle) {
  const SocketData* d = CheckHandle(handle);
  return d ? PlatNetLocalPort(d->socket) : -1;
}

SocketData* GetSocketData(int handle) { return CheckHandle(handle); }
