/*
 * Implements the archive-aware file set by routing each opened path to a plain disk file or to a
 * file inside an archive, as FindArchiveForPath decides. File handles index a global table of heap
 * entries; find handles are the address of a heap record. Open archives sit in a second table of
 * slots with reference counts, and both tables share g_Tables with the extension, key string and
 * last-hit cache. Asynchronous archive reads leave a pending request that ArchiveFilePoll
 * completes by unscrambling the bytes once the archive file is idle. Read, seek, tell, eof and
 * close call WaitForPending first, so they never see half-finished bytes.
 */
#include "engine/file/archivefile.h"

#include "engine/base/log.h"
#include "engine/base/memory.h"
#include "engine/base/strutil.h"
#include "engine/file/dirfind.h"
#include "engine/file/plainfile.h"

#include <cstring>
#include <string>

// Every member works through the handle table below; open goes to OpenFileEntry, which picks disk
// or archive for each path.
const FileFunctionTable ArchiveAwareFileFunctionSet = {
    .open = OpenFileEntry,
    .close = ArchiveAwareClose,
    .tell = ArchiveAwareTell,
    .seek = ArchiveAwareSeek,
    .read = ArchiveAwareRead,
    .eof = ArchiveAwareEof,
    .idleCheck = ArchiveAwareIdleCheck,
    .setCurrentDir = ArchiveAwareSetCurrentDir,
    .getCurrentDir = ArchiveAwareGetCurrentDir,
    .findFirst = ArchiveAwareFindFirst,
    .findNext = ArchiveAwareFindNext,
    .findClose = ArchiveAwareFindClose,
};

namespace {

// Tags both FileHandleEntry and FindHandleRecord, and selects plain-file or archive calls in every
// dispatching function.
enum { FILE_KIND_DISK = 0, FILE_KIND_ARCHIVE = 1 };

// One per open handle, allocated zeroed; only the fields of its kind are used.
struct FileHandleEntry {
  int32_t kind;
  FileHandle plainFile;      // on disk
  int32_t archiveSlot;       // inside an archive: its slot in the open-archive table
  ArchiveFileEntry archiveFile;
};

// References are added by OpenArchive and dropped by ReleaseArchive; a slot at 0 stays open until
// CloseUnusedArchives frees it.
struct OpenArchiveSlot {
  int32_t references;        // open files and searches using the archive
  ArchiveRecord archive;
  char path[FILE_PATH_MAX];  // full, upper case, as opened
};

// The address of this record is the find handle.
struct FindHandleRecord {
  int32_t kind;
  int32_t archiveSlot;
  FindHandle plain;
  ArchiveSearch* search;
};

// fileCount and archiveCount equal the number of non-null pointers in their arrays; the scans rely
// on this to stop early.
struct ArchiveTableState {
  FileHandleEntry* files[ARCHIVE_FILE_HANDLES];
  int32_t fileCount;
  OpenArchiveSlot* archives[ARCHIVE_TABLE_SLOTS];
  int32_t archiveCount;
  // The archive found last: its path, the length of the directory it stands for (0: no
  // entry) and its slot.
  char lastHitPath[FILE_PATH_MAX];
  // The candidate path is stored with its extension, for example "/GAME/DATA.KRA" with prefix 10,
  // the length of "/GAME/DATA".
  size_t lastHitPrefix;
  int32_t lastHitSlot;
  char extension[ARCHIVE_EXTENSION_SIZE];  // empty: "KRA"
  char keyString[ARCHIVE_EXTENSION_SIZE];
  // Separate from keyString so that "no key string" (default key) differs from a stored one.
  int32_t keyStringOn;
};

ArchiveTableState g_Tables;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The top four bits must equal ARCHIVE_FILE_HANDLE_BITS and the low 28 give the slot: 0xF0000005
// gives slot 5, while 5 or 0x00000005 gives null.
FileHandleEntry* Entry(FileHandle file) {
  if ((file & ~uintptr_t(0x0FFFFFFF)) != ARCHIVE_FILE_HANDLE_BITS) return nullptr;
  const uintptr_t slot = file & 0x0FFFFFFF;
  return slot < ARCHIVE_FILE_HANDLES ? g_Tables.files[slot] : nullptr;
}

// -1 is what FindFirst returns on failure and 0 is also rejected; any other value is taken as a
// record's address.
FindHandleRecord* FindEntry(FindHandle find) {
  return find == -1 || find == 0 ? nullptr : reinterpret_cast<FindHandleRecord*>(find);
}

OpenArchiveSlot* Slot(int slot) {
  return slot >= 0 && uint32_t(slot) < ARCHIVE_TABLE_SLOTS ? g_Tables.archives[slot] : nullptr;
}

// A null destination succeeds without copying, which makes outputs optional; with capacity 4,
// length 3 fits with its terminator and length 4 gives -1.
int CopyText(char* destination, size_t capacity, const char* text, size_t length) {
  if (!destination) return 0;
  if (length + 1 > capacity) return -1;
  std::memcpy(destination, text, length);
  destination[length] = '\0';
  return 0;
}

// ---- files inside archives ------------------------------------------------------------

int FailFileOpen(ArchiveFileEntry* e) {
  // Clearing the entry leaves archive null, so a later close skips waiting and frees nothing
  // twice.
  TrackedFree(e->decoded);
  TrackedFree(e->compressed);
  std::memset(e, 0, sizeof *e);
  return -1;
}

// Succeeds only when exactly record.size bytes come out; a short or long result counts as failure.
bool DecodeBlock(ArchiveFileEntry* e) {
  return DecodeArchiveData(e->compressed, e->record.compressedSize, e->decoded, e->record.size) ==
         int64_t(e->record.size);
}

// Blocks on the shared archive file until the entry's request can be completed.
void WaitForPending(ArchiveFileEntry* e) {
  while (!ArchiveFilePoll(e)) PlainFileWaitIdle(e->archive->file);
}

// Marks the end so ArchiveFileEof reports it, and returns 0 bytes.
int64_t ReadEnded(ArchiveFileEntry* e) {
  e->endFlag = 1;
  return 0;
}

}  // namespace

