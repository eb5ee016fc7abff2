// DOS attributes in user.DOSATTRIB, as Samba keeps them, or in a database.
#include "platform/dosattrib.h"

#include <fcntl.h>
#include <limits.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/dir_index.h"
#include "platform/prefix.h"
#include "platform/win32_errno.h"

namespace platform::dosattrib {

namespace {

constexpr const char kXattrName[] = "user.DOSATTRIB";
constexpr size_t kInfo3Size = 44;
constexpr size_t kInfo4Size = 24;
constexpr size_t kInfo5Size = 16;
constexpr uint64_t kSecondsFrom1601To1970 = 11644473600ull;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint64_t Le64(const uint8_t* p) { return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32; }

void Put(std::vector<uint8_t>* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void Align(std::vector<uint8_t>* out, size_t to) {
  while (out->size() % to != 0) out->push_back(0);
}
size_t AlignUp(size_t offset, size_t to) { return (offset + to - 1) / to * to; }

// "0x20" (the "0x" optional, as old writers differ); false without a digit.
bool ParseHexText(const uint8_t* text, size_t size, uint32_t* value) {
  size_t i = 0;
  if (size >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) i = 2;
  uint64_t v = 0;
  size_t digits = 0;
  for (; i < size; ++i) {
    int c = text[i];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                             : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) break;
    v = v * 16 + static_cast<uint64_t>(d);
    if (v > 0xFFFFFFFFull) return false;
    ++digits;
  }
  if (digits == 0) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// --- the fallback database -------------------------------------------------

std::mutex dbMutex;
sqlite3* db = nullptr;
std::string dbPath;

std::atomic<bool> testNoXattr{false};
std::atomic<bool> warned{false};

// VANTORIA_NO_XATTR=1 turns user extended attributes off for the process
// (read once); the test switch makes them look unsupported.
bool TurnedOff() {
  static const bool fromEnvironment = [] {
    const char* v = getenv("VANTORIA_NO_XATTR");
    return v && *v && strcmp(v, "0") != 0;
  }();
  return fromEnvironment;
}

bool NoXattr() { return TurnedOff() || testNoXattr.load(); }

std::string DatabasePath() { return PrefixDir() + "/dosattrib.db"; }

void CloseLocked() {
  if (db) sqlite3_close(db);
  db = nullptr;
  dbPath.clear();
}

// The open database of the current prefix; null when it cannot be opened
// (and `create` false: when it does not exist yet).
sqlite3* OpenLocked(bool create) {
  std::string path = DatabasePath();
  if (db && path == dbPath) return db;
  CloseLocked();
  struct stat st;
  if (!create && stat(path.c_str(), &st) != 0) return nullptr;
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(handle);
    return nullptr;
  }
  sqlite3_busy_timeout(handle, 5000);
  if (sqlite3_exec(handle,
                   "CREATE TABLE IF NOT EXISTS dosattrib("
                   "path TEXT PRIMARY KEY NOT NULL, attributes INTEGER NOT NULL)",
                   nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_close(handle);
    return nullptr;
  }
  db = handle;
  dbPath = path;
  return db;
}

// The database key: the real path, so a file reached through a symlinked
// drive and through its target is one entry. A removed file is named by its
// folder's real path and its own name.
std::string Key(const std::string& native, bool exists) {
  char real[PATH_MAX];
  if (exists && realpath(native.c_str(), real)) return real;
  size_t slash = native.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return native;
  if (!realpath(native.substr(0, slash).c_str(), real)) return native;
  return std::string(real) + native.substr(slash);
}

uint32_t DbRead(const std::string& native) {
  std::lock_guard<std::mutex> lock(dbMutex);
  sqlite3* handle = OpenLocked(false);
  if (!handle) return 0;
  sqlite3_stmt* stmt = nullptr;
  uint32_t value = 0;
  if (sqlite3_prepare_v2(handle, "SELECT attributes FROM dosattrib WHERE path = ?1", -1, &stmt,
                         nullptr) == SQLITE_OK) {
    std::string key = Key(native, true);
    sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(stmt) == SQLITE_ROW) value = static_cast<uint32_t>(sqlite3_column_int64(stmt, 0));
  }
  sqlite3_finalize(stmt);
  return value;
}

Status DbWrite(const std::string& native, uint32_t attributes) {
  std::lock_guard<std::mutex> lock(dbMutex);
  sqlite3* handle = OpenLocked(true);
  if (!handle) return kAccessDenied;
  sqlite3_stmt* stmt = nullptr;
  Status result = kGenFailure;
  if (sqlite3_prepare_v2(handle,
                         "INSERT INTO dosattrib(path, attributes) VALUES(?1, ?2) "
                         "ON CONFLICT(path) DO UPDATE SET attributes = excluded.attributes",
                         -1, &stmt, nullptr) == SQLITE_OK) {
    std::string key = Key(native, true);
    sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 2, attributes);
    if (sqlite3_step(stmt) == SQLITE_DONE) result = kOk;
  }
  sqlite3_finalize(stmt);
  return result;
}

const char* FileSystemName(long type) {
  switch (type) {
    case 0xEF53: return "ext4";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
    case 0x01021994: return "tmpfs";
    case 0x6969: return "nfs";
    case 0xFF534D42: return "cifs";
    case 0xFE534D42: return "smb2";
    case 0x4d44: return "vfat";
    case 0x2011BAB0: return "exfat";
    case 0x5346544e: return "ntfs";
    case 0x65735546: return "fuse";
    case 0x794c7630: return "overlayfs";
    case 0x9fa0: return "proc";
    default: return nullptr;
  }
}

void WarnOnce(const std::string& native, bool forced) {
  if (warned.exchange(true)) return;
  if (forced) {
    fprintf(stderr,
            "vantoria: user extended attributes are turned off (VANTORIA_NO_XATTR); "
            "DOS attributes are kept in %s instead\n",
            DatabasePath().c_str());
    return;
  }
  std::string fs = "unknown";
  struct statfs sf;
  if (statfs(native.c_str(), &sf) == 0) {
    const char* name = FileSystemName(static_cast<long>(sf.f_type));
    char hex[32];
    snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(sf.f_type));
    fs = name ? name : hex;
  }
  fprintf(stderr,
          "vantoria: the file system of %s (type %s) does not keep user extended attributes; "
          "DOS attributes are kept in %s instead\n",
          native.c_str(), fs.c_str(), DatabasePath().c_str());
}

