// The main sequence of SETUP.EXE. Every way out passes through ConfirmQuit's
// Exit, FatalExit or the end of the sequence; a step that ends the run
// marks it stopped, and each later step returns at once.
#include "setup/sequence.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/announce.h"
#include "platform/errors.h"
#include "platform/file_copy.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/prefix.h"
#include "platform/process.h"
#include "platform/service.h"
#include "setup/configure_internal.h"
#include "setup/copy_plan.h"
#include "setupkit/setupkit.h"
#include "ui/messages.h"
#include "ui/services.h"

namespace setup {

namespace {

using setupkit::FHelpDlgProc;

constexpr int kEventContinue = 146;
constexpr int kEventBack = 131;
constexpr int kEventCancel = 132;
constexpr int kEventExit = 157;

constexpr char kFrameTitle[] = "Quendle Vantoria Setup";

struct ProgramWindow {
  const char* className;
  const char* title;
};
constexpr ProgramWindow kProgramsToClose[] = {
    {"WFS_Frame", "File Manager"},
    {"CtlPanelClass", "Control Panel"},
    {"PerfmonMainClass", "Performance Monitor"},
    {"CtlPanelClass", "Vantoria Configuration"},
};

class Installer {
 public:
  explicit Installer(const SetupOptions& options) : options_(options) {}
  int Run();

 private:
  int RunDialog(int id, ui::DialogProc proc, int helpId);
  // Reads a symbol into `size` bytes; a value that does not fit is the
  // Toolkit's overflow and ends the run.
  bool ReadSymbol(const char* name, char* buffer, size_t size);
  void ConfirmQuit();
  void FatalExit(long error);
  void End(int status);

  void Welcome();
  void CheckService();
  void ChooseDestination();
  void WaitForPrograms();
  void CopyFiles();
  void Register();
  void RenameUninstaller();
  void ProgramGroup();
  void Counters();
  void Complete();

