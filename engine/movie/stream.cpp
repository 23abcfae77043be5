// The stream way of playing movies: opening a record on the multimedia stream with its
// temporary copy, the frame update, the overlay, and the release and re-opening around a
// display change.
#include "engine/movie/stream.h"

#include "engine/base/handle.h"
#include "engine/base/log.h"
#include "engine/base/memory.h"
#include "engine/file/dirfind.h"
#include "engine/file/file.h"
#include "engine/graphics/drawsettings.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/services.h"
#include "engine/movie/services.h"
#include "engine/pixel/screen.h"
#include "engine/softimage/memimg.h"
#include "engine/state/state.h"
#include "engine/state/sysinfo.h"
#include "platform/fs/fs.h"
#include "platform/gdi/gdi.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace {

// The temporary copy is made in chunks of this many bytes.
constexpr int64_t kCopyChunk = 0x100000;

// Releases through the given function only when the handle is nonzero, then zeroes it. This lets
// every release path call it on fields an early failure never filled, and a second call on the
// same field does nothing.
template <typename T>
void Drop(T& ref, int32_t (*release)(T)) {
  if (ref) release(ref);
  ref = 0;
}

// These adapters give Drop a release function whose parameter type matches the DirectDraw object
// and surface handle fields.
int32_t ReleaseDDraw(PlatDDraw object) { return PlatDDrawRelease(object); }
int32_t ReleaseSurface(PlatDDSurface surface) { return PlatDDSurfaceRelease(surface); }

// Releases the record's stream objects in the order of the opening's failure and of the
// release before a display change; a failed opening also holds its multimedia stream in
// local, released after the DirectDraw object.
void ReleaseInOpeningOrder(MovieRecord* r, PlatMediaRef* local) {
  // Each field goes through Drop, so fields that a failed step left zero are skipped. The sample
  // and surfaces go before the multimedia stream, and the DirectDraw4 object goes before the local
  // stream.
  Drop(r->videoStream, PlatMediaRelease);
  Drop(r->ddStream, PlatMediaRelease);
  Drop(r->sample, PlatMediaRelease);
  Drop(r->surface, ReleaseSurface);
  Drop(r->surface4, ReleaseSurface);
  Drop(r->surface7, ReleaseSurface);
  Drop(r->amVideoStream, PlatMediaRelease);
  Drop(r->multiMediaStream, PlatMediaRelease);
  Drop(r->directDraw4, ReleaseDDraw);
  // local is null on the display-change path, where the stream already lives in the record. On a
  // failed opening it holds the stream until OpenMovieFile moves it into the record.
  if (local) Drop(*local, PlatMediaRelease);
  Drop(r->graphBuilder, PlatMediaRelease);
  Drop(r->mediaControl, PlatMediaRelease);
  Drop(r->mediaSeeking, PlatMediaRelease);
  Drop(r->basicAudio, PlatMediaRelease);
}

// Releases what a failed opening holds and logs the line.
int FailOpening(MovieRecord* r, PlatMediaRef* local, const std::string& line) {
  // Every error path of OpenMovieFile returns this -1 directly, after the release and before
  // anything else.
  ReleaseInOpeningOrder(r, local);
  WriteLog(line.c_str());
  return -1;
}

PlatDDPixelFormat ToPlatFormat(const PixelFormatRecord& f) {
  // The byte copy relies on both structures having exactly the same size, so the conversion is a
  // whole-struct memcpy in each direction rather than a cast.
  static_assert(sizeof(PixelFormatRecord) == sizeof(PlatDDPixelFormat), "32-byte pixel formats");
  PlatDDPixelFormat p;
  std::memcpy(&p, &f, sizeof p);
  return p;
}

PixelFormatRecord ToRecord(const PlatDDPixelFormat& f) {
  PixelFormatRecord r;
  std::memcpy(&r, &f, sizeof r);
  return r;
}

// The frame surface's pixel format in a surface mode.
PlatDDPixelFormat FrameFormat(MovieSurfaceMode mode) {
  // When no overlay format or screen format is available, the frame format stays this zeroed one
  // with only its size set.
  PlatDDPixelFormat f{};
  f.size = sizeof f;
  switch (mode) {
    case MOVIE_SURFACE_OVERLAY:
      if (const PlatDDPixelFormat* overlay = GetOverlayPixelFormat()) f = *overlay;
      break;
    case MOVIE_SURFACE_RGB24:
      f.flags = PLAT_DDPF_RGB;
      f.bitCount = 24;
      f.rMask = 0xFF0000;
      f.gMask = 0xFF00;
      f.bMask = 0xFF;
      break;
    default: {
      // In software rendering on a screen deeper than 8 bits, the memory image format is used: its
      // first argument is 0 at depth 16 and 1 otherwise, so depth 32 gives GetMemImgPixelFormat(1,
      // 0, 0). Any other case uses the screen's own format.
      const int32_t depth = QueryScreenDepth();
      const PixelFormatRecord* screen = IsSoftwareRendering() && depth != 8
                                            ? GetMemImgPixelFormat(depth != 16 ? 1 : 0, 0, 0)
                                            : GetScreenPixelFormatCore();
      if (screen) f = ToPlatFormat(*screen);
      break;
    }
  }
  return f;
}

