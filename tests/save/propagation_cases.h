// Trees on which the editor's save with propagation and aclset must reach
// exactly the same objects: one table for both.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace savetest {

struct PropagationCase {
  const char* name;
  std::vector<std::string> files;   // made below C: ("site/a.htm"); every folder on the way too
  std::vector<std::string> hidden;  // then marked hidden
  bool subdirectories;
  bool existingFiles;
  std::vector<std::string> reached;  // the objects saved from C:\site, in any order
};

inline const std::vector<PropagationCase>& PropagationCases() {
  static const std::vector<PropagationCase> cases = {
      {"hidden and ACL names are passed over",
       {"site/a.htm", "site/docs/b.htm", "site/secret/c.htm", "site/old$QUIRN$copy/d.htm", "site/NOBROWSE",
        "site/hidden.htm", "site/my$QUIRN$.htm", "site/docs/deep/e.htm", "site/docs/nobrowse"},
       {"site/secret", "site/hidden.htm"},
       true,
       true,
       {"site", "site/a.htm", "site/docs", "site/docs/b.htm", "site/docs/deep", "site/docs/deep/e.htm"}},
      {"subdirectories only",
       {"site/a.htm", "site/docs/b.htm", "site/docs/deep/e.htm"},
       {},
       true,
       false,
       {"site", "site/docs", "site/docs/deep"}},
      {"files only",
       {"site/a.htm", "site/docs/b.htm"},
       {},
       false,
       true,
       {"site", "site/a.htm"}},
      {"a hidden subdirectory hides its whole tree",
       {"site/a.htm", "site/docs/b.htm", "site/docs/deep/e.htm"},
       {"site/docs"},
       true,
       true,
       {"site", "site/a.htm"}},
  };
  return cases;
}

// The native ACL file (below C:) of an object of the table ("site/a.htm" ->
// "site/$QUIRN$.ACL/a.htm"; a directory's Browse ACL); `directory` says which.
inline std::string AclFileBelow(const std::string& object, bool directory) {
  if (directory) return object + "/$QUIRN$.DAC";
  size_t slash = object.rfind('/');
  return object.substr(0, slash) + "/$QUIRN$.ACL/" + object.substr(slash + 1);
}

// "site/a.htm" -> "C:\\site\\a.htm".
inline std::string DriveForm(const std::string& below) {
  std::string path = "C:\\" + below;
  for (char& ch : path)
    if (ch == '/') ch = '\\';
  return path;
}

// Every object the case's tree holds (folders and files), below C:.
inline std::vector<std::pair<std::string, bool>> ObjectsOf(const PropagationCase& c) {
  std::vector<std::pair<std::string, bool>> objects;
  auto add = [&](const std::string& path, bool directory) {
    for (const auto& o : objects)
      if (o.first == path) return;
    objects.emplace_back(path, directory);
  };
  for (const std::string& file : c.files) {
    for (size_t at = file.find('/'); at != std::string::npos; at = file.find('/', at + 1))
      add(file.substr(0, at), true);
    add(file, false);
  }
  return objects;
}

}  // namespace savetest