bool IsUnsupported(int err) { return err == ENOTSUP || err == EOPNOTSUPP; }

// The stored blob, decoded; false when there is none or it says nothing.
// *unsupported is set when the file system has no user extended attributes.
// The blob of `native`, or of the descriptor `fd` when it is not negative.
bool ReadXattr(const std::string& native, Info* info, bool* unsupported, int fd = -1) {
  *unsupported = false;
  auto get = [&](void* data, size_t size) {
    return fd >= 0 ? fgetxattr(fd, kXattrName, data, size) : getxattr(native.c_str(), kXattrName, data, size);
  };
  std::vector<uint8_t> buf(256);
  for (int attempt = 0; attempt < 3; ++attempt) {
    ssize_t n = get(buf.data(), buf.size());
    if (n >= 0) return Decode(buf.data(), static_cast<size_t>(n), info);
    if (IsUnsupported(errno)) *unsupported = true;
    if (errno != ERANGE) return false;
    ssize_t need = get(nullptr, 0);
    if (need <= 0 || need > 65536) return false;
    buf.resize(static_cast<size_t>(need));
  }
  return false;
}

int SetXattr(const std::string& native, const std::vector<uint8_t>& blob) {
  if (setxattr(native.c_str(), kXattrName, blob.data(), blob.size(), 0) == 0) return 0;
  int err = errno;
  // User attributes need write permission; a read-only file of our own gets
  // it back for the moment of the change.
  struct stat st;
  if ((err == EACCES || err == EPERM) && stat(native.c_str(), &st) == 0 && st.st_uid == geteuid() &&
      !(st.st_mode & S_IWUSR) && chmod(native.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0) {
    err = setxattr(native.c_str(), kXattrName, blob.data(), blob.size(), 0) == 0 ? 0 : errno;
    chmod(native.c_str(), st.st_mode & 07777);
  }
  return err;
}

// The file's birth time as NTTIME; false (with the modification time) where
// the file system does not keep one.
bool BirthTime(const std::string& native, uint64_t* time) {
  *time = 0;
  struct statx stx;
  if (statx(AT_FDCWD, native.c_str(), 0, STATX_BTIME | STATX_MTIME, &stx) != 0) return false;
  bool born = stx.stx_mask & STATX_BTIME;
  const struct statx_timestamp& t = born ? stx.stx_btime : stx.stx_mtime;
  *time = NtTimeFromUnix(t.tv_sec, t.tv_nsec);
  return born;
}

}  // namespace

