// The main sequence of SETUP.EXE. Every way out passes through ConfirmQuit's
// Exit, FatalExit or the end of the sequence; a step that ends the run
// marks it stopped, and each later step returns at once.
#include "setup/sequence.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "platform/errors.h"
#include "platform/file_copy.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/prefix.h"
#include "platform/process.h"
#include "platform/service.h"
#include "setup/configure_internal.h"
#include "setup/copy_plan.h"
#include "setup/run_state.h"
#include "setup/running_programs.h"
#include "setup/sequence_internal.h"
#include "setup/setup_log.h"
#include "setupkit/setupkit.h"
#include "ui/messages.h"
#include "ui/resources.h"
#include "ui/services.h"

namespace setup {

namespace {

using setupkit::FHelpDlgProc;

constexpr int kEventContinue = 146;
constexpr int kEventBack = 131;
constexpr int kEventCancel = 132;
constexpr int kEventExit = 157;

constexpr char kFrameTitle[] = "Quendle Vantoria Setup";

const char* EventName(int event) {
  switch (event) {
    case kEventContinue: return "Continue";
    case kEventBack: return "Back";
    case kEventCancel: return "Cancel";
    case kEventExit: return "Exit";
  }
  return "no event";
}

const char* ModeName(int mode) {
  switch (mode) {
    case kFreshInstall: return "first installation";
    case kResetConfiguration: return "reset the configuration";
    case kReinstallSamples: return "reinstall the samples";
    case kResetAndReinstall: return "reset the configuration and reinstall the samples";
    case kKeepAll: return "keep the configuration and the documents";
  }
  return "unknown";
}

// What an event of a dialog of the sequence leads to.
enum class Reply {
  kDone,     // the dialog has its answer
  kAgain,    // it shows again
  kAskQuit,  // ConfirmQuit, then it shows again unless the run ends
};

class Installer {
 public:
  explicit Installer(const SetupOptions& options) : options_(options) {}
  int Run();

 private:
  int RunDialog(int id, ui::DialogProc proc, int helpId, const std::string& detail = "");
  // The dialog loop of the sequence: dialog `id` shown until `answer` takes
  // an event, or the run stops. `before` (may be null) runs before each
  // showing: false ends the loop without showing; *detail is the dialog's
  // second line.
  void Ask(int id, ui::DialogProc proc, int helpId, const std::function<Reply(int event)>& answer,
           const std::function<bool(std::string* detail)>& before = nullptr);
  // Reads a symbol into `size` bytes; a value that does not fit is the
  // Toolkit's overflow and ends the run.
  bool ReadSymbol(const char* name, char* buffer, size_t size);
  void ConfirmQuit();
  void FatalExit(long error);
  void End(int status, const std::string& why);

  void Welcome();
  void CheckService();
  void ChooseDestination();
  void WaitForPrograms();
  void CopyFiles();
  void Register();
  void RenameUninstaller();
  void ProgramGroup();
  void Counters();
  void StartServiceAgain();
  void Complete();

