// The installer's own strings and the message box made of them.
#include <cstring>

#include "setup/configure_internal.h"
#include "ui/resources.h"
#include "ui/services.h"

namespace setup {

namespace {

constexpr ui::StringTemplate kStrings[] = {
    {kStringConfigurationCaption, "Vantoria Setup - Configuration"},
    {kStringSettingsNotSaved,
     "Some configuration settings could not be saved in the registry. The server will use its "
     "built-in values for them; check the configuration with the Vantoria Configuration "
     "applet after Setup ends."},
};

}  // namespace

void RegisterSetupStrings() {
  ui::ResourceTable table;
  table.strings = kStrings;
  ui::RegisterResources(kSetupModule, table);
}

void ShowResourceMessage(ui::Hwnd window, int textId, int captionId, uint32_t icon) {
  ui::Module module = ui::FindResourceModule(kSetupModule);
  if (module == ui::Module::None) return;
  char text[512];
  char caption[128];
  if (ui::LoadString(module, textId, text, sizeof text) <= 0) return;
  if (ui::LoadString(module, captionId, caption, sizeof caption) <= 0) return;
  ShowBox(window, text, caption, ui::kMbOk | icon);
}

}  // namespace setup
