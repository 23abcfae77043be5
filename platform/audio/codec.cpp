// Codec streams: the choice of decoder, the header bookkeeping, the block stepping every
// block decoder shares, and the counting and failing that tests ask for.
#include "platform/audio/codec.h"

#include "platform/audio/codecdecoders.h"
#include "platform/audio/codecfake.h"
#include "platform/backend/fakecalls.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>

// PlatStoreS16 copies an int16_t's bytes as they lie in memory, so the PCM it writes is
// little-endian only on a little-endian host; the build stops anywhere else.
static_assert(std::endian::native == std::endian::little, "PCM is written in host order");

namespace {

// FindDecoder scans this table in order and takes the first decoder whose formatTag matches.
const PlatCodecDecoder* const kDecoders[] = {
    &PlatMsAdpcmDecoder, &PlatImaAdpcmDecoder, &PlatALawDecoder,
    &PlatMuLawDecoder,   &PlatMpegAudioDecoder,
};

// Every public entry point records its call here, and the test plan can make it fail. Most record
// the call before checking arguments, so a call with bad arguments still counts.
// PlatCodecStreamOpen is the exception: it rejects a null stream pointer first.
FakeCallCounts<PLAT_CODEC_CALL_COUNT> g_Calls;
// Number of streams open now. It goes up only after an open fully succeeds and down in close, so a
// failed open never changes it.
std::atomic<int> g_Live;

// Counts the use; true when the plan says this use fails.
bool Use(PlatCodecCall call) { return g_Calls.Fails(call); }

const PlatCodecDecoder* FindDecoder(uint16_t tag) {
  for (const PlatCodecDecoder* d : kDecoders)
    if (d->formatTag == tag) return d;
  return nullptr;
}

// The decoder that takes the source, with the facts it found; null when none does.
const PlatCodecDecoder* Check(const PlatWaveFormat* source, PlatCodecState* state) {
  // Null when the source is null, no decoder has its tag, or the decoder's check returns non-zero;
  // the state may already hold some facts even when rejected.
  if (!source) return nullptr;
  const PlatCodecDecoder* d = FindDecoder(source->formatTag);
  if (!d || d->check(source, state) != 0) return nullptr;
  return d;
}

// The 16-bit PCM every decoder produces keeps the source's channels and rate; for 2 channels at
// 22050 this gives blockAlign 4 and avgBytesPerSec 88200.
void PcmOf(const PlatCodecState& s, PlatWaveFormat* pcm) {
  pcm->formatTag = PLAT_WAVE_FORMAT_PCM;
  pcm->channels = s.channels;
  pcm->samplesPerSec = s.rate;
  pcm->blockAlign = uint16_t(s.channels * 2);
  pcm->avgBytesPerSec = s.rate * s.channels * 2;
  pcm->bitsPerSample = 16;
  pcm->extraSize = 0;
}

}  // namespace

// PCM is the only suggestion, so with PLAT_CODEC_SUGGEST_TAG the caller's destination must already
// name PCM. The destination is written only when every check passes.
int PlatCodecFormatSuggest(const PlatWaveFormat* source, PlatWaveFormat* destination,
                           uint32_t destinationBytes, uint32_t flags) {
  if (Use(PLAT_CODEC_CALL_SUGGEST)) return -1;
  if (!destination || destinationBytes < sizeof(PlatWaveFormat)) return -1;
  if ((flags & PLAT_CODEC_SUGGEST_TAG) && destination->formatTag != PLAT_WAVE_FORMAT_PCM)
    return -1;
  // A throwaway state: suggesting runs the decoder's check but never opens anything.
  PlatCodecState s{};
  if (!Check(source, &s)) return -1;
  PcmOf(s, destination);
  return 0;
}

// *stream is nulled before any other failure path, so a failed open never leaves a stale handle.
int PlatCodecStreamOpen(PlatCodecStream* stream, const PlatWaveFormat* source,
                        const PlatWaveFormat* destination, uint32_t) {
  if (!stream) return -1;
  *stream = nullptr;
  if (Use(PLAT_CODEC_CALL_OPEN)) return -1;
  PlatCodecState* s = new (std::nothrow) PlatCodecState{};
  if (!s) return -1;
  s->decoder = Check(source, s);
  PlatWaveFormat pcm{};
  if (s->decoder) PcmOf(*s, &pcm);
  // The destination must equal the derived PCM format byte for byte, extraSize 0 included. The
  // decoder's open runs last; on any failure the state is deleted without calling the decoder's
  // close.
  if (!s->decoder || !destination || std::memcmp(&pcm, destination, sizeof pcm) != 0 ||
      (s->decoder->open && s->decoder->open(s) != 0)) {
    delete s;
    return -1;
  }
  ++g_Live;
  *stream = s;
  return 0;
}

int PlatCodecStreamSize(PlatCodecStream stream, uint32_t bytes, uint64_t* output, uint32_t flags) {
  if (Use(PLAT_CODEC_CALL_SIZE)) return -1;
  // Only the exact flag value PLAT_CODEC_SIZE_SOURCE is accepted, so extra bits are rejected; the
  // decoder's size gives the figure for `bytes` source bytes.
  if (!stream || !output || flags != PLAT_CODEC_SIZE_SOURCE) return -1;
  *output = stream->decoder->size(stream, bytes);
  return 0;
}

