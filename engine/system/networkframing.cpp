// The framing of a connection's data: what the socket holds taken into the receive ring,
// as messages (lengths into the record, data into the ring) on a framed connection and as
// it stands on a raw one, and the send ring sent out as messages.
#include "engine/system/networkframing.h"

#include "engine/base/log.h"
#include "platform/kernel/byteorder.h"

#include <algorithm>
#include <cstring>

namespace {

// The most one receive call asks of the socket, and the most one serving of a framed
// connection takes: the ring grows with what arrives, never from what a peer's length
// announces, and a peer that floods costs one pump no more than this much copying. The
// rest waits in the socket for the next pump or the program's next read, so a program that
// reads as the messages come keeps using the front of the ring while it is in the cache.
constexpr int32_t kRecvChunk = 1 << 20;
constexpr int32_t kRecvStep = 4096;
// The most one receive takes past the next message's length. Lengths found among those
// bytes are taken out by moving what follows them, so this stays small: a large message
// costs one receive anyway, and small ones still share one.
constexpr int32_t kLookAhead = 16 << 10;
// Messages at least that long are guessed to be as long as the last one: each lands in
// place with its length put aside, so a receive takes several without moving bytes.
constexpr int32_t kMaxGuesses = 16;
// The most a raw connection's ring holds ahead of the program's reads: enough for the
// lines of an answer header, while the rest waits in the socket and a large read takes it
// from there straight into the program's buffer. A larger ring would cost each new
// connection its fresh pages (first writes a virtual machine's host may make slow) and
// every byte of a flood a second copy.
constexpr int32_t kRawBuffered = 16 << 10;

void EncodeLength(int32_t length, uint8_t out[4]) {
  for (int i = 0; i < 4; i++) out[i] = uint8_t(uint32_t(length) >> (8 * i));
}

// Moves `wanted` bytes between the socket and the ring at *position through io, in two
// calls when the span wraps at the capacity (the second only when the first moved all it
// could). The position moves on past what went; the count, or -1 when the first call failed.
typedef int (*SocketIo)(PlatSocket socket, unsigned char* bytes, int length);
int RecvInto(PlatSocket socket, unsigned char* bytes, int length) {
  return PlatNetRecv(socket, bytes, length, 0);
}
int SendFrom(PlatSocket socket, unsigned char* bytes, int length) {
  return PlatNetSend(socket, bytes, length, 0);
}

int32_t RingTransfer(SocketData* d, RingBuffer& r, int32_t* position, int32_t wanted, SocketIo io) {
  RingBufferWrapPositions(&r);
  if (*position + wanted <= r.capacity) {
    const int moved = io(d->socket, r.data + *position, wanted);
    if (moved < 0) return -1;
    *position += moved;
    return moved;
  }
  const int32_t tail = r.capacity - *position;
  const int first = io(d->socket, r.data + *position, tail);
  if (first < 0) return -1;
  if (first < tail) {
    *position += first;
    return first;
  }
  const int rest = io(d->socket, r.data, wanted - tail);
  *position = rest < 0 ? 0 : rest;
  return first + (rest < 0 ? 0 : rest);
}

// Logs and flags a receive ring that cannot take the message.
int ReceiveFailed(SocketData* d, int32_t length) {
  WriteLogFmt("受信データを保存するリングバッファのリサイズに失敗しました(データサイズ %d byte)", length);
  d->error = 1;
  return -1;
}

// Moves up to `most` bytes from the socket to the end of the receive ring, growing it by
// what comes; the count (0 for nothing, the peer's close included), or -1 without memory.
int32_t ReceiveChunk(SocketData* d, int32_t most) {
  RingBuffer& r = d->recvRing;
  const int32_t room = NETWORK_MAX_BUFFERED - r.length;
  // Into the free storage first; a full ring grows by a small step, which the ring turns
  // into a doubling, so the storage follows what arrives.
  const int32_t free = std::max(r.capacity - r.length, kRecvStep);
  const int32_t want = std::min({most, kRecvChunk, room, free});
  if (want <= 0) return 0;  // full: the program reads first
  if (RingBufferReserve(&r, want) != 0) return -1;
  const int32_t count = RingTransfer(d, r, &r.writePos, want, RecvInto);
  if (count <= 0) return 0;
  r.length += count;
  return count;
}

// The ring bytes that count as stored: the write position moves on, and the message
// under way takes them (a message that completes adds its length to the data length).
void StoreReceived(SocketData* d, int32_t count) {
  RingBuffer& r = d->recvRing;
  r.writePos += count;
  if (r.writePos >= r.capacity) r.writePos -= r.capacity;
  r.length += count;
  d->recvRemaining -= count;
  if (d->recvRemaining == 0) d->dataLength += d->currentLength;
}

uint32_t PrefixLength(const uint8_t prefix[4]) { return PlatReadLe32(prefix); }

// A message's length is complete in the record: the message starts, or the connection is
// in error when the length passes the cap.
int StartMessage(SocketData* d) {
  const uint32_t length = PrefixLength(d->prefix);
  d->prefixHave = 0;
  // The peer's length sizes nothing: a length past the cap is refused at once.
  if (length > uint32_t(NETWORK_MAX_MESSAGE)) return ReceiveFailed(d, int32_t(length));
  d->recvRemaining = int32_t(length);
  d->currentLength = int32_t(length);  // an empty message completes at once and adds nothing
  return 0;
}

// Pieces of the ring from its write position on, count bytes, split where they wrap.
int AddRingSpans(const RingBuffer& r, int32_t* at, int32_t count, PlatNetSpan* spans, int n) {
  while (count > 0) {
    const int32_t piece = std::min(count, r.capacity - *at);
    spans[n++] = PlatNetSpan{r.data + *at, piece};
    *at = *at + piece == r.capacity ? 0 : *at + piece;
    count -= piece;
  }
  return n;
}

// Bytes that arrived past a message's end sit in the ring at its write position, a length
// first: the length goes to the record and the count bytes behind it move down over it.
void TakeLengthFromRing(SocketData* d, int32_t* count) {
  RingBuffer& r = d->recvRing;
  const int32_t take = std::min(*count, 4 - d->prefixHave);
  int32_t at = r.writePos;
  for (int32_t i = 0; i < take; i++) {
    d->prefix[d->prefixHave++] = r.data[at];
    at = at + 1 == r.capacity ? 0 : at + 1;
  }
  *count -= take;
  for (int32_t to = r.writePos, left = *count; left > 0;) {
    const int32_t piece = std::min({left, r.capacity - to, r.capacity - at});
    std::memmove(r.data + to, r.data + at, size_t(piece));
    to = to + piece == r.capacity ? 0 : to + piece;
    at = at + piece == r.capacity ? 0 : at + piece;
    left -= piece;
  }
}

// Bytes of the ring from the write position on (offset past it), copied out.
void CopyFromRing(const RingBuffer& r, int32_t offset, int32_t count, unsigned char* out) {
  int32_t at = int32_t((int64_t(r.writePos) + offset) % r.capacity);
  while (count > 0) {
    const int32_t piece = std::min(count, r.capacity - at);
    std::memcpy(out, r.data + at, size_t(piece));
    out += piece;
    count -= piece;
    at = at + piece == r.capacity ? 0 : at + piece;
  }
}

// A receive guessed that the messages behind the next length are as long as the last
// one and put their lengths aside; the guess at `from` was wrong. The bytes from there on
// are put back in the ring in the order they came, as one look-ahead.
void UndoGuesses(SocketData* d, int32_t guess, const uint8_t (*lengths)[4], int32_t from, int32_t guesses,
                 int32_t count) {
  static unsigned char stream[kRecvChunk];
  RingBuffer& r = d->recvRing;
  int32_t have = 0, inRing = 0;
  for (int32_t g = from; g < guesses && have < count; g++) {
    const int32_t data = std::min(guess, count - have);
    CopyFromRing(r, inRing, data, stream + have);
    inRing += data;
    have += data;
    const int32_t length = std::min(4, count - have);
    std::memcpy(stream + have, lengths[g], size_t(length));
    have += length;
  }
  CopyFromRing(r, inRing, count - have, stream + have);
  for (int32_t at = r.writePos, done = 0; done < count;) {
    const int32_t piece = std::min(count - done, r.capacity - at);
    std::memcpy(r.data + at, stream + done, size_t(piece));
    done += piece;
    at = at + piece == r.capacity ? 0 : at + piece;
  }
}

}  // namespace