  SetupOptions options_;
  bool stopped_ = false;
  bool fatalShown_ = false;
  int status_ = kSetupCompleted;
  int mode_ = kFreshInstall;
  RunState state_;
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
  // standard error too, and every report to the log.
  fprintf(stderr, "setup: ");
  fprintf(stderr, format, detail.c_str());
  fputc('\n', stderr);
  SetupLog(format, detail.c_str());
}

bool ReadDirectory(uint32_t (*get)(char*, uint32_t), std::string* out) {
  char buffer[platform::kMaxPath];
  uint32_t n = get(buffer, sizeof buffer);
  if (n == 0 || n >= sizeof buffer) return false;
  *out = buffer;
  return true;
}

std::string DialogTitle(int id) {
  ui::Module library = ui::FindResourceModule(setupkit::kDialogLibrary);
  const ui::DialogTemplate* dialog = ui::FindDialogTemplate(library, id);
  return dialog ? dialog->title : "";
}

void Installer::End(int status, const std::string& why) {
  if (stopped_) return;
  stopped_ = true;
  status_ = status;
  SetupLog("end: %s (exit status %d)", why.c_str(), status);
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

// `detail` is the dialog's second line (STF_DETAIL) while it shows.
int Installer::RunDialog(int id, ui::DialogProc proc, int helpId, const std::string& detail) {
  if (stopped_) return 0;
  setupkit::FSetSymbolValue(setupkit::kSymbolDetail, detail.c_str());
  bool shown = setupkit::FDoDialogExt(setupkit::HwndFrame(), id, proc, helpId,
                                      helpId ? FHelpDlgProc : nullptr);
  setupkit::FSetSymbolValue(setupkit::kSymbolDetail, "");
  if (!shown) {
    if (setupkit::DialogLeftUnanswered()) {
      End(kSetupUnanswered, "the dialog \"" + DialogTitle(id) + "\" was not answered");
    } else {
      FatalExit(platform::kInvalidParameter);
    }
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
  int code = EventCode(event);
  SetupLog("dialog %d \"%s\"%s%s: %s", id, DialogTitle(id).c_str(), detail.empty() ? "" : " ",
           detail.c_str(), EventName(code));
  return code;
}

void Installer::Ask(int id, ui::DialogProc proc, int helpId,
                    const std::function<Reply(int event)>& answer,
                    const std::function<bool(std::string* detail)>& before) {
  while (!stopped_) {
    std::string detail;
    if (before && !before(&detail)) return;
    int event = RunDialog(id, proc, helpId, detail);
    if (stopped_) return;
    switch (answer(event)) {
      case Reply::kDone: return;
      case Reply::kAskQuit: ConfirmQuit(); break;
      case Reply::kAgain: break;
    }
  }
}

void Installer::ConfirmQuit() {
  Ask(200, setupkit::FQuitDlgProc, 900, [this](int event) {
    if (event == kEventContinue || event == kEventCancel) return Reply::kDone;
    if (event != kEventExit) return Reply::kAgain;
    Report("%s", "the installation was left at the user's request");
    End(kSetupCompleted, "left at the user's request");
    return Reply::kDone;
  });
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
  Report("%s", "the installation failed (error " + std::to_string(error) + ")");
  End(kSetupFailed, "failed");
}

void Installer::Welcome() {
  Ask(100, setupkit::FInfoDlgProc, 900, [this](int event) {
    if (event == kEventContinue) return Reply::kDone;
    if (event == kEventExit) return Reply::kAskQuit;
    if (event == kEventBack) {
      std::string command = ReadMeCommand(sourceDirectory_);
      platform::StartupInfo startup;
      platform::ProcessInformation info;
      if (platform::CreateProcess(nullptr, command.c_str(), false, nullptr, &startup, &info)) {
        platform::CloseProcessHandle(info.process);
      } else {
        Report("cannot show the readme: %s", platform::ErrorText(platform::LastError()));
      }
    }
    return Reply::kAgain;
  });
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
      SetupLog("mode: %s", ModeName(mode_));
    } else {
      FatalExit(static_cast<long>(error));
    }
    return;
  }
  Ask(112, setupkit::FCheckDlgProc, 0, [](int event) {
    if (event == kEventContinue) return Reply::kDone;
    return event == kEventExit ? Reply::kAskQuit : Reply::kAgain;
  });
  char checks[21] = "";
  if (!stopped_ && ReadSymbol(setupkit::kSymbolCheckItems, checks, sizeof checks)) {
    bool reset = strlen(checks) > 2 && checks[2] == '1';
    bool samples = strlen(checks) > 6 && checks[6] == '1';
    mode_ = reset && samples ? kResetAndReinstall
            : reset          ? kResetConfiguration
            : samples        ? kReinstallSamples
                             : kKeepAll;
    SetupLog("mode: %s", ModeName(mode_));
    platform::ServiceStatus status;
    if (!platform::QueryServiceStatus(service, &status)) {
      FatalExit(static_cast<long>(platform::LastError()));
    } else if (status.currentState != platform::kServiceStopped &&
               status.currentState != platform::kServiceStopPending) {
      // Remembered first, so that the run that finishes this one starts it
      // again however this one ends.
      state_.serviceWasRunning = true;
      if (!RecordRun(&state_)) SetupLog("the service's state could not be recorded");
      SetupLog("the service Vantoria was running: it is stopped, and started again at the end");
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
  if (stopped_) return;
  // Over an installation the directory it is in is the one to offer.
  std::string installed = mode_ == kFreshInstall ? "" : InstalledDirectory(state_);
  if (!installed.empty()) installDirectory_ = installed;
  auto offer = [this](std::string*) {
    std::string shown = installDirectory_;
    if (shown.size() > 3 && shown.back() == '\\') shown.pop_back();
    setupkit::FSetSymbolValue(setupkit::kSymbolEditIn, shown.c_str());
    setupkit::FSetSymbolValue(setupkit::kSymbolEditFocus, "END");
    return true;
  };
  auto take = [this, &installed](int event) {
    if (event == kEventExit) return Reply::kAskQuit;
    if (event != kEventContinue) return Reply::kAgain;
    char text[256];
    if (!ReadSymbol(setupkit::kSymbolEditOut, text, sizeof text)) return Reply::kDone;
    std::string chosen = text;
    std::string refusal = DestinationRefusal(chosen, sourceDirectory_);
    if (!refusal.empty()) {
      SetupLog("destination \"%s\" refused: %s", chosen.c_str(), refusal.c_str());
      RunDialog(6400, setupkit::FInfo0DlgProc, 0, refusal);
      return Reply::kAgain;
    }
    installDirectory_ = chosen.back() == '\\' ? chosen : chosen + "\\";
    if (options_.unattended && installDirectory_ == installed)
      Report("installing into %s, where Vantoria is installed", installed);
    else
      SetupLog("destination: %s", installDirectory_.c_str());
    return Reply::kDone;
  };
  Ask(300, setupkit::FEditDlgProc, 900, take, offer);
}

void Installer::WaitForPrograms() {
  int waited = 0;
  auto stillRunning = [this, &waited](std::string* detail) {
    for (;;) {
      std::string running;
      for (const std::string& title : RunningPrograms())
        running += (running.empty() ? "" : ", ") + title;
      if (running.empty()) {
        if (waited > 0) SetupLog("waited %d ms for the programs to close", waited);
        return false;
      }
      if (!options_.unattended) {
        *detail = "Still running: " + running + ".";
        return true;
      }
      // No one to close them: wait as long as the options allow, then say
      // which ones kept the installation from going on.
      if (waited < options_.waitForProgramsSeconds * 1000) {
        platform::Sleep(200);
        waited += 200;
        continue;
      }
      Report("close these programs first (or give --wait-for-programs SECONDS): %s", running);
      End(kSetupProgramsRunning, "programs that must be closed still ran: " + running);
      return false;
    }
  };
  Ask(
      119, setupkit::FInfoDlgProc, 0,
      [](int event) {
        return event == kEventCancel || event == kEventExit ? Reply::kAskQuit : Reply::kAgain;
      },
      stillRunning);
}

void Installer::CopyFiles() {
  if (stopped_) return;
  if (!RecordRun(&state_)) {
    Report("cannot record the installation's progress: %s",
           platform::ErrorText(platform::LastError()));
    FatalExit(static_cast<long>(platform::LastError()));
    return;
  }
  ui::Cursor previous = setupkit::HShowWaitCursor();
  CopyPlanInput input;
  input.installMode = mode_;
  input.previousVersionCode = PreviousVersionCode(mode_);
  input.installDirectory = installDirectory_;
  input.sourceDirectory = sourceDirectory_;
  input.systemDirectory = systemDirectory_;
  input.windowsDirectory = windowsDirectory_;
  std::string failedAt;
  std::vector<KeptFile> kept;
  long error = BuildCopyList(input, &failedAt, &kept);
  setupkit::FRestoreCursor(previous);
  for (const KeptFile& k : kept) SetupLog("kept %s as %s", k.from.c_str(), k.to.c_str());
  if (error) {
    Report("cannot build the copy list: %s",
           failedAt + ": " + platform::ErrorText(static_cast<platform::Status>(error)));
    FatalExit(error);
    return;
  }
  int result = setupkit::GrcCopyFilesInCopyList(setupkit::HinstFrame());
  for (const std::string& file : setupkit::CopiedFiles()) SetupLog("copied %s", file.c_str());
  if (result == setupkit::kGrcUserQuit) {
    Report("%s", "the copy was stopped");
    FatalExit(result);
  } else if (result != setupkit::kGrcOkay) {
    Report("cannot copy %s", setupkit::CopyFailedFile() + ": " +
                                 platform::ErrorText(static_cast<platform::Status>(result)));
    FatalExit(result);
  }
}

void Installer::Register() {
  if (stopped_) return;
  std::string before = ServiceKeysText();
  long result = InstallVantoria(setupkit::HwndFrame(), installDirectory_.c_str(), mode_);
  if (result != 0) {
    setupkit::FRestoreCursor(ui::Cursor::None);
    SetupLog("the registry was left as it was (error %ld)", result);
    FatalExit(result);
    return;
  }
  for (const std::string& line : ChangedKeys(before, ServiceKeysText()))
    SetupLog("registry: %s", line.c_str());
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
  std::vector<ProgramItem> items = ProgramGroupItems(installDirectory_.c_str());
  for (const ProgramItem& item : items) {
    std::string name = item.name + "," + item.iconFile;
    if (!setupkit::FCreateProgManItem(kProgramGroup, name.c_str(), item.commandLine.c_str(), "",
                                      setupkit::kCmoOverwrite)) {
      Report("cannot create the program item %s", item.name);
      FatalExit(platform::kAccessDenied);
      return;
    }
  }
  SetupLog("program group %s: %zu items", kProgramGroup, items.size());
}

void Installer::Counters() {
  if (stopped_) return;
  ReloadCounters();
  for (const char* name : {"vantoria.ini", "vantcnum.h"}) {
    std::string path = windowsDirectory_ + "\\system32\\" + name;
    platform::DeleteFile(path.c_str());
  }
  SetupLog("counters loaded again");
}

// A departure: the original leaves a service it stopped stopped. As a
// package upgrade does, the server that ran before runs again after.
void Installer::StartServiceAgain() {
  if (stopped_) return;
  RunState state;
  LoadRunState(&state);
  if (!state.serviceWasRunning) return;
  std::string problem = RestartService();
  if (problem.empty()) {
    SetupLog("the service Vantoria was started again, as it was running before");
  } else {
    Report("the service Vantoria could not be started again: %s", problem);
  }
}

void Installer::Complete() {
  Ask(105, setupkit::FInfoDlgProc, 900, [](int event) {
    if (event == kEventCancel || event == kEventExit) return Reply::kDone;
    if (event != kEventContinue) return Reply::kAgain;
    platform::StartupInfo startup;
    startup.flags = platform::kStartfUseShowWindow;
    startup.showWindow = platform::kSwShowNormal;
    platform::ProcessInformation info;
    if (platform::CreateProcess(nullptr, "CONTROL quirn.cpl", false, nullptr, &startup, &info))
      platform::CloseProcessHandle(info.process);
    return Reply::kDone;
  });
}

int Installer::Run() {
  // A new installation starts from an empty prefix: drive C: with the
  // Windows and system directories.
  if (!platform::EnsurePrefixLayout()) {
    fprintf(stderr, "setup: cannot create the installation's folders: %s\n",
            platform::ErrorText(platform::LastError()).c_str());
    return kSetupFailed;
  }
  SetupLog("== Setup started (%s)", options_.commandLine.c_str());
  std::string problem;
  if (!LoadRunState(&state_, &problem))
    Report("setup-state is ignored: %s", problem);
  else if (!state_.unfinishedSince.empty())
    Report("the run of Setup begun %s did not finish: this run finishes it",
           state_.unfinishedSince);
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
    Report("%s", setupkit::InfError());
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
  StartServiceAgain();
  if (!stopped_) {
    FinishRun(installDirectory_);
    SetupLog("installed into %s", installDirectory_.c_str());
  }
  Complete();
  if (!stopped_) End(kSetupCompleted, "installed");
  setupkit::FreeDialogLibrary();
  return status_;
}

}  // namespace

int RunSetup(const SetupOptions& options) {
  Installer installer(options);
  return installer.Run();
}

}  // namespace setup