// Step 10's copy: the file read through the file layer (archives too) into a temporary
// file whose path goes to the record's fileName. 0, or -1 with no file left behind (a copy
// begun is deleted, and the record says so).
int CopyToTemporaryFile(MovieRecord* r, const char* name) {
  // A name the file layer cannot open fails before any buffer or temporary file exists.
  const FileHandle in = FileOpen(name, 0, 1, 0);
  if (!in) return -1;
  // The size comes from seeking to the end and back to the start.
  FileSeek(in, 0, FILE_SEEK_END);
  const int64_t size = FileTell(in);
  FileSeek(in, 0, FILE_SEEK_SET);
  // One chunk-sized buffer is reused for the whole copy, however large the file is.
  uint8_t* buffer = static_cast<uint8_t*>(TrackedAlloc(size_t(kCopyChunk), "", 0));
  if (!buffer) {
    FileClose(in);
    return -1;
  }
  // CreateTempFile writes the temporary path into r->fileName, so from here on the record names
  // the copy rather than the movie.
  PlatFile* out = CreateTempFile(r->fileName, sizeof r->fileName);
  if (!out) {
    TrackedFree(buffer);
    FileClose(in);
    return -1;
  }
  // tempFile is set before any byte is copied, so OpenMovieFile's retry logic sees a copy as
  // already tried even if this copy fails.
  r->tempFile = 1;
  r->tempCopyDeleted = 0;
  // What was read is written; a short read or write ends the copy as a failure.
  bool whole = size >= 0;
  // left drops by the requested chunk, not by the bytes read. A 0x280000-byte file is read as
  // 0x100000, 0x100000 and 0x80000. A size of 0 skips the loop and counts as a whole copy.
  for (int64_t left = size; whole && left > 0;) {
    const int64_t chunk = std::min(left, kCopyChunk);
    const int64_t got = FileRead(buffer, 1, uint32_t(chunk), in);
    // Only the bytes actually read are written.
    if (got > 0 && PlatFileWrite(out, buffer, got) != got) whole = false;
    if (got != chunk) whole = false;
    left -= chunk;
  }
  FileClose(in);
  PlatFileClose(out);
  TrackedFree(buffer);
  // After a failure, r->fileName still holds the deleted copy's path, and tempCopyDeleted records
  // the deletion.
  if (!whole) {
    PlatFileDelete(r->fileName);
    r->tempCopyDeleted = 1;
    return -1;
  }
  return 0;
}

// 64-bit rectangles for the overlay's arithmetic.
struct Box {
  int64_t left, top, right, bottom;
};

// The left edge is clamped into b first, then the right edge into [left, b.right], so right never
// ends below left; rows work the same way. With b spanning 0..40, a span of 60..80 becomes 40..40,
// which is empty.
void Clamp(Box* a, const Box& b) {
  a->left = std::clamp(a->left, b.left, b.right);
  a->right = std::clamp(a->right, a->left, b.right);
  a->top = std::clamp(a->top, b.top, b.bottom);
  a->bottom = std::clamp(a->bottom, a->top, b.bottom);
}

// Checked before ToRect's narrowing casts in DrawMovieToScreen, which hides the overlay instead of
// truncating.
bool Fits32(const Box& b) {
  for (int64_t v : {b.left, b.top, b.right, b.bottom})
    if (v < INT32_MIN || v > INT32_MAX) return false;
  return true;
}

PlatRect ToRect(const Box& b) { return {int32_t(b.left), int32_t(b.top), int32_t(b.right), int32_t(b.bottom)}; }

