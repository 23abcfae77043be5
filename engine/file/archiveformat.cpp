/*
 * Reads, checks and writes the records of an archive: a fixed header, an information block holding
 * a file table, a directory table and name records, and a data region whose files are stored raw
 * or as compressed blocks. Callers read the header, pass it to CheckArchiveHeader with the archive
 * size, then read directory and file records by offset. Each record read is bounded by infoSize
 * and gives -1 instead of reading past the block. Lookups build an uppercased, zero-padded key
 * name and compare unit count, sum and bytes. The key functions derive a key that ApplyArchiveKey
 * XORs over bytes by their absolute offset.
 */
#include "engine/file/archiveformat.h"

#include "engine/base/strutil.h"
#include "platform/kernel/byteorder.h"

#include <cstring>

namespace {

// Inverts the byte if asked, rotates it left by rotate mod 8, then XORs the mask. Example: 0x81
// with no invert, rotate 1 and mask 0 gives 0x03.
uint8_t KeyStep(uint8_t b, const ArchiveKeyStep& step) {
  if (step.invert) b = uint8_t(~b);
  unsigned r = step.rotate & 7u;
  if (r) b = uint8_t((b << r) | (b >> (8 - r)));
  return uint8_t(b ^ step.mask);
}

// True when [offset, offset + length) lies inside a block of size bytes.
bool Inside(uint64_t offset, uint64_t length, uint64_t size) {
  // Subtracting instead of adding keeps offset + length from wrapping: offset 10, length
  // UINT64_MAX, size 20 fails at the second test.
  return offset <= size && length <= size - offset;
}

// A record of recordSize bytes at offset from a table's start in the information block,
// or null when it does not lie inside the block.
const uint8_t* RecordAt(const ArchiveHeader* header, const uint8_t* info, uint32_t table,
                        uint64_t offset, uint32_t recordSize) {
  if (offset > header->infoSize) return nullptr;  // keeps the sum below from wrapping
  // A 32-bit table offset plus an offset no larger than infoSize fits easily in 64 bits.
  uint64_t at = uint64_t(table) + offset;
  return Inside(at, recordSize, header->infoSize) ? info + at : nullptr;
}

}  // namespace

// ---- scrambling --------------------------------------------------------------------

void ApplyArchiveKey(size_t count, void* buffer, uint64_t offset,
                     const uint8_t key[ARCHIVE_KEY_SIZE]) {
  uint8_t* p = (uint8_t*)buffer;
  // The key position follows the absolute offset, so processing any slice gives the same bytes as
  // processing the whole. Example: offset 14, count 30 XORs 10 bytes with key[2..11], one 12-byte
  // group, then 8 tail bytes with key[0..7].
  unsigned k = unsigned(offset % ARCHIVE_KEY_SIZE);
  // Up to the next key index 0, then whole 12-byte groups as three words, then the tail.
  while (count > 0 && k != 0) {
    *p++ ^= key[k];
    k = (k + 1) % ARCHIVE_KEY_SIZE;
    count--;
  }
  uint32_t words[3];
  // XOR works per byte, so word XOR with the key copied in native order matches the bytewise loops
  // on any byte order.
  std::memcpy(words, key, sizeof words);
  for (; count >= ARCHIVE_KEY_SIZE; count -= ARCHIVE_KEY_SIZE, p += ARCHIVE_KEY_SIZE) {
    for (int i = 0; i < 3; i++) {
      uint32_t w;
      // memcpy avoids unaligned word access, since p can sit at any address.
      std::memcpy(&w, p + 4 * i, 4);
      w ^= words[i];
      std::memcpy(p + 4 * i, &w, 4);
    }
  }
  // The tail always begins at key index 0 because the earlier loops stop on a group boundary.
  for (size_t i = 0; i < count; i++) p[i] ^= key[i];
}

void BuildArchiveKey(const char* keyString, uint8_t key[ARCHIVE_KEY_SIZE]) {
  // A null or empty string makes every source byte kArchiveKeyFiller.
  size_t length = keyString ? std::strlen(keyString) : 0;
  for (int i = 0; i < ARCHIVE_KEY_SIZE; i++) {
    // The string repeats cyclically over the key positions, so "abc" supplies a, b, c, a, b, c and
    // so on.
    uint8_t source = length ? uint8_t(keyString[size_t(i) % length]) : kArchiveKeyFiller;
    key[i] = KeyStep(source, kArchiveKeySteps[i]);
  }
}