bool Decode(const uint8_t* data, size_t size, Info* info) {
  const uint8_t* nul = size ? static_cast<const uint8_t*>(memchr(data, 0, size)) : nullptr;
  size_t textLen = nul ? static_cast<size_t>(nul - data) : size;
  uint32_t textAttributes = 0;
  bool haveText = ParseHexText(data, textLen, &textAttributes);
  Info out;
  bool have = false;
  if (nul) {
    size_t at = AlignUp(textLen + 1, 2);
    if (at + 4 <= size) {
      uint16_t version = Le16(data + at);
      uint16_t level = Le16(data + at + 2);
      size_t record = AlignUp(at + 4, 4);
      const uint8_t* r = data + record;
      if (version != level) {
        // Not a record this layout knows: the text alone counts.
      } else if (version == kVersion3 && record + kInfo3Size <= size) {
        out.validFlags = Le32(r);
        out.attributes = Le32(r + 4);
        out.eaSize = Le32(r + 8);
        out.size = Le64(r + 12);
        out.allocationSize = Le64(r + 20);
        out.createTime = Le64(r + 28);
        out.changeTime = Le64(r + 36);
        have = true;
      } else if (version == kVersion4 && record + kInfo4Size <= size) {
        out.validFlags = Le32(r);
        out.attributes = Le32(r + 4);
        out.itime = Le64(r + 8);
        out.createTime = Le64(r + 16);
        have = true;
      } else if (version == kVersion5 && record + kInfo5Size <= size) {
        out.validFlags = Le32(r);
        out.attributes = Le32(r + 4);
        out.createTime = Le64(r + 8);
        have = true;
      }
      if (have) out.version = version;
    }
  }
  if (have && !(out.validFlags & kValidAttrib)) {
    // The record does not vouch for its attribute word: the text does.
    out.attributes = textAttributes;
    if (haveText) out.validFlags |= kValidAttrib;
  }
  if (!have) {
    bool record = nul && AlignUp(textLen + 1, 2) < size;
    out = Info();
    out.version = record ? kUnknownVersion : kTextOnly;
    out.attributes = textAttributes;
    out.validFlags = haveText ? kValidAttrib : 0;
  }
  if (!(out.validFlags & kValidAttrib)) return false;
  *info = out;
  return true;
}

std::vector<uint8_t> Encode(const Info& info) {
  uint16_t version = info.version;
  if (version != kTextOnly && version != kVersion3 && version != kVersion4) version = kVersion5;
  char text[16] = "";
  if (version != kVersion5) snprintf(text, sizeof text, "0x%x", info.attributes);
  std::vector<uint8_t> out(text, text + strlen(text) + 1);
  if (version == kTextOnly) return out;
  Align(&out, 2);
  Put(&out, version, 2);
  Put(&out, version, 2);  // the union level
  Align(&out, 4);
  Put(&out, info.validFlags, 4);
  Put(&out, info.attributes, 4);
  if (version == kVersion3) {
    Put(&out, info.eaSize, 4);
    Put(&out, info.size, 8);
    Put(&out, info.allocationSize, 8);
    Put(&out, info.createTime, 8);
    Put(&out, info.changeTime, 8);
  } else if (version == kVersion4) {
    Put(&out, info.itime, 8);
    Put(&out, info.createTime, 8);
  } else {
    Put(&out, info.createTime, 8);
  }
  return out;
}