int ArchiveFileOpen(ArchiveFileEntry* entry, ArchiveRecord* archive, const char* innerPath,
                    int asynchronous) {
  // Cleared first, so the entry is empty on every early -1 and can still be closed.
  std::memset(entry, 0, sizeof *entry);
  if (!archive || !innerPath) return -1;
  // loadFailed is only settled once a running in-memory load has finished.
  FinishArchiveLoad(archive);
  ArchiveFileRecord record;
  if (archive->loadFailed || FindArchiveFileRecord(innerPath, archive, &record) != 0) return -1;
  // The stored bytes lie inside the archive (and a block's claimed size is one its
  // length can decode to) before anything is allocated or read.
  if (CheckArchiveFileData(&archive->header, &record, archive->archiveSize) != 0) return -1;
  entry->archive = archive;
  entry->record = record;
  entry->asynchronous = asynchronous ? 1 : 0;
  // An uncompressed file has nothing read at open; ArchiveFileRead fetches its bytes later.
  if (!ArchiveFileIsCompressed(&archive->header, &record)) return 0;

  // At least 1 byte is allocated, so null here can only mean memory ran out, even for an empty
  // file.
  entry->decoded = static_cast<uint8_t*>(TrackedAlloc(record.size ? record.size : 1, "", 0));
  if (!entry->decoded) return FailFileOpen(entry);
  const uint64_t start = ArchiveFileDataStart(&archive->header, &record);
  if (archive->inMemory) {
    // Decodes straight from the image, already unscrambled; compressed is cleared before
    // FailFileOpen can run, so the image is never freed.
    entry->compressed = archive->image + start;
    const bool decoded = DecodeBlock(entry);
    entry->compressed = nullptr;
    return decoded ? 0 : FailFileOpen(entry);
  }
  entry->compressed = static_cast<uint8_t*>(TrackedAlloc(record.compressedSize, "", 0));
  if (!entry->compressed || SeekArchiveFile(archive->file, start) != 0)
    return FailFileOpen(entry);
  if (entry->asynchronous) {
    // Queued raw: ArchiveFilePoll unscrambles the block later by its archive offset, which is why
    // start is kept.
    if (PlainFileRead(entry->compressed, record.compressedSize, 1, archive->file) != 1)
      return FailFileOpen(entry);
    entry->pending = ARCHIVE_PENDING_BLOCK;
    entry->pendingOffset = start;
    return 0;
  }
  // The synchronous path unscrambles inside ReadArchiveBytes and decodes at once; only the decoded
  // copy is kept.
  if (ReadArchiveBytes(archive->file, entry->compressed, record.compressedSize, archive->key) != 0 ||
      !DecodeBlock(entry))
    return FailFileOpen(entry);
  TrackedFree(entry->compressed);
  entry->compressed = nullptr;
  return 0;
}

