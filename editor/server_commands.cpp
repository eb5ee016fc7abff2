// The two commands that reach outside the editor: the server's ACL cache
// flush (a user-defined service control) and the configuration applet.
#include "editor/editor.h"
#include "platform/status.h"

namespace editor {

// This build has no channel to the service control manager yet; the flush
// is reported as failed rather than left to look as if it happened.
void SendServiceControl(ui::Hwnd owner, uint32_t control, uint32_t expectedState) {
  platform::SetLastError(platform::kNotSupported);
  ErrorBox(owner, BoxKind::Information, "The %s Service cannot be contacted, error is %s",
           "Vantoria", SystemErrorText());
}

// Likewise no process starter: say that the applet did not start.
void StartConfigApplet(ui::Hwnd owner) {
  platform::SetLastError(platform::kNotSupported);
  ErrorBox(owner, BoxKind::Warning, "Cannot start the Control Panel Applet, error is %s",
           SystemErrorText());
}

}  // namespace editor
