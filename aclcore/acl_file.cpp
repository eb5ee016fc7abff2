// The lenient reader of ACL files and the entry model evaluation uses.
#include "aclcore/acl_file.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "aclcore/acl_text.h"
#include "include/bounded.h"
#include "platform/file_copy.h"
#include "platform/files.h"

using aclcore::IsBlank;

namespace {

void RealSleep(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

AclRetrySleep retrySleep = RealSleep;

constexpr int kOpenAttempts = 3;
constexpr uint32_t kRetryDelayMs = 1000;

bool IsFieldEnd(char c) { return c == '\0' || c == ',' || IsBlank(c); }

const char* SkipBlanks(const char* p) {
  while (IsBlank(*p)) ++p;
  return p;
}

// The characters IsFieldEnd is true for, as a table: a field is scanned
// with one load and test per character.
struct FieldEnds {
  bool at[256] = {};
  constexpr FieldEnds() { at[0] = at[unsigned{','}] = at[unsigned{' '}] = at[unsigned{'\t'}] = true; }
};
constexpr FieldEnds kFieldEnds;

// Copies the text up to the next blank, comma or end into `out` (cut to
// fit) and returns where it ended.
template <size_t N>
const char* TakeField(const char* p, char (&out)[N]) {
  const char* start = p;
  while (!kFieldEnds.at[static_cast<unsigned char>(*p)]) ++p;
  size_t n = std::min(static_cast<size_t>(p - start), N - 1);
  memcpy(out, start, n);
  out[n] = '\0';
  return p;
}

template <size_t N>
void SetStar(char (&field)[N]) {
  field[0] = '*';
  field[1] = '\0';
}

void SetDefaults(AclEntry* entry, bool name, bool host) {
  if (name) SetStar(entry->name);
  if (host) SetStar(entry->host);
  memcpy(entry->realm, kAclDefaultRealm, sizeof kAclDefaultRealm);
}

// allow and group for the four entry headers; false for any other header.
bool EntryHeaderFlags(const char* header, size_t length, int* allow, int* group) {
  if (aclcore::EqualsKeyword(header, length, kAclAllowUser)) {
    *allow = 1, *group = 0;
  } else if (aclcore::EqualsKeyword(header, length, kAclAllowGroup)) {
    *allow = 1, *group = 1;
  } else if (aclcore::EqualsKeyword(header, length, kAclRejectUser)) {
    *allow = 0, *group = 0;
  } else if (aclcore::EqualsKeyword(header, length, kAclRejectGroup)) {
    *allow = 0, *group = 1;
  } else {
    return false;
  }
  return true;
}

// Entries of a file read from disk live in blocks that grow from 4 to 256
// entries: a typical file takes one allocation, a long one a few dozen. The
// entries follow the block's header in the same allocation. The first block
// is small because a cache of many files holds it for every file.
struct EntryBlock {
  EntryBlock* next;
  size_t used;
  size_t capacity;
};
static_assert(sizeof(EntryBlock) % alignof(AclEntry) == 0);

AclEntry* BlockEntries(EntryBlock* block) { return reinterpret_cast<AclEntry*>(block + 1); }

constexpr size_t kFirstBlock = 4;
constexpr size_t kLargestBlock = 256;

// Freed blocks of the largest size wait here for the next read, up to
// kPooledBlocks (about 3 MB): a long file read again (after a flush, or in
// the editor) would otherwise give its memory back to the system and fault
// it in anew, which costs more than the reading.
constexpr size_t kPooledBlocks = 64;
std::mutex poolLock;
EntryBlock* pool = nullptr;
size_t pooled = 0;

EntryBlock* TakeBlock(EntryBlock* previous, size_t capacity) {
  if (capacity == kLargestBlock) {
    std::lock_guard<std::mutex> hold(poolLock);
    if (EntryBlock* block = pool) {
      pool = block->next;
      --pooled;
      *block = EntryBlock{previous, 0, capacity};
      return block;
    }
  }
  void* memory = ::operator new(sizeof(EntryBlock) + capacity * sizeof(AclEntry), std::nothrow);
  return memory ? new (memory) EntryBlock{previous, 0, capacity} : nullptr;
}

void GiveBlock(EntryBlock* block) {
  if (block->capacity == kLargestBlock) {
    std::lock_guard<std::mutex> hold(poolLock);
    if (pooled < kPooledBlocks) {
      block->next = pool;
      pool = block;
      ++pooled;
      return;
    }
  }
  ::operator delete(block);
}

AclEntry* NewEntry(AclFile* file) {
  auto* block = static_cast<EntryBlock*>(file->storage);
  if (!block || block->used == block->capacity) {
    size_t capacity = block ? std::min(block->capacity * 2, kLargestBlock) : kFirstBlock;
    block = TakeBlock(block, capacity);
    if (!block) return nullptr;
    file->storage = block;
  }
  return new (&BlockEntries(block)[block->used++]) AclEntry;
}

platform::TextFile* OpenWithRetries(const char* path) {
  for (int attempt = 1;; ++attempt) {
    platform::TextFile* file = platform::OpenText(path, "r");
    if (file) platform::SetReadLimit(file, kMaxAclFileBytes);
    if (file || attempt == kOpenAttempts) return file;
    retrySleep(kRetryDelayMs);
  }
}

}  // namespace

void SetAclRetrySleep(AclRetrySleep sleep) { retrySleep = sleep ? sleep : RealSleep; }

bool ParseEntryValue(const char* value, AclEntry* entry) {
  entry->method[0] = entry->name[0] = entry->host[0] = entry->realm[0] = '\0';
  const char* p = TakeField(value, entry->method);
  if (*p == '\0') return SetDefaults(entry, true, true), true;

  p = SkipBlanks(p);
  if (*p == '\0') return SetDefaults(entry, true, true), true;
  if (*p != ',') return false;
  p = SkipBlanks(p + 1);
  if (*p == '\0') return SetDefaults(entry, true, true), true;

  // User or group; a comma right here leaves the name empty.
  if (*p != ',') {
    p = TakeField(p, entry->name);
    if (*p == '\0') return SetDefaults(entry, false, true), true;
    if (IsBlank(*p)) {
      p = SkipBlanks(p);
      if (*p == '\0') return SetDefaults(entry, false, true), true;
      if (*p != ',') return false;
    }
  }
  p = SkipBlanks(p + 1);
  if (*p == '\0') return SetDefaults(entry, false, true), true;

  // Host; a comma right here keeps the default.
  if (*p == ',') {
    SetStar(entry->host);
  } else {
    p = TakeField(p, entry->host);
    if (*p == '\0') return SetDefaults(entry, false, false), true;
  }
  while (IsFieldEnd(*p) && *p != '\0') ++p;
  if (*p == '\0') return SetDefaults(entry, false, false), true;

  TakeField(p, entry->realm);
  return true;
}

void FreeAclFile(AclFile* file) {
  if (!file) return;
  auto* block = static_cast<EntryBlock*>(file->storage);
  while (block) {
    EntryBlock* next = block->next;
    GiveBlock(block);
    block = next;
  }
  delete file;
}

LenientLine ParseLenientLine(const char* line, AclEntry* entry, const char** redirect) {
  const char* colon = strchr(line, ':');
  if (!colon) return LenientLine::kIgnored;
  size_t headerLength = static_cast<size_t>(colon - line);
  const char* value = SkipBlanks(colon + 1);
  if (*value == '\0') return LenientLine::kIgnored;

  if (aclcore::EqualsKeyword(line, headerLength, kAclRedirectTo)) {
    *redirect = value;
    return LenientLine::kRedirect;
  }
  int allow = 0;
  int group = 0;
  if (!EntryHeaderFlags(line, headerLength, &allow, &group)) return LenientLine::kIgnored;
  if (!ParseEntryValue(value, entry)) return LenientLine::kIgnored;
  entry->next = nullptr;
  entry->allow = allow;
  entry->group = group;
  return LenientLine::kEntry;
}

bool AclFileTooLarge(const char* path, uint64_t* size) {
  uint64_t bytes = 0;
  if (!platform::GetFileSize(path, &bytes) || bytes <= kMaxAclFileBytes) return false;
  if (size) *size = bytes;
  return true;
}

AclFile* ReadAclFile(const char* path) {
  platform::TextFile* stream = OpenWithRetries(path);
  if (!stream) return nullptr;

  AclFile* file = new (std::nothrow) AclFile{};
  if (!file) {
    platform::AbandonText(stream);
    return nullptr;
  }
  CopyBounded(file->path, path, sizeof file->path);
  AclEntry** tail = &file->entries;

  char line[kLenientPieceChars + 1];
  size_t length = 0;
  while (platform::ReadLine(stream, line, sizeof line, &length)) {
    if (line[length - 1] == '\n') line[--length] = '\0';

    const char* redirect = nullptr;
    AclEntry parsed;
    LenientLine kind = ParseLenientLine(line, &parsed, &redirect);
    if (kind == LenientLine::kIgnored) continue;
    if (kind == LenientLine::kRedirect) {
      CopyBounded(file->redirect, redirect, sizeof file->redirect);
      continue;
    }
    AclEntry* entry = NewEntry(file);
    if (!entry) {
      platform::AbandonText(stream);
      FreeAclFile(file);
      return nullptr;
    }
    *entry = parsed;
    *tail = entry;
    tail = &entry->next;
  }
  if (!platform::CloseText(stream)) {
    FreeAclFile(file);
    return nullptr;
  }
  return file;
}

void FormatEntryLine(char* out, size_t size, const char* header, const char* method,
                     const char* user, const char* host, const char* realm) {
  if (size == 0) return;
  snprintf(out, size, "%s:\t%s, %s, %s, %s", header, method, user, host, realm);
}

bool EntriesEqual(const AclEditEntry* slot, const char* header, const char* method,
                  const char* user, const char* host, const char* realm) {
  return EqualNoCase(slot->header, header) && EqualNoCase(slot->method, method) &&
         EqualNoCase(slot->user, user) && EqualNoCase(slot->host, host) &&
         EqualNoCase(slot->realm, realm);
}