int ArchiveFilePoll(ArchiveFileEntry* entry) {
  // Synchronous entries never set pending, so they are always complete.
  if (!entry->asynchronous || entry->pending == ARCHIVE_PENDING_NONE) return 1;
  ArchiveRecord* a = entry->archive;
  // The archive file still has the request running.
  if (PlainFileIdleCheck(a->file) != 1) return 0;
  if (entry->pending == ARCHIVE_PENDING_BLOCK) {
    // The key depends on the archive offset, so the block is unscrambled from pendingOffset, its
    // start in the archive.
    ApplyArchiveKey(entry->record.compressedSize, entry->compressed, entry->pendingOffset, a->key);
    // Too late to fail the open: every read of the file fails instead, never taken for
    // the end of an empty file.
    if (!DecodeBlock(entry)) {
      entry->failed = 1;
      TrackedFree(entry->decoded);
      entry->decoded = nullptr;
      WriteLog("アーカイブ内の圧縮ファイルの展開に失敗しました\n");
    }
    TrackedFree(entry->compressed);
    entry->compressed = nullptr;
  } else {
    // Only the bytes of the finished read are unscrambled, in the caller's buffer.
    ApplyArchiveKey(entry->pendingCount, entry->pendingDestination, entry->pendingOffset, a->key);
    entry->pendingDestination = nullptr;
  }
  entry->pending = ARCHIVE_PENDING_NONE;
  return 1;
}

int64_t ArchiveFileRead(ArchiveFileEntry* entry, void* destination, uint64_t bytes) {
  WaitForPending(entry);
  // Checked before endFlag, so a block that failed to decode still gives -1 after a seek clears
  // the flag.
  if (entry->failed) return -1;
  if (entry->endFlag) return 0;
  const uint32_t size = entry->record.size;
  if (entry->position >= size) {
    entry->endFlag = 1;
    return 0;
  }
  const uint32_t left = size - entry->position;
  // Clamped to what remains: with size 100, position 90 and 50 asked, n is 10.
  const uint32_t n = bytes < left ? uint32_t(bytes) : left;
  // Reached only when 0 bytes are asked; the end flag is left as it was.
  if (n == 0) return 0;
  ArchiveRecord* a = entry->archive;
  const uint64_t offset = ArchiveFileDataStart(&a->header, &entry->record) + entry->position;
  if (entry->decoded) {
    std::memcpy(destination, entry->decoded + entry->position, n);
  } else if (a->inMemory) {
    std::memcpy(destination, a->image + offset, n);
  } else {
    // Other entries share the archive file and may have moved it, so it is idled and its position
    // compared before any seek.
    PlainFileWaitIdle(a->file);
    // The archive file cannot give the bytes (it has shrunk since it was opened): nothing
    // is read, and the end is reported, as for a file on disk cut short.
    if (PlainFileTell(a->file) != int64_t(offset) && SeekArchiveFile(a->file, offset) != 0)
      return ReadEnded(entry);
    // The position advances now, but the destination holds scrambled bytes until ArchiveFilePoll
    // returns 1.
    if (entry->asynchronous) {
      if (PlainFileRead(destination, n, 1, a->file) != 1) return ReadEnded(entry);
      entry->pending = ARCHIVE_PENDING_READ;
      entry->pendingOffset = offset;
      entry->pendingDestination = static_cast<uint8_t*>(destination);
      entry->pendingCount = n;
    } else if (ReadArchiveBytes(a->file, destination, n, a->key) != 0) {
      return ReadEnded(entry);
    }
  }
  entry->position += n;
  entry->endFlag = 0;
  return n;
}

int ArchiveFileSeek(ArchiveFileEntry* entry, int32_t offset, int origin) {
  WaitForPending(entry);
  int64_t target;
  // Out-of-range targets are clamped, not refused: with size 100, offset -10 from 0 gives 0 and
  // offset 20 from 2 gives 100.
  if (SeekTarget(entry->position, entry->record.size, offset, origin, &target) != 0) return -1;
  if (target < 0) target = 0;
  if (target > int64_t(entry->record.size)) target = entry->record.size;
  entry->position = uint32_t(target);
  entry->endFlag = 0;
  return 0;
}