void BuildArchiveFallbackKey(uint8_t key[ARCHIVE_KEY_SIZE]) {
  // Same per-position steps as BuildArchiveKey, but the source bytes come from a fixed seed table.
  for (int i = 0; i < ARCHIVE_KEY_SIZE; i++)
    key[i] = KeyStep(kArchiveFallbackSeed[i], kArchiveKeySteps[i]);
}

// ---- records -----------------------------------------------------------------------

void ReadArchiveHeader(const uint8_t bytes[ARCHIVE_HEADER_SIZE], ArchiveHeader* header) {
  // Little-endian fields at fixed offsets: magic 0-1, version 2-3, then five 32-bit values at 4,
  // 8, 12, 16 and 20.
  header->magic[0] = bytes[0];
  header->magic[1] = bytes[1];
  header->version = PlatReadLe16(bytes + 2);
  header->infoSize = PlatReadLe32(bytes + 4);
  header->dataOffset = PlatReadLe32(bytes + 8);
  header->infoOffset = PlatReadLe32(bytes + 12);
  header->fileTableOffset = PlatReadLe32(bytes + 16);
  header->dirTableOffset = PlatReadLe32(bytes + 20);
}

// Exact inverse of ReadArchiveHeader, byte for byte.
void WriteArchiveHeader(const ArchiveHeader* header, uint8_t bytes[ARCHIVE_HEADER_SIZE]) {
  bytes[0] = header->magic[0];
  bytes[1] = header->magic[1];
  PlatWriteLe16(bytes + 2, header->version);
  PlatWriteLe32(bytes + 4, header->infoSize);
  PlatWriteLe32(bytes + 8, header->dataOffset);
  PlatWriteLe32(bytes + 12, header->infoOffset);
  PlatWriteLe32(bytes + 16, header->fileTableOffset);
  PlatWriteLe32(bytes + 20, header->dirTableOffset);
}

int ArchiveHeaderHasMagic(const ArchiveHeader* header) {
  return header->magic[0] == 'K' && header->magic[1] == 'R';
}

int CheckArchiveHeader(const ArchiveHeader* header, uint64_t archiveSize) {
  // Every version up to ARCHIVE_MAX_VERSION is accepted.
  if (!ArchiveHeaderHasMagic(header) || header->version > ARCHIVE_MAX_VERSION) return -1;
  if (!Inside(header->infoOffset, header->infoSize, archiveSize)) return -1;
  // Equal to infoSize is allowed. Each file record is bounds-checked again when read.
  if (header->fileTableOffset > header->infoSize) return -1;
  // The directory table must hold at least one whole directory record.
  if (!Inside(header->dirTableOffset, ARCHIVE_DIR_RECORD_SIZE, header->infoSize)) return -1;
  // Only the start is checked here. Each file's extent is checked by CheckArchiveFileData.
  if (header->dataOffset > archiveSize) return -1;
  return 0;
}

uint32_t ArchiveFileRecordSize(uint32_t version) {
  // Version 2 and later records carry the extra compressed-size field read at byte 40.
  return version < 2 ? ARCHIVE_FILE_RECORD_SIZE_V0 : ARCHIVE_FILE_RECORD_SIZE_V2;
}

// Layout: 16-bit unit count, 16-bit sum, units * 4 key bytes, then a zero-terminated name.
int ReadArchiveNameRecord(const ArchiveHeader* header, const uint8_t* info, uint64_t offset,
                          ArchiveNameRecord* record) {
  uint64_t size = header->infoSize;
  if (!Inside(offset, 4, size)) return -1;
  const uint8_t* p = info + offset;
  uint16_t units = PlatReadLe16(p);
  // At most 65535 units, so the 64-bit sum cannot wrap. nameStart < size also proves the key bytes
  // lie inside the block.
  uint64_t nameStart = offset + 4 + uint64_t(units) * 4;
  if (nameStart >= size) return -1;  // the written name needs at least its terminator
  // Scanning to the block's end guarantees the name is a terminated string inside the block.
  if (!std::memchr(info + nameStart, 0, size_t(size - nameStart))) return -1;
  record->units = units;
  record->sum = PlatReadLe16(p + 2);
  // Both pointers point into info and are valid only while that block is.
  record->key = p + 4;
  record->name = (const char*)(info + nameStart);
  return 0;
}

