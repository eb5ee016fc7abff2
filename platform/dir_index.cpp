// The index of directory names that makes case-blind resolution cheap.
#include "platform/dir_index.h"

#include <dirent.h>
#include <limits.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <mutex>
#include <shared_mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/paths.h"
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

// A watched folder, by its watch: its count of changes (of its own place,
// or of the names asked about), and what the indexes that use it ask.
struct Watch {
  uint64_t changes = 0;
  int users = 0;
  int wholeUsers = 0;  // indexes of this folder itself: every name counts
  std::string whole;   // that folder's path (its index follows its notices)
  std::unordered_map<std::string, int> children;  // the next folder down, for the indexes below
};

// The watches an index holds, with the changes each had when it was armed.
struct Chain {
  uint64_t epoch = 0;
  std::vector<std::pair<int, uint64_t>> links;
  std::vector<std::string> folders;  // the paths of `links`, in order
  bool armed() const { return !links.empty(); }
};

// Names a watched folder gained since its listing, learnt from its notices:
// the index follows creations without reading the folder again.
struct Added {
  std::unordered_set<std::string, TextHash, std::equal_to<>> names;
  std::unordered_map<std::string, std::set<std::string>, TextHash, std::equal_to<>> folded;  // by upper case
};

struct Entry {
  DirStamp stamp;
  std::shared_ptr<const DirIndex> index;
  Chain chain;  // armed: current while no notice came, whatever the times
  Added added;  // armed only
  // When it was last used (coarse seconds), written by readers that hold
  // the cache's lock shared, and only when it moved: a look-up writes
  // nothing other threads read. The least recently used goes first.
  std::atomic<int64_t> used{0};
};

int64_t CoarseNow() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return now.tv_sec;
}

void Touch(Entry& entry) {
  int64_t now = CoarseNow();
  if (entry.used.load(std::memory_order_relaxed) != now) entry.used.store(now, std::memory_order_relaxed);
}

DirStamp StampOf(const struct stat& st) {
  return DirStamp{st.st_dev, st.st_ino, Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}

struct Cache {
  // Shared by look-ups, which only read the indexes; held alone to change them.
  std::shared_mutex lock;
  std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> entries;
  // Bit (length % 64) set for the length of every folder kept, so that a
  // folder of another length is known to have none without the lock or a
  // hash (a look-up would otherwise pay both for every folder on its path).
  // Read without the lock: a stale answer only costs the slower way.
  std::atomic<uint64_t> lengths{0};
  // Change notices, once the program has asked for them.
  int notices = -1;
  uint64_t epoch = 0;  // moves when notices were lost
  std::unordered_map<int, Watch> watches;
  std::unordered_map<std::string, int> watchOf;  // folder -> its watch
  // Folders read lately whose index could not be kept (network, or too
  // young and unwatched): not read again only to say whether a name is there.
  std::unordered_set<std::string, TextHash, std::equal_to<>> unkept;
  // Moves at the end of every change made under the lock held alone: an
  // answer a thread remembers holds while it has not moved.
  std::atomic<uint64_t> generation{0};
};

// The lock held alone, to change the cache.
class Changing {
 public:
  explicit Changing(Cache& cache) : cache_(cache), hold_(cache.lock) {}
  ~Changing() { cache_.generation.fetch_add(1, std::memory_order_release); }  // before the unlock
  Changing(const Changing&) = delete;
  Changing& operator=(const Changing&) = delete;

 private:
  Cache& cache_;
  std::lock_guard<std::shared_mutex> hold_;
};

constexpr uint32_t kNoticeMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                 IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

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

std::atomic<bool> watching{false};

bool Watching() { return watching.load(std::memory_order_acquire); }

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
  while (struct dirent* entry = readdir(d)) index->Add(entry->d_name);
  closedir(d);
  index->Seal();
  return index;
}

char UpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Orders (upper-cased form, bytes) of `a` against the pair (`upper`, `name`).
int Compare(const char* a, std::string_view upper, std::string_view name) {
  size_t i = 0;
  for (; a[i] && i < upper.size(); ++i) {
    char x = UpperChar(a[i]);
    if (x != upper[i]) return static_cast<unsigned char>(x) < static_cast<unsigned char>(upper[i]) ? -1 : 1;
  }
  if (a[i] || i < upper.size()) return a[i] ? 1 : -1;
  return std::string_view(a).compare(name);
}


