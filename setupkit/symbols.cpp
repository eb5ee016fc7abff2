// The Toolkit's symbols: named texts the installer and the dialogs share.
#include <cstring>
#include <map>
#include <string>

#include "setupkit/setupkit.h"

namespace setupkit {

namespace {
std::map<std::string, std::string>& Symbols() {
  static std::map<std::string, std::string> symbols;
  return symbols;
}
}  // namespace

size_t CbGetSymbolValue(const char* name, char* buffer, size_t size) {
  const std::string* value = nullptr;
  if (name) {
    auto it = Symbols().find(name);
    if (it != Symbols().end()) value = &it->second;
  }
  size_t length = value ? value->size() : 0;
  if (buffer && size > 0) {
    size_t n = length < size - 1 ? length : size - 1;
    if (n) memcpy(buffer, value->data(), n);
    buffer[n] = '\0';
  }
  return length;
}

bool FSetSymbolValue(const char* name, const char* value) {
  if (!name || !*name) return false;
  Symbols()[name] = value ? value : "";
  return true;
}

}  // namespace setupkit
