#include "include/access.h"

#include <strings.h>

MethodCode MethodCodeOf(const char* method) {
  if (!method) return kMethodOther;
  if (strcasecmp(method, "GET") == 0) return kMethodGet;
  if (strcasecmp(method, "HEAD") == 0) return kMethodHead;
  if (strcasecmp(method, "POST") == 0) return kMethodPost;
  return kMethodOther;
}
