// The steps of the installer's registration and configuration, shared by
// their sources and the tests; the main sequence calls only setup/install.h.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "include/server_config.h"
#include "platform/registry.h"
#include "setup/install.h"
#include "ui/types.h"

namespace setup {

constexpr char kServiceName[] = "Vantoria";
constexpr char kServiceDisplayName[] = "Vantoria Server";
constexpr char kServiceProgram[] = "QUIRN";
constexpr char kEventLogSourcesKey[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";
constexpr char kPerformanceKey[] = "SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Performance\\";
constexpr char kServiceKey[] = "SYSTEM\\CurrentControlSet\\Services\\Vantoria";
constexpr char kAddOnsSection[] = "AddOns";
constexpr char kAddOnKey[] = "QUIRN File Manager Extension";
constexpr char kCurrentVersion[] = "Version 1.2";
// The module the installer's own strings are registered under.
constexpr char kSetupModule[] = "SETUP.EXE";
constexpr int kStringSettingsNotSaved = 1010;
constexpr int kStringConfigurationCaption = 1001;

inline bool IsResetMode(int mode) {
  return mode == kResetConfiguration || mode == kResetAndReinstall;
}

// A warning (or other `icon`) box with `caption`, the text formatted like
// printf.
void ShowMessage(ui::Hwnd window, uint32_t icon, const char* caption, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Every box of these steps goes through here: while they hold the registry
// the box waits, and is shown once InstallVantoria has let it go.
void ShowBox(ui::Hwnd window, const char* text, const char* caption, uint32_t flags);

// Shows the system's last error with the service manager's wording and
// returns it; 0 shows nothing.
long ShowServiceError(ui::Hwnd window, const char* caption);

// The event-log source `source` with its message file; 0 or the error (a
// failed write leaves no key behind).
long RegisterEventLogSource(const char* messageFile, const char* source);

// The performance key, ParametersKey and the File Manager add-on.
long DoConfigure(ui::Hwnd frame, const char* installDirectory, int installMode);

// Empties the key at `path` below HKEY_LOCAL_MACHINE (values and sub-keys;
// the key stays). 1, or 0 when it cannot be opened or enumerated.
int ResetParameters(const char* path);

// A value read whole, whatever its size. False when absent or unreadable.
struct WholeValue {
  uint32_t type = 0;
  std::vector<char> data;
  std::string Text() const;  // the data up to its first terminator
};
bool ReadWholeValue(platform::RegKey key, const char* name, WholeValue* out);

// Keep modes: the icon table, the realms (list build) and the proxy
// settings, read into `config` with the loader's rules.
void LoadExistingSettings(platform::RegKey parameters, ServerConfig* config);
void WriteIconMap(ui::Hwnd window, platform::RegKey parameters, const ServerConfig& config);
void WriteDefaultRealm(ui::Hwnd window, platform::RegKey parameters);
void WriteProxySettings(ui::Hwnd window, platform::RegKey parameters, const ServerConfig& config);
void DoVirtualServerConfiguration(platform::RegKey parameters, ui::Hwnd window,
                                  const char* installDirectory);

// The installer's strings, registered under kSetupModule; and a box made of
// two of them (nothing when either is missing).
void RegisterSetupStrings();
void ShowResourceMessage(ui::Hwnd window, int textId, int captionId, uint32_t icon);

// The program group "Vantoria" and its items, in order.
struct ProgramItem {
  std::string name;
  std::string commandLine;
  std::string iconFile;
};
constexpr char kProgramGroup[] = "Vantoria";
std::vector<ProgramItem> ProgramGroupItems(const char* installDirectory);

}  // namespace setup
