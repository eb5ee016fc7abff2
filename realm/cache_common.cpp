// The reading steps both realm caches share.
#include "realm/cache_common.h"

#include "platform/modules.h"

namespace realm_cache {

void BindModule(platform::RegKey realmsKey, const char* realmName,
                void (*rules)(RealmModule*), RealmModule* table) {
  *table = RealmModule{};
  platform::RegKey key;
  if (platform::RegOpenKey(realmsKey, realmName, &key) != platform::kOk) return;
  char moduleName[kModuleNameSize];
  bool named = false;
  {
    platform::ScopedRegKey closer(key);
    named = realm_registry::ReadModuleSetting(key, moduleName, sizeof moduleName);
  }
  if (!named) return;
  platform::ModuleHandle module = nullptr;
  if (platform::LoadModule(moduleName, &module) != platform::kOk) return;
  LookUpRealmModuleEntries(module, table);
  rules(table);
}

}  // namespace realm_cache
