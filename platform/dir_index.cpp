// The index of directory names that makes case-blind resolution cheap.
#include "platform/dir_index.h"

#include <dirent.h>
#include <limits.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <list>
#include <mutex>

#include "platform/paths_testing.h"

namespace platform::detail {

namespace {

constexpr size_t kMaxIndexes = 256;
constexpr int64_t kDefaultGrainNs = 2'000'000'000;  // FAT's two seconds cover the others

std::atomic<int64_t> grainNs{kDefaultGrainNs};
std::atomic<uint64_t> listingsRead{0};

int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

struct Entry {
  DirStamp stamp;
  std::shared_ptr<const DirIndex> index;
  std::list<std::string>::iterator age;
};

DirStamp StampOf(const struct stat& st) {
  return DirStamp{st.st_dev, st.st_ino, Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}

struct Cache {
  std::mutex lock;
  std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> entries;
  std::list<std::string> ages;  // most recently used first
  // Bit (length % 64) set for the length of every folder kept, so that a
  // folder of another length is known to have none without the lock or a
  // hash (a look-up would otherwise pay both for every folder on its path).
  // Read without the lock: a stale answer only costs the slower way.
  std::atomic<uint64_t> lengths{0};
};

uint64_t LengthBit(size_t length) { return uint64_t{1} << (length % 64); }

// After entries changed, under the lock.
void NoteLengths(Cache& cache) {
  uint64_t bits = 0;
  for (const auto& [dir, entry] : cache.entries) bits |= LengthBit(dir.size());
  cache.lengths.store(bits, std::memory_order_relaxed);
}

bool MayHold(const Cache& cache, std::string_view dir) {
  return cache.lengths.load(std::memory_order_relaxed) & LengthBit(dir.size());
}

Cache& TheCache() {
  static Cache* cache = new Cache;  // never destroyed: used until the process ends
  return *cache;
}

std::string Upper(const char* name) {
  std::string out = name;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// `name` upper-cased into `out`; false when it is longer than any name a
// folder can hold, which no index then has.
bool UpperInto(std::string_view name, char (&out)[NAME_MAX + 1], std::string_view* upper) {
  if (name.size() > NAME_MAX) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    out[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  *upper = std::string_view(out, name.size());
  return true;
}

std::shared_ptr<DirIndex> ReadListing(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return nullptr;
  listingsRead.fetch_add(1, std::memory_order_relaxed);
  auto index = std::make_shared<DirIndex>();
  while (struct dirent* entry = readdir(d)) {
    index->names.emplace(entry->d_name);
    auto [at, added] = index->folded.emplace(Upper(entry->d_name), entry->d_name);
    if (!added && strcmp(entry->d_name, at->second.c_str()) < 0) at->second = entry->d_name;
  }
  closedir(d);
  return index;
}


void Keep(Cache& cache, const std::string& dir, const struct stat& st,
          std::shared_ptr<const DirIndex> index) {
  std::lock_guard<std::mutex> hold(cache.lock);
  auto at = cache.entries.find(dir);
  if (at != cache.entries.end()) {
    cache.ages.erase(at->second.age);
    cache.entries.erase(at);
  }
  while (cache.entries.size() >= kMaxIndexes) {
    cache.entries.erase(cache.ages.back());
    cache.ages.pop_back();
  }
  cache.ages.push_front(dir);
  cache.entries.emplace(dir, Entry{StampOf(st), std::move(index), cache.ages.begin()});
  NoteLengths(cache);
}

std::shared_ptr<const DirIndex> IndexOf(const std::string& dir, const struct stat& st) {
  Cache& cache = TheCache();
  {
    std::lock_guard<std::mutex> hold(cache.lock);
    auto at = cache.entries.find(dir);
    if (at != cache.entries.end()) {
      if (StillHolds(at->second.stamp, st)) {
        cache.ages.splice(cache.ages.begin(), cache.ages, at->second.age);
        return at->second.index;
      }
      cache.ages.erase(at->second.age);
      cache.entries.erase(at);
      NoteLengths(cache);
    }
  }
  std::shared_ptr<const DirIndex> index = ReadListing(dir);
  if (index && OldEnoughToKeep(st) && !OnNetworkFileSystem(dir)) Keep(cache, dir, st, index);
  return index;
}

}  // namespace

// The listing may be kept: the directory was older than the grain when it
// was read (its times were taken before the reading).
bool OldEnoughToKeep(const struct stat& st) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  int64_t newest = std::max(Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim));
  return Nanoseconds(now) - newest > grainNs.load(std::memory_order_relaxed);
}

bool StillHolds(const DirStamp& stamp, const struct stat& st) {
  return stamp.device == st.st_dev && stamp.inode == st.st_ino &&
         stamp.modified == Nanoseconds(st.st_mtim) && stamp.changed == Nanoseconds(st.st_ctim);
}

NameMatch LookUpName(const std::string& dir, const struct stat& st, std::string_view name,
                     std::string* found) {
  std::shared_ptr<const DirIndex> index = IndexOf(dir, st);
  if (!index) return NameMatch::kUnreadable;
  if (index->names.find(name) != index->names.end()) return NameMatch::kExact;
  char buffer[NAME_MAX + 1];
  std::string_view upper;
  if (!UpperInto(name, buffer, &upper)) return NameMatch::kNone;
  auto at = index->folded.find(upper);
  if (at == index->folded.end()) return NameMatch::kNone;
  *found = at->second;
  return NameMatch::kOtherCase;
}

bool HasIndex(std::string_view dir) {
  Cache& cache = TheCache();
  if (!MayHold(cache, dir)) return false;
  std::lock_guard<std::mutex> hold(cache.lock);
  return cache.entries.find(dir) != cache.entries.end();
}

CachedName PeekName(std::string_view dir, std::string_view name, DirStamp* stamp) {
  // Every name is among the folded ones by its upper-cased form: one search
  // tells whether any case of it is there.
  Cache& cache = TheCache();
  if (!MayHold(cache, dir)) return CachedName::kNoIndex;
  char buffer[NAME_MAX + 1];
  std::string_view upper;
  bool possible = UpperInto(name, buffer, &upper);
  std::lock_guard<std::mutex> hold(cache.lock);
  auto at = cache.entries.find(dir);
  if (at == cache.entries.end()) return CachedName::kNoIndex;
  if (possible && at->second.index->folded.find(upper) != at->second.index->folded.end()) {
    return CachedName::kPresent;
  }
  // As LookUpName would on finding the index still holding.
  cache.ages.splice(cache.ages.begin(), cache.ages, at->second.age);
  *stamp = at->second.stamp;
  return CachedName::kAbsent;
}

}  // namespace platform::detail

namespace platform::paths_testing {

void SetTimestampGrain(int64_t nanoseconds) {
  detail::grainNs.store(nanoseconds >= 0 ? nanoseconds : detail::kDefaultGrainNs);
}

uint64_t ListingsRead() { return detail::listingsRead.load(); }

}  // namespace platform::paths_testing
