// Saving the edit dialog's entries as the ACL of the selected object, with
// the merge dialog and propagation through a directory tree.
#pragma once
#include "ui/types.h"

namespace editor {

enum class PlacementMode { Prepend, Append, Replace };

// For a directory: what happens to its NOBROWSE mark.
constexpr int kBrowseDisable = 0;  // create the mark
constexpr int kBrowseEnable = 1;   // delete the mark
constexpr int kBrowseKeep = 2;     // leave it as it is

struct SaveOptions {
  int browseOption = kBrowseKeep;
  bool subdirectories = false;
  bool existingFiles = false;
  bool kindKnown = false;  // Module().aclKind already holds the directory's kind
  bool prompt = false;     // show the merge dialog for each object
  PlacementMode placement = PlacementMode::Replace;
};

// Saves the lines of `owner`'s entry list (control 1000, display form, in
// list order) as the ACL of Selected().path. 0 saved or skipped by choice;
// -1 cancelled or stopped by an error already shown; otherwise the system
// error that ended a directory walk.
int SaveAcl(ui::Hwnd owner, const SaveOptions& options);

}  // namespace editor