int ReadArchiveFileRecord(const ArchiveHeader* header, const uint8_t* info, uint64_t offset,
                          ArchiveFileRecord* record) {
  // The offset is relative to the file table. The record length depends on the header's version.
  const uint8_t* p = RecordAt(header, info, header->fileTableOffset, offset,
                              ArchiveFileRecordSize(header->version));
  if (!p) return -1;
  record->nameOffset = PlatReadLe32(p);
  record->attributes = PlatReadLe32(p + 4);
  record->createTime = PlatReadLe64(p + 8);
  record->accessTime = PlatReadLe64(p + 16);
  record->writeTime = PlatReadLe64(p + 24);
  record->dataOffset = PlatReadLe32(p + 32);
  record->size = PlatReadLe32(p + 36);
  record->compressedSize = header->version >= 2 ? PlatReadLe32(p + 40) : ARCHIVE_NONE;
  return 0;
}

int ReadArchiveDirRecord(const ArchiveHeader* header, const uint8_t* info, uint64_t offset,
                         ArchiveDirRecord* record) {
  // The offset is relative to the directory table.
  const uint8_t* p =
      RecordAt(header, info, header->dirTableOffset, offset, ARCHIVE_DIR_RECORD_SIZE);
  if (!p) return -1;
  record->ownOffset = PlatReadLe32(p);
  record->parentOffset = PlatReadLe32(p + 4);
  record->fileCount = PlatReadLe32(p + 8);
  record->firstFileOffset = PlatReadLe32(p + 12);
  return 0;
}

int ReadArchiveDirEntry(const ArchiveHeader* header, const uint8_t* info,
                        const ArchiveDirRecord* dir, uint32_t index, ArchiveFileRecord* record) {
  if (index >= dir->fileCount) return -1;
  // 64-bit arithmetic keeps index * record size from wrapping. ReadArchiveFileRecord still bounds
  // the result.
  uint64_t offset =
      uint64_t(dir->firstFileOffset) + uint64_t(index) * ArchiveFileRecordSize(header->version);
  return ReadArchiveFileRecord(header, info, offset, record);
}

int ArchiveFileIsCompressed(const ArchiveHeader* header, const ArchiveFileRecord* record) {
  return header->version >= 2 && record->compressedSize != ARCHIVE_NONE;
}

uint64_t ArchiveFileDataStart(const ArchiveHeader* header, const ArchiveFileRecord* record) {
  // File data offsets are relative to the header's data offset.
  return uint64_t(header->dataOffset) + record->dataOffset;
}

uint32_t ArchiveFileStoredSize(const ArchiveHeader* header, const ArchiveFileRecord* record) {
  return ArchiveFileIsCompressed(header, record) ? record->compressedSize : record->size;
}

int CheckArchiveFileData(const ArchiveHeader* header, const ArchiveFileRecord* record,
                         uint64_t archiveSize) {
  if (ArchiveFileIsCompressed(header, record)) {
    // A compressed block must at least hold its own header.
    if (record->compressedSize < ARCHIVE_BLOCK_HEAD_SIZE) return -1;
    // A size the block cannot decode to is refused before anything is allocated for it.
    const uint64_t coded = record->compressedSize - ARCHIVE_BLOCK_HEAD_SIZE;
    if (record->size > coded * ARCHIVE_MAX_EXPANSION) return -1;
  }
  uint64_t start = ArchiveFileDataStart(header, record);
  // The stored extent (compressed or raw size) must lie inside the archive.
  return Inside(start, ArchiveFileStoredSize(header, record), archiveSize) ? 0 : -1;
}

// ---- names -------------------------------------------------------------------------

