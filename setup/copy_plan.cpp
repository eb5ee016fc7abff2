// BuildCopyList: the sections, the sample sets A to D and the files renamed
// before the copy.
#include "setup/copy_plan.h"

#include "aclcore/placement.h"
#include "include/nocase.h"
#include "include/server_config.h"
#include "platform/file_copy.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "setup/configure_internal.h"
#include "setupkit/inf.h"
#include "setupkit/setupkit.h"

namespace setup {

namespace {

struct KnownVersion {
  const char* text;
  int code;
};
constexpr KnownVersion kVersions[] = {
    {"V1.1 Beta 2", 2},      {"Version 1.1", 3},  {"Version 1.1a", 4},
    {"Version 1.2 Beta", 10}, {"Version 1.2", 11}, {kDomesticBetaVersion, 20},
};

// The files an old installation left in the Windows directory's system
// that the new shared files replace.
constexpr const char* kReplacedSystemFiles[] = {
    "cmdialog.vbx", "commdlg.dll",  "crystal.vbx",  "crpe.dll",     "ddeml.dll",    "graph.vbx",
    "grid.vbx",     "gswdll.dll",   "ftui.dll",     "ftengine.dll", "msoutlin.vbx", "mvapi.dll",
    "opendlg.vbx",  "pdsodbc.dll",  "share.exe",    "shell.dll",    "spin.vbx",     "threed.vbx",
    "truegrid.vbx", "vbdb300.dll",  "vboa300.dll",  "vbrun300.dll", "ver.dll",      "vsvbx.lic",
    "vsvbx.vbx",    "msaes110.dll", "msajt110.dll", "pdbjet.dll",   "msajt200.dll", "msajt112.dll",
};

struct SampleDirectory {
  const char* directory;  // below InstallDirectory; null: the set's section goes elsewhere
  const char* section;    // null: the directory alone
};

constexpr SampleDirectory kSetA[] = {
    {"SCRIPTS\\", nullptr},           {"SCRIPTS\\ACCESS\\", "access"},
    {"SCRIPTS\\COMMENT\\", "comment"}, {"SCRIPTS\\EG1\\", "eg1"},
    {"SCRIPTS\\EG2\\", "eg2"},         {"SCRIPTS\\PERLMAIL\\", "perlmail"},
    {"SCRIPTS\\SHOWTAGS\\", "showtags"}, {"SCRIPTS\\WWWSTAT\\", "wwwstat"},
    {"ICONS\\", "icons"},
};
constexpr SampleDirectory kSetB[] = {
    {"SCRIPTS\\WAIS\\", "wais"}, {"SCRIPTS\\ODBC\\", "odbc"}, {"scripts\\EXTN_DLL\\", "extn_dll"}};
constexpr SampleDirectory kSetD[] = {
    {"SCRIPTS\\VERITY\\", "verity"},
    {"SCRIPTS\\VERITY\\DOCS\\", "vdocuments"},
    {"SCRIPTS\\VERITY\\COMMON\\", "vcommon"},
    {"SCRIPTS\\VERITY\\COMMON\\STYLE\\", "vstyle"},
    {"SCRIPTS\\VERITY\\COMMON\\ENGLISH\\", "venglish"},
};

bool ResetMode(int mode) { return mode == kResetConfiguration || mode == kResetAndReinstall; }

// A set with a threshold: below it, or in a mode that reinstalls samples.
bool SetWanted(const CopyPlanInput& in, int threshold) {
  return in.previousVersionCode < threshold ||
         (in.installMode != kResetConfiguration && in.installMode != kKeepAll);
}

void AddDirectories(std::vector<CopyStep>* plan, const std::string& base,
                    const SampleDirectory* dirs, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    std::string dir = base + dirs[i].directory;
    plan->push_back({CopyStep::kCreateDirectory, dir, ""});
    if (dirs[i].section) plan->push_back({CopyStep::kSection, dir, dirs[i].section});
  }
}

}  // namespace

