// aclset's check of the names its new lines give: a realm, user or group
// that does not exist is most likely a typo, which the server would take
// without a word.
#include <cstdio>

#include "aclcore/known_names.h"
#include "tools/acltool/aclset.h"

namespace aclset {

int CheckNames(const std::vector<std::string>& lines, bool strict) {
  KnownNames known;
  int unknown = 0;
  for (const std::string& line : lines) {
    std::string problem = UnknownNameInLine(&known, line.c_str());
    if (problem.empty()) continue;
    ++unknown;
    std::string shown = line;
    for (char& c : shown) c = c == '\t' ? ' ' : c;
    fprintf(stderr, "aclset: %s%s: %s\n", strict ? "" : "warning: ", shown.c_str(), problem.c_str());
  }
  return unknown;
}

}  // namespace aclset
