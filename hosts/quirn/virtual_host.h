// Which virtual server a host name asks for: the one of that name
// (ignoring case), else the one named "Default". The same rule serves the
// Host header of a request and the name a TLS client asks for (SNI).
#pragma once
#include <strings.h>

#include <string>

namespace quirn {

// The host name of a Host header: its port left out; an IPv6 literal
// keeps its brackets ("[::1]:8080" gives "[::1]").
inline std::string HostOfHeader(const char* header) {
  std::string name = header ? header : "";
  if (!name.empty() && name[0] == '[') return name.substr(0, name.find(']') == std::string::npos ? name.size() : name.find(']') + 1);
  return name.substr(0, name.find(':'));
}

// `nameOf(i)` gives the name of the i-th virtual server, null or empty
// past the last one. -1 when neither the name nor "Default" is there.
template <typename NameOf>
int ChooseVirtualServer(const std::string& host, NameOf nameOf) {
  int fallback = -1;
  for (int i = 0;; ++i) {
    const char* name = nameOf(i);
    if (!name || !name[0]) break;
    if (!host.empty() && strcasecmp(name, host.c_str()) == 0) return i;
    if (fallback < 0 && strcasecmp(name, "Default") == 0) fallback = i;
  }
  return fallback;
}

}  // namespace quirn