bool SameRect(const Rect& a, const PlatRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

Rect ToEngineRect(const PlatRect& p) { return {p.left, p.top, p.right, p.bottom}; }

// Step 7 of the update: the frame into frameImage, the callback, and the frame noted.
void TakeFrame(MovieRecord* r) {
  // pixels is null in overlay mode or when OpenMovieFile skipped the allocation. The copy is then
  // skipped, but the frame is still counted below.
  GraphImage& image = r->frameImage;
  if (image.pixels) {
    PlatDDSurfaceDesc desc{};
    desc.size = sizeof desc;
    // If the lock fails, the copy is skipped and the frame bookkeeping still runs.
    if (PlatDDSurfaceLock(r->surface4, nullptr, &desc, PLAT_DDLOCK_WAIT | PLAT_DDLOCK_READONLY) == PLAT_DD_OK) {
      // From the frame's corner in the surface, never past the surface or the image.
      const Rect& f = r->sampleRect;
      const int64_t bpp = image.format.bytesPerPixel;
      // The sample rectangle's corner is the read origin, with negative coordinates taken as 0.
      const int64_t left = std::max(f.left, 0), top = std::max(f.top, 0);
      // The copied rows are the least of three heights. For a 240-row movie in a 240-row surface
      // at top 0 and a 240-row image, that is 240.
      const int64_t rows =
          std::min({int64_t(r->height), int64_t(desc.height) - top, int64_t(image.height)});
      // Bytes per row are the least of the movie row, the surface bytes right of left, and the
      // image pitch. A 320-pixel, 4-byte movie gives 1280 when the surface and pitch allow it.
      const int64_t bytes = std::min({bpp * r->width, (int64_t(desc.width) - left) * bpp, int64_t(image.pitch)});
      const uint8_t* from = static_cast<const uint8_t*>(desc.surface) + top * desc.pitch + left * bpp;
      uint8_t* to = static_cast<uint8_t*>(image.pixels);
      for (int64_t y = 0; y < rows && bytes > 0; y++)
        std::memcpy(to + y * int64_t(image.pitch), from + y * int64_t(desc.pitch), size_t(bytes));
      PlatDDSurfaceUnlock(r->surface4, nullptr);
    }
  }
  // The frame callback runs only for movies copied into memory, after the copy.
  if (r->surfaceMode != MOVIE_SURFACE_OVERLAY && r->frameCallback) r->frameCallback(r, r->callbackData);
  // These two values feed the once-per-screen-frame throttle in UpdateStreamMovie.
  r->lastFrameCount = int64_t(GetFrameCount());
  r->lastFrameMs = PlatTimeMs();
  // The event is reset so that the next asynchronous update's poll sees only its own completion.
  PlatEventReset(r->sampleEvent);
  r->updatePending = 0;
  r->frameReady = 1;
}

// The end of the stream: a looping movie starts again, any other has ended.
void EndOfStream(MovieRecord* r) {
  // A looping movie seeks to 0, runs again and gets the same last-frame markers OpenMovieFile
  // sets, so the throttle treats the next frame as a first one.
  if (r->playType & MOVIE_LOOP) {
    PlatMediaStreamSeek(r->multiMediaStream, 0);
    PlatMediaStreamSetState(r->multiMediaStream, PLAT_STREAMSTATE_RUN);
    r->lastFrameTime = -1;
    r->lastFrameCount = -1;
    r->lastFrameMs = 0xFFFFFFFFu;
    return;
  }
  // With playRequested cleared and paused set, UpdateStreamMovie's unwaited path returns early
  // from then on.
  r->playRequested = 0;
  r->paused = 1;
}

// Walks every table slot, skipping handles of -1 and handles LookupMovie does not find.
void ForEachMovie(void (*each)(int32_t handle, MovieRecord* r)) {
  for (int32_t slot = 0; slot < MOVIE_TABLE_SIZE; slot++) {
    const int32_t handle = MovieHandleAt(slot);
    if (MovieRecord* r = handle == -1 ? nullptr : LookupMovie(handle)) each(handle, r);
  }
}

}  // namespace

// Without DirectDraw this is 0, and OpenMovieFile then fails at the DirectDraw4 step.
PlatDDraw GetMovieDirectDraw() { return IsDirectDrawUsed() ? GetDirectDrawObject() : 0; }

