// Polls of the display's raster through the DirectDraw object, each given up after
// 100 ms of platform time: a display whose blank never comes must hang neither the mode
// change's measurement nor a present's wait. The polls keep the longest time between two
// reads, which tells the measurement where the program did not run.
#pragma once

#include "platform/ddraw/ddraw.h"
#include "platform/kernel/kernel.h"

#include <cstdint>

struct RasterPoll {
  PlatDDraw object;
  bool timedOut = false;
  // The longest time between two reads of the raster since the last StartGaps, in
  // nanoseconds of the performance counter: a read that comes long after the one before
  // it was a program that did not run meanwhile (a busy machine), and may have missed a
  // blank.
  int64_t longestGapNs = 0;
  int64_t lastReadNs = 0;

  void StartGaps() { longestGapNs = 0; }
  bool InBlank() {
    NoteRead();
    int blank = 0;
    PlatDDrawGetVerticalBlankStatus(object, &blank);
    return blank != 0;
  }
  uint32_t Line() {
    NoteRead();
    uint32_t line = 0;
    PlatDDrawGetScanLine(object, &line);
    return line;
  }
  void NoteRead() {
    const int64_t now = PlatPerfCounter();
    if (lastReadNs && now - lastReadNs > longestGapNs) longestGapNs = now - lastReadNs;
    lastReadNs = now;
  }
  // Polls until done(); between two polls, between() runs, and a true from it ends the
  // wait early. False when the wait timed out or was ended.
  template <typename Done, typename Between>
  bool Until(Done done, Between between) {
    if (timedOut) return false;
    const uint32_t start = PlatTimeMs();
    while (!done()) {
      if (PlatTimeMs() - start >= 100) {
        timedOut = true;
        return false;
      }
      if (between()) return false;
    }
    return true;
  }
  template <typename Done>
  bool Until(Done done) {
    return Until(done, [] { return false; });
  }
  void UntilWrapOrBlank() {
    const uint32_t line = Line();
    Until([&] { return Line() < line || InBlank(); });
  }
};
