// The installer's registration and configuration steps, called by the main
// sequence after the files are copied.
#pragma once
#include "ui/types.h"

namespace setup {

enum InstallMode {
  kFreshInstall = 0,
  kResetConfiguration = 1,
  kReinstallSamples = 2,
  kResetAndReinstall = 3,
  kKeepAll = 4,
};

// Service, event-log source, configuration, performance key and the File
// Manager add-on. 0, or the Win32 error already shown to the user.
// installDirectory ends in a backslash.
long InstallVantoria(ui::Hwnd frame, const char* installDirectory, int installMode);

// Reloads the counter names through the loader; reports nothing.
void ReloadCounters();

}  // namespace setup
