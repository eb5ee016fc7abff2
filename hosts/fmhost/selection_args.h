// The part of the hosts' command lines that fmhost and winfile share: the
// selected paths, --tree, --focus, --extension and --help, and the
// selection File Manager would hold for them. Each host adds its own
// options and the checks of how they go together.
#pragma once
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "hosts/fmhost/fm_host.h"

namespace fmhost {

struct SelectionArgs {
  std::vector<std::string> paths;  // plain words, and every word after "--"
  std::string tree;
  int focus = 0;  // 0: from the other options
  std::string extension;
  bool help = false;
};

// A word --focus takes and the focus it stands for.
struct FocusWord {
  const char* word;
  int focus;
};

// Takes the next argument as the value of the option at hand; false, with
// "OPTION needs a value" as the error, when there is none.
using TakeValue = std::function<bool(std::string* value)>;

enum class OwnOption { Taken, Unknown, Refused };

// A host's own option `arg`: Taken when it was handled, Unknown when the host
// does not know it, Refused with *error set when it is wrong.
using OwnOptions =
    std::function<OwnOption(const std::string& arg, const TakeValue& value, std::string* error)>;

// Reads argv[1..]; --focus takes the words of `focusWords` (`focusList` names
// them in the error for another word). False with *error set for a command
// line that is wrong.
bool ParseSelectionArgs(int argc, char** argv, std::span<const FocusWord> focusWords,
                        const char* focusList, const OwnOptions& own, SelectionArgs* args,
                        std::string* error);

// A path given on the command line as the host holds it, checked to exist
// (and, with `directory`, to be a directory); false with "PATH: why".
bool CheckedHostPath(const std::string& given, bool directory, std::string* path,
                     std::string* error);

// The selection as File Manager would hold it: the paths, in order, in the
// file list, or the tree's directory with --tree; --focus over both.
bool BuildSelection(const SelectionArgs& args, Selection* selection, std::string* error);

}  // namespace fmhost
