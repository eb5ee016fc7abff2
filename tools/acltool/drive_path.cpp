#include "tools/acltool/drive_path.h"

#include <unistd.h>

#include "platform/errors.h"
#include "platform/paths.h"

namespace acltool {

bool ToDrivePath(const std::string& given, std::string* drivePath, std::string* error) {
  std::string path = given;
  if (path.empty()) {
    *error = "empty path";
    return false;
  }
  if (path[0] != '/' && !platform::IsDrivePath(path.c_str())) {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) {
      *error = "cannot find the current directory";
      return false;
    }
    path = std::string(cwd) + "/" + path;
  }
  char shown[platform::kMaxPath];
  platform::Status status = platform::NormalizePath(path.c_str(), shown, sizeof shown);
  if (status != 0) {
    *error = platform::ErrorText(status);
    return false;
  }
  if (!platform::IsDrivePath(shown)) {
    *error = "not below a drive of this installation (VANTORIA_PREFIX)";
    return false;
  }
  *drivePath = shown;
  return true;
}

}  // namespace acltool