// Under the lock: the watches of `chain` lose a user; one nobody uses goes.
void Disarm(Cache& cache, const Chain& chain) {
  for (size_t i = 0; i < chain.links.size(); ++i) {
    auto at = cache.watches.find(chain.links[i].first);
    if (at == cache.watches.end()) continue;
    Watch& watch = at->second;
    bool last = i + 1 == chain.folders.size();
    if (last) {
      --watch.wholeUsers;
    } else {
      auto child = watch.children.find(chain.folders[i + 1].substr(chain.folders[i].size() + (i == 0 ? 0 : 1)));
      if (child != watch.children.end() && --child->second == 0) watch.children.erase(child);
    }
    if (--watch.users > 0) continue;
    inotify_rm_watch(cache.notices, at->first);
    auto of = cache.watchOf.find(chain.folders[i]);
    if (of != cache.watchOf.end() && of->second == at->first) cache.watchOf.erase(of);
    cache.watches.erase(at);
  }
}

// Under the lock: removes an entry and what it holds.
void Drop(Cache& cache, std::unordered_map<std::string, Entry, TextHash, std::equal_to<>>::iterator at) {
  Disarm(cache, at->second.chain);
  cache.entries.erase(at);
}

// Under the lock: watches `dir` and every folder above it, so that a change
// of its names, or of the place of any folder on its way, is noticed. Empty
// when notices are off or a watch cannot be had.
Chain Arm(Cache& cache, const std::string& dir) {
  Chain chain;
  if (cache.notices < 0) return chain;
  chain.epoch = cache.epoch;
  chain.folders.push_back("/");
  for (size_t end = dir.find('/', 1);; end = dir.find('/', end + 1)) {
    if (end == std::string::npos) {
      if (dir != "/") chain.folders.push_back(dir);
      break;
    }
    chain.folders.push_back(dir.substr(0, end));
  }
  for (size_t i = 0; i < chain.folders.size(); ++i) {
    const std::string& folder = chain.folders[i];
    int wd = inotify_add_watch(cache.notices, folder.c_str(), kNoticeMask);
    if (wd < 0) {
      Disarm(cache, chain);
      return Chain{};
    }
    cache.watchOf[folder] = wd;
    Watch& watch = cache.watches[wd];
    ++watch.users;
    if (i + 1 == chain.folders.size()) {
      ++watch.wholeUsers;
      watch.whole = folder;
    } else {
      ++watch.children[chain.folders[i + 1].substr(folder.size() + (i == 0 ? 0 : 1))];
    }
    chain.links.emplace_back(wd, watch.changes);
  }
  return chain;
}

// Under the lock: no notice came for any folder of the chain since it was armed.
bool Quiet(const Cache& cache, const Chain& chain) {
  if (!chain.armed() || chain.epoch != cache.epoch) return false;
  for (const auto& [wd, changes] : chain.links) {
    auto at = cache.watches.find(wd);
    if (at == cache.watches.end() || at->second.changes != changes) return false;
  }
  return true;
}

// Whether the entry still tells the folder's names: by its notices when it
// is watched, else by the folder's times in `st` (null: not known).
bool Current(const Cache& cache, const Entry& entry, const struct stat* st) {
  if (entry.chain.armed()) return Quiet(cache, entry.chain);
  return st && StillHolds(entry.stamp, *st);
}

bool HasName(const Entry& entry, std::string_view name) {
  return entry.index->Has(name) || entry.added.names.find(name) != entry.added.names.end();
}

// The first in byte order of the names of any case of `upper`, or none.
const char* FoldedName(const Entry& entry, std::string_view upper) {
  const char* listed = entry.index->Folded(upper);
  auto at = entry.added.folded.find(upper);
  if (at == entry.added.folded.end() || at->second.empty()) return listed;
  const char* added = at->second.begin()->c_str();
  return listed && strcmp(listed, added) < 0 ? listed : added;
}

std::string UpperText(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = UpperChar(c);
  return upper;
}

// Under the lock: a name the folder gained. Once the names added outweigh
// the listing, both become one listing again.
void AddName(Entry& entry, const std::string& name) {
  if (HasName(entry, name)) return;
  entry.added.names.insert(name);
  entry.added.folded[UpperText(name)].insert(name);
  if (entry.added.names.size() <= std::max<size_t>(4096, entry.index->size() / 4)) return;
  auto merged = std::make_shared<DirIndex>();
  entry.index->ForEach([&](const char* listed) { merged->Add(listed); });
  for (const std::string& more : entry.added.names) merged->Add(more.c_str());
  merged->Seal();
  entry.index = std::move(merged);
  entry.added = Added{};
}

