/*
 * Sends every file call through one global copy of a function table, which starts as the
 * archive-aware set and is replaced by SetFileFunctionTable. The File* forwarders read the slot at
 * call time, so a newly installed table applies to every later call, including calls through the
 * file stream row. Memory streams read a caller-owned block with the same tell, seek, read and eof
 * behaviour. Two stream rows pair these operations so loaders can read files and memory alike.
 * SeekTarget computes seek targets in 64 bits and leaves clamping to the caller.
 */
#include "engine/file/file.h"

#include "engine/base/memory.h"
#include "engine/file/dirfind.h"
#include "engine/file/plainfile.h"

#include <cstring>

// Designated initialisers tie each plain-file function to its slot by name.
const FileFunctionTable PlainFileFunctionSet = {
    .open = PlainFileOpen,
    .close = PlainFileClose,
    .tell = PlainFileTell,
    .seek = PlainFileSeek,
    .read = PlainFileRead,
    .eof = PlainFileEof,
    .idleCheck = PlainFileIdleCheck,
    .setCurrentDir = PlainSetCurrentDir,
    .getCurrentDir = PlainGetCurrentDir,
    .findFirst = PlainFindFirst,
    .findNext = PlainFindNext,
    .findClose = PlainFindClose,
};

int32_t PlainFilesOnly = 0;

namespace {

// Holds a copy of the slots, not a pointer, so installing a table overwrites it in place.
FileFunctionTable g_FileFunctions = ArchiveAwareFileFunctionSet;

}  // namespace

int SetFileFunctionTable(const FileFunctionTable* table) {
  // Any value other than 1, such as 2, selects the archive-aware set.
  if (table)
    g_FileFunctions = *table;
  else
    g_FileFunctions = PlainFilesOnly == 1 ? PlainFileFunctionSet : ArchiveAwareFileFunctionSet;
  return 0;
}

FileHandle FileOpen(const char* path, int useCache, int reserved, int asynchronous) {
  // Each forwarder reads the table at every call, so a table installed between calls takes effect
  // at once.
  return g_FileFunctions.open(path, useCache, reserved, asynchronous);
}
int FileClose(FileHandle file) { return g_FileFunctions.close(file); }
int64_t FileTell(FileHandle file) { return g_FileFunctions.tell(file); }
int FileSeek(FileHandle file, int32_t offset, int origin) {
  return g_FileFunctions.seek(file, offset, origin);
}
int64_t FileRead(void* destination, uint32_t size, uint32_t count, FileHandle file) {
  return g_FileFunctions.read(destination, size, count, file);
}
int FileEof(FileHandle file) { return g_FileFunctions.eof(file); }
int FileIdleCheck(FileHandle file) { return g_FileFunctions.idleCheck(file); }
int FileSetCurrentDir(const char* path) { return g_FileFunctions.setCurrentDir(path); }
int FileGetCurrentDir(char* buffer, size_t capacity) {
  return g_FileFunctions.getCurrentDir(buffer, capacity);
}

int SeekTarget(int64_t position, int64_t size, int32_t offset, int origin, int64_t* target) {
  switch (origin) {
    // No clamping here. Negative or past-end targets are left to the caller.
    case FILE_SEEK_SET: *target = offset; return 0;
    case FILE_SEEK_CUR: *target = position + offset; return 0;
    case FILE_SEEK_END: *target = size + offset; return 0;
    default: return -1;
  }
}

// ---- memory streams -------------------------------------------------------------------

MemStream* MemStreamOpen(const void* data, uint32_t size) {
  // Only the record is allocated. data is stored as a pointer to the caller's block.
  MemStream* s = static_cast<MemStream*>(TrackedAlloc(sizeof(MemStream), "", 0));
  if (!s) return nullptr;
  s->data = static_cast<const unsigned char*>(data);
  s->size = size;
  s->position = 0;
  s->endFlag = 0;
  return s;
}

