/*
 * Gives sockets numbered handles over non-blocking Linux sockets, and turns their readiness into
 * window messages in the manner of an asynchronous select. One mutex guards a map from handle to
 * record, and each call looks its socket up under it, failing with a per-thread error code when
 * the network is not started or the handle is unknown. PlatNetAsyncSelect names the window,
 * message and events; Watch keeps an epoll set registered for only the readiness still owed a
 * message; PlatNetPoll, called by the owner, takes what is ready without waiting and posts the
 * messages. A read or accept is posted once until the next receive or accept, a write once until a
 * send would block again, and a close once. Startups are counted, and the last cleanup closes
 * every socket and the epoll set.
 */
#include "platform/net/net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace {

// A Connecting socket becomes Stream or Failed only in a poll that sees its connect end; Failed
// gets no events, and receive and send refuse it with ENOTCONN.
enum class Kind { Stream, Listener, Connecting, Failed };

struct Sock {
  int fd;
  Kind kind;
  PlatWnd window = 0;
  uint32_t message = 0;
  uint32_t events = 0;
  bool readPending = false;    // FD_READ posted, no receive since
  bool acceptPending = false;  // FD_ACCEPT posted, no accept since
  bool writeArmed = false;     // FD_WRITE is due once the socket can send
  bool closePosted = false;
  bool drained = false;  // closed with nothing left: the read side has nothing more to tell
  // 0 means not in the epoll set; Watch compares against it to choose between adding, modifying
  // and deleting.
  uint32_t watched = 0;  // the readiness the epoll set holds for it
};

// Selected sockets sit in an epoll set that watches only for the events still due, so a
// poll costs what is ready, not what is open.
struct NetState {
  std::mutex mu;
  std::map<PlatSocket, Sock> sockets;
  // Only grows and is never reset by cleanup, so a handle once closed is not handed out again.
  PlatSocket nextId = 0x100;
  int started = 0;
  int epoll = -1;
  std::vector<epoll_event> ready;  // kept from poll to poll, so that a poll allocates nothing
};

NetState& N() {
  // Never freed, so it is not destroyed at program exit.
  static NetState* state = new NetState;
  return *state;
}

// Set only by failures; a call that succeeds leaves the previous error in place.
thread_local int t_LastError = 0;

// Errors with no mapping become EINVAL, and 0 stays 0, so an SO_ERROR of 0 reads as no error.
int MapErrno(int e) {
  switch (e) {
    case 0: return 0;
    case EINTR: return PLAT_NET_EINTR;
    case EBADF: return PLAT_NET_ENOTSOCK;
    case EACCES:
    case EPERM: return PLAT_NET_EACCES;
    case EFAULT: return PLAT_NET_EFAULT;
    case EINVAL: return PLAT_NET_EINVAL;
    case EMFILE:
    case ENFILE: return PLAT_NET_EMFILE;
    case EAGAIN: return PLAT_NET_EWOULDBLOCK;
    case EINPROGRESS: return PLAT_NET_EINPROGRESS;
    case EALREADY: return PLAT_NET_EALREADY;
    case ENOTSOCK: return PLAT_NET_ENOTSOCK;
    case EMSGSIZE: return PLAT_NET_EMSGSIZE;
    case EADDRINUSE: return PLAT_NET_EADDRINUSE;
    case EADDRNOTAVAIL: return PLAT_NET_EADDRNOTAVAIL;
    case ENETDOWN: return PLAT_NET_ENETDOWN;
    case ENETUNREACH: return PLAT_NET_ENETUNREACH;
    case ECONNABORTED: return PLAT_NET_ECONNABORTED;
    case ECONNRESET: return PLAT_NET_ECONNRESET;
    case ENOBUFS:
    case ENOMEM: return PLAT_NET_ENOBUFS;
    case EISCONN: return PLAT_NET_EISCONN;
    case ENOTCONN: return PLAT_NET_ENOTCONN;
    case EPIPE:
    case ESHUTDOWN: return PLAT_NET_ESHUTDOWN;
    case ETIMEDOUT: return PLAT_NET_ETIMEDOUT;
    case ECONNREFUSED: return PLAT_NET_ECONNREFUSED;
    case EHOSTUNREACH: return PLAT_NET_EHOSTUNREACH;
    default: return PLAT_NET_EINVAL;
  }
}

