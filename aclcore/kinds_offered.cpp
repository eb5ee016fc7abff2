// The directory kinds offered: the remote management directory, virtual paths, document roots.
#include "aclcore/kinds_offered.h"

#include <cstring>
#include <memory>

#include "config/virtual_servers.h"
#include "include/bounded.h"
#include "include/nocase.h"
#include "include/server_config.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace {

constexpr int kRegistryNameSize = 128;  // 127 characters
constexpr int kRegistryPathSize = 260;  // 259 characters
constexpr char kRemoteManagementSuffix[] = "\\RSM";

// Directories in the registry may be written with forward slashes and a
// final backslash; one final backslash is dropped before comparing.
void DropFinalBackslash(char* text) {
  size_t length = strlen(text);
  if (length > 0 && text[length - 1] == '\\') text[length - 1] = '\0';
}

// `stored` has lost its final backslash; a drive's root is selected with
// its own ("D:\\"), so it loses it too, or "D:" never meets "D:\\" though
// the server's Global ACL of that root is D:\\$QUIRN$.GAC. Other paths
// compare as they are.
bool SameDirectory(const char* stored, const char* path, const char* universal) {
  char root[3] = {};
  if (platform::IsDrivePath(path) && path[2] == '\\' && path[3] == '\0') {
    memcpy(root, path, 2);
    path = root;
  }
  return EqualNoCase(stored, path) || (universal != nullptr && EqualNoCase(stored, universal));
}

// Terminates registry data of `size` bytes read into a buffer of `capacity`;
// false when it fills the buffer without a terminator (it cannot be read).
bool TerminateData(char* data, uint32_t size, uint32_t capacity) {
  if (size > 0 && memchr(data, '\0', size) != nullptr) return true;
  if (size >= capacity) return false;
  data[size] = '\0';
  return true;
}

bool ParametersSubkey(const char* name, char* out, size_t size) {
  CopyBounded(out, ParametersKey, size);
  return AppendPathComponent(out, name, size - 1);
}

bool IsVirtualPathTarget(const char* path, const char* universal) {
  char keyPath[kRegistryPathSize];
  if (!ParametersSubkey("VirtualPathMap", keyPath, sizeof keyPath)) return false;
  platform::RegKey key = 0;
  if (platform::RegOpenKey(platform::kHkeyLocalMachine, keyPath, &key) != platform::kOk) return false;
  platform::ScopedRegKey closer(key);
  bool found = false;
  for (uint32_t index = 0; !found; ++index) {
    char name[kRegistryNameSize];
    uint32_t nameSize = sizeof name;
    char data[kRegistryPathSize];
    uint32_t dataSize = sizeof data;
    platform::Status s =
        platform::RegEnumValue(key, index, name, &nameSize, nullptr, data, &dataSize);
    if (s == platform::kMoreData) continue;
    if (s != platform::kOk) break;
    if (!TerminateData(data, dataSize, sizeof data)) continue;
    for (char* c = data; *c; ++c) {
      if (*c == '/') *c = '\\';
    }
    DropFinalBackslash(data);
    found = SameDirectory(data, path, universal);
  }
  return found;
}

// Whether a virtual server has the directory as its document root; the
// error when VirtualServerMap cannot be opened.
platform::Status FindDocumentRoot(const char* path, const char* universal, bool* found) {
  auto servers = std::make_unique<VirtualServerTable>();
  platform::Status s = ReadVirtualServers(VirtualServerReading::kAsListed, servers.get());
  *found = s == 0 && LookUpVirtualServer(*servers, [path, universal](const VirtualServer& server) {
             char directory[kVirtualServerDirectorySize];
             CopyBounded(directory, server.directory, sizeof directory);
             DropFinalBackslash(directory);
             return SameDirectory(directory, path, universal);
           }, false) >= 0;
  return s;
}

bool IsRemoteManagementDirectory(const char* path) {
  char directory[platform::kMaxPath + 8] = {};
  uint32_t length = platform::GetSystemDirectory(directory, platform::kMaxPath);
  if (length == 0 || length >= platform::kMaxPath) return false;
  AppendBounded(directory, kRemoteManagementSuffix, sizeof directory);
  return EqualNoCase(directory, path);
}

}  // namespace

platform::Status DirectoryKindsOffered(const char* directory, const char* universal,
                                       bool offered[kAclKindCount]) {
  for (int kind = 0; kind < kAclKindCount; ++kind) offered[kind] = false;
  offered[kAclBrowse] = true;
  // The remote management directory may be in the map as well; the kind
  // is offered once.
  offered[kAclVirtualPath] =
      IsRemoteManagementDirectory(directory) || IsVirtualPathTarget(directory, universal);
  bool root = false;
  platform::Status s = FindDocumentRoot(directory, universal, &root);
  offered[kAclGlobal] = root;
  return s;
}
