#include "tools/acltool/drive_path.h"

#include <unistd.h>

#include "platform/errors.h"
#include "platform/paths.h"

namespace acltool {

bool IsDrivePath(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

bool ToDrivePath(const std::string& given, std::string* drivePath, std::string* error) {
  std::string path = given;
  if (IsDrivePath(path)) {
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    if (path.size() == 2) path += '\\';
    *drivePath = path;
    return true;
  }
  if (path.empty()) {
    *error = "empty path";
    return false;
  }
  if (path[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) {
      *error = "cannot find the current directory";
      return false;
    }
    path = std::string(cwd) + "/" + path;
  }
  char shown[platform::kMaxPath];
  uint32_t length = platform::DisplayPath(path.c_str(), shown, sizeof shown);
  if (length >= sizeof shown) {
    *error = platform::ErrorText(platform::kFilenameTooLong);
    return false;
  }
  if (!IsDrivePath(shown)) {
    *error = "not below a drive of this installation (VANTORIA_PREFIX)";
    return false;
  }
  *drivePath = shown;
  return true;
}

}  // namespace acltool