// Under the lock: a name the folder lost; false when it was one of the
// listing's, which the index cannot drop (it is then read again).
bool RemoveName(Entry& entry, const std::string& name) {
  if (entry.index->Has(name)) return false;
  if (entry.added.names.erase(name) == 0) return true;
  auto at = entry.added.folded.find(UpperText(name));
  if (at != entry.added.folded.end()) {
    at->second.erase(name);
    if (at->second.empty()) entry.added.folded.erase(at);
  }
  return true;
}

// Under the lock: one notice. A name created in or moved into an indexed
// folder joins its index, and one of those leaves it again; anything else
// that concerns a folder's place, or a name an index asks about, moves the
// folder's count, so that the indexes it serves are read again.
void Apply(Cache& cache, const struct inotify_event& event) {
  if (event.mask & IN_Q_OVERFLOW) {
    ++cache.epoch;
    return;
  }
  auto at = cache.watches.find(event.wd);
  if (at == cache.watches.end()) return;
  Watch& watch = at->second;
  bool self = event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT);
  bool followed = false;
  if (!self && event.len && watch.wholeUsers > 0 && !watch.children.count(event.name)) {
    auto entry = cache.entries.find(watch.whole);
    if (entry != cache.entries.end() && Quiet(cache, entry->second.chain)) {
      if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
        AddName(entry->second, event.name);
        followed = true;
      } else {
        followed = RemoveName(entry->second, event.name);
      }
    }
  }
  if (!followed && (self || watch.wholeUsers > 0 || (event.len && watch.children.count(event.name)))) {
    ++watch.changes;
  }
  if (event.mask & IN_IGNORED) {
    // The kernel dropped the watch: a folder asked about again is watched anew.
    for (auto of = cache.watchOf.begin(); of != cache.watchOf.end();) {
      of = of->second == event.wd ? cache.watchOf.erase(of) : std::next(of);
    }
  }
}

constexpr size_t kNoticeBuffer = 64 * 1024;
// The most one notice takes (the kernel pads its name).
constexpr size_t kLargestNotice = 2 * sizeof(struct inotify_event) + NAME_MAX + 1;

// Applies what one read of the notices gave; false when nothing was read.
// *drained: the read left room for another notice, so none was left queued
// (the kernel fills a read while notices fit).
bool ApplyRead(Cache& cache, int fd, bool* drained = nullptr) {
  alignas(struct inotify_event) char buffer[kNoticeBuffer];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (drained) *drained = n > 0 && static_cast<size_t>(n) + kLargestNotice <= sizeof buffer;
  if (n <= 0) return n < 0 && errno == EINTR;
  Changing hold(cache);
  for (char* p = buffer; p < buffer + n;) {
    auto* event = reinterpret_cast<struct inotify_event*>(p);
    p += sizeof(struct inotify_event) + event->len;
    Apply(cache, *event);
  }
  return true;
}

// The watching thread of a program that reads notices by a thread.
void ReadNotices(Cache* cache, int fd) {
  for (;;) {
    if (!ApplyRead(*cache, fd) && errno != EINTR) return;
  }
}

std::atomic<bool> eachLookUp{false};

// Before a look-up, where each look-up reads the notices itself: every
// change made before it is then known to it.
void TakeNotices(Cache& cache) {
  if (!eachLookUp.load(std::memory_order_acquire)) return;
  bool drained = false;
  while (ApplyRead(cache, cache.notices, &drained) && !drained) {
  }
}

void Keep(Cache& cache, const std::string& dir, const struct stat& st,
          std::shared_ptr<const DirIndex> index, Chain chain) {
  Changing hold(cache);
  auto at = cache.entries.find(dir);
  if (at != cache.entries.end()) Drop(cache, at);
  while (cache.entries.size() >= kMaxIndexes) {
    auto oldest = cache.entries.begin();
    for (auto e = cache.entries.begin(); e != cache.entries.end(); ++e) {
      if (e->second.used.load(std::memory_order_relaxed) < oldest->second.used.load(std::memory_order_relaxed)) oldest = e;
    }
    Drop(cache, oldest);
  }
  cache.unkept.erase(dir);
  Entry& entry = cache.entries.try_emplace(dir).first->second;
  entry.stamp = StampOf(st);
  entry.index = std::move(index);
  entry.chain = std::move(chain);
  Touch(entry);
  NoteLengths(cache);
}