// Returns -1 so that callers can write return Fail(...), or pair it with PLAT_INVALID_SOCKET
// through the comma operator.
int Fail(int error) {
  t_LastError = error;
  return -1;
}
int FailErrno() { return Fail(MapErrno(errno)); }

// The socket's record, or null with the error set.
Sock* Find(NetState& n, PlatSocket socket) {
  if (!n.started) {
    t_LastError = PLAT_NET_NOTINITIALISED;
    return nullptr;
  }
  auto it = n.sockets.find(socket);
  if (it == n.sockets.end()) {
    t_LastError = PLAT_NET_ENOTSOCK;
    return nullptr;
  }
  return &it->second;
}

// The record starts with no window and no events, so it stays out of the epoll set until it is
// selected.
PlatSocket Add(NetState& n, int fd, Kind kind) {
  PlatSocket id = n.nextId++;
  Sock s{};
  s.fd = fd;
  s.kind = kind;
  n.sockets.emplace(id, s);
  return id;
}

// What the socket's due events need to be told of.
uint32_t Wanted(const Sock& s) {
  // The set uses level-triggered readiness, so a socket that stays ready would be reported on
  // every poll; the pending flags drop the interest once a message is out. A listener with ACCEPT
  // posted and not yet accepted, for example, wants nothing.
  if (!s.window || !s.events) return 0;
  uint32_t want = 0;
  switch (s.kind) {
    case Kind::Listener:
      if ((s.events & PLAT_FD_ACCEPT) && !s.acceptPending) want = EPOLLIN;
      break;
    // Watched for the connect's end whatever events were chosen, but only while selected: an
    // unselected connecting socket never becomes a Stream.
    case Kind::Connecting: want = EPOLLOUT; break;
    case Kind::Stream:
      if (!s.drained &&
          (((s.events & PLAT_FD_READ) && !s.readPending) || ((s.events & PLAT_FD_CLOSE) && !s.closePosted)))
        want |= EPOLLIN | EPOLLRDHUP;
      if ((s.events & PLAT_FD_WRITE) && s.writeArmed) want |= EPOLLOUT;
      break;
    case Kind::Failed: break;
  }
  return want;
}

// Brings the epoll set in line with the socket's state.
void Watch(NetState& n, PlatSocket id, Sock& s) {
  const uint32_t want = Wanted(s);
  if (want == s.watched || n.epoll < 0) return;
  epoll_event ev{};
  ev.events = want;
  ev.data.u64 = id;
  // When epoll_ctl fails, watched is left as it was, so the next Watch tries again.
  const int op = !s.watched ? EPOLL_CTL_ADD : want ? EPOLL_CTL_MOD : EPOLL_CTL_DEL;
  if (epoll_ctl(n.epoll, op, s.fd, &ev) == 0) s.watched = want;
}

int SocketError(int fd) {
  int error = 0;
  socklen_t len = sizeof error;
  // Reading SO_ERROR also clears the socket's pending error.
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return errno;
  return error;
}

void ToSockaddr(const PlatSockAddrIn* a, sockaddr_in* out) {
  std::memset(out, 0, sizeof *out);
  out->sin_family = AF_INET;
  // The port is already in network order, as PlatNetMakeAddress stores it.
  out->sin_port = a->port;
  std::memcpy(&out->sin_addr, a->address, 4);
}

void Post(PlatSocket id, const Sock& s, uint32_t event, int error) {
  // The error goes in the high 16 bits of the lParam and the event in the low 16.
  PlatPostMessage(s.window, s.message, id, PlatLParam((uint32_t(error) << 16) | event));
}

}  // namespace

int PlatNetStartup() {
  NetState& n = N();
  std::lock_guard<std::mutex> l(n.mu);
  // Only the first startup makes the epoll set; later ones just count. If it cannot be made,
  // started is not raised.
  if (n.epoll < 0) n.epoll = epoll_create1(EPOLL_CLOEXEC);
  if (n.epoll < 0) return FailErrno();
  n.started++;
  return 0;
}

int PlatNetCleanup() {
  NetState& n = N();
  std::lock_guard<std::mutex> l(n.mu);
  if (!n.started) return Fail(PLAT_NET_NOTINITIALISED);
  if (--n.started == 0) {
    // Closing the descriptors also takes them out of the epoll set before the set itself is
    // closed.
    for (auto& [id, s] : n.sockets) ::close(s.fd);
    n.sockets.clear();
    ::close(n.epoll);
    n.epoll = -1;
  }
  return 0;
}

