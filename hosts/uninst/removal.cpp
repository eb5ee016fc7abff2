// The uninstaller's removals, each reported as done or why not.
#include "hosts/uninst/removal.h"

#include <cstring>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/profile_sections.h"
#include "platform/registry.h"
#include "platform/service.h"
#include "setup/run_state.h"
#include "setupkit/inf.h"
#include "setupkit/setupkit.h"

namespace uninst {

namespace {

// The sections of setup.inf copied into the system directory, with the
// folder below it they went to ("" for the folder itself). The Windows
// directory's shared "system" folder is left alone: other programs use
// what is there.
struct CopiedSection {
  const char* section;
  const char* folder;
};
constexpr CopiedSection kSystemSections[] = {
    {"control", ""}, {"tools", ""},  {"manuals", "MAN"}, {"rsm", "RSM"},
    {"vdk", ""},     {"msvcrt", ""}, {"ctl3d", ""},
};

constexpr char kServiceName[] = "Vantoria";
constexpr char kServiceKey[] = "SYSTEM\\CurrentControlSet\\Services\\Vantoria";
constexpr char kPerformanceKey[] = "SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Performance";
constexpr char kEventLogKey[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Vantoria";
constexpr char kProgramGroup[] = "Vantoria";
// The values that make the key a service; Parameters (the configuration)
// is another matter.
constexpr const char* kServiceValues[] = {"Type",     "Start",       "ErrorControl",   "ImagePath",
                                          "DisplayName", "ObjectName", "DependOnService"};
constexpr int kStopWaitMs = 15000;

class Remover {
 public:
  Remover(const Options& options, std::vector<Outcome>* done) : options_(options), done_(done) {}

  void Record(const std::string& what, const std::string& problem = "") {
    done_->push_back({what, problem});
  }

  void File(const std::string& path) {
    if (!platform::FileExists(path.c_str()) || platform::IsDirectory(path.c_str())) return;
    if (options_.dryRun) return Record(path);
    platform::SetFileAttributes(path.c_str(), platform::kAttrNormal);
    if (platform::DeleteFile(path.c_str())) return Record(path);
    Record(path, platform::ErrorText(platform::LastError()));
  }

  // A folder goes only when it is empty: what else is in it is not ours.
  // In a dry run nothing was removed from it, so it is not reported.
  void FolderIfEmpty(const std::string& path) {
    if (options_.dryRun || !platform::IsDirectory(path.c_str())) return;
    char separator = path[0] == '/' ? '/' : '\\';
    platform::FindData data;
    platform::FindHandle find = platform::FindFirstFile((path + separator + "*.*").c_str(), &data);
    bool empty = true;
    if (find) {
      do {
        if (strcmp(data.name, ".") != 0 && strcmp(data.name, "..") != 0) empty = false;
      } while (empty && platform::FindNextFile(find, &data));
      platform::FindClose(find);
    }
    if (!empty) return;
    std::string shown = path + separator;
    if (platform::RemoveDirectory(path.c_str())) return Record(shown);
    Record(shown, platform::ErrorText(platform::LastError()));
  }

  void Section(const char* section, const std::string& folder) {
    const std::vector<setupkit::InfFile>* files = setupkit::InfSection(section);
    if (!files) return;
    for (const setupkit::InfFile& f : *files) File(folder + f.name);
  }

  void Key(const char* path) {
    std::string shown = std::string("HKEY_LOCAL_MACHINE\\") + path;
    platform::ScopedRegKey key;
    if (platform::RegOpenKey(platform::kHkeyLocalMachine, path, key.out()) != platform::kOk) return;
    key.Reset();
    if (options_.dryRun) return Record(shown);
    platform::Status s = platform::RegDeleteTree(platform::kHkeyLocalMachine, path);
    Record(shown, s == platform::kOk ? "" : platform::ErrorText(s));
  }

  void ServiceRegistration() {
    if (options_.removeConfiguration) return Key(kServiceKey);
    platform::ScopedRegKey key;
    if (platform::RegOpenKey(platform::kHkeyLocalMachine, kServiceKey, key.out()) != platform::kOk)
      return;
    for (const char* name : kServiceValues) {
      uint32_t size = 0;
      if (platform::RegQueryValue(key.get(), name, nullptr, nullptr, &size) != platform::kOk)
        continue;
      std::string shown = std::string("HKEY_LOCAL_MACHINE\\") + kServiceKey + " \"" + name + "\"";
      platform::Status s =
          options_.dryRun ? platform::kOk : platform::RegDeleteValue(key.get(), name);
      Record(shown, s == platform::kOk ? "" : platform::ErrorText(s));
    }
    platform::RegKeyInfo info;
    bool empty = platform::RegQueryInfo(key.get(), &info) == platform::kOk && info.subkeys == 0 &&
                 info.values == 0;
    key.Reset();
    if (empty && !options_.dryRun) Key(kServiceKey);
  }

  void AddOn() {
    char value[platform::kMaxPath];
    if (platform::GetProfileString("winfile.ini", "AddOns", "QUIRN File Manager Extension", "", value,
                                   sizeof value) == 0)
      return;
    std::string shown = "winfile.ini [AddOns] QUIRN File Manager Extension";
    if (options_.dryRun) return Record(shown);
    bool ok = platform::WriteProfileString("winfile.ini", "AddOns", "QUIRN File Manager Extension",
                                           nullptr);
    // A section left with no extension goes too, as it came with ours.
    std::vector<std::string> others;
    if (ok && platform::GetProfileSectionKeys("winfile.ini", "AddOns", &others) == platform::kOk &&
        others.empty())
      ok = platform::WriteProfileString("winfile.ini", "AddOns", nullptr, nullptr);
    Record(shown, ok ? "" : platform::ErrorText(platform::LastError()));
  }

  // What Setup keeps in the prefix: the export of the configuration before
  // its last run (with the realms' password hashes) and its state. They
  // are configuration: they go with it.
  void SetupRecords() {
    if (!options_.removeConfiguration) return;
    File(setup::SnapshotFilePath());
    File(setup::StateFilePath());
  }

  void ProgramGroup() {
    std::string folder = setupkit::ProgramGroupFolder(kProgramGroup);
    if (!platform::IsDirectory(folder.c_str())) return;
    platform::FindData data;
    platform::FindHandle find = platform::FindFirstFile((folder + "/*.*").c_str(), &data);
    std::vector<std::string> entries;
    if (find) {
      do {
        std::string name = data.name;
        bool entry = name.size() > 8 && name.compare(name.size() - 8, 8, ".desktop") == 0;
        if (entry || name == std::string(kProgramGroup) + ".directory") entries.push_back(name);
      } while (platform::FindNextFile(find, &data));
      platform::FindClose(find);
    }
    for (const std::string& name : entries) File(folder + "/" + name);
    FolderIfEmpty(folder);
  }

 private:
  const Options& options_;
  std::vector<Outcome>* done_;
};

// Stops a running service and waits until it has stopped. True when it is
// not running (or not registered).
bool StopService(bool dryRun, std::vector<Outcome>* done) {
  platform::ServiceHandle manager = platform::OpenSCManager(nullptr, nullptr, platform::kScManagerConnect);
  if (!manager) return true;
  platform::ServiceHandle service = platform::OpenService(
      manager, kServiceName, platform::kServiceQueryStatus | platform::kServiceStop);
  bool stopped = true;
  if (service) {
    platform::ServiceStatus status;
    if (platform::QueryServiceStatus(service, &status) && status.currentState != platform::kServiceStopped) {
      if (dryRun) {
        done->push_back({"the running service Vantoria would be stopped", ""});
      } else if (!platform::ControlService(service, platform::kControlStop, &status) &&
                 platform::LastError() != 1062) {
        done->push_back({"stopping the service Vantoria", platform::ErrorText(platform::LastError())});
        stopped = false;
      } else {
        for (int waited = 0; status.currentState != platform::kServiceStopped; waited += 100) {
          if (waited >= kStopWaitMs || !platform::QueryServiceStatus(service, &status)) break;
          if (status.currentState != platform::kServiceStopped) platform::Sleep(100);
        }
        stopped = status.currentState == platform::kServiceStopped;
        done->push_back({"stopped the service Vantoria", stopped ? "" : "it has not stopped"});
      }
    }
    platform::CloseServiceHandle(service);
  }
  platform::CloseServiceHandle(manager);
  return stopped;
}

// The counter names go through the loader, as setup loaded them.
void UnloadCounters(bool dryRun, std::vector<Outcome>* done) {
  platform::ScopedRegKey key;
  if (platform::RegOpenKey(platform::kHkeyLocalMachine, kPerformanceKey, key.out()) !=
      platform::kOk)
    return;
  key.Reset();
  if (dryRun) {
    done->push_back({"the counter names (unlodctr vantoria)", ""});
    return;
  }
  platform::StartupInfo startup;
  platform::ProcessInformation info;
  if (!platform::CreateProcess(nullptr, "unlodctr vantoria", true, nullptr, &startup, &info)) {
    done->push_back({"the counter names (unlodctr vantoria)", platform::ErrorText(platform::LastError())});
    return;
  }
  uint32_t code = 0;
  platform::WaitForProcess(info.process, -1, &code);
  platform::CloseProcessHandle(info.process);
  done->push_back({"the counter names (unlodctr vantoria)",
                   code == 0 ? "" : "unlodctr ended with status " + std::to_string(code)});
}

}  // namespace

bool Uninstall(const Options& options, std::vector<Outcome>* done) {
  if (!StopService(options.dryRun, done)) return false;
  UnloadCounters(options.dryRun, done);
  Remover remover(options, done);
  remover.Key(kPerformanceKey);
  remover.Key(kEventLogKey);
  remover.ServiceRegistration();
  remover.AddOn();
  remover.ProgramGroup();
  remover.SetupRecords();

  char system[platform::kMaxPath];
  uint32_t n = platform::GetSystemDirectory(system, sizeof system);
  if (n > 0 && n < sizeof system) {
    for (const CopiedSection& s : kSystemSections) {
      std::string folder = std::string(system) + "\\" + s.folder;
      if (folder.back() != '\\') folder += '\\';
      remover.Section(s.section, folder);
      if (*s.folder) remover.FolderIfEmpty(folder.substr(0, folder.size() - 1));
    }
  }
  // In the destination only setup's own files go; the documents, the
  // samples and the ACL files next to them stay.
  const std::string& install = options.installDirectory;
  remover.Section("files", install);
  remover.Section("setupfiles", install + "SETUP\\");
  remover.FolderIfEmpty(install + "SETUP");
  // Setup renamed the section's uninst.exe to this.
  remover.File(install + "uninstall.exe");
  return true;
}

}  // namespace uninst
