// The service, its event-log source and the counters: what makes the
// copied files known to the system.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/prefix.h"
#include "platform/process.h"
#include "platform/regfile.h"
#include "platform/registry.h"
#include "platform/service.h"
#include "platform/service_config.h"
#include "setup/configure_internal.h"
#include "setup/run_state.h"
#include "ui/services.h"

namespace setup {

namespace {

constexpr char kDefaultServiceCaption[] = "Setup can't complete installation";
constexpr char kDependencies[] = "Tcpip\0Afd\0";  // with the list's final empty name
constexpr uint32_t kTypesSupported = 7;           // error, warning, information
constexpr size_t kEventKeyPathSize = 100;

const char* ServiceErrorText(long code, char* buffer, size_t size) {
  switch (code) {
    case 5: return "Access denied. You must have administrator rights to perform this operation";
    case 52:
    case 1078: return "Duplicate service name";
    case 87: return "Invalid parameter";
    case 1060: return "Service is not installed";
    case 1065: return "Active Services database does not exist";
    case 1073: return "Service already installed";
  }
  snprintf(buffer, size, "Unknown error type %ld", code);
  return buffer;
}

bool SystemDirectory(std::string* out) {
  char buffer[platform::kMaxPath];
  uint32_t n = platform::GetSystemDirectory(buffer, sizeof buffer);
  if (n == 0 || n >= sizeof buffer) return false;
  *out = buffer;
  return true;
}

// Opens or creates the service and points it at the service program, whose
// path is left in *program.
long InstallService(ui::Hwnd frame, int installMode, std::string* program) {
  platform::ServiceHandle manager =
      platform::OpenSCManager(nullptr, nullptr, platform::kScManagerAllAccess);
  if (!manager) return ShowServiceError(frame, "InstallVantoria - Open Service Manager");
  std::string systemDir;
  if (!SystemDirectory(&systemDir)) {
    long error = static_cast<long>(platform::LastError());
    platform::CloseServiceHandle(manager);
    ShowMessage(frame, ui::kMbIconWarning, "InstallVantoria - Get System Directory",
                "Error %ld: Unable to get system directory", error);
    return error;
  }
  *program = systemDir + "\\" + kServiceProgram + ".EXE";
  platform::ServiceHandle service = nullptr;
  long result = 0;
  if (installMode != kFreshInstall) {
    service = platform::OpenService(manager, kServiceName, platform::kServiceAllAccess);
    if (!service) {
      result = ShowServiceError(frame, "InstallVantoria - Open Service");
    } else if (!platform::ChangeServiceConfig(service, platform::kServiceNoChange,
                                              platform::kServiceNoChange,
                                              platform::kServiceNoChange, program->c_str(),
                                              kDependencies, nullptr)) {
      result = ShowServiceError(frame, "InstallVantoria - Change Service Configuration");
    }
  } else {
    service = platform::CreateService(
        manager, kServiceName, kServiceDisplayName, platform::kServiceAllAccess,
        platform::kServiceWin32OwnProcess, platform::kServiceAutoStart,
        platform::kServiceErrorNormal, program->c_str(), kDependencies, nullptr, nullptr);
    if (!service) result = ShowServiceError(frame, "InstallVantoria - Create Service");
  }
  if (service) platform::CloseServiceHandle(service);
  platform::CloseServiceHandle(manager);
  return result;
}

// The steps that run inside the registry transaction.
struct Registration {
  ui::Hwnd frame;
  const char* installDirectory;
  int installMode;
  long result = 0;
};

bool Register(void* context) {
  auto* run = static_cast<Registration*>(context);
  std::string program;
  run->result = InstallService(run->frame, run->installMode, &program);
  if (run->result != 0) return false;
  run->result = RegisterEventLogSource(program.c_str(), kServiceName);
  if (run->result != 0) {
    ShowMessage(run->frame, ui::kMbIconWarning, "InstallVantoria - Create Registry Info",
                "Error %ld: Unable to create the registry entry for the Eventlog", run->result);
    return false;
  }
  run->result = DoConfigure(run->frame, run->installDirectory, run->installMode);
  return run->result == 0;
}

struct DeferredBox {
  ui::Hwnd window;
  std::string text;
  std::string caption;
  uint32_t flags;
};
bool g_deferring = false;
std::vector<DeferredBox> g_deferred;

}  // namespace

void ShowBox(ui::Hwnd window, const char* text, const char* caption, uint32_t flags) {
  if (g_deferring) {
    g_deferred.push_back({window, text, caption, flags});
    return;
  }
  ui::MessageBox(window, text, caption, flags);
}

void ShowMessage(ui::Hwnd window, uint32_t icon, const char* caption, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  ShowBox(window, text, caption, ui::kMbOk | icon);
}

long ShowServiceError(ui::Hwnd window, const char* caption) {
  long code = static_cast<long>(platform::LastError());
  if (code == 0) return 0;
  char buffer[64];
  ShowBox(window, ServiceErrorText(code, buffer, sizeof buffer),
          caption && *caption ? caption : kDefaultServiceCaption, ui::kMbOk | ui::kMbIconWarning);
  return code;
}

long RegisterEventLogSource(const char* messageFile, const char* source) {
  char path[kEventKeyPathSize];
  int n = snprintf(path, sizeof path, "%s%s", kEventLogSourcesKey, source);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return platform::kInvalidParameter;
  platform::ScopedRegKey key;
  platform::Status s = platform::RegCreateKey(platform::kHkeyLocalMachine, path, key.out());
  if (s != platform::kOk) return static_cast<long>(s);
  s = platform::RegSetValue(key.get(), "EventMessageFile", platform::kRegExpandSz, messageFile,
                            static_cast<uint32_t>(strlen(messageFile) + 1));
  if (s == platform::kOk) s = platform::RegSetDword(key.get(), "TypesSupported", kTypesSupported);
  key.Reset();
  if (s != platform::kOk) platform::RegDeleteKey(platform::kHkeyLocalMachine, path);
  return static_cast<long>(s);
}

long InstallVantoria(ui::Hwnd frame, const char* installDirectory, int installMode) {
  KeepSnapshotForThisRun();
  Registration run{frame, installDirectory, installMode};
  // The service, its event-log source and the configuration change as one:
  // a run killed or failed half-way leaves the registry as it found it, so
  // the next run sees the installation it saw (not a new one, not half a
  // configuration). Boxes wait until the registry is free again.
  g_deferring = true;
  bool committed = platform::RegTransaction(Register, &run);
  platform::Status failure = platform::LastError();
  g_deferring = false;
  std::vector<DeferredBox> boxes;
  boxes.swap(g_deferred);
  for (const DeferredBox& b : boxes)
    ui::MessageBox(b.window, b.text.c_str(), b.caption.c_str(), b.flags);
  if (run.result != 0) return run.result;
  if (!committed) {
    long error = failure != platform::kOk ? static_cast<long>(failure)
                                          : static_cast<long>(platform::kRegistryIoFailed);
    ShowMessage(frame, ui::kMbIconWarning, "InstallVantoria",
                "Error %ld: Unable to save the configuration in the registry", error);
    return error;
  }
  return 0;
}

void ReloadCounters() {
  std::string systemDir;
  if (!SystemDirectory(&systemDir)) return;
  std::string batch = systemDir + "\\vantrlod.bat";
  std::string lines = "unlodctr vantoria\nlodctr " + systemDir + "\\vantoria.ini\nexit\n";
  if (!platform::ReplaceFile(batch.c_str(), lines.data(), lines.size(), platform::kWriteRemoveStale))
    return;
  std::string cmd = systemDir + "\\cmd.exe";
  std::string commandLine = "/k " + batch + "\n";
  platform::StartupInfo startup;
  platform::ProcessInformation info;
  if (platform::CreateProcess(cmd.c_str(), commandLine.c_str(), false, nullptr, &startup, &info)) {
    uint32_t exitCode = 0;
    platform::WaitForProcess(info.process, -1, &exitCode);
    platform::CloseProcessHandle(info.process);
  }
  platform::DeleteFile(batch.c_str());
}

std::vector<ProgramItem> ProgramGroupItems(const char* installDirectory) {
  std::string systemDir;
  if (!SystemDirectory(&systemDir)) systemDir = "C:\\WINNT\\system32";
  char windows[platform::kMaxPath];
  uint32_t n = platform::GetWindowsDirectory(windows, sizeof windows);
  std::string windowsDir = n > 0 && n < sizeof windows ? windows : "C:\\WINNT";
  std::string sys = systemDir + "\\";
  std::string install = installDirectory;
  // A path with a blank is one argument only in quotes ("C:\Web Root\...").
  auto arg = [](const std::string& path) {
    return path.find_first_of(" \t") == std::string::npos ? path : "\"" + path + "\"";
  };
  return {
      {"Vantoria", arg(sys + "control.exe") + " quirn.cpl", sys + "quirn.cpl"},
      {"File Manager", arg(sys + "winfile.exe"), sys + "winfile.exe"},
      {"Performance Monitor", arg(sys + "perfmon.exe"), sys + "perfmon.exe"},
      {"Readme", arg(install + "README.TXT"), install + "README.ICO"},
      {"Vantoria Help", arg(windowsDir + "\\system32\\WEBMAIN.HLP"), windowsDir + "\\winhelp.exe"},
      {"Configuration Report", arg(sys + "vantconfig.exe"), sys + "quirn.cpl"},
      {"Realm Tool", arg(sys + "realmtool.exe"), sys + "quirn.cpl"},
      // The uninstaller beside the SETUP folder it reads, wherever the
      // default server's documents have moved since.
      {"Uninstall Vantoria", arg(install + "uninstall.exe"), install + "uninstall.exe"},
  };
}

}  // namespace setup
