// URL paths: unescaping, what may reach the file system, and where it lies.
#include "hosts/quirn/url_map.h"

#include <cstring>

#include "aclcore/evaluate.h"
#include "aclcore/placement.h"
#include "platform/paths.h"

namespace quirn {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The mark a refused escape leaves; SafeUrlPath refuses every control
// character.
constexpr char kRefusedEscape = '\x01';

bool SafeSegment(std::string_view segment) {
  return segment != "." && segment != ".." && !IsAclMachineryName(segment);
}

}  // namespace

bool IsAclMachineryName(std::string_view name) { return IsAclArtifactPath(name) || IsNoBrowseMarkName(name); }

size_t UnescapeUrl(char* text) {
  char* out = text;
  for (const char* in = text; *in; ++in) {
    if (*in != '%') {
      *out++ = *in;
      continue;
    }
    int high = in[1] ? HexValue(in[1]) : -1;
    int low = high >= 0 && in[2] ? HexValue(in[2]) : -1;
    if (low < 0) {
      *out++ = kRefusedEscape;
      continue;
    }
    char decoded = static_cast<char>(high * 16 + low);
    *out++ = decoded == '\0' ? kRefusedEscape : decoded;
    in += 2;
  }
  *out = '\0';
  return static_cast<size_t>(out - text);
}

bool SafeUrlPath(const char* path) {
  if (!path || path[0] != '/') return false;
  for (const char* p = path; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F || c == '\\' || c == ':') return false;
  }
  const char* segment = path + 1;
  for (;;) {
    const char* end = strchr(segment, '/');
    size_t length = end ? static_cast<size_t>(end - segment) : strlen(segment);
    if (length == 0 && end) return false;  // "a//b"
    if (!SafeSegment(std::string_view(segment, length))) return false;
    if (!end) return true;
    segment = end + 1;
  }
}

bool PhysicalPath(const char* documentRoot, const char* urlPath, std::string* physical, std::string* base) {
  const char* rest = urlPath;
  if (rest[0] == '~') {
    char directory[platform::kMaxPath];
    if (!MapVirtualPath(&rest, directory, sizeof directory)) return false;
    *base = directory;
    *physical = directory;
  } else {
    *base = documentRoot;
    *physical = documentRoot;
  }
  for (const char* p = rest; *p; ++p) *physical += *p == '/' ? '\\' : *p;
  return physical->size() < platform::kMaxPath;
}

}  // namespace quirn