int PlatNetMakeAddress(const char* ipv4, int port, PlatSockAddrIn* out) {
  // The port must lie in 0..65535, and inet_pton takes only a dotted IPv4 address.
  if (!ipv4 || !out || port < 0 || port > 65535) return Fail(PLAT_NET_EINVAL);
  std::memset(out, 0, sizeof *out);
  in_addr a{};
  if (inet_pton(AF_INET, ipv4, &a) != 1) return Fail(PLAT_NET_EINVAL);
  out->family = AF_INET;
  out->port = htons(uint16_t(port));
  std::memcpy(out->address, &a, 4);
  return 0;
}

PlatSocket PlatNetListen(const PlatSockAddrIn* address, int backlog) {
  NetState& n = N();
  std::lock_guard<std::mutex> l(n.mu);
  if (!n.started) return Fail(PLAT_NET_NOTINITIALISED), PLAT_INVALID_SOCKET;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return FailErrno(), PLAT_INVALID_SOCKET;
  int on = 1;
  // Lets the port be bound again while old connections on it linger; a failure here is ignored.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in sa;
  ToSockaddr(address, &sa);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, backlog) != 0) {
    FailErrno();
    ::close(fd);
    return PLAT_INVALID_SOCKET;
  }
  return Add(n, fd, Kind::Listener);
}

PlatSocket PlatNetConnect(const PlatSockAddrIn* address) {
  NetState& n = N();
  std::lock_guard<std::mutex> l(n.mu);
  if (!n.started) return Fail(PLAT_NET_NOTINITIALISED), PLAT_INVALID_SOCKET;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return FailErrno(), PLAT_INVALID_SOCKET;
  sockaddr_in sa;
  ToSockaddr(address, &sa);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 && errno != EINPROGRESS) {
    FailErrno();
    ::close(fd);
    return PLAT_INVALID_SOCKET;
  }
  // Even a connect that completed at once is reported through FD_CONNECT.
  return Add(n, fd, Kind::Connecting);
}

int PlatNetSocketPair(PlatSocket pair[2]) {
  NetState& n = N();
  std::lock_guard<std::mutex> l(n.mu);
  if (!n.started) return Fail(PLAT_NET_NOTINITIALISED);
  int fds[2];
  // Both ends are Stream at once, with no connect step to report.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) return FailErrno();
  pair[0] = Add(n, fds[0], Kind::Stream);
  pair[1] = Add(n, fds[1], Kind::Stream);
  return 0;
}

