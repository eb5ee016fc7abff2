// What the installer copies: the copy list's sections by mode and stored
// version, with the files it renames and creates on the way.
#pragma once
#include <string>
#include <vector>

namespace setup {

// The version an earlier installation left in ParametersKey, as a code: 0
// for a first installation or none recorded, 1 for a text not known.
int PreviousVersionCode(int installMode);
int VersionCode(const char* storedVersion);

// The edition's 1.2 domestic beta.
constexpr char kDomesticBetaVersion[] = "Version 1.2 Beta (Domestic)";

struct CopyStep {
  enum Kind {
    kCreateDirectory,  // path
    kSection,          // section copied to path
    kRenameOld,        // an existing file at path made writable and kept as "%s_old" (or
                       // "%s_old2", ... when taken), unless it is what the copy puts there
    kEmptyHiddenFile,  // path created empty (replacing) and hidden
  } kind;
  std::string path;
  std::string section;
};

struct CopyPlanInput {
  int installMode = 0;
  int previousVersionCode = 0;
  std::string installDirectory;  // with its trailing backslash
  std::string sourceDirectory;
  std::string systemDirectory;   // without a trailing backslash
  std::string windowsDirectory;  // without a trailing backslash
};

// The steps of the copy list, in order.
std::vector<CopyStep> PlanCopyList(const CopyPlanInput& input);

// A file moved out of the way before the copy.
struct KeptFile {
  std::string from;
  std::string to;
};
// How many "_old" names a file may have before the next is refused (183).
constexpr int kMaxKeptCopies = 999;

// Carries the steps out: directories, renames and the hidden file at once,
// sections onto the copy list. 0, or the system error that stopped it with
// the path or section it stopped at in *failedAt; the files kept under an
// "_old" name are added to *kept (may be null).
long BuildCopyList(const CopyPlanInput& input, std::string* failedAt,
                   std::vector<KeptFile>* kept = nullptr);

}  // namespace setup
