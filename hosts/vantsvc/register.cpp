// vantsvc --register: the service's key in the installation's registry.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "hosts/vantsvc/vantsvc.h"
#include "platform/registry.h"
#include "platform/service.h"

namespace vantsvc {
namespace {

std::string OwnProgram() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "vantsvc";
  path[n] = '\0';
  return path;
}

}  // namespace

int Register(const Options& options) {
  // What --start would refuse is not registered either.
  if (!platform::IsValidServiceName(options.name.c_str())) {
    fprintf(stderr, "vantsvc: cannot register %s: %s\n", options.name.c_str(),
            ErrorText(platform::kInvalidName).c_str());
    return 1;
  }
  std::string keyPath = std::string(platform::kServicesKey) + "\\" + options.name;
  platform::ScopedRegKey owner;
  platform::Status s =
      platform::RegCreateKey(platform::kHkeyLocalMachine, keyPath.c_str(), owner.out());
  if (s != platform::kOk) {
    fprintf(stderr, "vantsvc: cannot create %s: %s\n", keyPath.c_str(), ErrorText(s).c_str());
    return 1;
  }
  platform::RegKey key = owner.get();
  std::string image = options.image.empty() ? OwnProgram() : options.image;
  const char* displayName = options.name == server_host::kServiceName
                                ? server_host::kServiceDisplayName
                                : options.name.c_str();
  if (s == platform::kOk)
    s = platform::RegSetValue(key, "ImagePath", platform::kRegExpandSz, image.c_str(),
                              static_cast<uint32_t>(image.size() + 1));
  if (s == platform::kOk) s = platform::RegSetDword(key, "Type", platform::kServiceWin32OwnProcess);
  if (s == platform::kOk) s = platform::RegSetDword(key, "Start", platform::kServiceDemandStart);
  if (s == platform::kOk) s = platform::RegSetDword(key, "ErrorControl", platform::kServiceErrorNormal);
  if (s == platform::kOk) s = platform::RegSetString(key, "DisplayName", displayName);
  if (s == platform::kOk) s = platform::RegSetString(key, "ObjectName", "LocalSystem");
  if (s != platform::kOk) {
    fprintf(stderr, "vantsvc: cannot register %s: %s\n", options.name.c_str(), ErrorText(s).c_str());
    return 1;
  }
  return 0;
}

}  // namespace vantsvc