int OpenMovieFile(PlatDDraw directDraw, MovieRecord* r, const char* fileName, int32_t* widthOut, int32_t* heightOut,
                  MovieSurfaceMode surfaceMode) {
  // These fields are reset before any step can fail, so a failed opening leaves no frame buffer
  // pointer and no overlay placement in the record.
  r->frameImage.pixels = nullptr;
  r->screenX = r->screenY = r->screenScale = 0;
  r->overlayShown = 0;
  r->frameReady = 0;
  r->overlaySource = r->overlayDest = Rect{};

  // The two fallbacks run in sequence, so both can apply. An overlay request with no overlay
  // format on a 32-bit screen goes overlay, then RGB24, then plain.
  MovieSurfaceMode mode = surfaceMode;
  if (mode == MOVIE_SURFACE_OVERLAY && !GetOverlayPixelFormat()) mode = MOVIE_SURFACE_RGB24;
  if (mode == MOVIE_SURFACE_RGB24 && QueryScreenDepth() == 32) mode = MOVIE_SURFACE_PLAIN;

  // local holds the multimedia stream until the file opens. Failures before the move are released
  // through FailOpening's local argument.
  PlatMediaRef local = 0;
  if (PlatMediaCreateFilterGraph(&r->graphBuilder) != PLAT_MEDIA_OK)
    return FailOpening(r, &local, "CLSID_FilterGraph の作成に失敗しました");
  if (PlatMediaCreateMultiMediaStream(&local) != PLAT_MEDIA_OK)
    return FailOpening(r, &local, "IAMMultimediaインターフェイスを取得できませんでした！");
  if (PlatMediaStreamInitialize(local, PLAT_STREAMTYPE_READ, PLAT_AMMSF_NOGRAPHTHREAD, r->graphBuilder) !=
      PLAT_MEDIA_OK)
    return FailOpening(r, &local, "ストリームを読み取り用にセットアップできませんでした！");
  if (PlatMediaQueryInterface(r->graphBuilder, PLAT_MEDIA_CONTROL, &r->mediaControl) != PLAT_MEDIA_OK)
    return FailOpening(r, &local, "IID_IMediaControlインターフェイスの取得に失敗しました");
  // No DirectDraw object (the no-DirectDraw mode, or after its release): nothing to ask.
  if (!directDraw || PlatDDrawQueryFourthGeneration(directDraw, &r->directDraw4) != PLAT_DD_OK)
    return FailOpening(r, &local, "DirectDraw4オブジェクトを取得できませんでした");
  if (PlatMediaStreamAddMediaStream(local, r->directDraw4, PLAT_MSPID_PRIMARY_VIDEO, 0) != PLAT_MEDIA_OK)
    return FailOpening(r, &local, "プライマリビデオストリームを追加できませんでした！");
  if (PlatMediaStreamAddMediaStream(local, 0, PLAT_MSPID_PRIMARY_AUDIO, PLAT_AMMSF_ADDDEFAULTRENDERER) !=
      PLAT_MEDIA_OK)
    return FailOpening(r, &local, "デフォルトサウンドレンダラを追加できませんでした！\n");

  // One message serves all four ways the file can fail to open.
  const std::string notOpened = std::string("ファイル:") + fileName + " が開けませんでした";
  // The name crosses into the stream in a buffer of 260 bytes with its terminator.
  const size_t length = std::strlen(fileName);
  // A name too long to fit in r->fileName with its terminator fails here.
  if (length >= sizeof r->fileName) return FailOpening(r, &local, notOpened);
  // On reopening, fileName is r->fileName itself, so the copy is skipped.
  if (fileName != r->fileName) std::memcpy(r->fileName, fileName, length + 1);
  // If the named file does not open directly, it is copied through the file layer and the stream
  // retries on the copy.
  if (PlatMediaStreamOpenFile(local, r->fileName, 0) != PLAT_MEDIA_OK) {
    // A copy that cannot be opened is not copied again.
    if (r->tempFile) return FailOpening(r, &local, notOpened);
    if (CopyToTemporaryFile(r, fileName) != 0) return FailOpening(r, &local, notOpened);
    // A copy the stream still cannot open is deleted before the failure is reported.
    if (PlatMediaStreamOpenFile(local, r->fileName, 0) != PLAT_MEDIA_OK) {
      PlatFileDelete(r->fileName);
      r->tempCopyDeleted = 1;
      return FailOpening(r, &local, notOpened);
    }
  }
  // Ownership moves into the record. Zeroing local means later failures release the stream once,
  // through the record field.
  r->multiMediaStream = local;
  local = 0;

  if (PlatMediaQueryInterface(r->graphBuilder, PLAT_MEDIA_SEEKING, &r->mediaSeeking) != PLAT_MEDIA_OK)
    return FailOpening(r, &local, "メディアシーキングインターフェースの取得に失敗しました");
  int64_t stop = 0;
  // stopPosition changes only when the query succeeds; otherwise it keeps its earlier value.
  if (PlatMediaSeekingGetStopPosition(r->mediaSeeking, &stop) == PLAT_MEDIA_OK) r->stopPosition = stop;
  if (PlatMediaQueryInterface(r->graphBuilder, PLAT_MEDIA_BASIC_AUDIO, &r->basicAudio) != PLAT_MEDIA_OK)
    return FailOpening(r, &local, "BasicAudio インターフェースの取得に失敗しました");
  if (PlatMediaStreamGetMediaStream(r->multiMediaStream, PLAT_MSPID_PRIMARY_VIDEO, &r->videoStream) !=
      PLAT_MEDIA_OK)
    return FailOpening(r, &local, "プライマリビデオストリームインターフェイスを取得できませんでした！");
  if (PlatMediaQueryInterface(r->videoStream, PLAT_MEDIA_AM_STREAM, &r->amVideoStream) != PLAT_MEDIA_OK)
    return FailOpening(r, &local, "AMMediaStreamインターフェイスの取得に失敗しました");
  if (PlatMediaQueryInterface(r->videoStream, PLAT_MEDIA_DDRAW_STREAM, &r->ddStream) != PLAT_MEDIA_OK)
    return FailOpening(r, &local, "DirectDrawメディアストリームインターフェイスを取得できませんでした！");

  PlatDDSurfaceDesc desired{};
  desired.size = sizeof desired;
  // A zero width or height in the stream's own format is treated as a file that is not a video.
  PlatMediaDDStreamGetFormat(r->ddStream, &desired);
  if (desired.width == 0 || desired.height == 0)
    return FailOpening(r, &local, "動画ファイルではない可能性があります！");

  PlatDDSurfaceDesc desc{};
  desc.size = sizeof desc;
  desc.flags = PLAT_DDSD_CAPS | PLAT_DDSD_HEIGHT | PLAT_DDSD_WIDTH | PLAT_DDSD_PIXELFORMAT;
  // An overlay surface is asked for in video memory; the other modes use an offscreen surface in
  // system memory.
  desc.caps = mode == MOVIE_SURFACE_OVERLAY ? PLAT_DDSCAPS_OVERLAY | PLAT_DDSCAPS_VIDEOMEMORY
                                            : PLAT_DDSCAPS_OFFSCREENPLAIN | PLAT_DDSCAPS_SYSTEMMEMORY;
  desc.width = desired.width;
  desc.height = desired.height;
  desc.pixelFormat = FrameFormat(mode);
  PlatDDraw first = 0;
  PlatDDSurface made = 0;
  // The surface is made through a first-generation interface queried from directDraw. That
  // interface is released at the next line whether or not creation succeeded.
  const bool createdSurface = PlatDDrawQueryFirstGeneration(directDraw, &first) == PLAT_DD_OK &&
                              PlatDDrawCreateSurface(first, &desc, &made) == PLAT_DD_OK;
  Drop(first, ReleaseDDraw);
  if (!createdSurface) return FailOpening(r, &local, "DirectDrawSurface オブジェクトの作成に失敗しました");

  r->surfaceMode = mode;
  // surfaceMode records the mode the sample actually uses: it is set before the attempt and
  // becomes plain on the fallback.
  if (PlatMediaDDStreamCreateSample(r->ddStream, made, nullptr, PLAT_DDSFF_PROGRESSIVERENDER, &r->sample) !=
      PLAT_MEDIA_OK) {
    // The stream cannot write into that surface: it makes one of its own.
    Drop(made, ReleaseSurface);
    r->surfaceMode = MOVIE_SURFACE_PLAIN;
    if (PlatMediaDDStreamCreateSample(r->ddStream, 0, nullptr, 0, &r->sample) != PLAT_MEDIA_OK)
      return FailOpening(r, &local, "ストリームサンプルを作成できませんでした！");
  }
  // In the fallback, made was already dropped, so this Drop does nothing there.
  Drop(made, ReleaseSurface);  // the sample keeps its own reference

  PlatRect rect{};
  if (PlatMediaSampleGetSurface(r->sample, &r->surface, &rect) != PLAT_MEDIA_OK)
    return FailOpening(r, &local, "ストリームサンプルからIDirectDrawSurfaceインターフェイスを取得できませんでした！");
  r->sampleRect = ToEngineRect(rect);
  // Width and height come from the sample's rectangle. halfWidth halves only the reported width
  // (640 gives 320), not r->width.
  r->width = rect.right - rect.left;
  r->height = rect.bottom - rect.top;
  if (widthOut) *widthOut = r->halfWidth ? r->width / 2 : r->width;
  if (heightOut) *heightOut = r->height;
  uint32_t caps = 0;
  PlatDDSurfaceGetCaps(r->surface, &caps);
  r->systemMemory = (caps & PLAT_DDSCAPS_SYSTEMMEMORY) ? 1 : 0;

  const char* const no7 = "IDirectDrawSurface7インターフェイスを取得できませんでした！";
  const char* const no4 = "IDirectDrawSurface4インターフェイスを取得できませんでした！";
  PlatDDSurfaceDesc frame{};
  frame.size = sizeof frame;
  // An overlay gets surface7 and a colour format but no frame buffer. The other modes hold
  // surface4 and surface7 and allocate frameImage.
  if (r->surfaceMode == MOVIE_SURFACE_OVERLAY) {
    if (PlatDDSurfaceQueryGeneration(r->surface, 7, &r->surface7) != PLAT_DD_OK) return FailOpening(r, &local, no7);
    PlatDDSurfaceGetDesc(r->surface7, &frame);
    const PixelFormatRecord format = ToRecord(frame.pixelFormat);
    ColorFormatFromPixelFormat(&format, &r->frameImage.format);
  } else {
    if (PlatDDSurfaceQueryGeneration(r->surface, 4, &r->surface4) != PLAT_DD_OK) return FailOpening(r, &local, no4);
    if (PlatDDSurfaceQueryGeneration(r->surface, 7, &r->surface7) != PLAT_DD_OK) return FailOpening(r, &local, no7);
    PlatDDSurfaceGetDesc(r->surface4, &frame);
    const PixelFormatRecord format = ToRecord(frame.pixelFormat);
    ColorFormatFromPixelFormat(&format, &r->frameImage.format);
    GraphImage& image = r->frameImage;
    // Sizes from the stream, in 64 bits: a frame past the image limit gets no buffer, as a
    // failed allocation would leave it.
    const int64_t pitch = (int64_t(image.format.bytesPerPixel) * r->width + 3) & ~int64_t(3);
    const int64_t bytes = pitch * r->height;
    image.width = uint32_t(r->width);
    image.height = uint32_t(r->height);
    image.pitch = uint32_t(pitch);
    if (bytes > 0 && bytes <= IMAGE_MAX_BYTES) image.pixels = TrackedCalloc(size_t(bytes), "", 0);
  }

  // This is the event an asynchronous sample update signals; TakeFrame resets it.
  r->sampleEvent = PlatEventCreate(1, 0);
  r->updatePending = 0;
  r->lastFrameTime = -1;
  r->lastFrameCount = -1;
  r->lastFrameMs = 0xFFFFFFFFu;
  r->openTime = GetTimeMicroseconds(0);
  // The per-frame time is stored as the stream reports it; failure of the call is not checked.
  PlatMediaDDStreamGetTimePerFrame(r->ddStream, &r->timePerFrame);
  return 0;
}