int PlatNetLocalPort(PlatSocket socket) {
  NetState& n = N();
  std::lock_guard<std::mutex> l(n.mu);
  Sock* s = Find(n, socket);
  if (!s) return -1;
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (getsockname(s->fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET)
    return FailErrno();
  return ntohs(sa.sin_port);
}

PlatSocket PlatNetAccept(PlatSocket socket, PlatSockAddrIn* peer) {
  NetState& n = N();
  std::lock_guard<std::mutex> l(n.mu);
  Sock* s = Find(n, socket);
  if (!s) return PLAT_INVALID_SOCKET;
  if (s->kind != Kind::Listener) return Fail(PLAT_NET_EINVAL), PLAT_INVALID_SOCKET;
  // Cleared before accepting, so that even an accept that fails re-arms EPOLLIN and the next poll
  // reports any connection still queued.
  s->acceptPending = false;
  Watch(n, socket, *s);
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  int fd = ::accept4(s->fd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return FailErrno(), PLAT_INVALID_SOCKET;
  if (peer) {
    std::memset(peer, 0, sizeof *peer);
    peer->family = AF_INET;
    peer->port = sa.sin_port;
    std::memcpy(peer->address, &sa.sin_addr, 4);
  }
  int on = 1;
  // Turns off Nagle's algorithm, as a poll does for a connect that succeeds; a failure is ignored.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return Add(n, fd, Kind::Stream);
}

int PlatNetClose(PlatSocket socket) {
  NetState& n = N();
  std::lock_guard<std::mutex> l(n.mu);
  Sock* s = Find(n, socket);
  if (!s) return -1;
  ::close(s->fd);
  n.sockets.erase(socket);
  return 0;
}

int PlatNetRecv(PlatSocket socket, void* buffer, int length, int flags) {
  NetState& n = N();
  std::lock_guard<std::mutex> l(n.mu);
  Sock* s = Find(n, socket);
  if (!s) return -1;
  s->readPending = false;  // any receive answers the last FD_READ
  Watch(n, socket, *s);
  // Checked after the re-arm, so even a call rejected here answers the last FD_READ.
  if (length < 0 || (length > 0 && !buffer)) return Fail(PLAT_NET_EFAULT);
  if (s->kind != Kind::Stream) return Fail(PLAT_NET_ENOTCONN);
  // Only MSG_PEEK is passed on; other flags are ignored. A result of 0 is the peer's orderly
  // close.
  ssize_t got = ::recv(s->fd, buffer, size_t(length), (flags & PLAT_MSG_PEEK) ? MSG_PEEK : 0);
  if (got < 0) return FailErrno();
  return int(got);
}

int PlatNetRecvScatter(PlatSocket socket, const PlatNetSpan* spans, int count) {
  NetState& n = N();
  std::lock_guard<std::mutex> l(n.mu);
  Sock* s = Find(n, socket);
  if (!s) return -1;
  s->readPending = false;
  Watch(n, socket, *s);
  if (count < 0 || count > PLAT_NET_MAX_SPANS || (count > 0 && !spans)) return Fail(PLAT_NET_EFAULT);
  // A fixed array, hence the bound of PLAT_NET_MAX_SPANS on count.
  iovec pieces[PLAT_NET_MAX_SPANS];
  for (int i = 0; i < count; i++) {
    if (spans[i].length < 0 || (spans[i].length > 0 && !spans[i].bytes)) return Fail(PLAT_NET_EFAULT);
    pieces[i] = iovec{spans[i].bytes, size_t(spans[i].length)};
  }
  if (s->kind != Kind::Stream) return Fail(PLAT_NET_ENOTCONN);
  msghdr m{};
  m.msg_iov = pieces;
  m.msg_iovlen = size_t(count);
  const ssize_t got = ::recvmsg(s->fd, &m, 0);
  if (got < 0) return FailErrno();
  return int(got);
}

int PlatNetSend(PlatSocket socket, const void* buffer, int length, int) {
  NetState& n = N();
  std::lock_guard<std::mutex> l(n.mu);
  Sock* s = Find(n, socket);
  if (!s) return -1;
  if (length < 0 || (length > 0 && !buffer)) return Fail(PLAT_NET_EFAULT);
  if (s->kind != Kind::Stream) return Fail(PLAT_NET_ENOTCONN);
  // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE, which maps to ESHUTDOWN, instead
  // of raising SIGPIPE.
  ssize_t sent = ::send(s->fd, buffer, size_t(length), MSG_NOSIGNAL);
  if (sent < 0) {
    const int error = errno;
    // Only a send that would block arms FD_WRITE, so a poll posts it once the socket has room
    // again.
    if (error == EAGAIN) {
      s->writeArmed = true;
      Watch(n, socket, *s);
    }
    return Fail(MapErrno(error));
  }
  return int(sent);
}

int PlatNetShutdown(PlatSocket socket, int how) {
  NetState& n = N();
  std::lock_guard<std::mutex> l(n.mu);
  Sock* s = Find(n, socket);
  if (!s) return -1;
  if (how != PLAT_SD_RECEIVE && how != PLAT_SD_SEND && how != PLAT_SD_BOTH) return Fail(PLAT_NET_EINVAL);
  if (s->kind != Kind::Stream) return Fail(PLAT_NET_ENOTCONN);
  const int side = how == PLAT_SD_RECEIVE ? SHUT_RD : how == PLAT_SD_SEND ? SHUT_WR : SHUT_RDWR;
  if (::shutdown(s->fd, side) != 0) return FailErrno();
  return 0;
}

int PlatNetGetLastError() { return t_LastError; }

int PlatNetAsyncSelect(PlatSocket socket, PlatWnd window, uint32_t message, uint32_t events) {
  NetState& n = N();
  std::lock_guard<std::mutex> l(n.mu);
  Sock* s = Find(n, socket);
  if (!s) return -1;
  // No events means no window, which takes the socket out of the set. Reselecting resets the read,
  // accept and write flags (a Stream is armed to write at once), while closePosted and drained are
  // kept.
  s->window = events ? window : 0;
  s->message = message;
  s->events = events;
  s->readPending = false;
  s->acceptPending = false;
  s->writeArmed = s->kind == Kind::Stream;
  Watch(n, socket, *s);
  return 0;
}

int PlatNetPoll() {
  NetState& n = N();
  std::lock_guard<std::mutex> l(n.mu);
  if (!n.started || n.epoll < 0) return 0;
  std::vector<epoll_event>& ready = n.ready;
  // epoll_wait needs room for at least one entry even with no sockets, hence the +1. A timeout of
  // 0 returns at once, and an error count of -1 skips the loop.
  if (ready.size() < n.sockets.size() + 1) ready.resize(n.sockets.size() + 1);
  const int count = epoll_wait(n.epoll, ready.data(), int(n.sockets.size() + 1), 0);
  int posted = 0;
  for (int i = 0; i < count; i++) {
    const PlatSocket id = ready[size_t(i)].data.u64;
    const uint32_t got = ready[size_t(i)].events;
    auto it = n.sockets.find(id);
    // An entry whose handle is no longer in the map is skipped.
    if (it == n.sockets.end()) continue;
    Sock& s = it->second;
    if (s.kind == Kind::Listener) {
      if (got & EPOLLIN) {
        Post(id, s, PLAT_FD_ACCEPT, 0);
        s.acceptPending = true;
        posted++;
      }
    } else if (s.kind == Kind::Connecting) {
      // A refused connect, for example, gives ECONNREFUSED: the socket becomes Failed and
      // FD_CONNECT carries that error, with no FD_WRITE. A connect that succeeds posts FD_CONNECT
      // with 0 and then FD_WRITE.
      const int error = MapErrno(SocketError(s.fd));
      s.kind = error ? Kind::Failed : Kind::Stream;
      if (s.events & PLAT_FD_CONNECT) Post(id, s, PLAT_FD_CONNECT, error), posted++;
      if (!error && (s.events & PLAT_FD_WRITE)) Post(id, s, PLAT_FD_WRITE, 0), posted++;
      if (!error) {
        int on = 1;
        setsockopt(s.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      }
    } else if (s.kind == Kind::Stream) {
      // Data first, then the close, then room to send. Readable without a hang-up is data
      // waiting (the set watches for the peer's close too); only a hang-up asks how much
      // is left, to tell data still to read from none.
      const bool hangUp = (got & (EPOLLERR | EPOLLRDHUP | EPOLLHUP)) != 0;
      int waiting = (got & EPOLLIN) ? 1 : 0;
      // A failed FIONREAD counts as nothing left, so the socket is marked drained below.
      if (hangUp && ioctl(s.fd, FIONREAD, &waiting) != 0) waiting = 0;
      if ((got & EPOLLIN) && waiting > 0 && (s.events & PLAT_FD_READ) && !s.readPending) {
        Post(id, s, PLAT_FD_READ, 0);
        s.readPending = true;
        posted++;
      }
      bool closed = false;
      int error = 0;
      if (got & EPOLLERR) {
        closed = true;
        error = MapErrno(SocketError(s.fd));
      } else if (got & (EPOLLRDHUP | EPOLLHUP)) {
        closed = true;
      }
      if (closed && (s.events & PLAT_FD_CLOSE) && !s.closePosted) {
        Post(id, s, PLAT_FD_CLOSE, error);
        s.closePosted = true;
        posted++;
      }
      // A peer that sends 10 bytes and closes gives readable with a hang-up and 10 waiting:
      // FD_READ, then FD_CLOSE, not drained. Once they are read, a later poll finds 0 waiting and
      // marks the socket drained, which drops its read interest.
      if (closed && waiting == 0) s.drained = true;
      // Posted once, then disarmed until a send would block again.
      if ((got & EPOLLOUT) && s.writeArmed && (s.events & PLAT_FD_WRITE)) {
        Post(id, s, PLAT_FD_WRITE, 0);
        s.writeArmed = false;
        posted++;
      }
    }
    // Brings the set in line with the flags just changed; a socket that became Failed wants
    // nothing and is deleted from it.
    Watch(n, id, s);
  }
  return posted;
}
