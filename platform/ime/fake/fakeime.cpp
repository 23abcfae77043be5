// The fake input method. The lock is never held while a message goes to a window: the
// window's procedure calls back in.
#include "platform/ime/fake/fakeime.h"

#include "platform/ime/backend.h"
#include "platform/kernel/byteorder.h"
#include "platform/window/backend.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// One window's input-method state. The composition and result are plain bytes; cursor is a byte
// offset into the composition; clauses holds 32-bit offsets into it; open is kept as 0 or 1;
// composing records that a start-of-composition message has been queued and no commit has followed
// yet.
struct Context {
  std::string composition, result;
  int32_t cursor = 0;
  std::vector<uint32_t> clauses;
  std::vector<std::string> candidates;
  int open = 0;
  bool composing = false;
};

// contexts are keyed by window and created on first mention by any call. noContext makes
// GetContext refuse; failCopy makes GetCandidateList's copy fail; held is contexts gotten minus
// contexts released; calls logs some calls for the tests to inspect.
struct Fake {
  std::mutex mu;
  std::map<PlatWnd, Context> contexts;
  bool noContext = false;
  bool failCopy = false;
  int held = 0;
  std::vector<std::string> calls;
};

// Allocated once and never deleted, so it is not destroyed with other statics when the program
// exits.
Fake& F() {
  static Fake* f = new Fake;
  return *f;
}

// The context's record; contexts are the window handles.
Context& Ctx(Fake& f, PlatImc context) { return f.contexts[PlatWnd(context)]; }

// Builds a head of six little-endian 32-bit words, then one offset per candidate, then each
// candidate's bytes with a terminating NUL. Offsets are counted from the start of the block and
// begin just past the head and the offset table. With a head of size H, the candidates "ab" and
// "c" get offsets H+8 and H+11, and the block ends at H+13.
std::string CandidateBlock(const std::vector<std::string>& candidates) {
  const uint32_t count = uint32_t(candidates.size());
  uint32_t offset = uint32_t(sizeof(PlatCandidateListHead)) + 4 * count;
  std::string offsets, texts;
  for (const std::string& c : candidates) {
    PlatAppendLe32(&offsets, offset);
    texts += c;
    texts.push_back('\0');
    offset += uint32_t(c.size() + 1);
  }
  std::string block;
  // The first word is the block's total size, which is the final offset reached by the loop above;
  // the count appears as both the third and the sixth word.
  for (uint32_t v : {offset, 0u, count, 0u, 0u, count}) PlatAppendLe32(&block, v);
  return block + offsets + texts;
}

// Registers the window's record if it is new and counts it as held. The context handle is the
// window handle itself.
PlatImc GetContext(PlatWnd window) {
  Fake& f = F();
  std::lock_guard<std::mutex> l(f.mu);
  if (f.noContext || !PlatIsWindow(window)) return 0;
  f.contexts[window];
  f.held++;
  return PlatImc(window);
}

// Only decrements the held count, whichever window is passed. A null context leaves the count
// unchanged.
int ReleaseContext(PlatWnd, PlatImc context) {
  if (!context) return 0;
  Fake& f = F();
  std::lock_guard<std::mutex> l(f.mu);
  f.held--;
  return 1;
}

// With a zero size or a null buffer, returns the number of bytes the answer needs. Otherwise
// copies at most size bytes with no terminator added and returns how many were copied. The cursor
// position is returned as the value itself, and clauses are returned as little-endian 32-bit
// words.
int32_t GetCompositionString(PlatImc context, uint32_t index, void* buffer, uint32_t size) {
  if (!context) return 0;
  Fake& f = F();
  std::lock_guard<std::mutex> l(f.mu);
  Context& c = Ctx(f, context);
  std::string bytes;
  switch (index) {
    case PLAT_GCS_COMPSTR: bytes = c.composition; break;
    case PLAT_GCS_RESULTSTR: bytes = c.result; break;
    case PLAT_GCS_COMPCLAUSE:
      for (uint32_t v : c.clauses) PlatAppendLe32(&bytes, v);
      break;
    case PLAT_GCS_CURSORPOS: return c.cursor;
    default: return PLAT_IMM_ERROR_GENERAL;
  }
  if (size == 0 || !buffer) return int32_t(bytes.size());
  const size_t n = std::min<size_t>(size, bytes.size());
  std::memcpy(buffer, bytes.data(), n);
  return int32_t(n);
}