void UpdateStreamMovie(MovieRecord* r, int32_t waitFlag) {
  // Records that hold no movie surface, such as ones released for a display change, are left
  // alone.
  if (!HoldsMovieSurface(r)) return;
  uint32_t state = PLAT_STREAMSTATE_STOP;
  PlatMediaStreamGetState(r->multiMediaStream, &state);
  if (!waitFlag) {
    if (!r->playRequested || r->paused || state != PLAT_STREAMSTATE_RUN) return;
    // At most one frame a screen frame, or another once 18 ms have gone by.
    if (int64_t(GetFrameCount()) == r->lastFrameCount && int32_t(PlatTimeMs() - r->lastFrameMs) <= 17) return;
  }
  // An asynchronous update started by an earlier call is finished here; if it has not completed, a
  // later call tries again.
  if (r->updatePending) {
    // Polled, never waited for.
    if (PlatEventWait(r->sampleEvent, 0) != PLAT_WAIT_SIGNALED) return;
    TakeFrame(r);
    if (!waitFlag) return;
  }
  // A waiting update (no caller of the engine asks for one) takes two frames in one call.
  for (int pass = 0; pass < (waitFlag ? 2 : 1); pass++) {
    // Without waitFlag the sample event is passed and the update may come back pending. With
    // waitFlag a null event is passed.
    const int32_t result = PlatMediaSampleUpdate(r->sample, 0, waitFlag ? nullptr : r->sampleEvent);
    if (result == PLAT_MEDIA_OK) {
      TakeFrame(r);
    } else if (result == PLAT_MS_S_PENDING) {
      // updatePending makes the next call poll the event and tells AbortStreamUpdate there is an
      // update to abort.
      r->updatePending = 1;
      return;
    } else {
      // Only the end of the stream ends or loops the movie; any other failure (a lost
      // surface) leaves it where it is for the next update.
      if (result == PLAT_MS_S_ENDOFSTREAM) EndOfStream(r);
      return;
    }
  }
}

