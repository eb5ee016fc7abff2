// Method codes of request methods.
#include "include/access.h"

#include "include/nocase.h"

MethodCode MethodCodeOf(const char* method) {
  if (!method) return kMethodOther;
  if (EqualNoCase(method, "GET")) return kMethodGet;
  if (EqualNoCase(method, "HEAD")) return kMethodHead;
  if (EqualNoCase(method, "POST")) return kMethodPost;
  return kMethodOther;
}
