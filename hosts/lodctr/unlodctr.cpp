// unlodctr: the counter unloader. Removes a service's counter names and help
// texts from Perflib and its title indices from its Performance key, so a
// later lodctr can load them again.
#include <cstdio>
#include <string>
#include <vector>

#include "hosts/lodctr/perflib.h"
#include "platform/registry.h"

namespace {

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
    "  --help   show this help and exit\n";

struct UnloadJob {
  std::string service;
  platform::Status status = platform::kOk;
  std::string what;
  bool nothingLoaded = false;
};

bool Step(UnloadJob* job, platform::Status s, const std::string& what) {
  if (s == platform::kOk) return true;
  job->status = s;
  job->what = what;
  return false;
}

void Erase(perflib::TitleTable* table, uint32_t first, uint32_t last) {
  table->erase(table->lower_bound(first), table->upper_bound(last));
}

bool UnloadInTransaction(void* context) {
  UnloadJob* job = static_cast<UnloadJob*>(context);
  std::string perfPath = perflib::PerformanceKeyPath(job->service);
  platform::RegKey perf = 0;
  if (!Step(job, platform::RegOpenKey(platform::kHkeyLocalMachine, perfPath.c_str(), &perf),
            "cannot open HKEY_LOCAL_MACHINE\\" + perfPath)) {
    return false;
  }
  uint32_t firstCounter = 0, lastCounter = 0, firstHelp = 0, lastHelp = 0;
  platform::Status s = perflib::ReadDword(perf, "First Counter", &firstCounter);
  if (s == platform::kFileNotFound) {
    platform::RegCloseKey(perf);
    job->nothingLoaded = true;
    return true;
  }
  bool ok = Step(job, s, "cannot read \"First Counter\"") &&
            Step(job, perflib::ReadDword(perf, "Last Counter", &lastCounter),
                 "cannot read \"Last Counter\"") &&
            Step(job, perflib::ReadDword(perf, "First Help", &firstHelp),
                 "cannot read \"First Help\"") &&
            Step(job, perflib::ReadDword(perf, "Last Help", &lastHelp),
                 "cannot read \"Last Help\"");
  if (ok && (lastCounter < firstCounter || lastHelp < firstHelp || firstCounter < 2 ||
             firstHelp < 2)) {
    ok = Step(job, 13, "the title indices in the Performance key do not make a range");
  }

  platform::RegKey lib = 0;
  if (ok) {
    s = platform::RegOpenKey(platform::kHkeyLocalMachine, perflib::kPerflibKey, &lib);
    if (s == platform::kFileNotFound) lib = 0;
    else ok = Step(job, s, "cannot open the Perflib key");
  }
  if (ok && lib) {
    std::vector<std::string> languages;
    for (uint32_t i = 0;; ++i) {
      char name[256];
      uint32_t size = sizeof name;
      s = platform::RegEnumKey(lib, i, name, &size);
      if (s == platform::kNoMoreItems) break;
      if (!Step(job, s, "cannot list the Perflib languages")) break;
      languages.push_back(name);
    }
    ok = job->status == platform::kOk;
    for (const std::string& lang : languages) {
      if (!ok) break;
      perflib::TitleTable counters, helps;
      ok = Step(job, perflib::ReadTitles(lang.c_str(), "Counter", &counters),
                "cannot read the counter names of language " + lang) &&
           Step(job, perflib::ReadTitles(lang.c_str(), "Help", &helps),
                "cannot read the help texts of language " + lang);
      if (!ok) break;
      Erase(&counters, firstCounter, lastCounter);
      Erase(&helps, firstHelp, lastHelp);
      platform::RegKey langKey = 0;
      ok = Step(job, platform::RegOpenKey(lib, lang.c_str(), &langKey),
                "cannot open Perflib\\" + lang);
      if (ok) {
        ok = Step(job, perflib::WriteTitles(langKey, "Counter", counters),
                  "cannot write the counter names") &&
             Step(job, perflib::WriteTitles(langKey, "Help", helps),
                  "cannot write the help texts");
        platform::RegCloseKey(langKey);
      }
    }
    // The last ones loaded give their indices back.
    uint32_t libLastCounter = 0, libLastHelp = 0;
    if (ok && perflib::ReadDword(lib, "Last Counter", &libLastCounter) == platform::kOk &&
        perflib::ReadDword(lib, "Last Help", &libLastHelp) == platform::kOk &&
        libLastCounter == lastCounter && libLastHelp == lastHelp) {
      ok = Step(job, platform::RegSetDword(lib, "Last Counter", firstCounter - 2),
                "cannot write Perflib's \"Last Counter\"") &&
           Step(job, platform::RegSetDword(lib, "Last Help", firstHelp - 2),
                "cannot write Perflib's \"Last Help\"");
    }
  }
  for (const char* name : {"First Counter", "Last Counter", "First Help", "Last Help"}) {
    if (!ok) break;
    s = platform::RegDeleteValue(perf, name);
    ok = s == platform::kFileNotFound ||
         Step(job, s, std::string("cannot delete \"") + name + "\"");
  }
  if (lib) platform::RegCloseKey(lib);
  platform::RegCloseKey(perf);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::string service;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h" || arg == "/?") {
      fputs(kUsage, stdout);
      return 0;
    }
    if (arg.size() > 1 && arg[0] == '-') {
      fprintf(stderr, "unlodctr: unknown option %s\nTry 'unlodctr --help'.\n", arg.c_str());
      return 2;
    }
    if (!service.empty()) {
      fprintf(stderr, "unlodctr: one service only\nTry 'unlodctr --help'.\n");
      return 2;
    }
    service = arg;
  }
  if (service.empty() || service.find('\\') != std::string::npos) {
    fprintf(stderr, "unlodctr: %s\nTry 'unlodctr --help'.\n",
            service.empty() ? "no service given" : "the service must be a name, not a path");
    return 2;
  }

  UnloadJob job;
  job.service = service;
  if (!platform::RegTransaction(UnloadInTransaction, &job)) {
    if (job.status == platform::kOk) job.status = platform::LastError();
    fprintf(stderr, "unlodctr: %s (%s); nothing was changed\n",
            job.what.empty() ? "the registry could not be updated" : job.what.c_str(),
            perflib::ErrorText(job.status).c_str());
    return 1;
  }
  if (job.nothingLoaded) {
    printf("No counters of %s are loaded; nothing to unload.\n", service.c_str());
  } else {
    printf("Unloaded the counters of %s.\n", service.c_str());
  }
  return 0;
}