// A pending update is aborted and waited for without a time limit, so the sample is idle before
// any release that follows.
void AbortStreamUpdate(MovieRecord* r) {
  if (r->updatePending && r->sample)
    PlatMediaSampleCompletionStatus(r->sample, PLAT_COMPSTAT_ABORT | PLAT_COMPSTAT_WAIT, PLAT_INFINITE);
  r->updatePending = 0;
}

// The overlay is hidden while surface7 is still held. The surfaces then go before the sample, and
// the multimedia stream goes last, in a different order from ReleaseInOpeningOrder.
void CloseStreamObjects(MovieRecord* r) {
  if (r->surfaceMode == MOVIE_SURFACE_OVERLAY && r->surface7)
    PlatDDSurfaceUpdateOverlay(r->surface7, nullptr, GetFrontSurface(), nullptr, PLAT_DDOVER_HIDE);
  FreeGraphImageCore(&r->frameImage);
  Drop(r->surface4, ReleaseSurface);
  Drop(r->surface7, ReleaseSurface);
  Drop(r->surface, ReleaseSurface);
  Drop(r->sample, PlatMediaRelease);
  Drop(r->ddStream, PlatMediaRelease);
  Drop(r->amVideoStream, PlatMediaRelease);
  Drop(r->videoStream, PlatMediaRelease);
  Drop(r->basicAudio, PlatMediaRelease);
  Drop(r->mediaSeeking, PlatMediaRelease);
  Drop(r->directDraw4, ReleaseDDraw);
  Drop(r->mediaControl, PlatMediaRelease);
  Drop(r->graphBuilder, PlatMediaRelease);
  Drop(r->multiMediaStream, PlatMediaRelease);
}

