// Test Access: what the server would answer a user of a realm, using a
// method from a client host, for each selected object; one result line per
// object and test. The question itself is aclcore's (access_probe.h), the
// same one the acltest tool asks.

#include <cstdio>
#include <cstring>

#include "aclcore/access_probe.h"
#include "editor/dialog_ids.h"
#include "editor/editor.h"
#include "include/bounded.h"
#include "include/nocase.h"
#include "realm/realm_store.h"
#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/messages.h"
#include "ui/services.h"
#include "ui/window.h"

namespace editor {

namespace {

constexpr char kDefaultRealm[] = "Default";
constexpr char kTitleSeveral[] = "multiple Vantoria Objects";

struct Method {
  const char* text;
  MethodCode code;
};
constexpr Method kMethods[] = {{"GET", kMethodGet}, {"HEAD", kMethodHead}, {"POST", kMethodPost}};

ui::Hwnd Item(ui::Hwnd dialog, int id) { return ui::GetDlgItem(dialog, id); }

// A drop-down list's text is its selected item's; while its selection
// change is being handled the window text is still the old one.
void SelectedText(ui::Hwnd dialog, int id, char* out, int size) {
  out[0] = '\0';
  ui::Hwnd combo = Item(dialog, id);
  int selected = ui::GetCurrentSelection(combo);
  if (selected >= 0) ui::GetItemText(combo, selected, out, size);
}

void AddHostOnce(ui::Hwnd dialog, const char* host) {
  ui::Hwnd hosts = Item(dialog, ids::kTestHost);
  if (host[0] && ui::FindItemExact(hosts, -1, host) == -1) ui::AddItem(hosts, host);
}

// "&Test Access" is offered once realm, user and host are all given.
// `hostBySelection`: the host list's selection is changing, so its item
// is the host.
void UpdateTestButton(ui::Hwnd dialog, bool hostBySelection) {
  char realm[kProbeRealmSize];
  char user[kProbeUserSize];
  char host[kProbeHostSize];
  SelectedText(dialog, ids::kTestRealm, realm, sizeof realm);
  SelectedText(dialog, ids::kTestUser, user, sizeof user);
  if (hostBySelection) {
    SelectedText(dialog, ids::kTestHost, host, sizeof host);
  } else {
    ui::GetDlgItemText(dialog, ids::kTestHost, host, sizeof host);
  }
  ui::EnableWindow(Item(dialog, ids::kTestRun), realm[0] && user[0] && host[0]);
}

struct RealmFill {
  ui::Hwnd combo;
  char defaultName[kRealmNameLimit + 1];
};

void AddRealm(void* context, const char* name) {
  auto* fill = static_cast<RealmFill*>(context);
  if (EqualNoCase(name, kDefaultRealm)) {
    CopyBounded(fill->defaultName, name, sizeof fill->defaultName);
    return;
  }
  ui::AddItem(fill->combo, name);
}

// Each user goes on top: the list shows them in the reverse of the store's
// order.
void AddUser(void* context, const char* name) {
  ui::InsertItem(*static_cast<ui::Hwnd*>(context), 0, name);
}

void RealmChanged(ui::Hwnd dialog) {
  char realm[kProbeRealmSize];
  SelectedText(dialog, ids::kTestRealm, realm, sizeof realm);
  ui::Hwnd users = Item(dialog, ids::kTestUser);
  ui::ResetItems(users);
  if (realm[0]) ListRealmUsers(realm, AddUser, &users);
  UpdateTestButton(dialog, false);
}

void Open(ui::Hwnd dialog) {
  ui::Hwnd results = Item(dialog, ids::kTestResults);
  UseDisplayLineList(results);

  RealmFill realms{Item(dialog, ids::kTestRealm), {}};
  ListRealms(AddRealm, &realms);
  if (realms.defaultName[0]) ui::InsertItem(realms.combo, 0, realms.defaultName);
  ui::SetCurrentSelection(realms.combo, 0);
  RealmChanged(dialog);

  LoadProbeVirtualPaths();

  ui::Hwnd methods = Item(dialog, ids::kTestMethod);
  for (const Method& method : kMethods) {
    int at = ui::AddItem(methods, method.text);
    ui::SetItemData(methods, at, method.code);
  }
  ui::SetCurrentSelection(methods, 0);

  char host[kProbeHostSize];
  ProbeDefaultHost(host, sizeof host);
  AddHostOnce(dialog, host);
  ui::SetDlgItemText(dialog, ids::kTestHost, host);

  UpdateTestButton(dialog, false);
  ui::CheckDlgButton(dialog, ids::kTestUseVirtualPath, ui::kChecked);

  char title[kPathLimit + 64];
  ui::GetWindowText(dialog, title, sizeof title);
  AppendBounded(title, Selected().count == 1 ? Selected().path : kTitleSeveral, sizeof title);
  ui::SetWindowText(dialog, title);
}

// A validation failure: the message, and the field to put right.
void Refuse(ui::Hwnd dialog, ProbeFault fault) {
  ErrorBox(dialog, BoxKind::Warning, "%s", ProbeFaultText(fault));
  int field = 0;
  switch (fault) {
    case ProbeFault::kMethod: field = ids::kTestMethod; break;
    case ProbeFault::kRealm: field = ids::kTestRealm; break;
    case ProbeFault::kUser: field = ids::kTestUser; break;
    case ProbeFault::kHost: field = ids::kTestHost; break;
    default: return;
  }
  ui::SetFocus(Item(dialog, field));
}

// The object at `index` of File Manager's selection becomes the
// selection's path.
void TakeSelectedItem(int index) { SelectedItemPath(index, Selected().path, sizeof Selected().path); }

void AddResult(ui::Hwnd dialog, const AccessProbe& probe, bool useVirtualPath) {
  const char* object = Selected().path;
  char virtualPath[kProbeVirtualPathSize];
  FindProbeVirtualPath(object, useVirtualPath, virtualPath, sizeof virtualPath);
  char line[kProbeLineSize];
  RunAccessProbe(probe, object, virtualPath, line, sizeof line, nullptr);
  ui::Hwnd results = Item(dialog, ids::kTestResults);
  int at = ui::InsertItem(results, -1, line);
  ui::SetItemSelected(results, at, true);
}

void RunTest(ui::Hwnd dialog) {
  char method[kProbeMethodSize];
  SelectedText(dialog, ids::kTestMethod, method, sizeof method);
  ui::Hwnd methods = Item(dialog, ids::kTestMethod);
  int selected = ui::GetCurrentSelection(methods);
  MethodCode code = selected >= 0 ? static_cast<MethodCode>(ui::GetItemData(methods, selected)) : kMethodOther;
  char realm[kProbeRealmSize];
  char user[kProbeUserSize];
  char host[kProbeHostSize];
  SelectedText(dialog, ids::kTestRealm, realm, sizeof realm);
  SelectedText(dialog, ids::kTestUser, user, sizeof user);
  ui::GetDlgItemText(dialog, ids::kTestHost, host, sizeof host);

  AccessProbe probe;
  ProbeFault fault = PrepareAccessProbe(method, code, realm, user, host, &probe);
  if (fault != ProbeFault::kNone) {
    Refuse(dialog, fault);
    return;
  }
  AddHostOnce(dialog, host);
  ui::SetCursor(Module().waitCursor);
  platform::Status resolved = ResolveProbeHost(host, &probe);
  if (resolved != platform::kOk) {
    char message[kProbeHostSize + 64];
    FormatResolveFailure(host, resolved, message, sizeof message);
    ErrorBox(dialog, BoxKind::Warning, "%s", message);
    ui::SetCursor(Module().arrowCursor);
    return;
  }
  AddHostOnce(dialog, probe.hostName);

  ui::SetItemSelected(Item(dialog, ids::kTestResults), -1, false);
  // Each object is tested through the virtual path that covers it, so that
  // no line names a virtual path its object is not reached by.
  bool useVirtualPath = ui::IsDlgButtonChecked(dialog, ids::kTestUseVirtualPath) == ui::kChecked;
  int count = Selected().count;
  if (count == 1) {
    AddResult(dialog, probe, useVirtualPath);
  } else {
    for (int i = 0; i < count; ++i) {
      TakeSelectedItem(i);
      AddResult(dialog, probe, useVirtualPath);
    }
  }
  ui::SetCursor(Module().arrowCursor);
}

// CHOOSEACLTYPE and, unless it is cancelled, EDITSECURITY for the one
// object of the selection.
void EditOneObject(ui::Hwnd dialog) {
  if (ChooseAclType(dialog) != -1)
    ui::DialogBox(Module().module, kEditSecurityDialog, dialog, EditSecurityProc);
}

// A result line belongs to the object whose position in the selection is
// the line's index modulo the number of objects: every test adds one line
// per object, in selection order.
void EditObjectOfLine(ui::Hwnd dialog) {
  int count = Selected().count;
  if (count == 1) {
    EditOneObject(dialog);
    return;
  }
  int line = ui::GetCurrentSelection(Item(dialog, ids::kTestResults));
  if (line < 0 || count <= 0) return;
  SaveSelection();
  TakeSelectedItem(line % count);
  SelectOneObject(dialog, Selected().path);
  EditOneObject(dialog);
  RestoreSelection();
}

}  // namespace

intptr_t TestAclProc(ui::Hwnd dialog, uint32_t message, ui::WParam wParam, ui::LParam) {
  switch (message) {
    case ui::kWmInitDialog:
      Open(dialog);
      return 1;
    case ui::kWmCommand: {
      uint32_t code = ui::CommandCode(wParam);
      switch (ui::CommandId(wParam)) {
        case ids::kTestRealm:
          if (code == ui::kComboSelChange) RealmChanged(dialog);
          return 1;
        case ids::kTestUser:
          if (code == ui::kComboSelChange) UpdateTestButton(dialog, false);
          return 1;
        case ids::kTestHost:
          if (code == ui::kComboSelChange) UpdateTestButton(dialog, true);
          if (code == ui::kComboEditChange) UpdateTestButton(dialog, false);
          return 1;
        case ids::kTestResults:
          if (code == ui::kListDoubleClick) EditObjectOfLine(dialog);
          return 1;
        case ids::kTestRun:
          RunTest(dialog);
          return 1;
        case ids::kTestEdit:
          if (Selected().count == 1) {
            EditOneObject(dialog);
          } else {
            ui::DialogBox(Module().module, kEditSecurityDialog, dialog, EditSecurityProc);
          }
          return 1;
        case ids::kTestClear:
          ui::ResetItems(Item(dialog, ids::kTestResults));
          return 1;
        case ids::kTestHelp:
          DialogHelp(dialog, CommandHelpContext(kCmdTest));
          return 1;
        case ui::kIdOk:
        case ui::kIdCancel:
          ui::EndDialog(dialog, 0);
          return 1;
      }
      return 0;
    }
  }
  return 0;
}

}  // namespace editor
