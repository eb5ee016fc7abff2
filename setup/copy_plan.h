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
    kRenameOld,        // an existing file at path made writable and renamed "%s_old"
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

// Carries the steps out: directories, renames and the hidden file at once,
// sections onto the copy list. 0, or the system error that stopped it with
// the path or section it stopped at in *failedAt.
long BuildCopyList(const CopyPlanInput& input, std::string* failedAt);

}  // namespace setup
