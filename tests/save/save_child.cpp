// A save run as its own process, so that a test can kill it at any moment:
// save_child OBJECT LINE saves LINE as the ACL of OBJECT and of everything
// below it (Replace, subdirectories and existing files, Browse for every
// directory). Exit status 0 when the save succeeded.
#include <cstdio>
#include <string>
#include <vector>

#include "editor/save_acl.h"
#include "include/acl_kind.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: save_child OBJECT LINE\n");
    return 2;
  }
  std::vector<std::string> lines = {argv[2]};
  editor::SaveOptions options;
  options.subdirectories = true;
  options.existingFiles = true;
  options.kindKnown = true;
  editor::SaveHooks hooks;
  hooks.warn = [](void*, const char* text) { fprintf(stderr, "%s\n", text); };
  return editor::SaveAclLines(argv[1], kAclBrowse, lines, options, hooks) == 0 ? 0 : 1;
}
