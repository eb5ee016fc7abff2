// The objects the ACL tools are given, in drive form.
#pragma once
#include <string>

namespace acltool {

// The object in drive form ("C:\www") from a drive path or a native path
// below a drive of the installation (relative to the current directory when
// it is neither). False with the reason in *error.
bool ToDrivePath(const std::string& given, std::string* drivePath, std::string* error);

}  // namespace acltool
