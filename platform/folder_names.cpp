#include "platform/folder_names.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>

#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

// A folder's names as last read, with what identifies that state of it:
// adding, removing or renaming an entry changes the folder's modification
// and change times.
struct Listing {
  dev_t device;
  ino_t inode;
  timespec modified;
  timespec changed;
  std::vector<std::string> names;
};

constexpr size_t kMaxFolders = 256;
constexpr size_t kMaxNames = 4096;  // larger folders are scanned every time
// File times come from a coarse clock: two changes within one tick leave
// the same time. A folder changed this recently is not kept.
constexpr time_t kSettledSeconds = 2;

std::mutex g_lock;
std::unordered_map<std::string, Listing>& Listings() {
  static std::unordered_map<std::string, Listing> listings;
  return listings;
}

bool Same(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool Matches(const Listing& listing, const struct stat& st) {
  return listing.device == st.st_dev && listing.inode == st.st_ino && Same(listing.modified, st.st_mtim) &&
         Same(listing.changed, st.st_ctim);
}

bool Pick(const std::vector<std::string>& names, const std::string& name, std::string* found) {
  bool any = false;
  for (const std::string& candidate : names) {
    if (strcasecmp(candidate.c_str(), name.c_str()) != 0) continue;
    if (!any || candidate < *found) *found = candidate;
    any = true;
  }
  return any;
}

}  // namespace

bool FolderNameWithoutCase(const std::string& folder, const std::string& name, std::string* found) {
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return false;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    auto known = Listings().find(folder);
    if (known != Listings().end() && Matches(known->second, st)) return Pick(known->second.names, name, found);
  }
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  Listing listing{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim, {}};
  while (struct dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    listing.names.push_back(entry->d_name);
  }
  closedir(dir);
  bool any = Pick(listing.names, name, found);

  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  time_t latest = st.st_mtim.tv_sec > st.st_ctim.tv_sec ? st.st_mtim.tv_sec : st.st_ctim.tv_sec;
  if (listing.names.size() <= kMaxNames && now.tv_sec - latest >= kSettledSeconds) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (Listings().size() >= kMaxFolders) Listings().clear();
    Listings()[folder] = std::move(listing);
  }
  return any;
}

}  // namespace platform