int64_t ArchiveFileTell(ArchiveFileEntry* entry) {
  WaitForPending(entry);
  return entry->position;
}

int ArchiveFileEof(ArchiveFileEntry* entry) {
  WaitForPending(entry);
  // A file that cannot be read has come to its end, even after a seek: a reader that
  // reads until the end stops.
  return entry->endFlag || entry->failed ? -1 : 0;
}

int ArchiveFileClose(ArchiveFileEntry* entry) {
  // An entry that never opened, or whose open failed, has a null archive and nothing to wait for.
  if (entry->archive) WaitForPending(entry);
  TrackedFree(entry->decoded);
  TrackedFree(entry->compressed);
  std::memset(entry, 0, sizeof *entry);
  return 0;
}

// ---- tables ---------------------------------------------------------------------------

int InitArchiveTables() {
  // Drops the table pointers without closing anything they held.
  std::memset(&g_Tables, 0, sizeof g_Tables);
  return 0;
}

void CloseUnusedArchives() {
  // Taken before the loop because archiveCount drops as slots close; seen stops the scan after the
  // last occupied slot.
  const int32_t total = g_Tables.archiveCount;
  int32_t seen = 0;
  for (uint32_t i = 0; i < ARCHIVE_TABLE_SLOTS && seen < total; i++) {
    OpenArchiveSlot* s = g_Tables.archives[i];
    if (!s) continue;
    seen++;
    if (s->references > 0) continue;
    CloseArchiveRecord(&s->archive);
    TrackedFree(s);
    g_Tables.archives[i] = nullptr;
    g_Tables.archiveCount--;
  }
}

int EndArchives() {
  CloseUnusedArchives();
  return 0;
}

int OpenArchive(int hint, const char* path, int inMemory, int asynchronous) {
  if (!path) return -1;
  const size_t length = std::strlen(path);
  if (length >= FILE_PATH_MAX) return -1;
  // A matching hint skips the scan and just adds a reference.
  if (OpenArchiveSlot* s = Slot(hint); s && std::strcmp(s->path, path) == 0) {
    s->references++;
    return hint;
  }
  int empty = -1;
  int32_t seen = 0;
  for (uint32_t i = 0; i < ARCHIVE_TABLE_SLOTS && seen < g_Tables.archiveCount; i++) {
    OpenArchiveSlot* s = g_Tables.archives[i];
    if (!s) {
      // Notes a hole, but the scan stops at the last occupied slot, so a hole may still be
      // unfound.
      empty = int(i);
      continue;
    }
    seen++;
    if (std::strcmp(s->path, path) == 0) {
      s->references++;
      return int(i);
    }
  }
  if (uint32_t(g_Tables.archiveCount) >= ARCHIVE_TABLE_SLOTS) {
    CloseUnusedArchives();
    if (uint32_t(g_Tables.archiveCount) >= ARCHIVE_TABLE_SLOTS) return -1;
    // The scan found no hole in a full table, and closing made new ones, so the search below runs
    // again.
    empty = -1;
  }
  if (empty < 0) {
    for (uint32_t i = 0; i < ARCHIVE_TABLE_SLOTS && empty < 0; i++)
      if (!g_Tables.archives[i]) empty = int(i);
  }

  // Built on the stack and copied into a slot only after it opens, so a failed open leaves the
  // tables unchanged.
  ArchiveRecord record;
  std::memset(&record, 0, sizeof record);
  const char* key = g_Tables.keyStringOn ? g_Tables.keyString : nullptr;
  // Only exactly 1 selects the in-memory load; any other value streams.
  const int opened = inMemory == 1 ? OpenArchiveInMemory(&record, path, key, asynchronous)
                                   : OpenArchiveStreaming(&record, path, key);
  if (opened != 0) return -1;
  OpenArchiveSlot* s = static_cast<OpenArchiveSlot*>(TrackedAlloc(sizeof(OpenArchiveSlot), "", 0));
  if (!s) {
    CloseArchiveRecord(&record);
    return -1;
  }
  s->archive = record;
  s->references = 1;
  // Includes the terminator; the length was checked against FILE_PATH_MAX above.
  std::memcpy(s->path, path, length + 1);
  g_Tables.archives[empty] = s;
  g_Tables.archiveCount++;
  return empty;
}

void ReleaseArchive(int slot) {
  OpenArchiveSlot* s = Slot(slot);
  if (s && s->references > 0) s->references--;
}

