// VirtualPathMap: loading, saving and the look-ups by name and by path.
#include "config/virtual_paths.h"

#include <cstring>
#include <vector>

#include "config/registry_text.h"
#include "include/bounded.h"
#include "include/nocase.h"

using config_detail::TerminateRegText;

VirtualPathTable g_virtualPathTable;

namespace {

constexpr platform::Status kSaveFailed = 7;

struct SaveJob {
  platform::RegKey parametersKey;
  const VirtualPath* records;
};

// Removes every value of `key`, so the map ends up holding exactly what is
// saved, in the order saved.
bool ClearValues(platform::RegKey key) {
  platform::RegKeyInfo info;
  if (platform::RegQueryInfo(key, &info) != platform::kOk) return false;
  std::vector<char> name(info.maxValueNameLength + 1);
  for (uint32_t left = info.values; left > 0; --left) {
    uint32_t nameSize = static_cast<uint32_t>(name.size());
    if (platform::RegEnumValue(key, 0, name.data(), &nameSize, nullptr, nullptr, nullptr) !=
        platform::kOk) {
      return false;
    }
    if (platform::RegDeleteValue(key, name.data()) != platform::kOk) return false;
  }
  return true;
}

bool WriteMap(void* context) {
  const SaveJob* job = static_cast<const SaveJob*>(context);
  platform::RegKey map;
  if (platform::RegCreateKey(job->parametersKey, "VirtualPathMap", &map) != platform::kOk) {
    return false;
  }
  platform::ScopedRegKey closer(map);
  bool ok = ClearValues(map);
  for (int i = 0; ok && i < kMaxVirtualPaths && job->records[i].name[0]; ++i) {
    // The caller's records may be unterminated; never read past a field.
    char name[kVirtualPathNameSize];
    char directory[kVirtualPathDirectorySize];
    memcpy(name, job->records[i].name, sizeof name);
    name[sizeof name - 1] = '\0';
    memcpy(directory, job->records[i].directory, sizeof directory);
    directory[sizeof directory - 1] = '\0';
    ok = platform::RegSetString(map, name, directory) == platform::kOk;
  }
  return ok;
}

}  // namespace

bool LoadVirtualPaths(platform::RegKey parametersKey) {
  platform::RegKey map;
  if (platform::RegOpenKey(parametersKey, "VirtualPathMap", &map) != platform::kOk) return false;
  platform::ScopedRegKey closer(map);
  VirtualPathTable& table = g_virtualPathTable;
  table = {};
  int count = 0;
  for (; count < kMaxVirtualPaths; ++count) {
    VirtualPath& record = table.paths[count];
    uint32_t nameSize = sizeof record.name;
    uint32_t dataSize = sizeof record.directory;
    if (platform::RegEnumValue(map, static_cast<uint32_t>(count), record.name, &nameSize, nullptr,
                               record.directory, &dataSize) != platform::kOk ||
        dataSize > sizeof record.directory) {
      break;
    }
    TerminateRegText(record.directory, dataSize, sizeof record.directory);
  }
  table.paths[count] = {};
  table.loaded = true;
  return true;
}

platform::Status SaveVirtualPaths(platform::RegKey parametersKey, const VirtualPath* records) {
  SaveJob job{parametersKey, records};
  return platform::RegTransaction(WriteMap, &job) ? platform::kOk : kSaveFailed;
}

int FindVirtualPath(const char* name) {
  if (name == nullptr) return -1;
  const VirtualPathTable& table = VirtualPathsInUse();
  for (int i = 0; i < kMaxVirtualPaths && table.paths[i].name[0]; ++i) {
    if (EqualNoCase(table.paths[i].name, name)) return i;
  }
  return -1;
}

const char* VirtualPathDirectory(const char* name) {
  int found = FindVirtualPath(name);
  return found < 0 ? nullptr : VirtualPathsInUse().paths[found].directory;
}

const char* FindVirtualPathForPath(const char* objectPath, const char* universalName) {
  const VirtualPathTable& table = VirtualPathsInUse();
  for (int i = 0; i < kMaxVirtualPaths && table.paths[i].name[0]; ++i) {
    const VirtualPath& record = table.paths[i];
    if (ContainsNoCase(objectPath ? objectPath : "", record.directory) ||
        (universalName && ContainsNoCase(universalName, record.directory))) {
      return record.name;
    }
  }
  return nullptr;
}
