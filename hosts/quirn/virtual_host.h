// The host name a request's Host header names, as the look-up of virtual
// servers takes it (the name a TLS client asks for, SNI, is taken as it is).
#pragma once
#include <string>

namespace quirn {

// Its port left out; an IPv6 literal keeps its brackets ("[::1]:8080"
// gives "[::1]").
inline std::string HostOfHeader(const char* header) {
  std::string name = header ? header : "";
  if (!name.empty() && name[0] == '[') {
    size_t end = name.find(']');
    return end == std::string::npos ? name : name.substr(0, end + 1);
  }
  return name.substr(0, name.find(':'));
}

}  // namespace quirn