int PlatCodecStreamPrepareHeader(PlatCodecStream stream, PlatCodecStreamHeader* header) {
  if (Use(PLAT_CODEC_CALL_PREPARE)) return -1;
  if (!stream || !header || (header->status & PLAT_CODEC_HEADER_PREPARED)) return -1;
  // Sets the status to PREPARED alone, which also clears a DONE left from earlier use.
  header->status = PLAT_CODEC_HEADER_PREPARED;
  return 0;
}

int PlatCodecStreamUnprepareHeader(PlatCodecStream stream, PlatCodecStreamHeader* header) {
  if (Use(PLAT_CODEC_CALL_UNPREPARE)) return -1;
  if (!stream || !header || !(header->status & PLAT_CODEC_HEADER_PREPARED)) return -1;
  header->status &= ~PLAT_CODEC_HEADER_PREPARED;
  return 0;
}

int PlatCodecStreamConvert(PlatCodecStream stream, PlatCodecStreamHeader* header, uint32_t flags) {
  if (Use(PLAT_CODEC_CALL_CONVERT)) return -1;
  if (!stream || !header || !(header->status & PLAT_CODEC_HEADER_PREPARED)) return -1;
  // A zero length with a null pointer is allowed; only a non-zero length needs a buffer.
  if ((header->sourceLength && !header->source) ||
      (header->destinationLength && !header->destination))
    return -1;
  // DONE is cleared before converting and set afterwards whatever the result, and the used lengths
  // are copied back even when convert fails.
  header->status &= ~PLAT_CODEC_HEADER_DONE;
  PlatCodecWork work = {header->source, header->sourceLength, header->destination,
                        header->destinationLength, 0, 0};
  const int result = stream->decoder->convert(stream, &work, flags);
  header->sourceLengthUsed = work.taken;
  header->destinationLengthUsed = work.made;
  header->status |= PLAT_CODEC_HEADER_DONE;
  return result;
}

int PlatCodecStreamClose(PlatCodecStream stream) {
  if (Use(PLAT_CODEC_CALL_CLOSE)) return -1;
  if (!stream) return -1;
  // The decoder's close runs before the state is freed, so it can free its own data first.
  if (stream->decoder->close) stream->decoder->close(stream);
  delete stream;
  --g_Live;
  return 0;
}

int PlatCodecMaxFormatSize(uint32_t* bytes) {
  if (Use(PLAT_CODEC_CALL_METRICS) || !bytes) return -1;
  *bytes = sizeof(PlatWaveFormat) + 4 + 7 * 4;
  return 0;
}

// Example: 2 channels, samplesPerBlock 1017 and blockAlign 2048 give blockOut 4068. A 5000-byte
// source with a 10000-byte destination makes n = min(2, 2) = 2, taken 4096 and made 8136, leaving
// rest 904. The cut block is decoded only if framesIn(904) * 4 fits the 1864 bytes left. channels,
// blockAlign and samplesPerBlock must be non-zero for the divisions.
int PlatConvertBlocks(PlatCodecState* s, PlatCodecWork* w, uint32_t flags,
                      void (*decodeBlock)(const PlatCodecState*, const unsigned char*, uint32_t,
                                          unsigned char*),
                      uint32_t (*framesIn)(const PlatCodecState*, uint32_t)) {
  const uint32_t frameBytes = uint32_t(s->channels) * 2;
  const uint64_t blockOut = uint64_t(s->samplesPerBlock) * frameBytes;
  const uint32_t whole = w->sourceLength / s->blockAlign;
  const uint64_t fit = w->destinationLength / blockOut;
  const uint32_t n = uint32_t(std::min<uint64_t>(whole, fit));
  for (uint32_t i = 0; i < n; i++) {
    decodeBlock(s, w->source + uint64_t(i) * s->blockAlign, s->samplesPerBlock,
                w->destination + i * blockOut);
  }
  w->taken = n * s->blockAlign;
  w->made = uint32_t(n * blockOut);
  const uint32_t rest = w->sourceLength - w->taken;
  // A cut last block is tried only when the source, not the destination, limited n.
  if (n == whole && rest > 0 && !(flags & PLAT_CODEC_CONVERT_BLOCKALIGN)) {
    const uint32_t frames = framesIn(s, rest);
    if (uint64_t(frames) * frameBytes <= w->destinationLength - w->made) {
      if (frames) {
        decodeBlock(s, w->source + w->taken, frames,
                    w->destination + w->made);
      }
      // The whole rest is taken even when it holds zero frames. When the frames don't fit, the
      // rest stays untaken for a later call.
      w->taken += rest;
      w->made += frames * frameBytes;
    }
  }
  return 0;
}

void PlatCodecFakeReset() { g_Calls.Reset(); }

void PlatCodecFakeFailFrom(PlatCodecCall call, int n) { g_Calls.FailFrom(call, n); }

int PlatCodecFakeCount(PlatCodecCall call) { return g_Calls.Count(call); }

int PlatCodecLiveStreams() { return g_Live; }