uint64_t NtTimeFromUnix(int64_t seconds, uint32_t nanoseconds) {
  int64_t since1601 = seconds + static_cast<int64_t>(kSecondsFrom1601To1970);
  if (since1601 < 0) return 0;
  return static_cast<uint64_t>(since1601) * 10000000ull + nanoseconds / 100;
}

uint32_t Read(const std::string& native) {
  if (!NoXattr()) {
    Info info;
    bool unsupported = false;
    if (ReadXattr(native, &info, &unsupported)) return info.attributes;
    if (!unsupported) return 0;
  }
  return DbRead(native);
}

namespace {

// Words read from extended attributes, by file. A slot is read without a
// lock: its sequence is odd while a writer fills it, and a reader that sees
// it move tries the slow way instead. Nothing is written per hit.
struct KnownWord {
  std::atomic<uint64_t> sequence{0};
  std::atomic<uint64_t> device{0};
  std::atomic<uint64_t> inode{0};
  std::atomic<int64_t> changed{0};
  std::atomic<uint32_t> word{0};
};
constexpr size_t kKnownWords = 65536;  // 2.5 MB, touched only where used
KnownWord knownWords[kKnownWords];

int64_t ChangeTime(const struct stat& st) {
  return static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
}

KnownWord& SlotOf(const struct stat& st) {
  uint64_t h = static_cast<uint64_t>(st.st_ino) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(st.st_dev);
  return knownWords[(h >> 20) % kKnownWords];
}

// Without fences (ThreadSanitizer knows none): a writer's stores are
// releases after the sequence went odd, and a reader's loads acquires, so a
// reader that sees any new field sees the odd sequence, or a later one, on
// its second look.
bool Recall(const struct stat& st, uint32_t* word) {
  KnownWord& slot = SlotOf(st);
  uint64_t before = slot.sequence.load(std::memory_order_acquire);
  if (before == 0 || (before & 1)) return false;
  bool same = slot.device.load(std::memory_order_acquire) == static_cast<uint64_t>(st.st_dev) &&
              slot.inode.load(std::memory_order_acquire) == static_cast<uint64_t>(st.st_ino) &&
              slot.changed.load(std::memory_order_acquire) == ChangeTime(st);
  uint32_t found = slot.word.load(std::memory_order_acquire);
  if (!same || slot.sequence.load(std::memory_order_acquire) != before) return false;
  *word = found;
  return true;
}

void Remember(const struct stat& st, uint32_t word) {
  KnownWord& slot = SlotOf(st);
  uint64_t sequence = slot.sequence.load(std::memory_order_relaxed);
  // A slot another writer holds is left to it.
  if ((sequence & 1) || !slot.sequence.compare_exchange_strong(sequence, sequence + 1, std::memory_order_acq_rel))
    return;
  slot.device.store(static_cast<uint64_t>(st.st_dev), std::memory_order_release);
  slot.inode.store(static_cast<uint64_t>(st.st_ino), std::memory_order_release);
  slot.changed.store(ChangeTime(st), std::memory_order_release);
  slot.word.store(word, std::memory_order_release);
  slot.sequence.store(sequence + 2, std::memory_order_release);
}

}  // namespace

uint32_t ReadOpen(int fd, const std::string& native, const struct stat& st) {
  if (NoXattr()) return DbRead(native);
  uint32_t word = 0;
  if (Recall(st, &word)) return word;
  Info info;
  bool unsupported = false;
  bool found = ReadXattr(native, &info, &unsupported, fd);
  if (unsupported) return DbRead(native);
  word = found ? info.attributes : 0;
  if (detail::OldEnoughToKeep(st)) Remember(st, word);
  return word;
}

