// The two commands that reach outside the editor: the server's ACL cache
// flush (a user-defined service control) and the configuration applet.
#include "editor/editor.h"
#include "include/server_host.h"
#include "platform/process.h"
#include "platform/service.h"
#include "platform/status.h"
#include "ui/services.h"

namespace editor {

namespace {

constexpr char kConfigAppletCommandLine[] = "CONTROL quirn.cpl";

// The service is opened only with the rights the flush needs: sending the
// control and reading the status while it is handled.
uint32_t RightsFor(uint32_t control) {
  uint32_t rights = platform::kServiceQueryStatus;
  if (control >= platform::kControlUserFirst && control <= platform::kControlUserLast) {
    rights |= platform::kServiceUserDefinedControl;
  } else if (control == platform::kControlStop) {
    rights |= platform::kServiceStop;
  } else if (control == platform::kControlInterrogate) {
    rights |= platform::kServiceInterrogate;
  } else {
    rights |= platform::kServicePauseContinue;
  }
  return rights;
}

// Reads the status again; on failure the last one stands.
void Requery(platform::ServiceHandle service, platform::ServiceStatus* status) {
  platform::ServiceStatus now;
  if (platform::QueryServiceStatus(service, &now)) *status = now;
}

}  // namespace

bool SendServiceControl(ui::Hwnd owner, uint32_t control, uint32_t expectedState) {
  platform::ServiceHandle manager =
      platform::OpenSCManager(nullptr, nullptr, platform::kScManagerConnect);
  if (manager == nullptr) return false;
  bool done = false;

  platform::ServiceStatus status;
  platform::ServiceHandle service =
      platform::OpenService(manager, server_host::kServiceName, RightsFor(control));
  if (service == nullptr || !platform::ControlService(service, control, &status)) {
    ErrorBox(owner, BoxKind::Information, "The %s Service cannot be contacted, error is %s",
             server_host::kServiceName, SystemErrorText());
  } else {
    const ModuleState& state = Module();
    ui::SetCursor(state.waitCursor);
    // Each pass waits for the service's hint; a service whose checkpoint
    // does not move in two hints is not waited for any longer.
    while (status.currentState != expectedState) {
      uint32_t checkPoint = status.checkPoint;
      platform::Sleep(status.waitHint);
      Requery(service, &status);
      if (status.checkPoint != checkPoint) continue;
      platform::Sleep(status.waitHint);
      Requery(service, &status);
      if (status.checkPoint == checkPoint) break;
    }
    ui::SetCursor(state.arrowCursor);
    done = status.currentState == expectedState;
    if (!done)
      ErrorBox(owner, BoxKind::Information, "The %s service is not in the expected state",
               server_host::kServiceName);
  }
  if (service != nullptr) platform::CloseServiceHandle(service);
  platform::CloseServiceHandle(manager);
  return done;
}

void StartConfigApplet(ui::Hwnd owner) {
  platform::StartupInfo startup;
  startup.flags = platform::kStartfUseShowWindow;
  startup.showWindow = platform::kSwShowDefault;
  platform::ProcessInformation process;
  if (!platform::CreateProcess(nullptr, kConfigAppletCommandLine, false, nullptr, &startup,
                               &process)) {
    ErrorBox(owner, BoxKind::Warning, "Cannot start the Control Panel Applet, error is %s",
             SystemErrorText());
    return;
  }
  // The applet runs on its own; nothing waits for it.
  platform::CloseProcessHandle(process.process);
}

}  // namespace editor
