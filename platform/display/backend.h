// Between the display's common part (display.cpp: modes, the store, the raster) and its
// back ends (headless/, sdl/), and for platform/ddraw, which shares the store's memory.
// Not for the engine.
#pragma once

#include "platform/display/display.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

// Bytes on 64-byte boundaries: rows whose pitch is a multiple of 64 then start on cache
// lines, so that the renderers' widest loads and stores do not each straddle two.
template <typename T>
struct PlatLineAligned {
  using value_type = T;
  static constexpr std::align_val_t kAlign{64};
  PlatLineAligned() = default;
  template <typename U>
  PlatLineAligned(const PlatLineAligned<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlign)); }
  void deallocate(T* p, size_t) { ::operator delete(p, kAlign); }
  template <typename U>
  bool operator==(const PlatLineAligned<U>&) const {
    return true;
  }
};

// Pixel memory that outlives whoever let go of it last: the store, and every surface of
// platform/ddraw. A pointer handed out from it stays valid while a holder keeps it.
struct PlatPixelMemory {
  std::vector<uint8_t, PlatLineAligned<uint8_t>> bytes;
};
typedef std::shared_ptr<PlatPixelMemory> PlatPixelRef;

// The store's memory as it is now, settled (PlatDisplaySettle); it is replaced (never freed
// under a holder) by a mode change.
PlatPixelRef PlatDisplayStoreMemory();
// The store's memory without settling it: for a writer whose rows go through
// PlatDisplayWriteRows, which settles what they do not cover.
PlatPixelRef PlatDisplayStoreMemoryAsIs();
// Puts other memory of the store's size in as the store (a flip); the old is returned.
PlatPixelRef PlatDisplaySwapStoreMemory(PlatPixelRef memory);

// Told of each row of the store the moment it is written: a back end that shows a window
// pixel for pixel copies the row into the window's framebuffer while it is still in the
// cache, where writing the whole frame first and reading it back later would read it
// from memory once more.
struct PlatDisplayRowSink {
  void (*written)(void* context, int32_t row);
  void* context;
};

// Tells the sink, if any, that a store row has been written.
inline void PlatDisplayRowWritten(const PlatDisplayRowSink* sink, int32_t row) {
  if (sink) sink->written(sink->context, row);
}

// Where a feed may write its rows in place of the store: the store's pixel (left, top) at
// pixels, rows pitch bytes apart, in the store's format. stream: rows copied whole go
// around the cache (PlatCopyFrameRow, then PlatEndFrameRows).
struct PlatDisplayRowTarget {
  uint8_t* pixels;
  ptrdiff_t pitch;
  int32_t left, top;
  bool stream;
};

// Store rows an upload writes as it shows them: write puts the rectangle's rows
// [top, bottom) in place, telling the sink (which may be null) of each as soon as it is
// written; given a target, it writes them there instead of the store, telling nobody.
// opaque: every pixel of the rectangle is written (no colour key), so nothing of what
// the store held there survives.
struct PlatDisplayRowFeed {
  int32_t left, top, right, bottom;
  bool opaque;
  void (*write)(void* context, const PlatDisplayRowSink* sink, const PlatDisplayRowTarget* target);
  void* context;
  bool written;
  // Set by a back end that wrote the rows into this window's own pixels (WriteInto)
  // rather than the store: the store owes them until PlatDisplaySettle.
  PlatWnd keptIn;
  // Writes the rows unless they are written already.
  void Write(const PlatDisplayRowSink* sink) {
    if (written) return;
    written = true;
    write(context, sink, nullptr);
  }
  // Writes the rows into a window's own pixels, where they stay for the store to take
  // back (the back end's recall); the store itself is left as it was.
  void WriteInto(const PlatDisplayRowTarget& target, PlatWnd window) {
    if (written) return;
    written = true;
    keptIn = window;
    write(context, nullptr, &target);
  }
};

// Writes store rows [rect.top, rect.bottom) through write, which tells the sink it is
// given of each row it writes, and shows the store as PlatDisplayChanged does: on the
// windows' thread each row goes to a window shown pixel for pixel as soon as it is
// written, or straight into it when it shows just the rectangle and opaque says every
// pixel is written. For platform/ddraw and platform/gdi, whose copies onto the screen go
// through here.
void PlatDisplayWriteRows(const PlatRect& rect, bool opaque,
                          void (*write)(void* context, const PlatDisplayRowSink* sink,
                                        const PlatDisplayRowTarget* target),
                          void* context);

// The store can owe a window's rectangle to the pixels that window shows (an upload wrote
// them there alone). Brings the store up to date; every reader or writer of the store's
// memory outside this family calls it first (PlatDisplayStoreMemory does).
void PlatDisplaySettle();
// 1 when the memory is the store's now (without settling it).
int PlatDisplayIsStoreMemory(const PlatPixelMemory* memory);

// What an upload shows: a snapshot of the store and the windows.
struct PlatDisplayFrame {
  const uint8_t* pixels;
  PlatDisplayMode mode;  // size and format of the store
  int32_t pitch;
  const uint32_t* palette;  // 256 entries 0xRRGGBB
  PlatWnd fullScreenWindow; // shows the whole store scaled; 0 when none
  const PlatWnd* windows;   // show their client rectangles of the store
  int windowCount;
  // Rows of the store still to be written, or null: a back end reads the store only
  // after feed->Write, or as its sink hears of the rows.
  PlatDisplayRowFeed* feed;
};

struct PlatDisplayBackend {
  const char* name;
  const char* description;
  // The desktop mode.
  void (*desktop)(PlatDisplayMode* mode);
  // 1 when a mode is accepted (asked after the common checks: depth 8, 16 or 32).
  int (*accepts)(const PlatDisplayMode& mode);
  // Shows the frame; called on the windows' thread with the store held still.
  void (*upload)(const PlatDisplayFrame& frame);
  // A shown window went away.
  void (*forget)(PlatWnd window);
  // Copies back into the store (rows pitch bytes apart from its pixel (0, 0)) the
  // rectangle of it that an upload kept only in the window's pixels (PlatDisplayRowFeed::
  // keptIn); null for a back end that never keeps any. Called with the store held still,
  // before anything that could take those pixels away.
  void (*recall)(PlatWnd window, const PlatRect& rect, uint8_t* store, int32_t pitch);
};

const PlatDisplayBackend* PlatDisplayHeadlessBackend();
// The back end's desktop changed: the display takes it as its mode, with a new store
// and a loss; notify posts WM_DISPLAYCHANGE.
void PlatDisplayDesktopChanged(int notify);
const PlatDisplayBackend* PlatDisplaySdlBackend();

// Converts one pixel of a store format to 0xRRGGBB (8 bits through the palette).
uint32_t PlatPixelToRgb(const uint8_t* pixel, const PlatDisplayMode& format, const uint32_t* palette);
// Packs 0xRRGGBB into a store format (8 bits: the nearest palette entry is not searched;
// the low byte of the blue channel is taken as the index).
uint32_t PlatRgbToPixel(uint32_t rgb, const PlatDisplayMode& format);
