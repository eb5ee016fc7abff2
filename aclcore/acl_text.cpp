// Keywords and blank sets shared by the two ACL readers.
#include "aclcore/acl_text.h"

#include <cstring>

namespace aclcore {

void CopyCut(char* out, size_t size, const char* text, size_t length) {
  if (size == 0) return;
  if (length > size - 1) length = size - 1;
  memcpy(out, text, length);
  out[length] = '\0';
}

}  // namespace aclcore