int SetCompositionString(PlatImc context, uint32_t index, const void* comp, uint32_t compLength,
                         const void*, uint32_t) {
  // A null string is accepted only with length 0, which clears the composition. The reading string
  // is ignored, and the cursor moves to the end of the new text.
  if (!context || index != PLAT_SCS_SETSTR || (!comp && compLength)) return 0;
  Fake& f = F();
  {
    std::lock_guard<std::mutex> l(f.mu);
    Context& c = Ctx(f, context);
    if (compLength) c.composition.assign(static_cast<const char*>(comp), compLength);
    else c.composition.clear();
    c.cursor = int32_t(compLength);
    f.calls.push_back("SetCompositionString(" + std::to_string(index) + "," + c.composition + ")");
  }
  // The message is sent, not queued, and this happens only after the scope above has released the
  // lock.
  PlatSendMessage(PlatWnd(context), PLAT_WM_IME_COMPOSITION, 0,
                  PLAT_GCS_COMPSTR | PLAT_GCS_CURSORPOS);
  return 1;
}

// Every call is logged, even one it refuses. Only a cancel of the composition string is acted on:
// it clears the composition, cursor and clauses, but leaves the result and the composing flag as
// they were.
int Notify(PlatImc context, uint32_t action, uint32_t index, uint32_t) {
  if (!context) return 0;
  Fake& f = F();
  {
    std::lock_guard<std::mutex> l(f.mu);
    f.calls.push_back("Notify(" + std::to_string(action) + "," + std::to_string(index) + ")");
    if (action != PLAT_NI_COMPOSITIONSTR || index != PLAT_CPS_CANCEL) return 0;
    Context& c = Ctx(f, context);
    c.composition.clear();
    c.cursor = 0;
    c.clauses.clear();
  }
  PlatSendMessage(PlatWnd(context), PLAT_WM_IME_COMPOSITION, 0, PLAT_GCS_COMPSTR);
  return 1;
}

// Only list 0 exists, and an empty candidate list answers 0. A size query returns the whole
// block's size. A buffer too short for the whole block, or the failure switch, gives 0 and copies
// nothing.
uint32_t GetCandidateList(PlatImc context, uint32_t index, void* buffer, uint32_t size) {
  if (!context || index != 0) return 0;
  Fake& f = F();
  std::lock_guard<std::mutex> l(f.mu);
  Context& c = Ctx(f, context);
  if (c.candidates.empty()) return 0;
  const std::string block = CandidateBlock(c.candidates);
  if (size == 0 || !buffer) return uint32_t(block.size());
  if (f.failCopy || size < block.size()) return 0;
  std::memcpy(buffer, block.data(), block.size());
  return uint32_t(block.size());
}

int GetOpenStatus(PlatImc context) {
  if (!context) return 0;
  Fake& f = F();
  std::lock_guard<std::mutex> l(f.mu);
  return Ctx(f, context).open;
}

// Any non-zero value counts as open. The call is logged even when it changes nothing, but the
// notify message goes out only when the stored value actually changes.
int SetOpenStatus(PlatImc context, int open) {
  if (!context) return 0;
  Fake& f = F();
  bool changed;
  {
    std::lock_guard<std::mutex> l(f.mu);
    f.calls.push_back("SetOpenStatus(" + std::to_string(open) + ")");
    Context& c = Ctx(f, context);
    changed = c.open != (open ? 1 : 0);
    c.open = open ? 1 : 0;
  }
  if (changed) PlatSendMessage(PlatWnd(context), PLAT_WM_IME_NOTIFY, PLAT_IMN_SETOPENSTATUS, 0);
  return 1;
}