NameMatch MatchIn(const Entry& entry, std::string_view name, std::string* found) {
  if (HasName(entry, name)) return NameMatch::kExact;
  char buffer[NAME_MAX + 1];
  std::string_view upper;
  if (!UpperInto(name, buffer, &upper)) return NameMatch::kNone;
  const char* other = FoldedName(entry, upper);
  if (!other) return NameMatch::kNone;
  *found = other;
  return NameMatch::kOtherCase;
}

}  // namespace

void DirIndex::Add(const char* name) {
  order_.push_back(static_cast<uint32_t>(names_.size()));
  names_.append(name);
  names_.push_back('\0');
}

void DirIndex::Seal() {
  const char* base = names_.data();
  std::sort(order_.begin(), order_.end(), [base](uint32_t a, uint32_t b) {
    const char* x = base + a;
    const char* y = base + b;
    for (;; ++x, ++y) {
      char ux = UpperChar(*x), uy = UpperChar(*y);
      if (ux != uy) return static_cast<unsigned char>(ux) < static_cast<unsigned char>(uy);
      if (!*x) break;
    }
    return strcmp(base + a, base + b) < 0;
  });
  names_.shrink_to_fit();
  order_.shrink_to_fit();
}

void DirIndex::ForEach(const std::function<void(const char*)>& each) const {
  for (uint32_t at : order_) each(names_.data() + at);
}

size_t DirIndex::LowerBound(std::string_view upper, std::string_view name) const {
  size_t low = 0, high = order_.size();
  while (low < high) {
    size_t middle = (low + high) / 2;
    if (Compare(names_.data() + order_[middle], upper, name) < 0) low = middle + 1;
    else high = middle;
  }
  return low;
}

bool DirIndex::Has(std::string_view name) const {
  char buffer[NAME_MAX + 1];
  std::string_view upper;
  if (!UpperInto(name, buffer, &upper)) return false;
  size_t at = LowerBound(upper, name);
  return at < order_.size() && Compare(names_.data() + order_[at], upper, name) == 0;
}

const char* DirIndex::Folded(std::string_view upper) const {
  size_t at = LowerBound(upper, std::string_view());
  if (at == order_.size()) return nullptr;
  const char* found = names_.data() + order_[at];
  size_t i = 0;
  for (; found[i] && i < upper.size(); ++i) {
    if (UpperChar(found[i]) != upper[i]) return nullptr;
  }
  return !found[i] && i == upper.size() ? found : nullptr;
}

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
  Cache& cache = TheCache();
  TakeNotices(cache);
  {
    std::shared_lock<std::shared_mutex> hold(cache.lock);
    auto at = cache.entries.find(dir);
    if (at != cache.entries.end() && Current(cache, at->second, &st)) {
      Touch(at->second);
      return MatchIn(at->second, name, found);
    }
  }
  {
    Changing hold(cache);
    auto at = cache.entries.find(dir);
    if (at != cache.entries.end() && !Current(cache, at->second, &st)) {
      Drop(cache, at);
      NoteLengths(cache);
    }
  }
  bool remote = OnNetworkFileSystem(dir);
  // Watched before it is read, so that no change after the reading is
  // missed (its times need not be old then); only a folder with no link on
  // its way, whose watches then follow its own path.
  Chain chain;
  char real[PATH_MAX];
  if (!remote && Watching() && realpath(dir.c_str(), real) && dir == real) {
    Changing hold(cache);
    chain = Arm(cache, dir);
  }
  bool keep = !remote && (chain.armed() || OldEnoughToKeep(st));
  std::shared_ptr<const DirIndex> index = ReadListing(dir);
  if (!index || !keep) {
    if (chain.armed()) {
      Changing hold(cache);
      Disarm(cache, chain);
    }
    if (!index) return NameMatch::kUnreadable;
  }
  Entry read{};
  read.index = index;
  NameMatch match = MatchIn(read, name, found);
  if (keep) {
    Keep(cache, dir, st, std::move(index), std::move(chain));
  } else {
    Changing hold(cache);
    if (cache.unkept.size() >= kMaxIndexes) cache.unkept.clear();
    cache.unkept.insert(dir);
  }
  return match;
}

bool HasIndex(std::string_view dir) {
  Cache& cache = TheCache();
  if (!MayHold(cache, dir)) return false;
  std::shared_lock<std::shared_mutex> hold(cache.lock);
  return cache.entries.find(dir) != cache.entries.end();
}

