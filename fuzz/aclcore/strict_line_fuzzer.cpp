// The editor's line judgement on any text: a result of a known kind, texts
// terminated, an accepted entry that the editor's own display form reads back
// as the same entry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "aclcore/acl_file.h"
#include "aclcore/acl_list.h"

namespace {
void CheckText(const char* text, size_t size) {
  if (strnlen(text, size) >= size) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string piece(reinterpret_cast<const char*>(data), size);
  AclStrictLine line;
  ParseStrictLine(piece.c_str(), &line);
  CheckText(line.text, sizeof line.text);
  CheckText(line.value, sizeof line.value);
  const AclEditEntry& e = line.entry;
  CheckText(e.header, sizeof e.header);
  CheckText(e.method, sizeof e.method);
  CheckText(e.user, sizeof e.user);
  CheckText(e.host, sizeof e.host);
  CheckText(e.realm, sizeof e.realm);
  switch (line.kind) {
    case kAclLineBlank:
    case kAclLineRedirect:
    case kAclLineSecurityFile:
      break;
    case kAclLineRejected:
      if (!line.text[0]) abort();
      break;
    case kAclLineEntry: {
      if (!e.host[0]) abort();  // a used slot never looks free
      // What the editor would save loads back as the same entry.
      AclStrictLine again;
      ParseStrictLine(line.text, &again);
      if (again.kind != kAclLineEntry ||
          !EntriesEqual(&e, again.entry.header, again.entry.method, again.entry.user,
                        again.entry.host, again.entry.realm)) {
        abort();
      }
      break;
    }
    default:
      abort();
  }
  return 0;
}