// Returns -1 only for an unknown handle. It also returns 0 when nothing is placed because the
// movie is not an overlay or has no frame yet.
int DrawMovieToScreen(int32_t x, int32_t y, int32_t scale, int32_t movie, int32_t show) {
  MovieRecord* r = LookupMovie(movie);
  if (!r) return -1;
  if (r->surfaceMode != MOVIE_SURFACE_OVERLAY || !r->surface7 || !r->frameReady) return 0;
  // The source is in movie pixels and the destination in scaled window pixels: x 10, width 320 and
  // scale 2 give a destination from 10 to 650.
  Box source{0, 0, r->width, r->height};
  Box dest{x, y, x + int64_t(r->width) * scale, y + int64_t(r->height) * scale};
  if (scale < 1) {
    show = 0;
  } else {
    int64_t visibleWidth = r->width;
    Box clipped = dest;
    if (IsWindowedMode()) {
      const PlatWnd window = GetEngineWindowHandle();
      if (const PlatDC dc = PlatGdiGetDC(window)) {
        PlatRect box{};
        const int kind = PlatGdiGetClipBox(dc, &box);
        // Covered, or partly covered: an overlay cannot be cut to a region's shape.
        if (kind == PLAT_NULLREGION || kind == PLAT_COMPLEXREGION) show = 0;
        else if (kind == PLAT_SIMPLEREGION) Clamp(&clipped, Box{box.left, box.top, box.right, box.bottom});
        PlatGdiReleaseDC(window, dc);
      }
    }
    PlatRect client{};
    GetClientRectBelowToolbar(&client);
    // Both boxes move by the client origin, then the clipped one is cut to the client rectangle.
    for (Box* b : {&dest, &clipped}) {
      b->left += client.left;
      b->right += client.left;
      b->top += client.top;
      b->bottom += client.top;
    }
    Clamp(&clipped, Box{client.left, client.top, client.right, client.bottom});
    if (clipped.bottom == clipped.top || clipped.left == clipped.right) show = 0;
    // What was clipped off the destination, in source pixels.
    const int64_t cutLeft = (clipped.left - dest.left) / scale, cutRight = (dest.right - clipped.right) / scale;
    source.left += cutLeft;
    visibleWidth -= cutLeft;
    source.right -= cutRight;
    visibleWidth -= cutRight;
    source.top += (clipped.top - dest.top) / scale;
    source.bottom -= (dest.bottom - clipped.bottom) / scale;
    dest = clipped;
    PlatDDCaps caps{};
    CopyDirectDrawCaps(&caps);
    // The hardware's source alignment moves left down to a boundary: left 13 with a boundary of 4
    // gives rest 1 and a left of 12, and visibleWidth is reduced by the same 1.
    if ((caps.caps & PLAT_DDCAPS_ALIGNBOUNDARYSRC) && caps.alignBoundarySrc) {
      const int64_t rest = uint32_t(source.left) % caps.alignBoundarySrc;
      source.left -= rest;
      visibleWidth -= rest;
    }
    // The right edge loses the remainder of visibleWidth over the size alignment: 317 with a size
    // alignment of 4 loses 1.
    if ((caps.caps & PLAT_DDCAPS_ALIGNSIZESRC) && caps.alignSizeSrc)
      source.right -= uint32_t(visibleWidth) % caps.alignSizeSrc;
    // Destination alignment starts from the full scaled width, not the clipped one.
    int64_t destWidth = int64_t(r->width) * scale;
    if ((caps.caps & PLAT_DDCAPS_ALIGNBOUNDARYDEST) && caps.alignBoundaryDest) {
      const int64_t rest = uint32_t(dest.left) % caps.alignBoundaryDest;
      dest.left -= rest;
      destWidth -= rest;
    }
    if ((caps.caps & PLAT_DDCAPS_ALIGNSIZEDEST) && caps.alignSizeDest) {
      const int64_t rest = uint64_t(destWidth) % caps.alignSizeDest;
      dest.right -= rest;
      destWidth -= rest;
    }
    if (destWidth <= 0) show = 0;
    // Beyond the 32-bit range no overlay can be placed.
    if (!Fits32(dest) || !Fits32(source)) show = 0;
  }
  PlatRect s{}, d{};
  // Hiding is issued on every hidden call. Showing is issued only when the visibility or either
  // rectangle has changed since the last call.
  if (!show) {
    PlatDDSurfaceUpdateOverlay(r->surface7, nullptr, GetFrontSurface(), nullptr, PLAT_DDOVER_HIDE);
  } else {
    s = ToRect(source);
    d = ToRect(dest);
    if (!(r->overlayShown == show && SameRect(r->overlaySource, s) && SameRect(r->overlayDest, d)))
      PlatDDSurfaceUpdateOverlay(r->surface7, &s, GetFrontSurface(), &d, PLAT_DDOVER_SHOW);
  }
  // The placement is stored so DrawAllScreenMovies can repeat it; a hidden overlay stores zero
  // rectangles.
  r->screenX = x;
  r->screenY = y;
  r->screenScale = scale;
  r->overlayShown = show;
  r->overlaySource = ToEngineRect(s);
  r->overlayDest = ToEngineRect(d);
  return 0;
}

