// The framing checks of a request's head, before anything of it is acted on.
#include "hosts/quirn/framing.h"

#include <strings.h>

#include <cstring>

namespace quirn {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

// The elements of a comma-separated list, blanks around them left out.
template <typename Visit>
void ForEachElement(const std::string& list, Visit visit) {
  size_t at = 0;
  for (;;) {
    size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    size_t first = at;
    size_t last = end;
    while (first < last && IsSpace(list[first])) ++first;
    while (last > first && IsSpace(list[last - 1])) --last;
    visit(list.substr(first, last - first));
    if (end == list.size()) return;
    at = end + 1;
  }
}

}  // namespace

void FramingFields::Add(const char* name, const char* value) {
  if (!name) return;
  if (strpbrk(name, " \t")) blankInName_ = true;
  const char* text = value ? value : "";
  if (strcasecmp(name, "Host") == 0) {
    ++hosts_;
  } else if (strcasecmp(name, "Content-Length") == 0) {
    if (lengths_++ > 0 && length_ != text) lengthsDiffer_ = true;
    length_ = text;
  } else if (strcasecmp(name, "Transfer-Encoding") == 0) {
    if (coded_) codings_ += ',';
    coded_ = true;
    codings_ += text;
  }
}

int FramingFields::Judge(const char* version) const {
  bool http11 = version && strcmp(version, "HTTP/1.1") == 0;
  if (blankInName_) return 400;
  if (hosts_ > 1 || (http11 && hosts_ == 0)) return 400;
  if (lengthsDiffer_) return 400;
  if (!coded_) return 0;
  if (!http11 || lengths_ > 0) return 400;
  int chunked = 0;
  int elements = 0;
  bool unknown = false;
  bool chunkedLast = false;
  ForEachElement(codings_, [&](const std::string& element) {
    if (element.empty()) return;  // empty list elements are allowed and mean nothing
    ++elements;
    std::string coding = element.substr(0, element.find(';'));
    while (!coding.empty() && IsSpace(coding.back())) coding.pop_back();
    chunkedLast = strcasecmp(coding.c_str(), "chunked") == 0;
    if (chunkedLast) ++chunked;
    else unknown = true;
  });
  if (elements == 0 || !chunkedLast || chunked > 1) return 400;
  return unknown ? 501 : 0;
}

bool CleanTarget(const char* raw, size_t length) {
  if (!raw || length == 0) return false;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool WholeTarget(const char* raw, size_t length, const char* version) {
  // The library parses the head in place: the target ends at the space
  // before the version, which it has overwritten with the NUL.
  return raw && version && *version && raw + length + 1 == version;
}

}  // namespace quirn
