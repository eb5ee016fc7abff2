// The host of an ACL entry as the editor stores it: patterns as typed, names
// as the dotted form of their first address, through the platform's
// resolver (which tests replace with a table).
#include <cstring>

#include "editor/edit_security.h"
#include "include/bounded.h"
#include "platform/resolver.h"

namespace editor {

int ConvertHostAddress(const char* host, char* out, size_t size) {
  CopyBounded(out, host, size);
  if (strpbrk(host, "*?") != nullptr) return 0;
  platform::HostEntry entry;
  platform::Status s = platform::LookupHostByName(host, &entry);
  switch (s) {
    case platform::kOk:
      break;
    case platform::kWsaHostNotFound:
    case platform::kWsaTryAgain:
    case platform::kWsaNoRecovery:
    case platform::kWsaNoData:
      return -1;  // kept as typed
    default:
      return static_cast<int>(s);  // no lookup could be made
  }
  // A found name without an address has no text to store.
  if (entry.addresses.empty()) return static_cast<int>(platform::kWsaNoData);
  char dotted[16];
  platform::FormatDottedAddress(entry.addresses.front().data(), dotted, sizeof dotted);
  CopyBounded(out, dotted, size);
  return 0;
}

}  // namespace editor