int32_t GetOpenArchiveCount() { return g_Tables.archiveCount; }
int32_t GetArchiveReferences(int slot) {
  OpenArchiveSlot* s = Slot(slot);
  return s ? s->references : -1;
}
int32_t GetOpenFileCount() { return g_Tables.fileCount; }

int SetArchiveExtension(const char* extension) {
  // Null clears the extension, which brings back "KRA".
  const char* text = extension ? extension : "";
  return CopyText(g_Tables.extension, sizeof g_Tables.extension, text, std::strlen(text));
}

int SetArchiveKeyString(const char* keyString) {
  // Cleared first, so a key string that does not fit leaves the default key in use, not the old
  // string.
  g_Tables.keyStringOn = 0;
  if (!keyString) return 0;
  if (CopyText(g_Tables.keyString, sizeof g_Tables.keyString, keyString, std::strlen(keyString)) != 0)
    return -1;
  g_Tables.keyStringOn = 1;
  return 0;
}

int FindArchiveForPath(const char* path, int* slot, char* archivePath, size_t archiveCapacity,
                       char* innerPath, size_t innerCapacity) {
  char full[FILE_PATH_MAX];
  // -2 here, so the caller does not fall back to disk.
  if (!path || MakeFullUpperPath(path, full, sizeof full) != 0) return -2;
  const size_t fullLength = std::strlen(full);

  int found = -1;
  size_t inner = 0;
  // The last hit: a path below the directory it stands for reopens it at once.
  const size_t cached = g_Tables.lastHitPrefix;
  // For "/GAME/DATA/IMG/A.PNG" with cached prefix 10, the first 10 bytes match "/GAME/DATA" and
  // byte 10 is a separator, so the archive is reused and the inner path starts at "IMG". cached <
  // fullLength excludes the directory's own path.
  if (cached && cached < fullLength && std::memcmp(full, g_Tables.lastHitPath, cached) == 0 &&
      IsSeparator(full[cached])) {
    // Adds the caller's reference, the same as a fresh open would.
    found = OpenArchive(g_Tables.lastHitSlot, g_Tables.lastHitPath, 0, 0);
    if (found >= 0) {
      g_Tables.lastHitSlot = found;
      inner = cached + 1;
    } else {
      g_Tables.lastHitPrefix = 0;  // the archive is gone: search afresh
    }
  }
  if (found < 0) {
    const char* extension = g_Tables.extension[0] ? g_Tables.extension : "KRA";
    const size_t extensionLength = std::strlen(extension);
    char candidate[FILE_PATH_MAX];
    // The root of a Linux path (or a leading backslash) starts the first prefix.
    size_t pos = IsSeparator(full[0]) ? 1 : 0;
    for (;;) {
      size_t end = pos;
      while (full[end] && !IsSeparator(full[end])) end += size_t(ShiftJisCharLength(full + end));
      // The last component is the name itself; an empty one ends the search too.
      if (!full[end] || end == pos) break;
      if (end + 1 + extensionLength + 1 > sizeof candidate) break;
      // The prefix plus '.' and the extension: "/GAME" becomes "/GAME.KRA".
      std::memcpy(candidate, full, end);
      candidate[end] = '.';
      std::memcpy(candidate + end + 1, extension, extensionLength + 1);
      found = OpenArchive(-1, candidate, 0, 0);
      if (found >= 0) {
        std::memcpy(g_Tables.lastHitPath, candidate, end + 1 + extensionLength + 1);
        g_Tables.lastHitPrefix = end;
        g_Tables.lastHitSlot = found;
        inner = end + 1;
        break;
      }
      // Goes to the next, deeper directory; shallower candidates are always tried first.
      pos = end + 1;
    }
  }
  if (found < 0) return -1;

  // The rest of the path inside the archive, with the archive's separator.
  std::string rest;
  for (const char* p = full + inner; *p;) {
    const int n = ShiftJisCharLength(p);
    rest.append(p, size_t(n));
    // Only single-byte slashes become backslashes; double-byte characters are copied untouched.
    if (n == 1 && *p == '/') rest.back() = '\\';
    p += n;
  }
  const char* archive = g_Tables.archives[found]->path;
  if (CopyText(innerPath, innerCapacity, rest.c_str(), rest.size()) != 0 ||
      CopyText(archivePath, archiveCapacity, archive, std::strlen(archive)) != 0) {
    // Gives back the reference taken above when an output does not fit.
    ReleaseArchive(found);
    return -2;
  }
  if (slot)
    *slot = found;
  else
    ReleaseArchive(found);
  return 0;
}

