// Bounded copies and path joins into fixed-size buffers.
#include "include/bounded.h"

#include <cstring>

char* AppendBounded(char* buffer, const char* text, size_t size) {
  if (size == 0) return buffer;
  size_t used = strnlen(buffer, size);
  if (used + 1 >= size) return buffer;  // full but one byte, or unterminated
  size_t room = size - 1 - used;
  size_t n = strnlen(text, room);
  memcpy(buffer + used, text, n);
  buffer[used + n] = '\0';
  return buffer;
}

bool CopyBounded(char* buffer, const char* text, size_t size) {
  if (size == 0) return false;
  size_t n = strnlen(text, size);
  bool fits = n < size;
  if (!fits) n = size - 1;
  memcpy(buffer, text, n);
  buffer[n] = '\0';
  return fits;
}

bool AppendPathComponent(char* path, const char* component, size_t limit) {
  size_t used = strnlen(path, limit + 1);
  if (used > limit) return false;
  bool separator = used > 0 && path[used - 1] != '\\';
  size_t n = strlen(component);
  if (used + (separator ? 1 : 0) + n > limit) return false;
  if (separator) path[used++] = '\\';
  memcpy(path + used, component, n);
  path[used + n] = '\0';
  return true;
}

char* CutAfterLastBackslash(char* path) {
  char* last = strrchr(path, '\\');
  if (last) {
    last[1] = '\0';
  } else {
    path[0] = '\0';
  }
  return path;
}