// Only overlay movies without their own decoder are re-placed. A movie never drawn has scale 0
// stored, so it is hidden.
int DrawAllScreenMovies() {
  ForEachMovie([](int32_t handle, MovieRecord* r) {
    if (!r->ownDecoder && r->surfaceMode == MOVIE_SURFACE_OVERLAY)
      DrawMovieToScreen(r->screenX, r->screenY, r->screenScale, handle, r->overlayShown);
  });
  return 0;
}

int RestoreMovieSurfaces(int32_t movie) {
  MovieRecord* r = LookupMovie(movie);
  if (!r) return 0;
  // Only surface4 and surface7 are checked and restored, and an unknown handle also returns 0.
  for (PlatDDSurface s : {r->surface4, r->surface7})
    if (s && PlatDDSurfaceIsLost(s) != PLAT_DD_OK) PlatDDSurfaceRestore(s);
  return 0;
}

// Each release aborts any pending update before the sample goes, and saves the stream time for
// ReopenAllMovies. The file name and surface mode stay in the record.
int ReleaseAllMovieObjects() {
  ForEachMovie([](int32_t, MovieRecord* r) {
    if (r->ownDecoder || !HoldsMovieSurface(r)) return;
    AbortStreamUpdate(r);
    int64_t time = 0;
    if (PlatMediaStreamGetTime(r->multiMediaStream, &time) == PLAT_MEDIA_OK) r->savedTime = time;
    ReleaseInOpeningOrder(r, nullptr);
    TrackedFree(r->frameImage.pixels);
    r->frameImage.pixels = nullptr;
    if (r->sampleEvent) PlatEventDestroy(r->sampleEvent);
    r->sampleEvent = nullptr;
  });
  return 0;
}

// Reopens each movie that holds no surface, using its stored name and mode. Each reopened movie
// seeks to its saved time and runs unless paused. The loop stops with -1 at the first failure.
int ReopenAllMovies() {
  for (int32_t slot = 0; slot < MOVIE_TABLE_SIZE; slot++) {
    const int32_t handle = MovieHandleAt(slot);
    MovieRecord* r = handle == -1 ? nullptr : LookupMovie(handle);
    if (!r || r->ownDecoder || HoldsMovieSurface(r)) continue;
    // Later movies stay released: they can still be closed, and the rest skip them.
    if (OpenMovieFile(GetMovieDirectDraw(), r, r->fileName, nullptr, nullptr, r->surfaceMode) != 0) return -1;
    PlatMediaStreamSeek(r->multiMediaStream, r->savedTime);
    if (!r->paused) PlatMediaStreamSetState(r->multiMediaStream, PLAT_STREAMSTATE_RUN);
  }
  return 0;
}
