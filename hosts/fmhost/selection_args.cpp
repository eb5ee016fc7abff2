// The selection options fmhost and winfile share.
#include "hosts/fmhost/selection_args.h"

#include "platform/files.h"

namespace fmhost {

bool ParseSelectionArgs(int argc, char** argv, std::span<const FocusWord> focusWords,
                        const char* focusList, const OwnOptions& own, SelectionArgs* args,
                        std::string* error) {
  bool onlyPaths = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    TakeValue value = [&](std::string* out) {
      if (i + 1 >= argc) {
        *error = arg + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    if (onlyPaths || arg.empty() || arg[0] != '-' || arg == "-") {
      args->paths.push_back(arg);
    } else if (arg == "--") {
      onlyPaths = true;
    } else if (arg == "--help" || arg == "-h") {
      args->help = true;
    } else if (arg == "--extension") {
      if (!value(&args->extension)) return false;
    } else if (arg == "--tree") {
      if (!value(&args->tree)) return false;
    } else if (arg == "--focus") {
      std::string word;
      if (!value(&word)) return false;
      const FocusWord* known = nullptr;
      for (const FocusWord& entry : focusWords) {
        if (word == entry.word) {
          known = &entry;
          break;
        }
      }
      if (known == nullptr) {
        *error = "unknown focus `" + word + "` (" + focusList + ")";
        return false;
      }
      args->focus = known->focus;
    } else {
      switch (own(arg, value, error)) {
        case OwnOption::Taken: break;
        case OwnOption::Refused: return false;
        case OwnOption::Unknown:
          *error = "unknown option " + arg;
          return false;
      }
    }
  }
  return true;
}

bool CheckedHostPath(const std::string& given, bool directory, std::string* path,
                     std::string* error) {
  std::string why;
  if (!HostPath(given, path, &why)) {
    *error = given + ": " + why;
    return false;
  }
  if (!platform::FileExists(path->c_str())) {
    *error = *path + ": no such file or directory";
    return false;
  }
  if (directory && !platform::IsDirectory(path->c_str())) {
    *error = *path + ": not a directory";
    return false;
  }
  return true;
}

bool BuildSelection(const SelectionArgs& args, Selection* selection, std::string* error) {
  for (const std::string& given : args.paths) {
    std::string path;
    if (!CheckedHostPath(given, false, &path, error)) return false;
    selection->items.push_back(path);
  }
  selection->focus = kFmFocusDirectory;
  if (!args.tree.empty()) {
    if (!CheckedHostPath(args.tree, true, &selection->directory, error)) return false;
    selection->focus = kFmFocusTree;
  }
  if (args.focus != 0) selection->focus = args.focus;
  return true;
}

}  // namespace fmhost
