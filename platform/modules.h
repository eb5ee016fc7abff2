// Loadable modules: ELF shared objects that keep the file names the system
// knows them by ("aclfm.dll"), loaded by name and searched for symbols by
// name.
//
// Where a module is looked for:
//  - a bare name (no backslash, no slash, no drive) is searched in the
//    folder of the running program, then in the prefix's system directory
//    C:\WINNT\system32, each without regard to case (an exact match first).
//    A bare name without a dot gets ".dll" appended, as the original loader
//    does; a trailing dot means "no extension" and is dropped. The current
//    directory and the dynamic linker's own search path are never used.
//  - an absolute path, in drive form ("C:\bin\x.dll", resolved through
//    platform/paths.h) or native ("/opt/x.dll"), is loaded as it is.
//  - any other name (a relative path, a UNC name) is not found.
//
// Result codes: 0 success; 87 a null or empty argument; 126 module not
// found (also: a library it depends on is missing); 127 no symbol of that
// name; 193 the file is not a loadable shared object; 6 an unknown handle;
// 206 a name longer than 259 characters. Every call also sets LastError to
// its result.
#pragma once
#include <string>

#include "platform/status.h"

namespace platform {

constexpr Status kBadExeFormat = 193;

// An opaque handle to a loaded module, owned by the caller until
// FreeModule. Loading the same file twice gives two handles to one loaded
// copy (counted: the copy stays loaded until its last handle is freed).
struct ModuleState;
using ModuleHandle = ModuleState*;

// Any entry point, to be cast by the caller to the type it was exported
// with.
using ModuleProc = void (*)();

// Finds and loads `name` by the rules above and puts its handle in *out
// (null on failure).
Status LoadModule(const char* name, ModuleHandle* out);

// The native file that LoadModule would load for `name`, without loading
// it. 126 when there is none.
Status FindModuleFile(const char* name, std::string* native);

// Looks up the exported symbol `symbol` (exact case). *out is null on
// failure (127 when the module has no such symbol).
Status GetModuleProc(ModuleHandle module, const char* symbol, ModuleProc* out);

// Releases the handle; the module is unloaded when no handle is left.
// Freeing a null handle is a no-op that succeeds.
Status FreeModule(ModuleHandle module);

// Owns one handle for a scope.
class ScopedModule {
 public:
  ScopedModule() = default;
  explicit ScopedModule(ModuleHandle handle) : handle_(handle) {}
  ~ScopedModule() { FreeModule(handle_); }
  ScopedModule(const ScopedModule&) = delete;
  ScopedModule& operator=(const ScopedModule&) = delete;

  Status Load(const char* name) {
    Reset();
    return LoadModule(name, &handle_);
  }
  ModuleHandle get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  // Gives up ownership (the module then stays loaded until freed).
  ModuleHandle Release() {
    ModuleHandle h = handle_;
    handle_ = nullptr;
    return h;
  }
  void Reset() {
    FreeModule(handle_);
    handle_ = nullptr;
  }

 private:
  ModuleHandle handle_ = nullptr;
};

}  // namespace platform