// ---- paths ----------------------------------------------------------------------------

int MakeFullUpperPath(const char* path, char* fullPath, size_t capacity) {
  char current[FILE_PATH_MAX];
  const int n = PlainGetCurrentDir(current, sizeof current);
  if (n <= 0 || size_t(n) >= sizeof current) return -1;
  // The current directory is upper-cased as well, so the result is upper case throughout.
  StrToUpper(current);
  if (!path) return CopyText(fullPath, capacity, current, size_t(n));
  // Upper-cased, with each run of separators taken as one: empty components are skipped.
  std::string clean;
  bool afterSeparator = false;
  for (const char* p = path; *p;) {
    const int step = ShiftJisCharLength(p);
    // Double-byte characters are appended unchanged, never upper-cased.
    if (step == 2) {
      clean.append(p, 2);
      afterSeparator = false;
    } else if (IsSeparator(*p)) {
      // The first separator of a run is kept as written, '/' or '\'.
      if (!afterSeparator) clean += *p;
      afterSeparator = true;
    } else {
      // Only ASCII a-z changes case.
      clean += *p >= 'a' && *p <= 'z' ? char(*p - 'a' + 'A') : *p;
      afterSeparator = false;
    }
    p += step;
  }
  return ResolveFullPath(clean.c_str(), fullPath, capacity, current) == 0 ? 0 : -1;
}

int SplitPathName(const char* path, char* name, size_t nameCapacity, char* directory,
                  size_t directoryCapacity) {
  if (!path) return -1;
  const char* cut = nullptr;
  // Shift-JIS aware, so a trail byte is never taken as the cut: "DIR\*.PNG" gives name "*.PNG" and
  // directory "DIR", while "C:A.TXT" gives "A.TXT" and "C".
  for (const char* p = path; *p; p += ShiftJisCharLength(p))
    if (IsSeparator(*p) || *p == ':') cut = p;
  const char* nameStart = cut ? cut + 1 : path;
  const size_t directoryLength = cut ? size_t(cut - path) : 0;
  if (CopyText(name, nameCapacity, nameStart, std::strlen(nameStart)) != 0) return -1;
  return CopyText(directory, directoryCapacity, path, directoryLength);
}

// ---- searches inside archives ---------------------------------------------------------

ArchiveSearch* ArchiveDirFindFirst(ArchiveRecord* archive, const char* path, FindRecord* record) {
  if (!archive || !path) return nullptr;
  FinishArchiveLoad(archive);
  if (!archive->info) return nullptr;
  char pattern[ARCHIVE_PATTERN_SIZE];
  char directory[FILE_PATH_MAX];
  if (SplitPathName(path, pattern, sizeof pattern, directory, sizeof directory) != 0)
    return nullptr;
  // MatchWildcard is case-significant and key names are upper case, so the pattern is upper-cased
  // to match them.
  StrToUpper(pattern);
  StrToUpper(directory);
  ArchiveSearch* s = static_cast<ArchiveSearch*>(TrackedAlloc(sizeof(ArchiveSearch), "", 0));
  if (!s) return nullptr;
  s->archive = archive;
  std::memcpy(s->pattern, pattern, sizeof pattern);
  const uint32_t saved = archive->currentDir;
  // Walks without restore, then restores below: the walk only yields the directory's offset, and
  // the archive's current directory is never changed by a search.
  const bool reached = !directory[0] || ChangeArchiveDir(archive, directory, 0, nullptr) == 0;
  s->directory = archive->currentDir;
  archive->currentDir = saved;
  s->nextIndex = 0;
  if (!reached || ArchiveDirFindNext(s, record) != 0) {
    TrackedFree(s);
    return nullptr;
  }
  // FindNext left nextIndex on the match; the next call starts after it.
  s->nextIndex++;
  return s;
}