int MemStreamClose(MemStream* stream) {
  TrackedFree(stream);
  return 0;
}

int64_t MemStreamTell(MemStream* stream) { return stream ? stream->position : -1; }

int MemStreamSeek(MemStream* stream, int32_t offset, int origin) {
  int64_t target;
  if (!stream || SeekTarget(stream->position, stream->size, offset, origin, &target) != 0)
    return -1;
  stream->endFlag = 0;
  // Clamping to the block: with size 100, SEEK_SET -10 gives 0 and SEEK_END +5 gives 100.
  if (target > int64_t(stream->size))
    target = stream->size;
  else if (target < 0)
    target = 0;
  stream->position = int32_t(target);
  return 0;
}

int64_t MemStreamRead(void* destination, uint32_t size, uint32_t count, MemStream* stream) {
  if (!stream) return 0;
  const uint32_t position = uint32_t(stream->position);
  // A read at the end sets the end flag and returns 0. A seek clears it.
  if (position >= stream->size) {
    stream->endFlag = 1;
    return 0;
  }
  // A request for nothing reads nothing (rather than taking the partial-element path).
  if (size == 0 || count == 0) return 0;
  const uint32_t remaining = stream->size - position;
  // Size 4, count 10, remaining 10 copies 2 elements (8 bytes). The next read sees remaining 2 <
  // 4, so count is 0: it copies the 2 bytes and returns 1.
  if (uint64_t(size) * count > remaining) count = remaining / size;
  const uint64_t bytes = count ? uint64_t(size) * count : remaining;
  std::memcpy(destination, stream->data + position, size_t(bytes));
  stream->position = int32_t(position + uint32_t(bytes));
  stream->endFlag = 0;
  return count ? count : 1;
}

int MemStreamEof(MemStream* stream) { return stream ? stream->endFlag : 1; }

int MemStreamIdleCheck(MemStream*) { return 1; }

// ---- stream rows ----------------------------------------------------------------------

namespace {

// A memory StreamHandle holds the MemStream's address, so the cast recovers it.
MemStream* Mem(StreamHandle stream) { return reinterpret_cast<MemStream*>(stream); }
int64_t MemRowTell(StreamHandle s) { return MemStreamTell(Mem(s)); }
int MemRowSeek(StreamHandle s, int32_t offset, int origin) {
  return MemStreamSeek(Mem(s), offset, origin);
}
int64_t MemRowRead(void* destination, uint32_t size, uint32_t count, StreamHandle s) {
  return MemStreamRead(destination, size, count, Mem(s));
}
int MemRowEof(StreamHandle s) { return MemStreamEof(Mem(s)); }
int MemRowIdleCheck(StreamHandle s) { return MemStreamIdleCheck(Mem(s)); }
int MemRowClose(StreamHandle s) { return MemStreamClose(Mem(s)); }

// Built on the forwarders, so file streams follow whatever table is in force.
const StreamFunctions kFileRow = {
    .tell = FileTell,
    .seek = FileSeek,
    .read = FileRead,
    .eof = FileEof,
    .idleCheck = FileIdleCheck,
    .close = FileClose,
};
const StreamFunctions kMemRow = {
    .tell = MemRowTell,
    .seek = MemRowSeek,
    .read = MemRowRead,
    .eof = MemRowEof,
    .idleCheck = MemRowIdleCheck,
    .close = MemRowClose,
};

// Writable copies that the getters hand out. FillStreamFunctionRows rewrites them from the
// constants.
StreamFunctions g_FileStreamRow = kFileRow;
StreamFunctions g_MemStreamRow = kMemRow;

}  // namespace

void FillStreamFunctionRows() {
  g_FileStreamRow = kFileRow;
  g_MemStreamRow = kMemRow;
}

const StreamFunctions* GetFileStreamFunctions() { return &g_FileStreamRow; }
const StreamFunctions* GetMemStreamFunctions() { return &g_MemStreamRow; }
