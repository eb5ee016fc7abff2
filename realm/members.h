// A group's "Members" value: a multi-string of names, each terminated, ended
// by an empty name or by the end of the value. Every reader and writer of it
// goes through here; each reader keeps its own rule for a name too long.
#pragma once
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace realm_members {

// Calls visit(name, terminated) for each name in the `size` bytes at `data`,
// up to the empty name or the end; `terminated` is false for a last name
// that runs off the end of the value. The walk stops where visit returns
// false, and the result is then false.
template <typename Visit>
bool Walk(const char* data, size_t size, Visit visit) {
  size_t pos = 0;
  while (pos < size) {
    size_t n = strnlen(data + pos, size - pos);
    if (n == 0) return true;
    bool terminated = n < size - pos;
    if (!visit(std::string_view(data + pos, n), terminated)) return false;
    pos += n + 1;
  }
  return true;
}

// The value's bytes for `names`: each name with its terminator, then the
// empty name.
inline std::string Encode(const std::vector<std::string>& names) {
  std::string bytes;
  for (const std::string& name : names) {
    bytes += name;
    bytes += '\0';
  }
  bytes += '\0';
  return bytes;
}

}  // namespace realm_members
