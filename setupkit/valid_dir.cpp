// FValidDir: whether a text can name an installation directory.
#include <cctype>
#include <cstring>
#include <string>

#include "setupkit/setupkit.h"

namespace setupkit {

// "C:\" alone, or a drive root followed by names of at most 255
// characters without the characters a file name may not hold, the whole
// path within 255 characters.
bool FValidDir(const char* path) {
  if (!path) return false;
  size_t length = strnlen(path, 256);
  if (length < 3 || length > 255) return false;
  if (!isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':' || path[2] != '\\')
    return false;
  std::string rest(path + 3, length - 3);
  if (!rest.empty() && rest.back() == '\\') rest.pop_back();
  if (rest.empty()) return true;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('\\', start);
    if (end == std::string::npos) end = rest.size();
    std::string name = rest.substr(start, end - start);
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
    for (unsigned char c : name) {
      if (c < 32 || strchr("<>:\"/|?*", c)) return false;
    }
    if (name.back() == ' ' || name.back() == '.') return false;
    start = end + 1;
  }
  return true;
}

}  // namespace setupkit