// Takes what the socket holds, up to a chunk: lengths into the record, data into the
// receive ring.
// One receive takes the rest of the message under way and the next length, then, guessing
// that the messages behind it are as long as the last one, each of them with its length
// put aside, and a look-ahead: a stream of messages alike costs one call for several, small
// ones share a call, and a wrong guess costs a copy of what came. A receive that comes
// short has emptied the socket.
int ReceiveMessages(SocketData* d) {
  RingBuffer& r = d->recvRing;
  uint8_t lengths[kMaxGuesses][4];
  for (int32_t taken = 0; taken < kRecvChunk;) {
    // An empty ring starts again at its front, which the last reads left warm in the cache.
    if (r.length == 0) r.readPos = r.writePos = 0;
    // Into the free storage first; a full ring grows by a small step, which the ring turns
    // into a doubling, so the storage follows what arrives.
    const int32_t room = NETWORK_MAX_BUFFERED - r.length;
    const int32_t free = std::max(r.capacity - r.length, kRecvStep);
    const int32_t most = std::max(0, std::min({kRecvChunk - taken, room, free}));
    const int32_t body = std::min(d->recvRemaining, most);
    const bool lengthNext = body == d->recvRemaining;
    if (body > 0 && RingBufferReserve(&r, body) != 0) return ReceiveFailed(d, d->currentLength);
    RingBufferWrapPositions(&r);
    PlatNetSpan spans[PLAT_NET_MAX_SPANS];
    int32_t at = r.writePos;
    int n = AddRingSpans(r, &at, body, spans, 0);
    const int32_t lengthBytes = lengthNext ? 4 - d->prefixHave : 0;
    if (lengthBytes > 0) spans[n++] = PlatNetSpan{d->prefix + d->prefixHave, lengthBytes};
    // What follows only uses storage the ring already has: it grows by what messages
    // need, never for bytes that may not come.
    int32_t spare = lengthNext ? std::min(most - body, r.capacity - r.length - body) : 0;
    const int32_t guess = d->currentLength;
    int32_t guesses = 0;
    if (guess >= kLookAhead)
      for (; guesses < kMaxGuesses && spare >= guess + 4 && n + 5 <= PLAT_NET_MAX_SPANS; guesses++) {
        n = AddRingSpans(r, &at, guess, spans, n);
        spans[n++] = PlatNetSpan{lengths[guesses], 4};
        spare -= guess + 4;
      }
    const int32_t lookAhead = std::min(kLookAhead, spare);
    n = AddRingSpans(r, &at, lookAhead, spans, n);
    if (n == 0) break;  // full: the program reads first
    const int got = PlatNetRecvScatter(d->socket, spans, n);
    if (got <= 0) break;
    int32_t left = got;
    const int32_t inBody = std::min(left, body);
    if (inBody > 0) StoreReceived(d, inBody);
    left -= inBody;
    const int32_t inLength = std::min(left, lengthBytes);
    d->prefixHave += inLength;
    left -= inLength;
    // The guessed messages stay where they are while their lengths agree.
    int32_t g = 0;
    for (; g < guesses && left > 0 && d->prefixHave == 4 && PrefixLength(d->prefix) == uint32_t(guess); g++) {
      if (StartMessage(d) != 0) return -1;
      const int32_t data = std::min(left, guess);
      StoreReceived(d, data);
      left -= data;
      const int32_t length = std::min(left, 4);
      std::memcpy(d->prefix, lengths[g], size_t(length));
      d->prefixHave = length;
      left -= length;
    }
    if (g < guesses && left > 0) UndoGuesses(d, guess, lengths, g, guesses, left);
    // The look-ahead: data of the messages that follow, with their lengths among it.
    for (;;) {
      if (d->recvRemaining == 0 && d->prefixHave == 4 && StartMessage(d) != 0) return -1;
      if (left == 0) break;
      if (d->recvRemaining > 0) {
        const int32_t take = std::min(left, d->recvRemaining);
        StoreReceived(d, take);
        left -= take;
      } else {
        TakeLengthFromRing(d, &left);
      }
    }
    if (got < body + lengthBytes + guesses * (guess + 4) + lookAhead) break;
    taken += got;
  }
  return 0;
}

