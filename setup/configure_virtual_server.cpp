// The default virtual server: each value kept, or its default when missing
// or empty.
#include <string>

#include "setup/configure_internal.h"
#include "ui/services.h"

namespace setup {

namespace {

using platform::RegKey;

// Texts are carried over whole, however long (a read cut at a buffer's
// size would replace an administrator's value by the default).
void KeepText(RegKey key, const char* name, const std::string& fallback) {
  WholeValue value;
  std::string text;
  if (ReadWholeValue(key, name, &value)) text = value.Text();
  platform::RegSetString(key, name, text.empty() ? fallback.c_str() : text.c_str());
}

void KeepFlag(RegKey key, const char* name, uint32_t fallback) {
  uint32_t value = 0;
  uint32_t size = sizeof value;
  bool ok = platform::RegQueryValue(key, name, nullptr, &value, &size) == platform::kOk;
  platform::RegSetDword(key, name, ok ? (value != 0 ? 1 : 0) : fallback);
}

}  // namespace

void DoVirtualServerConfiguration(RegKey parameters, ui::Hwnd window, const char* installDirectory) {
  RegKey key = 0;
  platform::Status s = platform::RegCreateKey(parameters, "VirtualServerMap\\Default", &key);
  if (s != platform::kOk) {
    ShowMessage(window, ui::kMbIconWarning, "DoVirtualServerConfiguration",
                "Error %ld: Unable to save Virtual Server Registry Key information",
                static_cast<long>(s));
    return;
  }
  platform::ScopedRegKey closer(key);
  KeepText(key, "RealmName", "Default");
  KeepFlag(key, "BrowsingEnabled", 0);
  KeepText(key, "DefaultFileName", "default.htm");
  KeepText(key, "Scripts", "scripts");
  KeepText(key, "Directory", installDirectory ? installDirectory : "");
  KeepFlag(key, "BasicAuthenticationEnabled", 1);
  KeepFlag(key, "NoCgiScripts", 0);
  KeepText(key, "Description", "The default server");
}

}  // namespace setup