const PlatImeBackend kFake = {
    .name = "fake",
    .getContext = GetContext,
    .releaseContext = ReleaseContext,
    .getCompositionString = GetCompositionString,
    .setCompositionString = SetCompositionString,
    .notify = Notify,
    .getCandidateList = GetCandidateList,
    .getOpenStatus = GetOpenStatus,
    .setOpenStatus = SetOpenStatus,
};

}  // namespace

const PlatImeBackend* PlatImeFakeBackend() { return &kFake; }

// Clearing the contexts also drops every window's candidates and open state. Messages already
// queued are left alone.
void PlatImeFakeReset() {
  Fake& f = F();
  std::lock_guard<std::mutex> l(f.mu);
  f.contexts.clear();
  f.noContext = false;
  f.failCopy = false;
  f.held = 0;
  f.calls.clear();
}

// A negative cursor puts it at the end of the text, so "abc" with cursor -1 gives cursor 3 and the
// single clause {0, 3}. Only the first compose after a commit queues the start message. The
// messages are queued to the window, not sent.
void PlatImeFakeCompose(PlatWnd window, const std::string& sjis, int cursor) {
  Fake& f = F();
  bool start;
  {
    std::lock_guard<std::mutex> l(f.mu);
    Context& c = f.contexts[window];
    c.composition = sjis;
    c.cursor = cursor < 0 ? int32_t(sjis.size()) : cursor;
    c.clauses = {0, uint32_t(sjis.size())};
    start = !c.composing;
    c.composing = true;
  }
  if (start) PlatQueueInput(window, PLAT_WM_IME_STARTCOMPOSITION, 0, 0);
  PlatQueueInput(window, PLAT_WM_IME_COMPOSITION, 0,
                 PLAT_GCS_COMPSTR | PLAT_GCS_CURSORPOS | PLAT_GCS_COMPCLAUSE);
}

// The composition becomes the result and is then cleared. The composition message carries both the
// result and composition flags, and the end message follows it. The end message is queued even
// when no composition was under way.
void PlatImeFakeCommit(PlatWnd window) {
  Fake& f = F();
  {
    std::lock_guard<std::mutex> l(f.mu);
    Context& c = f.contexts[window];
    c.result = c.composition;
    c.composition.clear();
    c.cursor = 0;
    c.clauses.clear();
    c.composing = false;
  }
  PlatQueueInput(window, PLAT_WM_IME_COMPOSITION, 0, PLAT_GCS_RESULTSTR | PLAT_GCS_COMPSTR);
  PlatQueueInput(window, PLAT_WM_IME_ENDCOMPOSITION, 0, 0);
}

// Replaces the window's candidate list, creating the window's record if needed.
void PlatImeFakeSetCandidates(PlatWnd window, const std::vector<std::string>& candidates) {
  std::lock_guard<std::mutex> l(F().mu);
  F().contexts[window].candidates = candidates;
}

void PlatImeFakeFailCandidateCopy(int fail) {
  std::lock_guard<std::mutex> l(F().mu);
  F().failCopy = fail != 0;
}

void PlatImeFakeSetNoContext(int none) {
  std::lock_guard<std::mutex> l(F().mu);
  F().noContext = none != 0;
}

void PlatImeFakeSetOpen(PlatWnd window, int open) {
  std::lock_guard<std::mutex> l(F().mu);
  F().contexts[window].open = open ? 1 : 0;
}

// Returns a copy of the bytes, and creates an empty record for a window not seen before.
std::string PlatImeFakeComposition(PlatWnd window) {
  std::lock_guard<std::mutex> l(F().mu);
  return F().contexts[window].composition;
}

int PlatImeFakeIsOpen(PlatWnd window) {
  std::lock_guard<std::mutex> l(F().mu);
  return F().contexts[window].open;
}

std::vector<std::string> PlatImeFakeCalls() {
  std::lock_guard<std::mutex> l(F().mu);
  return F().calls;
}

void PlatImeFakeClearCalls() {
  std::lock_guard<std::mutex> l(F().mu);
  F().calls.clear();
}

// Contexts gotten and not yet released. This goes negative if releases outnumber gets.
int PlatImeFakeContextsHeld() {
  std::lock_guard<std::mutex> l(F().mu);
  return F().held;
}
