// The pixels of DirectDraw-style surfaces for the Direct3D-style device (platform/d3d),
// which draws into them directly. Not for the engine.
#pragma once

#include "platform/ddraw/ddraw.h"

#include <cstdint>
#include <vector>

// A colour fill of a whole surface kept off its memory until something uses it: the
// engine clears the frame and then covers most of it with cells, which may take the fill
// colour where they are keyed instead of writing the pixels twice. The blocks of kBlock x
// kBlock pixels (the last column and row cut at the surface's sides) the fill has still to
// reach, a bit each.
struct PlatDDPendingFill {
  static constexpr int32_t kBlock = 16;
  uint32_t value = 0;
  int32_t width = 0, height = 0, bytes = 0;  // the surface's, when filled
  int32_t columns = 0, rows = 0, words = 0;  // blocks across and down; words of a row of bits
  int32_t count = 0;                         // blocks pending
  std::vector<uint64_t> bits;
};

// Writes the fill into every pending block that r meets (cut to the surface) and marks
// them done; bits and pitch: the surface's memory now.
void PlatDDSettleBlocks(PlatDDPendingFill& pending, uint8_t* bits, int32_t pitch, const PlatRect& r);
// For a copy that writes every pixel of r, the fill where it keeps the target: true, and
// every block r meets marked done unwritten, when all of them are pending and lie inside r
// (r within the surface); else false, those of them pending settled as PlatDDSettleBlocks
// does.
bool PlatDDTakeBlocks(PlatDDPendingFill& pending, uint8_t* bits, int32_t pitch, const PlatRect& r);
// For a draw that writes every pixel of r with values of its own: the pending blocks lying
// wholly inside r marked done unwritten, the others r meets settled. A draw that keeps some
// bits of the target must give the dropped blocks' pixels the fill's there: their rectangles
// are appended to dropped (when given), a run of neighbours along a block row each, by rows
// and then columns.
void PlatDDCoverBlocks(PlatDDPendingFill& pending, uint8_t* bits, int32_t pitch, const PlatRect& r,
                       std::vector<PlatRect>* dropped);

struct PlatDDSurfaceMemory {
  uint8_t* bits;  // pixel (0, 0); valid until the caller returns to its own caller
  int32_t width, height, pitch;
  PlatDDPixelFormat format;
  uint32_t caps;
  bool keyed;  // a source colour key
  PlatDDColorKey key;
  PlatDDSurface depth;  // the Z surface attached, or 0
  // PlatDDSurfaceGetTargetMemory: the surface's pending fill (see count), which the device
  // settles where it draws; valid as bits is. Null from PlatDDSurfaceGetMemory, which
  // settles it.
  PlatDDPendingFill* pending;
};

// The surface's memory now: INVALIDOBJECT for no live surface, SURFACELOST for a lost one,
// SURFACEBUSY while it is locked or has its device context out.
int32_t PlatDDSurfaceGetMemory(PlatDDSurface surface, PlatDDSurfaceMemory* memory);
// As PlatDDSurfaceGetMemory for a surface the device draws into, its colour fill left
// pending: every draw settles the blocks it reads or writes first.
int32_t PlatDDSurfaceGetTargetMemory(PlatDDSurface surface, PlatDDSurfaceMemory* memory);
// Whether the handle names a live DirectDraw-style object.
bool PlatDDrawIsObject(PlatDDraw object);
// The one Z-buffer format (16 bits), and whether two formats are one.
PlatDDPixelFormat PlatDDDepthFormat16();
bool PlatDDSameFormat(const PlatDDPixelFormat& a, const PlatDDPixelFormat& b);
// A draw into the surface ended: the primary's frame is marked for upload.
void PlatDDSurfaceDrawn(PlatDDSurface surface);