// Takes what the socket holds into the receive ring of a raw connection, as far as the
// ring's share allows.
int ReceiveRaw(SocketData* d) {
  for (;;) {
    const int32_t count = ReceiveChunk(d, kRawBuffered - d->recvRing.length);
    if (count < 0) return ReceiveFailed(d, kRecvChunk);
    if (count == 0) return 0;
  }
}

// A failed socket call that no later call would get through: the connection is gone.
bool FailedForGood() {
  const int error = PlatNetGetLastError();
  return error != PLAT_NET_EWOULDBLOCK && error != PLAT_NET_EINTR && error != PLAT_NET_ENOBUFS;
}

namespace {

// After a send that failed: a connection the peer reset takes nothing more.
void SendFailed(SocketData* d) {
  if (FailedForGood()) d->broken = 1;
}

}  // namespace

// Sends what the send ring holds as messages, as far as the socket takes it.
void SendMessages(SocketData* d) {
  RingBuffer& r = d->sendRing;
  for (;;) {
    uint8_t prefix[4];
    if (d->lengthBytesRemaining > 0) {
      EncodeLength(d->sendRemaining, prefix);
      const int n = d->lengthBytesRemaining;
      const int sent = PlatNetSend(d->socket, prefix + 4 - n, n, 0);
      if (sent < 0) return SendFailed(d);
      d->lengthBytesRemaining -= sent;
      if (d->lengthBytesRemaining > 0) continue;  // until the socket refuses: that re-arms FD_WRITE
    }
    if (d->sendRemaining == 0) {
      d->sendRemaining = r.length < NETWORK_MAX_MESSAGE ? r.length : NETWORK_MAX_MESSAGE;
      EncodeLength(d->sendRemaining, prefix);
      const int sent = PlatNetSend(d->socket, prefix, 4, 0);
      if (sent < 0) {
        d->sendRemaining = 0;
        return SendFailed(d);
      }
      if (sent < 4) {
        d->lengthBytesRemaining = 4 - sent;
        continue;
      }
    }
    const int32_t count = RingTransfer(d, r, &r.readPos, d->sendRemaining, SendFrom);
    if (count < 0) return SendFailed(d);
    r.length -= count;
    d->sendRemaining -= count;
    // A part sent is no sign that the socket is full: only a refused send arms the next
    // FD_WRITE, so go on until one is refused or nothing is left.
    if (count == 0 || r.length == 0) return;
  }
}