int VersionCode(const char* stored) {
  if (!stored) return 0;
  for (const KnownVersion& v : kVersions) {
    if (EqualNoCase(stored, v.text)) return v.code;
  }
  return 1;
}

int PreviousVersionCode(int installMode) {
  if (installMode == kFreshInstall) return 0;
  platform::ScopedRegKey key;
  if (platform::RegOpenKey(platform::kHkeyLocalMachine, ParametersKey, key.out()) != platform::kOk)
    return 0;
  WholeValue version;
  bool found = ReadWholeValue(key.get(), "Version", &version);
  return found ? VersionCode(version.Text().c_str()) : 0;
}

std::vector<CopyStep> PlanCopyList(const CopyPlanInput& in) {
  std::vector<CopyStep> plan;
  const std::string& install = in.installDirectory;
  std::string system = in.systemDirectory + "\\";
  plan.push_back({CopyStep::kSection, install, "files"});
  plan.push_back({CopyStep::kSection, system, "control"});
  std::string rsm = system + "RSM\\";
  plan.push_back({CopyStep::kCreateDirectory, rsm, ""});
  plan.push_back({CopyStep::kSection, rsm, "rsm"});
  char emptyAcl[kAclPathSize];
  if ((ResetMode(in.installMode) || in.previousVersionCode < 2) &&
      AclFilePath(kAclVirtualPath, rsm.c_str(), emptyAcl))
    plan.push_back({CopyStep::kEmptyHiddenFile, emptyAcl, ""});

  bool setA = in.previousVersionCode == 0 ||
              (in.installMode != kResetConfiguration && in.installMode != kKeepAll);
  if (setA) {
    plan.push_back({CopyStep::kRenameOld, install + "default.htm", ""});
    plan.push_back({CopyStep::kSection, install, "custom"});
    AddDirectories(&plan, install, kSetA, std::size(kSetA));
  }
  if (SetWanted(in, 2)) AddDirectories(&plan, install, kSetB, std::size(kSetB));
  if (SetWanted(in, 3)) {
    plan.push_back({CopyStep::kSection, install + "scripts\\EXTN_DLL\\", "extn_dll2"});
    plan.push_back({CopyStep::kCreateDirectory, install + "SCRIPTS\\EXT_AUTH\\", ""});
    plan.push_back({CopyStep::kSection, install + "SCRIPTS\\EXT_AUTH\\", "ext_auth"});
  }
  if (SetWanted(in, 10)) {
    AddDirectories(&plan, install, kSetD, std::size(kSetD));
    plan.push_back({CopyStep::kSection, system, "vdk"});
  }

  // The product's own tools: the set-up files for later maintenance and
  // the administration programs with their manual pages.
  plan.push_back({CopyStep::kCreateDirectory, install + "SETUP\\", ""});
  plan.push_back({CopyStep::kSection, install + "SETUP\\", "setupfiles"});
  plan.push_back({CopyStep::kSection, system, "tools"});
  plan.push_back({CopyStep::kSection, system + "MAN\\", "manuals"});

  std::string shared = in.windowsDirectory + "\\system\\";
  for (const char* name : kReplacedSystemFiles)
    plan.push_back({CopyStep::kRenameOld, shared + name, ""});
  for (const char* section : {"common", "help16", "vbdll"})
    plan.push_back({CopyStep::kSection, shared, section});
  std::string apps = install + "APPS\\";
  plan.push_back({CopyStep::kCreateDirectory, apps, ""});
  plan.push_back({CopyStep::kSection, apps, "apps"});
  plan.push_back({CopyStep::kSection, system, "msvcrt"});
  plan.push_back({CopyStep::kSection, system, "ctl3d"});
  return plan;
}