int ArchiveDirFindNext(ArchiveSearch* search, FindRecord* record) {
  ArchiveRecord* a = search->archive;
  FinishArchiveLoad(a);
  ArchiveDirRecord dir;
  if (ReadArchiveDirRecord(&a->header, a->info, search->directory, &dir) != 0) return -1;
  // "." always, ".." where there is a parent, then the records.
  const int64_t pseudo = dir.parentOffset == ARCHIVE_NONE ? 1 : 2;
  // A negative nextIndex starts from entry 0.
  for (int64_t i = search->nextIndex > 0 ? search->nextIndex : 0;; i++) {
    if (i < pseudo) {
      const char* name = i == 0 ? "." : "..";
      if (MatchWildcard(search->pattern, name) != 0) continue;
      search->nextIndex = int32_t(i);
      if (record) {
        std::memset(record, 0, sizeof *record);
        SetFindRecordName(record, name);
        record->directory = 1;
      }
      return 0;
    }
    // Past the last record the search is exhausted.
    if (i - pseudo >= int64_t(dir.fileCount)) return -1;
    ArchiveFileRecord entry;
    if (ReadArchiveDirEntry(&a->header, a->info, &dir, uint32_t(i - pseudo), &entry) != 0)
      return -1;
    ArchiveNameRecord name;
    // An unreadable name record is skipped and the search goes on.
    if (ReadArchiveNameRecord(&a->header, a->info, entry.nameOffset, &name) != 0) continue;
    // A key name without a terminator inside its units matches nothing.
    const char* key = reinterpret_cast<const char*>(name.key);
    if (!std::memchr(key, 0, size_t(name.units) * 4)) continue;
    // The pattern is matched against the upper-case key, but the record reports the stored name.
    if (MatchWildcard(search->pattern, key) != 0) continue;
    search->nextIndex = int32_t(i);
    if (record) {
      SetFindRecordName(record, name.name);
      record->directory = (entry.attributes & ARCHIVE_ATTR_DIRECTORY) ? 1 : 0;
      record->size = entry.size;
      FileTimeToDateFields(entry.createTime, &record->created);
      FileTimeToDateFields(entry.writeTime, &record->written);
    }
    return 0;
  }
}

// ---- the archive-aware set ------------------------------------------------------------

FileHandle OpenFileEntry(const char* path, int useCache, int, int asynchronous) {
  // Because fileCount counts the occupied slots, passing this check means the scan below finds a
  // free slot under 512.
  if (uint32_t(g_Tables.fileCount) >= ARCHIVE_FILE_HANDLES) {
    WriteLog("同時に開けるファイルの数が限界を超えました\n");
    return 0;
  }
  uint32_t slot = 0;
  while (g_Tables.files[slot]) slot++;
  FileHandleEntry* e = static_cast<FileHandleEntry*>(TrackedCalloc(sizeof(FileHandleEntry), "", 0));
  if (!e) {
    WriteLog("ファイルの情報を格納するメモリの確保に失敗しました\n");
    return 0;
  }
  int archiveSlot = -1;
  char inner[FILE_PATH_MAX];
  // -1 means no archive applies, so the path is tried on disk; -2 means the path could not be
  // looked up at all.
  const int found = FindArchiveForPath(path, &archiveSlot, nullptr, 0, inner, sizeof inner);
  if (found == 0) {
    e->kind = FILE_KIND_ARCHIVE;
    e->archiveSlot = archiveSlot;
    if (ArchiveFileOpen(&e->archiveFile, &g_Tables.archives[archiveSlot]->archive, inner,
                        asynchronous) != 0) {
      // The reference FindArchiveForPath took is returned when the file cannot be opened inside
      // the archive.
      ReleaseArchive(archiveSlot);
      TrackedFree(e);
      return 0;
    }
  } else if (found == -1) {
    e->kind = FILE_KIND_DISK;
    e->plainFile = PlainFileOpen(path, useCache, 1, asynchronous);
    if (!e->plainFile) {
      TrackedFree(e);
      return 0;
    }
  } else {
    TrackedFree(e);
    return 0;
  }
  g_Tables.files[slot] = e;
  g_Tables.fileCount++;
  // Slot 3 gives handle 0xF0000003, which Entry decodes back.
  return FileHandle(slot) | ARCHIVE_FILE_HANDLE_BITS;
}

int ArchiveAwareClose(FileHandle file) {
  FileHandleEntry* e = Entry(file);
  if (!e) return -1;
  if (e->kind == FILE_KIND_DISK) {
    PlainFileClose(e->plainFile);
  } else {
    ReleaseArchive(e->archiveSlot);
    ArchiveFileClose(&e->archiveFile);
  }
  TrackedFree(e);
  g_Tables.files[file & 0x0FFFFFFF] = nullptr;
  g_Tables.fileCount--;
  return 0;
}