namespace {

// What PeekName said last of one folder and name, in this thread: asked
// again in the same second with no change made since, the answer is given
// without the lock, whose word every thread would otherwise write (the
// server asks of the same few names at every request). The second bounds
// how long an index in use goes without being marked used.
struct Remembered {
  uint64_t generation = ~uint64_t{0};  // none yet
  int64_t second = 0;
  std::string dir, name;
  CachedName guess = CachedName::kNoIndex;
  DirStamp stamp;
  bool current = false;
};
constexpr size_t kRemembered = 16;
thread_local Remembered remembered[kRemembered];

CachedName Peek(Cache& cache, std::string_view dir, std::string_view name, DirStamp* stamp, bool* current) {
  // Every name is among the folded ones by its upper-cased form: one search
  // tells whether any case of it is there.
  char buffer[NAME_MAX + 1];
  std::string_view upper;
  bool possible = UpperInto(name, buffer, &upper);
  std::shared_lock<std::shared_mutex> hold(cache.lock);
  auto at = cache.entries.find(dir);
  if (at == cache.entries.end()) return CachedName::kNoIndex;
  *current = Current(cache, at->second, nullptr);
  // In use either way (a folder of File ACLs is asked of names it has).
  Touch(at->second);
  if (possible && FoldedName(at->second, upper)) {
    return CachedName::kPresent;
  }
  *stamp = at->second.stamp;
  return CachedName::kAbsent;
}

}  // namespace

CachedName PeekName(std::string_view dir, std::string_view name, DirStamp* stamp, bool* current) {
  *current = false;
  Cache& cache = TheCache();
  if (!MayHold(cache, dir)) return CachedName::kNoIndex;
  // Where each look-up reads the notices: they change indexes but never
  // make one, so a folder without one needs none of them read.
  if (eachLookUp.load(std::memory_order_acquire)) {
    {
      std::shared_lock<std::shared_mutex> hold(cache.lock);
      if (cache.entries.find(dir) == cache.entries.end()) return CachedName::kNoIndex;
    }
    TakeNotices(cache);
  }
  // Read before the answer is: a change made meanwhile leaves it stale.
  uint64_t generation = cache.generation.load(std::memory_order_acquire);
  int64_t second = CoarseNow();
  Remembered& r = remembered[(std::hash<std::string_view>{}(dir) * 31 + std::hash<std::string_view>{}(name)) %
                             kRemembered];
  if (r.generation == generation && r.second == second && r.dir == dir && r.name == name) {
    *stamp = r.stamp;
    *current = r.current;
    return r.guess;
  }
  DirStamp found;
  CachedName guess = Peek(cache, dir, name, &found, current);
  r.generation = generation;
  r.second = second;
  r.dir.assign(dir);
  r.name.assign(name);
  r.guess = guess;
  r.stamp = found;
  r.current = *current;
  *stamp = found;
  return guess;
}

bool WorthIndexing(std::string_view dir) {
  if (!Watching()) return false;
  Cache& cache = TheCache();
  std::shared_lock<std::shared_mutex> hold(cache.lock);
  return cache.entries.size() < kMaxIndexes && cache.unkept.find(dir) == cache.unkept.end();
}

}  // namespace platform::detail

namespace platform {

bool WatchFolderChanges(FolderNotices how) {
  detail::Cache& cache = detail::TheCache();
  detail::Changing hold(cache);
  bool byLookUp = how == FolderNotices::kByEachLookUp;
  if (cache.notices >= 0) return detail::eachLookUp.load() == byLookUp;
  int fd = inotify_init1(IN_CLOEXEC | (byLookUp ? IN_NONBLOCK : 0));
  if (fd < 0) return false;
  cache.notices = fd;
  // Indexes read before are kept under their times as they were.
  if (byLookUp) detail::eachLookUp.store(true, std::memory_order_release);
  else std::thread(detail::ReadNotices, &cache, fd).detach();
  detail::watching.store(true, std::memory_order_release);
  return true;
}

}  // namespace platform

namespace platform::paths_testing {

void SetTimestampGrain(int64_t nanoseconds) {
  detail::grainNs.store(nanoseconds >= 0 ? nanoseconds : detail::kDefaultGrainNs);
}

uint64_t ListingsRead() { return detail::listingsRead.load(); }

}  // namespace platform::paths_testing