namespace {

// The folder part of a drive path, with its backslash.
std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The file a later section of the plan copies to `path`, read from the
// source directory; "" when none does.
std::string SourceFor(const std::vector<CopyStep>& plan, size_t from, const std::string& path,
                      const std::string& sourceDirectory) {
  std::string folder = FolderOf(path);
  std::string name = path.substr(folder.size());
  for (size_t i = from; i < plan.size(); ++i) {
    const CopyStep& step = plan[i];
    if (step.kind != CopyStep::kSection || !EqualNoCase(step.path, folder)) continue;
    const std::vector<setupkit::InfFile>* files = setupkit::InfSection(step.section.c_str());
    if (!files) continue;
    for (const setupkit::InfFile& f : *files) {
      if (EqualNoCase(f.name, name)) return setupkit::InfSourcePath(sourceDirectory, f);
    }
  }
  return "";
}

bool SameContent(const std::string& a, const std::string& b) {
  std::string x, y;
  return platform::ReadWholeFile(a.c_str(), &x) && platform::ReadWholeFile(b.c_str(), &y) && x == y;
}

// An existing file goes out of the way under "%s_old", or "%s_old2",
// "%s_old3" ... when that name is taken: an earlier run's "_old" file is
// the administrator's own and is never replaced. A file that holds what the
// copy puts there is the distribution's (a run repeated, or one killed
// after its copy) and stays where it is.
long KeepOld(const std::string& path, const std::string& incoming, KeptFile* kept) {
  if (!platform::FileExists(path.c_str()) || platform::IsDirectory(path.c_str())) return 0;
  if (!incoming.empty() && SameContent(path, incoming)) return 0;
  for (int n = 1; n <= kMaxKeptCopies; ++n) {
    std::string old = path + "_old" + (n == 1 ? "" : std::to_string(n));
    if (platform::FileExists(old.c_str())) continue;
    platform::SetFileAttributes(path.c_str(), platform::kAttrNormal);
    if (!platform::MoveFile(path.c_str(), old.c_str(), false))
      return static_cast<long>(platform::LastError());
    *kept = {path, old};
    return 0;
  }
  return static_cast<long>(platform::kAlreadyExists);
}

long Carry(const CopyStep& step, const std::string& source) {
  switch (step.kind) {
    case CopyStep::kCreateDirectory:
      return platform::CreateDirectoryPath(step.path.c_str())
                 ? 0
                 : static_cast<long>(platform::LastError());
    case CopyStep::kSection:
      return setupkit::FAddSectionFilesToCopyList(step.section.c_str(), source.c_str(),
                                                  step.path.c_str())
                 ? 0
                 : static_cast<long>(platform::kFileNotFound);
    case CopyStep::kRenameOld:
      return 0;  // needs the plan: BuildCopyList
    case CopyStep::kEmptyHiddenFile: {
      std::string folder = FolderOf(step.path);
      if (!folder.empty() && !platform::CreateDirectoryPath(folder.c_str()))
        return static_cast<long>(platform::LastError());
      if (platform::FileExists(step.path.c_str()))
        platform::SetFileAttributes(step.path.c_str(), platform::kAttrNormal);
      if (!platform::ReplaceFile(step.path.c_str(), "", 0, platform::kWriteRemoveStale))
        return static_cast<long>(platform::LastError());
      return platform::SetFileAttributes(step.path.c_str(), platform::kAttrHidden)
                 ? 0
                 : static_cast<long>(platform::LastError());
    }
  }
  return 0;
}

}  // namespace

long BuildCopyList(const CopyPlanInput& input, std::string* failedAt, std::vector<KeptFile>* kept) {
  setupkit::ResetCopyList();
  std::vector<CopyStep> plan = PlanCopyList(input);
  for (size_t i = 0; i < plan.size(); ++i) {
    const CopyStep& step = plan[i];
    long error = 0;
    if (step.kind == CopyStep::kRenameOld) {
      KeptFile moved;
      error = KeepOld(step.path, SourceFor(plan, i + 1, step.path, input.sourceDirectory), &moved);
      if (!error && !moved.from.empty() && kept) kept->push_back(moved);
    } else {
      error = Carry(step, input.sourceDirectory);
    }
    if (error) {
      if (failedAt) {
        *failedAt = step.kind == CopyStep::kSection
                        ? "section [" + step.section + "] (" + setupkit::CopyFailedFile() + ")"
                        : step.path;
      }
      return error;
    }
  }
  return 0;
}

}  // namespace setup