  SetupOptions options_;
  bool stopped_ = false;
  bool fatalShown_ = false;
  int status_ = kSetupCompleted;
  int mode_ = kFreshInstall;
  std::string installDirectory_;
  std::string sourceDirectory_;
  std::string systemDirectory_;
  std::string windowsDirectory_;
};

int EventCode(const char* event) {
  if (!event[0]) return 0;
  return static_cast<unsigned char>(event[0]) + static_cast<unsigned char>(event[1]);
}

void Report(const char* format, const std::string& detail) {
  // Unattended runs have no one to read a dialog: the reason goes to
  // standard error too.
  fprintf(stderr, format, detail.c_str());
  fputc('\n', stderr);
}

bool ReadDirectory(uint32_t (*get)(char*, uint32_t), std::string* out) {
  char buffer[platform::kMaxPath];
  uint32_t n = get(buffer, sizeof buffer);
  if (n == 0 || n >= sizeof buffer) return false;
  *out = buffer;
  return true;
}

void Installer::End(int status) {
  if (stopped_) return;
  stopped_ = true;
  status_ = status;
  setupkit::FKillNDialogs(-1);
  setupkit::TerminateFrame();
  setupkit::TerminateInstall();
}

bool Installer::ReadSymbol(const char* name, char* buffer, size_t size) {
  if (setupkit::CbGetSymbolValue(name, buffer, size) < size) return true;
  setupkit::DoMsgBox("Buffer Overflow", "MS-Setup Error", ui::kMbOk | ui::kMbIconError);
  FatalExit(platform::kInsufficientBuffer);
  return false;
}

int Installer::RunDialog(int id, ui::DialogProc proc, int helpId) {
  if (stopped_) return 0;
  if (!setupkit::FDoDialogExt(setupkit::HwndFrame(), id, proc, helpId, helpId ? FHelpDlgProc : nullptr)) {
    FatalExit(platform::kInvalidParameter);
    return 0;
  }
  ui::PumpMessages();
  int quitCode = 0;
  if (ui::TakeQuitMessage(&quitCode)) {
    FatalExit(quitCode);
    return 0;
  }
  char event[15];
  if (!ReadSymbol(setupkit::kSymbolEvent, event, sizeof event)) return 0;
  return EventCode(event);
}

void Installer::ConfirmQuit() {
  for (;;) {
    int event = RunDialog(200, setupkit::FQuitDlgProc, 900);
    if (stopped_) return;
    if (event == kEventContinue || event == kEventCancel) return;
    if (event == kEventExit) {
      Report("setup: %s", "the installation was left at the user's request");
      End(kSetupCompleted);
      return;
    }
  }
}

// The fatal exit ends with a failure status (the original's 0 would tell a
// script that a failed installation succeeded).
void Installer::FatalExit(long error) {
  if (stopped_) return;
  if (!fatalShown_) {
    fatalShown_ = true;
    setupkit::FKillNDialogs(-1);
    for (;;) {
      if (!setupkit::FDoDialogExt(setupkit::HwndFrame(), 400, setupkit::FInfo0DlgProc, 0, nullptr))
        break;
      char event[15];
      setupkit::CbGetSymbolValue(setupkit::kSymbolEvent, event, sizeof event);
      int code = EventCode(event);
      if (code == kEventContinue || code == kEventCancel) break;
    }
  }
  Report("setup: %s", "the installation failed (error " + std::to_string(error) + ")");
  End(kSetupFailed);
}

void Installer::Welcome() {
  for (;;) {
    int event = RunDialog(100, setupkit::FInfoDlgProc, 900);
    if (stopped_ || event == kEventContinue) return;
    if (event == kEventBack) {
      std::string command = "NOTEPAD " + sourceDirectory_ + "README.TXT";
      platform::StartupInfo startup;
      platform::ProcessInformation info;
      if (platform::CreateProcess(nullptr, command.c_str(), false, nullptr, &startup, &info))
        platform::CloseProcessHandle(info.process);
    } else if (event == kEventExit) {
      ConfirmQuit();
      if (stopped_) return;
    }
  }
}

void Installer::CheckService() {
  platform::ServiceHandle manager =
      platform::OpenSCManager(nullptr, nullptr, platform::kScManagerAllAccess);
  if (!manager) {
    setupkit::DoMsgBox("Vantoria Setup can't create Vantoria Service.  Make sure you have "
                       "administrative privileges before you install Vantoria",
                       "Vantoria Setup", ui::kMbOk | ui::kMbIconWarning);
    FatalExit(static_cast<long>(platform::LastError()));
    return;
  }
  platform::ServiceHandle service = platform::OpenService(
      manager, kServiceName, platform::kServiceQueryStatus | platform::kServiceStop);
  if (!service) {
    platform::Status error = platform::LastError();
    platform::CloseServiceHandle(manager);
    if (error == platform::kServiceDoesNotExist) {
      mode_ = kFreshInstall;
    } else {
      FatalExit(static_cast<long>(error));
    }
    return;
  }
  for (;;) {
    int event = RunDialog(112, setupkit::FCheckDlgProc, 0);
    if (stopped_) break;
    if (event == kEventContinue) break;
    if (event == kEventExit) {
      ConfirmQuit();
      if (stopped_) break;
    }
  }
  char checks[21] = "";
  if (!stopped_ && ReadSymbol(setupkit::kSymbolCheckItems, checks, sizeof checks)) {
    bool reset = strlen(checks) > 2 && checks[2] == '1';
    bool samples = strlen(checks) > 6 && checks[6] == '1';
    mode_ = reset && samples ? kResetAndReinstall
            : reset          ? kResetConfiguration
            : samples        ? kReinstallSamples
                             : kKeepAll;
    platform::ServiceStatus status;
    if (!platform::QueryServiceStatus(service, &status)) {
      FatalExit(static_cast<long>(platform::LastError()));
    } else if (status.currentState != platform::kServiceStopped &&
               status.currentState != platform::kServiceStopPending) {
      // Told to stop, not waited for.
      if (!platform::ControlService(service, platform::kControlStop, &status) ||
          (status.currentState != platform::kServiceStopped &&
           status.currentState != platform::kServiceStopPending)) {
        FatalExit(static_cast<long>(platform::LastError()));
      }
    }
  }
  platform::CloseServiceHandle(service);
  platform::CloseServiceHandle(manager);
}

void Installer::ChooseDestination() {
  while (!stopped_) {
    std::string shown = installDirectory_;
    if (shown.size() > 3 && shown.back() == '\\') shown.pop_back();
    setupkit::FSetSymbolValue(setupkit::kSymbolEditIn, shown.c_str());
    setupkit::FSetSymbolValue(setupkit::kSymbolEditFocus, "END");
    int event = RunDialog(300, setupkit::FEditDlgProc, 900);
    if (stopped_) return;
    if (event == kEventExit) {
      ConfirmQuit();
      continue;
    }
    if (event != kEventContinue) continue;
    char text[256];
    if (!ReadSymbol(setupkit::kSymbolEditOut, text, sizeof text)) return;
    std::string chosen = text;
    std::string withSlash = chosen.empty() || chosen.back() == '\\' ? chosen : chosen + "\\";
    if (chosen.empty() || !setupkit::FValidDir(chosen.c_str()) || withSlash == sourceDirectory_) {
      RunDialog(6400, setupkit::FInfo0DlgProc, 0);
      continue;
    }
    installDirectory_ = withSlash;
    return;
  }
}

void Installer::WaitForPrograms() {
  while (!stopped_) {
    std::string running;
    for (const ProgramWindow& w : kProgramsToClose) {
      if (platform::FindAnnouncedWindow(w.className, w.title))
        running += std::string(running.empty() ? "Still running: " : ", ") + w.title;
    }
    if (running.empty()) return;
    setupkit::FSetSymbolValue(setupkit::kSymbolDetail, (running + ".").c_str());
    int event = RunDialog(119, setupkit::FInfoDlgProc, 0);
    setupkit::FSetSymbolValue(setupkit::kSymbolDetail, "");
    if (stopped_) return;
    if (event == kEventCancel || event == kEventExit) ConfirmQuit();
  }
}

void Installer::CopyFiles() {
  if (stopped_) return;
  ui::Cursor previous = setupkit::HShowWaitCursor();
  CopyPlanInput input;
  input.installMode = mode_;
  input.previousVersionCode = PreviousVersionCode(mode_);
  input.installDirectory = installDirectory_;
  input.sourceDirectory = sourceDirectory_;
  input.systemDirectory = systemDirectory_;
  input.windowsDirectory = windowsDirectory_;
  std::string failedAt;
  long error = BuildCopyList(input, &failedAt);
  setupkit::FRestoreCursor(previous);
  if (error) {
    Report("setup: cannot build the copy list: %s",
           failedAt + ": " + platform::ErrorText(static_cast<platform::Status>(error)));
    FatalExit(error);
    return;
  }
  int result = setupkit::GrcCopyFilesInCopyList(setupkit::HinstFrame());
  if (result == setupkit::kGrcUserQuit) {
    Report("setup: %s", "the copy was stopped");
    FatalExit(result);
  } else if (result != setupkit::kGrcOkay) {
    Report("setup: cannot copy %s", setupkit::CopyFailedFile());
    FatalExit(result);
  }
}

void Installer::Register() {
  if (stopped_) return;
  long result = InstallVantoria(setupkit::HwndFrame(), installDirectory_.c_str(), mode_);
  if (result != 0) {
    setupkit::FRestoreCursor(ui::Cursor::None);
    FatalExit(result);
  }
}

void Installer::RenameUninstaller() {
  if (stopped_) return;
  std::string installed = installDirectory_ + "uninstall.exe";
  std::string copied = installDirectory_ + "uninst.exe";
  if (platform::FileExists(installed.c_str())) {
    platform::SetFileAttributes(installed.c_str(), platform::kAttrNormal);
    platform::DeleteFile(installed.c_str());
  }
  platform::MoveFile(copied.c_str(), installed.c_str(), true);
  if (platform::FileExists(copied.c_str())) {
    platform::SetFileAttributes(copied.c_str(), platform::kAttrNormal);
    platform::DeleteFile(copied.c_str());
  }
}

void Installer::ProgramGroup() {
  if (stopped_) return;
  if (!setupkit::FCreateProgManGroup(kProgramGroup, "", 1) ||
      !setupkit::FShowProgManGroup(kProgramGroup, 1, 1)) {
    FatalExit(platform::kAccessDenied);
    return;
  }
  for (const ProgramItem& item : ProgramGroupItems(installDirectory_.c_str())) {
    std::string name = item.name + "," + item.iconFile;
    if (!setupkit::FCreateProgManItem(kProgramGroup, name.c_str(), item.commandLine.c_str(), "",
                                      setupkit::kCmoOverwrite)) {
      Report("setup: cannot create the program item %s", item.name);
      FatalExit(platform::kAccessDenied);
      return;
    }
  }
}

void Installer::Counters() {
  if (stopped_) return;
  ReloadCounters();
  for (const char* name : {"vantoria.ini", "vantcnum.h"}) {
    std::string path = windowsDirectory_ + "\\system32\\" + name;
    platform::DeleteFile(path.c_str());
  }
}

void Installer::Complete() {
  for (;;) {
    int event = RunDialog(105, setupkit::FInfoDlgProc, 900);
    if (stopped_) return;
    if (event == kEventContinue) {
      platform::StartupInfo startup;
      startup.flags = platform::kStartfUseShowWindow;
      startup.showWindow = platform::kSwShowNormal;
      platform::ProcessInformation info;
      if (platform::CreateProcess(nullptr, "CONTROL quirn.cpl", false, nullptr, &startup, &info))
        platform::CloseProcessHandle(info.process);
      return;
    }
    if (event == kEventCancel || event == kEventExit) return;
  }
}

int Installer::Run() {
  // A new installation starts from an empty prefix: drive C: with the
  // Windows and system directories.
  if (!platform::EnsurePrefixLayout()) {
    Report("setup: cannot create the installation's folders: %s",
           platform::ErrorText(platform::LastError()));
    return kSetupFailed;
  }
  setupkit::LoadDialogLibrary();
  RegisterSetupStrings();
  if (setupkit::InitializeFrame(options_.commandLine.c_str()) <= 0) return kSetupFailed;
  if (!setupkit::FInitializeInstall(setupkit::HinstFrame(), setupkit::HwndFrame())) {
    setupkit::TerminateFrame();
    return kSetupFailed;
  }
  if (!setupkit::FSetBitmap(setupkit::kDialogLibrary, 114)) FatalExit(platform::kFileNotFound);
  setupkit::SetFrameTitle(kFrameTitle);

  std::string source = options_.sourceDirectory;
  if (source.empty()) {
    char own[platform::kMaxPath];
    uint32_t n = platform::GetOwnProgramPath(own, sizeof own);
    if (n > 0 && n < sizeof own) {
      source = own;
      source.erase(source.find_last_of("\\/") + 1);
    }
  }
  setupkit::FSetSymbolValue(setupkit::kSymbolSourceDir, source.c_str());
  if (!stopped_ && !setupkit::FOpenInf((source + "setup.inf").c_str())) {
    Report("setup: %s", setupkit::InfError());
    FatalExit(platform::kFileNotFound);
  }

  if (!ReadDirectory(platform::GetWindowsDirectory, &windowsDirectory_))
    windowsDirectory_ = "C:";
  ReadDirectory(platform::GetSystemDirectory, &systemDirectory_);
  installDirectory_ = windowsDirectory_.substr(0, 2) + "\\WIN32APP\\ZEL\\VANTORIA\\";
  char sourceSymbol[256];
  if (!stopped_ && ReadSymbol(setupkit::kSymbolSourceDir, sourceSymbol, sizeof sourceSymbol))
    sourceDirectory_ = sourceSymbol;

  Welcome();
  if (!stopped_) CheckService();
  ChooseDestination();
  WaitForPrograms();
  CopyFiles();
  Register();
  RenameUninstaller();
  ProgramGroup();
  Counters();
  Complete();
  if (!stopped_) End(kSetupCompleted);
  setupkit::FreeDialogLibrary();
  return status_;
}

}  // namespace

int RunSetup(const SetupOptions& options) {
  Installer installer(options);
  return installer.Run();
}

}  // namespace setup