int BuildArchiveKeyName(const char* name, size_t length, uint8_t* key, size_t capacity,
                        uint16_t* units, uint16_t* sum) {
  // length / 4 + 1 always leaves at least one zero byte. Length 8 gives 3 units (4 zero bytes),
  // length 7 gives 2 units (1 zero byte).
  size_t unitCount = length / 4 + 1;
  if (unitCount > 0xFFFF || unitCount * 4 > capacity) return -1;
  uint16_t total = 0;
  size_t i = 0;
  while (i < length) {
    uint8_t c = uint8_t(name[i]);
    // A byte IsShiftJisLeadByte accepts is copied with its following byte unchanged. A lead byte
    // in the last position falls through and is handled as a single byte.
    if (IsShiftJisLeadByte(c) && i + 1 < length) {
      key[i] = c;
      key[i + 1] = uint8_t(name[i + 1]);
      total = uint16_t(total + c + key[i + 1]);
      i += 2;
      continue;
    }
    // ASCII lowercase folds to uppercase, so lookups ignore letter case. The sum wraps at 16 bits.
    if (c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
    key[i++] = c;
    total = uint16_t(total + c);
  }
  // Zero-padding the last unit lets the comparison cover all units * 4 bytes.
  std::memset(key + length, 0, unitCount * 4 - length);
  *units = uint16_t(unitCount);
  *sum = total;
  // The number of key bytes written.
  return int(unitCount * 4);
}

int ArchiveKeyNameEquals(const ArchiveNameRecord* record, const uint8_t* key, uint16_t units,
                         uint16_t sum) {
  // Unit count and sum reject most mismatches before any byte comparison.
  if (record->units != units || record->sum != sum) return 0;
  return std::memcmp(record->key, key, size_t(units) * 4) == 0;
}

int FindArchiveDirEntry(const ArchiveHeader* header, const uint8_t* info,
                        const ArchiveDirRecord* dir, const uint8_t* key, uint16_t units,
                        uint16_t sum, int wantDirectory, ArchiveFileRecord* record,
                        uint32_t* index) {
  for (uint32_t i = 0; i < dir->fileCount; i++) {
    ArchiveFileRecord entry;
    // An unreadable entry ends the whole search with -1 instead of being skipped.
    if (ReadArchiveDirEntry(header, info, dir, i, &entry) != 0) return -1;
    int isDirectory = (entry.attributes & ARCHIVE_ATTR_DIRECTORY) != 0;
    // A file and a directory with the same name never match each other.
    if (isDirectory != (wantDirectory != 0)) continue;
    ArchiveNameRecord name;
    if (ReadArchiveNameRecord(header, info, entry.nameOffset, &name) != 0) return -1;
    if (!ArchiveKeyNameEquals(&name, key, units, sum)) continue;
    // Both outputs are optional.
    if (record) *record = entry;
    if (index) *index = i;
    return 0;
  }
  return -1;
}

// ---- compressed blocks -------------------------------------------------------------

int64_t DecodeArchiveData(const void* block, size_t blockSize, void* destination, size_t size) {
  // Block layout: 32-bit decoded size, 32-bit encoded size counting the header, the escape byte at
  // 8, then codes.
  const uint8_t* in = (const uint8_t*)block;
  if (blockSize < ARCHIVE_BLOCK_HEAD_SIZE) return -1;
  uint32_t decodedSize = PlatReadLe32(in);
  uint32_t encodedSize = PlatReadLe32(in + 4);
  if (encodedSize < ARCHIVE_BLOCK_HEAD_SIZE || encodedSize > blockSize) return -1;
  // A null destination only asks for the decoded size.
  if (!destination) return decodedSize;
  // The destination must be exactly the decoded size.
  if (decodedSize != size) return -1;

  const uint8_t escape = in[8];
  const uint8_t* src = in + ARCHIVE_BLOCK_HEAD_SIZE;
  const uint8_t* const srcEnd = in + encodedSize;
  uint8_t* const out = (uint8_t*)destination;
  size_t written = 0;
  while (src < srcEnd) {
    uint8_t c = *src++;
    if (c != escape) {
      if (written == size) return -1;
      out[written++] = c;
      continue;
    }
    if (src == srcEnd) return -1;
    c = *src++;
    // Escape twice encodes a literal escape byte.
    if (c == escape) {
      if (written == size) return -1;
      out[written++] = escape;
      continue;
    }
    // Codes above the escape shift down by one. With escape 0x10, code 0x11 becomes 0x10.
    if (c > escape) c--;
    // Bits 3-7 hold length minus 4, and bit 2 adds an extension byte times 32. Code 0x14 followed
    // by 1 gives length 4 + 32.
    size_t length = size_t(c >> 3) + 4;
    if (c & 4) {
      if (src == srcEnd) return -1;
      length += size_t(*src++) << 5;
    }
    // The low two bits give a 1- to 3-byte little-endian distance field, stored as distance minus
    // 1.
    unsigned fieldSize = (c & 3u) + 1;
    if (fieldSize == 4 || size_t(srcEnd - src) < fieldSize) return -1;
    size_t distance = 0;
    for (unsigned i = 0; i < fieldSize; i++) distance |= size_t(src[i]) << (8 * i);
    src += fieldSize;
    distance += 1;
    // A reference must point into bytes already written, and its copy must fit the destination.
    if (distance > written || length > size - written) return -1;
    // A copy longer than its distance repeats the pattern: copy in chunks that double,
    // each one reading only bytes already written.
    const uint8_t* from = out + written - distance;
    uint8_t* to = out + written;
    size_t done = 0;
    while (done < length) {
      // Distance 1, length 5 copies 1, then 2, then 2 bytes. Each source chunk ends before its
      // destination begins.
      size_t n = distance + done;
      if (n > length - done) n = length - done;
      std::memcpy(to + done, from, n);
      done += n;
    }
    written += length;
  }
  // The stream must produce exactly the decoded size.
  return written == size ? int64_t(written) : -1;
}
