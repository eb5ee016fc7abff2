#include "platform/dir_index.h"

#include <dirent.h>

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
  dev_t device;
  ino_t inode;
  int64_t modified;
  int64_t changed;
  std::shared_ptr<const DirIndex> index;
  std::list<std::string>::iterator age;
};

bool SameDirectory(const Entry& e, const struct stat& st) {
  return e.device == st.st_dev && e.inode == st.st_ino && e.modified == Nanoseconds(st.st_mtim) &&
         e.changed == Nanoseconds(st.st_ctim);
}

struct Cache {
  std::mutex lock;
  std::unordered_map<std::string, Entry> entries;
  std::list<std::string> ages;  // most recently used first
};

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
  cache.entries.emplace(dir, Entry{st.st_dev, st.st_ino, Nanoseconds(st.st_mtim),
                                   Nanoseconds(st.st_ctim), std::move(index), cache.ages.begin()});
}

std::shared_ptr<const DirIndex> IndexOf(const std::string& dir, const struct stat& st) {
  Cache& cache = TheCache();
  {
    std::lock_guard<std::mutex> hold(cache.lock);
    auto at = cache.entries.find(dir);
    if (at != cache.entries.end()) {
      if (SameDirectory(at->second, st)) {
        cache.ages.splice(cache.ages.begin(), cache.ages, at->second.age);
        return at->second.index;
      }
      cache.ages.erase(at->second.age);
      cache.entries.erase(at);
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

NameMatch LookUpName(const std::string& dir, const struct stat& st, const std::string& name,
                     std::string* found) {
  std::shared_ptr<const DirIndex> index = IndexOf(dir, st);
  if (!index) return NameMatch::kUnreadable;
  if (index->names.count(name)) return NameMatch::kExact;
  auto at = index->folded.find(Upper(name.c_str()));
  if (at == index->folded.end()) return NameMatch::kNone;
  *found = at->second;
  return NameMatch::kOtherCase;
}

bool HasIndex(const std::string& dir) {
  Cache& cache = TheCache();
  std::lock_guard<std::mutex> hold(cache.lock);
  return cache.entries.count(dir) != 0;
}

CachedName PeekName(const std::string& dir, const std::string& name) {
  Cache& cache = TheCache();
  std::shared_ptr<const DirIndex> index;
  {
    std::lock_guard<std::mutex> hold(cache.lock);
    auto at = cache.entries.find(dir);
    if (at == cache.entries.end()) return CachedName::kNoIndex;
    index = at->second.index;
  }
  return index->names.count(name) || index->folded.count(Upper(name.c_str())) ? CachedName::kPresent
                                                                              : CachedName::kAbsent;
}

}  // namespace platform::detail

namespace platform::paths_testing {

void SetTimestampGrain(int64_t nanoseconds) {
  detail::grainNs.store(nanoseconds >= 0 ? nanoseconds : detail::kDefaultGrainNs);
}

uint64_t ListingsRead() { return detail::listingsRead.load(); }

}  // namespace platform::paths_testing
