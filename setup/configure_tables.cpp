// The icon table, the default realm and the settings carried over in the
// modes that keep them.

#include "config/installer_tables.h"
#include "include/nocase.h"
#include "realm/bauthcmn.h"
#include "setup/configure_internal.h"
#include "ui/services.h"

namespace setup {

using platform::RegKey;

void LoadExistingSettings(RegKey parameters, ServerConfig* config) {
  // The realms are read as the installer always has (the list build); the
  // result is not consulted.
  LoadIconAndProxySettings(parameters, config);
  bauthcmn::LoadRealms(parameters);
  bauthcmn::FreeRealms();
}

void WriteIconMap(ui::Hwnd window, RegKey parameters, const ServerConfig& config) {
  platform::RegSetDword(parameters, "DNSLookupEnabled", 1);
  platform::ScopedRegKey map;
  bool failed = platform::RegCreateKey(parameters, "MIMEIconMap", map.out()) != platform::kOk;
  for (int row = 0; !failed && row < kIconTableRows && config.iconTable[row].mimeType[0]; ++row) {
    const IconMapEntry& entry = config.iconTable[row];
    platform::Status s;
    if (EqualNoCase(entry.mimeType, "x-default")) {
      s = platform::RegSetString(parameters, "DefaultIcon", entry.icon);
    } else if (EqualNoCase(entry.mimeType, "x-directory")) {
      s = platform::RegSetString(parameters, "FolderIcon", entry.icon);
    } else {
      s = platform::RegSetString(map.get(), entry.mimeType, entry.icon);
    }
    failed = s != platform::kOk;
  }
  map.Reset();
  if (failed)
    ShowResourceMessage(window, kStringSettingsNotSaved, kStringConfigurationCaption,
                        ui::kMbIconError);
}

void WriteDefaultRealm(ui::Hwnd window, RegKey parameters) {
  RegKey realm = 0;
  if (platform::RegCreateKey(parameters, "Realms\\Default", &realm) != platform::kOk) {
    ShowResourceMessage(window, kStringSettingsNotSaved, kStringConfigurationCaption,
                        ui::kMbIconWarning);
    return;
  }
  platform::ScopedRegKey closer(realm);
  WholeValue module;
  if (!ReadWholeValue(realm, "UseExternalDLL", &module) || module.Text().empty())
    platform::RegSetString(realm, "UseExternalDLL", "");
}

}  // namespace setup
