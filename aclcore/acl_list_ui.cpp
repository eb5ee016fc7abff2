// The strict reader feeding a dialog's list box.
#include "aclcore/acl_list_ui.h"

#include "ui/controls.h"
#include "ui/services.h"

namespace {

struct ListTarget {
  ui::Hwnd owner;
  ui::Hwnd list;
};

void AddLine(void* context, const char* line, bool atTop, long data) {
  auto* target = static_cast<ListTarget*>(context);
  int index = ui::InsertItem(target->list, atTop ? 0 : -1, line);
  if (index >= 0 && data != 0) ui::SetItemData(target->list, index, data);
}

bool HasLineStarting(void* context, const char* prefix) {
  return ui::FindItemPrefix(static_cast<ListTarget*>(context)->list, -1, prefix) >= 0;
}

void Warn(void* context, int, const char* text) {
  ui::MessageBox(static_cast<ListTarget*>(context)->owner, text, kEditorTitle,
                 ui::kMbOk | ui::kMbIconWarning);
}

}  // namespace

int LoadAclIntoList(ui::Hwnd owner, ui::Hwnd list, const char* path, AclEntryTable* table,
                    uint32_t* error) {
  ListTarget target{owner, list};
  AclListSink sink{&target, AddLine, HasLineStarting, Warn};
  return ReadAclIntoSink(path, &sink, table, error);
}