int64_t ArchiveAwareTell(FileHandle file) {
  FileHandleEntry* e = Entry(file);
  if (!e) return -1;
  return e->kind == FILE_KIND_DISK ? PlainFileTell(e->plainFile) : ArchiveFileTell(&e->archiveFile);
}

int ArchiveAwareSeek(FileHandle file, int32_t offset, int origin) {
  FileHandleEntry* e = Entry(file);
  if (!e) return -1;
  return e->kind == FILE_KIND_DISK ? PlainFileSeek(e->plainFile, offset, origin)
                                   : ArchiveFileSeek(&e->archiveFile, offset, origin);
}

int64_t ArchiveAwareRead(void* destination, uint32_t size, uint32_t count, FileHandle file) {
  FileHandleEntry* e = Entry(file);
  if (!e) return -1;
  if (e->kind == FILE_KIND_DISK) return PlainFileRead(destination, size, count, e->plainFile);
  // Size 0 returns early, which also avoids dividing by it below.
  if (size == 0) return 0;
  // The product is computed in 64 bits; with size 4, count 3 and 10 bytes left, 10 bytes are
  // copied and 2 is returned.
  const int64_t bytes = ArchiveFileRead(&e->archiveFile, destination, uint64_t(size) * count);
  return bytes < 0 ? -1 : bytes / size;
}

int ArchiveAwareEof(FileHandle file) {
  FileHandleEntry* e = Entry(file);
  if (!e) return -1;
  return e->kind == FILE_KIND_DISK ? PlainFileEof(e->plainFile) : ArchiveFileEof(&e->archiveFile);
}

int ArchiveAwareIdleCheck(FileHandle file) {
  FileHandleEntry* e = Entry(file);
  if (!e) return -1;
  // For an archive file, 1 from the poll means the request is complete.
  return e->kind == FILE_KIND_DISK ? PlainFileIdleCheck(e->plainFile)
                                   : ArchiveFilePoll(&e->archiveFile);
}

int ArchiveAwareSetCurrentDir(const char* path) {
  // The result of PlainSetCurrentDir is not passed on.
  PlainSetCurrentDir(path);
  return 0;
}

int ArchiveAwareGetCurrentDir(char* buffer, size_t capacity) {
  const int n = PlainGetCurrentDir(buffer, capacity);
  // A result that fills the buffer was cut short, so an empty text is written instead.
  if ((n <= 0 || size_t(n) >= capacity) && buffer && capacity) buffer[0] = '\0';
  return 0;
}

FindHandle ArchiveAwareFindFirst(const char* pattern, FindRecord* record) {
  FindHandleRecord* h =
      static_cast<FindHandleRecord*>(TrackedCalloc(sizeof(FindHandleRecord), "", 0));
  if (!h) return -1;
  int slot = -1;
  char inner[FILE_PATH_MAX];
  const int found = FindArchiveForPath(pattern, &slot, nullptr, 0, inner, sizeof inner);
  if (found == -1) {
    h->kind = FILE_KIND_DISK;
    h->plain = PlainFindFirst(pattern, record);
    if (h->plain != -1) return reinterpret_cast<FindHandle>(h);
  } else if (found == 0) {
    h->kind = FILE_KIND_ARCHIVE;
    h->archiveSlot = slot;
    h->search = ArchiveDirFindFirst(&g_Tables.archives[slot]->archive, inner, record);
    if (h->search) return reinterpret_cast<FindHandle>(h);
    // The search found nothing, so the reference is given back.
    ReleaseArchive(slot);
  }
  TrackedFree(h);
  return -1;
}

int ArchiveAwareFindNext(FindHandle find, FindRecord* record) {
  FindHandleRecord* h = FindEntry(find);
  if (!h) return -1;
  if (h->kind == FILE_KIND_DISK) return PlainFindNext(h->plain, record);
  if (ArchiveDirFindNext(h->search, record) != 0) return -1;
  // Moves past the match so the next call does not return it again.
  h->search->nextIndex++;
  return 0;
}

int ArchiveAwareFindClose(FindHandle find) {
  FindHandleRecord* h = FindEntry(find);
  if (!h) return -1;
  if (h->kind == FILE_KIND_DISK) {
    PlainFindClose(h->plain);
  } else {
    // Frees the search that ArchiveDirFindFirst allocated, then drops the archive reference
    // FindFirst took.
    TrackedFree(h->search);
    ReleaseArchive(h->archiveSlot);
  }
  TrackedFree(h);
  return 0;
}
