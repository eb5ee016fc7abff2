// A stand-in for the save until the full one (merge, propagation, the
// browsing mark) is in: it replaces the ACL of the one object selected by
// the lines of the owner's list, as the full save does for a single object
// without propagation.
#include <cstring>

#include "aclcore/placement.h"
#include "editor/editor.h"
#include "editor/save_acl.h"
#include "include/bounded.h"
#include "platform/files.h"
#include "ui/controls.h"
#include "ui/window.h"

namespace editor {

namespace {
constexpr int kEntryList = 1000;

int ChosenKind(bool isDirectory) {
  if (!isDirectory) return kAclFile;
  const bool* kinds = Module().aclKind;
  for (AclKind kind : {kAclGlobal, kAclVirtualPath, kAclBrowse}) {
    if (kinds[kind]) return kind;
  }
  return kAclBrowse;
}
}  // namespace

int SaveAcl(ui::Hwnd owner, const SaveOptions&) {
  const char* object = Selected().path;
  uint32_t attributes = platform::GetFileAttributes(object);
  if (attributes == platform::kInvalidAttributes) {
    ErrorBox(owner, BoxKind::Warning, "Cannot get file attributes for %s, error is %s", object, SystemErrorText());
    return -1;
  }
  bool isDirectory = (attributes & platform::kAttrDirectory) != 0;
  char aclPath[kAclPathSize];
  if (!AclFilePath(static_cast<AclKind>(ChosenKind(isDirectory)), object, aclPath)) {
    ErrorBox(owner, BoxKind::Warning, kMsgCannotBuildAclName, object);
    return -1;
  }
  if (!isDirectory) {
    char folder[kAclPathSize];
    CopyBounded(folder, aclPath, sizeof folder);
    *strrchr(folder, '\\') = '\0';
    if (!platform::IsDirectory(folder) && !platform::CreateDirectory(folder)) {
      ErrorBox(owner, BoxKind::Warning, "Cannot create %s directory so cannot save ACL entries", folder);
      return -1;
    }
    MarkAclHidden(folder);
  }
  MarkAclNormal(aclPath);
  platform::TextFile* file = platform::OpenText(aclPath, "w");
  if (file == nullptr) {
    ErrorBox(owner, BoxKind::Warning, "Cannot open %s for writing so cannot save ACL entries", aclPath);
    return -1;
  }
  ui::Hwnd list = ui::GetDlgItem(owner, kEntryList);
  bool written = true;
  for (int i = 0; i < ui::GetItemCount(list); ++i) {
    char line[kAclLineSize];
    ui::GetItemText(list, i, line, sizeof line);
    written = written && platform::PrintText(file, "%s\n", line);
  }
  if (!written) platform::AbandonText(file);
  if (!written || !platform::CloseText(file)) {
    ErrorBox(owner, BoxKind::Warning, "Cannot open %s for writing so cannot save ACL entries", aclPath);
    return -1;
  }
  if (MarkAclHidden(aclPath) != platform::kOk)
    ErrorBox(owner, BoxKind::Warning, "Cannot set %s to be a hidden file", aclPath);
  return 0;
}

}  // namespace editor