namespace {

// Version 5 with the birth time, for a file without a blob of its own.
Info FreshInfo(const std::string& native, uint32_t attributes) {
  Info info;
  info.version = kVersion5;
  info.attributes = attributes;
  info.validFlags = kValidAttrib;
  if (BirthTime(native, &info.createTime)) info.validFlags |= kValidCreateTime;
  return info;
}

Status WriteDatabase(const std::string& native, uint32_t attributes, bool* inXattr) {
  *inXattr = false;
  WarnOnce(native, TurnedOff());
  return DbWrite(native, attributes);
}

}  // namespace

Status Write(const std::string& native, uint32_t attributes) {
  bool inXattr = false;
  if (!NoXattr()) {
    Info info;
    bool unsupported = false;
    if (ReadXattr(native, &info, &unsupported) && info.version != kUnknownVersion) {
      // Whatever wrote it (Samba, most likely) keeps its version and fields.
      info.attributes = attributes;
      info.validFlags |= kValidAttrib;
    } else {
      info = FreshInfo(native, attributes);
    }
    int err = unsupported ? ENOTSUP : SetXattr(native, Encode(info));
    if (err == 0) return kOk;
    if (!IsUnsupported(err)) return StatusFromErrno(err, native);
  }
  return WriteDatabase(native, attributes, &inXattr);
}

Status WriteNew(const std::string& native, uint32_t attributes, bool* inXattr) {
  if (!NoXattr()) {
    int err = SetXattr(native, Encode(FreshInfo(native, attributes)));
    if (err == 0) {
      *inXattr = true;
      return kOk;
    }
    if (!IsUnsupported(err)) {
      *inXattr = false;
      return StatusFromErrno(err, native);
    }
  }
  return WriteDatabase(native, attributes, inXattr);
}

Status WriteNewFd(int fd, uint32_t attributes) {
  if (NoXattr()) return kNotSupported;
  Info info;
  info.version = kVersion5;
  info.attributes = attributes;
  info.validFlags = kValidAttrib;
  struct statx stx;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME | STATX_MTIME, &stx) == 0) {
    // As FreshInfo: the birth time where the file system keeps one.
    bool born = stx.stx_mask & STATX_BTIME;
    const struct statx_timestamp& t = born ? stx.stx_btime : stx.stx_mtime;
    info.createTime = NtTimeFromUnix(t.tv_sec, t.tv_nsec);
    if (born) info.validFlags |= kValidCreateTime;
  }
  std::vector<uint8_t> blob = Encode(info);
  if (fsetxattr(fd, kXattrName, blob.data(), blob.size(), 0) == 0) return kOk;
  int err = errno;
  return IsUnsupported(err) ? kNotSupported : StatusFromErrno(err, "");
}

void RemoveFd(int fd) { fremovexattr(fd, kXattrName); }

void Forget(const std::string& native) {
  std::lock_guard<std::mutex> lock(dbMutex);
  sqlite3* handle = OpenLocked(false);
  if (!handle) return;
  sqlite3_stmt* stmt = nullptr;
  // The entry and, for a folder, everything that was below it.
  if (sqlite3_prepare_v2(handle,
                         "DELETE FROM dosattrib WHERE path = ?1 OR "
                         "substr(path, 1, length(?1) + 1) = ?1 || '/'",
                         -1, &stmt, nullptr) == SQLITE_OK) {
    std::string key = Key(native, false);
    sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(stmt);
  }
  sqlite3_finalize(stmt);
}

void ResetConnection() {
  std::lock_guard<std::mutex> lock(dbMutex);
  CloseLocked();
}

void SetNoXattrForTesting(bool on) {
  testNoXattr = on;
  warned = false;
}

}  // namespace platform::dosattrib
