// unlodctr: the counter unloader. Removes a service's counter names and help
// texts from Perflib and its title indices from its Performance key, so a
// later lodctr can load them again.
#include <cstdio>
#include <string>
#include <vector>

#include "hosts/lodctr/perflib.h"
#include "platform/registry.h"

namespace {

using perflib::Step;

constexpr char kUsage[] =
    "Usage: unlodctr SERVICE\n"
    "Unloads the performance counter names and help texts of SERVICE (the\n"
    "drivername its counter definition file gives, such as vantoria): removes\n"
    "them from every language below Perflib and removes \"First Counter\",\n"
    "\"Last Counter\", \"First Help\" and \"Last Help\" from\n"
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\SERVICE\\Performance.\n"
    "When they were the last ones loaded, Perflib's \"Last Counter\" and\n"
    "\"Last Help\" go back to what they were before, so loading them again gives\n"
    "the same indices. A service with no counters loaded is left as it is.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 unloaded (or nothing to unload); 1 not unloaded (nothing\n"
    "changed); 2 bad usage or no installation at the prefix.\n";

const cli::Program kProgram = {"unlodctr", kUsage, 2};

struct UnloadJob {
  std::string service;
  perflib::Outcome outcome;
  bool nothingLoaded = false;
};

void Erase(perflib::TitleTable* table, uint32_t first, uint32_t last) {
  table->erase(table->lower_bound(first), table->upper_bound(last));
}

bool UnloadInTransaction(void* context) {
  UnloadJob* job = static_cast<UnloadJob*>(context);
  perflib::Outcome* outcome = &job->outcome;
  platform::RegKey perf = 0;
  if (!perflib::OpenPerformanceKey(outcome, job->service, &perf)) return false;
  platform::ScopedRegKey perfCloser(perf);
  uint32_t firstCounter = 0, lastCounter = 0, firstHelp = 0, lastHelp = 0;
  platform::Status s = perflib::ReadDword(perf, "First Counter", &firstCounter);
  if (s == platform::kFileNotFound) {
    job->nothingLoaded = true;
    return true;
  }
  bool ok = Step(outcome, s, "cannot read \"First Counter\"") &&
            Step(outcome, perflib::ReadDword(perf, "Last Counter", &lastCounter),
                 "cannot read \"Last Counter\"") &&
            Step(outcome, perflib::ReadDword(perf, "First Help", &firstHelp),
                 "cannot read \"First Help\"") &&
            Step(outcome, perflib::ReadDword(perf, "Last Help", &lastHelp),
                 "cannot read \"Last Help\"");
  if (ok && (lastCounter < firstCounter || lastHelp < firstHelp || firstCounter < 2 ||
             firstHelp < 2)) {
    ok = Step(outcome, 13, "the title indices in the Performance key do not make a range");
  }

  platform::RegKey lib = 0;
  if (ok) {
    s = platform::RegOpenKey(platform::kHkeyLocalMachine, perflib::kPerflibKey, &lib);
    if (s == platform::kFileNotFound) lib = 0;
    else ok = Step(outcome, s, "cannot open the Perflib key");
  }
  platform::ScopedRegKey libCloser(lib);
  if (ok && lib) {
    std::vector<std::string> languages;
    for (uint32_t i = 0;; ++i) {
      char name[256];
      uint32_t size = sizeof name;
      s = platform::RegEnumKey(lib, i, name, &size);
      if (s == platform::kNoMoreItems) break;
      if (!Step(outcome, s, "cannot list the Perflib languages")) break;
      languages.push_back(name);
    }
    ok = outcome->status == platform::kOk;
    for (const std::string& lang : languages) {
      if (!ok) break;
      auto remove = [&](perflib::TitleTable* counters, perflib::TitleTable* helps) {
        Erase(counters, firstCounter, lastCounter);
        Erase(helps, firstHelp, lastHelp);
      };
      ok = perflib::RewriteTitles(outcome, lib, lang, false, remove);
    }
    // The last ones loaded give their indices back.
    uint32_t libLastCounter = 0, libLastHelp = 0;
    if (ok && perflib::ReadDword(lib, "Last Counter", &libLastCounter) == platform::kOk &&
        perflib::ReadDword(lib, "Last Help", &libLastHelp) == platform::kOk &&
        libLastCounter == lastCounter && libLastHelp == lastHelp) {
      ok = perflib::SetPerflibLast(outcome, lib, firstCounter - 2, firstHelp - 2);
    }
  }
  for (const char* name : {"First Counter", "Last Counter", "First Help", "Last Help"}) {
    if (!ok) break;
    s = platform::RegDeleteValue(perf, name);
    ok = s == platform::kFileNotFound ||
         Step(outcome, s, std::string("cannot delete \"") + name + "\"");
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::string service;
  int parsed = perflib::ParseOperand(argc, argv, kProgram, "one service only", &service);
  if (parsed >= 0) return parsed;
  if (service.empty() || service.find('\\') != std::string::npos) {
    return cli::UsageError(kProgram, service.empty() ? "no service given"
                                                     : "the service must be a name, not a path");
  }
  // Without an installation there is nothing to unload, and nothing to create.
  if (!cli::RequireInstallation(kProgram)) return cli::kExitNoInstallation;

  UnloadJob job;
  job.service = service;
  if (!perflib::RunTransaction("unlodctr", UnloadInTransaction, &job, &job.outcome)) return 1;
  if (job.nothingLoaded) {
    printf("No counters of %s are loaded; nothing to unload.\n", service.c_str());
  } else {
    printf("Unloaded the counters of %s.\n", service.c_str());
  }
  return 0;
}
