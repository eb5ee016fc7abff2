// Loading modules by name from the program's folder or the system directory.
#include "platform/modules.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>

#include "platform/paths.h"

namespace platform {

struct ModuleState {
  void* dl = nullptr;
  struct link_map* map = nullptr;
};

namespace {

constexpr size_t kMaxModuleName = 259;

// Never destroyed: a module kept loaded for the life of the process stays
// reachable through this table until the very end.
std::mutex& HandlesLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::set<ModuleState*>& LiveHandles() {
  static auto* live = new std::set<ModuleState*>;
  return *live;
}

Status Result(Status code) {
  SetLastError(code);
  return code;
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ProgramFolder() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  buf[n] = '\0';
  std::string path(buf);
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

std::string SystemFolder() {
  char dir[kMaxPath];
  uint32_t n = GetSystemDirectory(dir, sizeof dir);
  if (n == 0 || n >= sizeof dir) return std::string();
  std::string native;
  if (ResolvePath(dir, &native) != kOk) return std::string();
  return native;
}

// `name` in `folder`: the exact name first, else the first name in sorted
// order that equals it without regard to case.
bool FindInFolder(const std::string& folder, const std::string& name, std::string* native) {
  if (folder.empty()) return false;
  std::string exact = folder + "/" + name;
  if (IsRegularFile(exact)) {
    *native = exact;
    return true;
  }
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  std::string best;
  while (struct dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, name.c_str()) != 0) continue;
    std::string candidate = folder + "/" + entry->d_name;
    if (!IsRegularFile(candidate)) continue;
    if (best.empty() || candidate < best) best = candidate;
  }
  closedir(dir);
  if (best.empty()) return false;
  *native = best;
  return true;
}

bool IsDriveAbsolute(const char* name) {
  unsigned char c = static_cast<unsigned char>(name[0]);
  bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return letter && name[1] == ':' && (name[2] == '\\' || name[2] == '/');
}

Status Locate(const char* name, std::string* native) {
  if (!name || !*name || !native) return kInvalidParameter;
  size_t length = strlen(name);
  if (length > kMaxModuleName) return kFilenameTooLong;

  if (name[0] == '/') {
    if (!IsRegularFile(name)) return kModNotFound;
    *native = name;
    return kOk;
  }
  if (IsDriveAbsolute(name)) {
    std::string resolved;
    if (ResolvePath(name, &resolved) != kOk || !IsRegularFile(resolved)) return kModNotFound;
    *native = resolved;
    return kOk;
  }
  if (strpbrk(name, "\\/:")) return kModNotFound;  // relative, drive-relative or UNC

  std::string bare(name);
  if (bare.back() == '.') {
    bare.pop_back();
    if (bare.empty()) return kModNotFound;
  } else if (bare.find('.') == std::string::npos) {
    bare += ".dll";
  }
  static const std::string programFolder = ProgramFolder();
  if (FindInFolder(programFolder, bare, native)) return kOk;
  if (FindInFolder(SystemFolder(), bare, native)) return kOk;
  return kModNotFound;
}

bool HasElfMagic(const std::string& native) {
  int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char magic[4] = {0, 0, 0, 0};
  ssize_t n = read(fd, magic, sizeof magic);
  close(fd);
  return n == 4 && magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

bool IsLive(ModuleState* module) { return LiveHandles().count(module) != 0; }

}  // namespace

Status FindModuleFile(const char* name, std::string* native) {
  return Result(Locate(name, native));
}

Status LoadModule(const char* name, ModuleHandle* out) {
  if (!out) return Result(kInvalidParameter);
  *out = nullptr;
  std::string native;
  Status found = Locate(name, &native);
  if (found != kOk) return Result(found);
  if (!HasElfMagic(native)) return Result(kBadExeFormat);

  // A path with a slash: the dynamic linker loads exactly this file and
  // does no search of its own.
  void* dl = dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    const char* why = dlerror();
    // A dependency that cannot be found is "module not found", as the
    // original reports a missing dependent library.
    if (why && strstr(why, "cannot open shared object file")) return Result(kModNotFound);
    return Result(kBadExeFormat);
  }
  struct link_map* map = nullptr;
  if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || !map) {
    dlclose(dl);
    return Result(kBadExeFormat);
  }
  ModuleState* state = new ModuleState{dl, map};
  {
    std::lock_guard<std::mutex> guard(HandlesLock());
    LiveHandles().insert(state);
  }
  *out = state;
  return Result(kOk);
}

Status GetModuleProc(ModuleHandle module, const char* symbol, ModuleProc* out) {
  if (out) *out = nullptr;
  if (!module || !symbol || !*symbol || !out) return Result(kInvalidParameter);
  void* dl = nullptr;
  struct link_map* map = nullptr;
  {
    std::lock_guard<std::mutex> guard(HandlesLock());
    if (!IsLive(module)) return Result(kInvalidHandle);
    dl = module->dl;
    map = module->map;
  }
  dlerror();
  void* address = dlsym(dl, symbol);
  if (!address) return Result(kProcNotFound);
  // dlsym also searches the module's dependencies; only the module's own
  // exports count, as with the original loader.
  Dl_info info;
  struct link_map* owner = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0 ||
      owner != map) {
    return Result(kProcNotFound);
  }
  *out = reinterpret_cast<ModuleProc>(address);
  return Result(kOk);
}

Status FreeModule(ModuleHandle module) {
  if (!module) return Result(kOk);
  {
    std::lock_guard<std::mutex> guard(HandlesLock());
    if (!IsLive(module)) return Result(kInvalidHandle);
    LiveHandles().erase(module);
  }
  dlclose(module->dl);
  delete module;
  return Result(kOk);
}

}  // namespace platform
