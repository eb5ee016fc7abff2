// ParseEntryValue on any text: fields stay terminated and within their sizes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "aclcore/acl_file.h"

namespace {
void CheckField(const char* field, size_t size) {
  if (strnlen(field, size) >= size) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string value(reinterpret_cast<const char*>(data), size);
  AclEntry entry;
  memset(&entry, 0x5a, sizeof entry);
  if (ParseEntryValue(value.c_str(), &entry)) {
    CheckField(entry.method, sizeof entry.method);
    CheckField(entry.name, sizeof entry.name);
    CheckField(entry.host, sizeof entry.host);
    CheckField(entry.realm, sizeof entry.realm);
    // Host and realm always get a value or their default: empty fields
    // before the realm are skipped.
    if (!entry.host[0] || !entry.realm[0]) abort();
  }
  return 0;
}
