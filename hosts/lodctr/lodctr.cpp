// lodctr: the counter loader. Reads a counter definition file and its index
// header, gives the driver's names and help texts title indices after the
// highest ones in use, keeps the texts in Perflib and writes the indices
// into the service's Performance key.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "hosts/lodctr/perflib.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace {

using perflib::Step;

constexpr char kUsage[] =
    "Usage: lodctr FILE\n"
    "Loads the performance counter names and help texts of a counter definition\n"
    "file (FILE, a drive path such as C:\\WINNT\\system32\\vantoria.ini or a native\n"
    "path) into the installation's registry.\n"
    "\n"
    "The file's [info] section names the service (drivername) and the index\n"
    "header (symbolfile, beside the file) whose #define lines give each symbol's\n"
    "even offset; [languages] lists the language ids; [text] holds\n"
    "SYMBOL_LANG_NAME and SYMBOL_LANG_HELP for every symbol and language.\n"
    "The first counter index becomes Perflib's \"Last Counter\" + 2, the first help\n"
    "index its \"Last Help\" + 2; both are written as \"First Counter\" and\n"
    "\"First Help\" (with \"Last Counter\" and \"Last Help\") into\n"
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\<drivername>\\Performance.\n"
    "A service whose counters are loaded already is refused: unload them first\n"
    "with unlodctr. The definition file and the header are read up to 1 MiB each.\n"
    "\n"
    "A relative FILE is taken from the working directory.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 loaded; 1 not loaded (nothing changed); 2 bad usage or no\n"
    "installation at the prefix.\n";

const cli::Program kProgram = {"lodctr", kUsage, 2};

struct Symbol {
  std::string name;
  uint32_t offset;
};

struct Definition {
  std::string driver;
  std::vector<Symbol> symbols;
  std::vector<std::string> languages;
  // language -> symbol offset -> text
  std::map<std::string, std::map<uint32_t, std::string>> names, helps;
};

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> Lines(const std::string& content) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

bool Fail(const std::string& message) {
  fprintf(stderr, "lodctr: %s\n", message.c_str());
  return false;
}

// A definition file and its index header are read up to 1 MiB each (a real
// one is a few kilobytes); anything longer is refused, /dev/zero included.
constexpr uint64_t kMaxDefinitionBytes = 1u << 20;

bool ReadFileText(const std::string& path, std::string* content) {
  if (!platform::ReadWholeFile(path.c_str(), content, kMaxDefinitionBytes)) {
    if (platform::LastError() == platform::kFileTooLarge) {
      return Fail(path + " is larger than " + std::to_string(kMaxDefinitionBytes) +
                  " bytes, the most a counter definition file may hold");
    }
    return Fail("cannot read " + path + " (" + perflib::ErrorText(platform::LastError()) + ")");
  }
  return true;
}

// "#define NAME 12" lines; everything else is ignored, as a C header may
// hold comments and guards.
bool ReadSymbols(const std::string& path, Definition* def) {
  std::string content;
  if (!ReadFileText(path, &content)) return false;
  std::vector<std::string> lines = Lines(content);
  std::set<uint32_t> offsets;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = Trim(lines[i]);
    if (line.rfind("#define", 0) != 0) continue;
    char name[128];
    char number[32];
    char rest[2];
    int fields = sscanf(line.c_str(), "#define %127s %31s %1s", name, number, rest);
    if (fields < 2) continue;  // a guard macro without a value
    std::string where = path + ":" + std::to_string(i + 1) + ": ";
    char* end = nullptr;
    unsigned long value = strtoul(number, &end, 0);
    if (fields != 2 || *end || number[0] == '-' || value > 0xFFFFu) {
      return Fail(where + "the offset of " + name + " is not a number");
    }
    if (value % 2) return Fail(where + "the offset of " + name + " is odd");
    if (!offsets.insert(static_cast<uint32_t>(value)).second) {
      return Fail(where + "the offset of " + name + " is used twice");
    }
    for (const Symbol& s : def->symbols) {
      if (Upper(s.name) == Upper(name)) return Fail(where + name + " is defined twice");
    }
    def->symbols.push_back(Symbol{name, static_cast<uint32_t>(value)});
  }
  if (def->symbols.empty()) return Fail(path + ": no #define gives a counter offset");
  return true;
}

const Symbol* FindSymbol(const Definition& def, const std::string& name) {
  for (const Symbol& s : def.symbols) {
    if (Upper(s.name) == Upper(name)) return &s;
  }
  return nullptr;
}

bool ReadDefinition(const std::string& iniPath, Definition* def) {
  std::string content;
  if (!ReadFileText(iniPath, &content)) return false;
  std::vector<std::string> lines = Lines(content);

  struct Entry {
    size_t line;
    std::string section, key, value;
  };
  std::vector<Entry> entries;
  std::string section;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = Trim(lines[i]);
    if (line.empty() || line[0] == ';') continue;
    std::string where = iniPath + ":" + std::to_string(i + 1) + ": ";
    if (line[0] == '[') {
      if (line.back() != ']') return Fail(where + "a section line must end with ]");
      section = Upper(Trim(line.substr(1, line.size() - 2)));
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) return Fail(where + "expected KEY=VALUE");
    entries.push_back(Entry{i + 1, section, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))});
  }

  std::string symbolFile;
  for (const Entry& e : entries) {
    if (e.section != "INFO") continue;
    if (Upper(e.key) == "DRIVERNAME") def->driver = e.value;
    if (Upper(e.key) == "SYMBOLFILE") symbolFile = e.value;
  }
  if (def->driver.empty()) return Fail(iniPath + ": [info] has no drivername");
  if (def->driver.find('\\') != std::string::npos) {
    return Fail(iniPath + ": the drivername must be a service name");
  }
  if (symbolFile.empty()) return Fail(iniPath + ": [info] has no symbolfile");

  // The header lies beside the definition file unless given with a path.
  std::string headerPath = symbolFile;
  bool absolute = symbolFile[0] == '/' || (symbolFile.size() > 2 && symbolFile[1] == ':');
  if (!absolute) {
    size_t cut = iniPath.find_last_of("\\/");
    headerPath = (cut == std::string::npos ? std::string() : iniPath.substr(0, cut + 1)) +
                 symbolFile;
  }
  if (!ReadSymbols(headerPath, def)) return false;

  for (const Entry& e : entries) {
    if (e.section == "LANGUAGES") def->languages.push_back(e.key);
  }
  if (def->languages.empty()) return Fail(iniPath + ": [languages] lists no language");
  for (const std::string& lang : def->languages) {
    if (lang.empty() || lang.size() > 8 || lang.find_first_not_of("0123456789abcdefABCDEF") !=
                                               std::string::npos) {
      return Fail(iniPath + ": \"" + lang + "\" is not a language id");
    }
  }

  for (const Entry& e : entries) {
    if (e.section != "TEXT") continue;
    std::string where = iniPath + ":" + std::to_string(e.line) + ": ";
    // SYMBOL_LANG_NAME or SYMBOL_LANG_HELP; symbols may hold underscores.
    size_t kindCut = e.key.rfind('_');
    size_t langCut = kindCut == std::string::npos || kindCut == 0
                         ? std::string::npos
                         : e.key.rfind('_', kindCut - 1);
    if (langCut == std::string::npos || langCut == 0) {
      return Fail(where + e.key + " is not SYMBOL_LANG_NAME or SYMBOL_LANG_HELP");
    }
    std::string kind = Upper(e.key.substr(kindCut + 1));
    std::string lang = e.key.substr(langCut + 1, kindCut - langCut - 1);
    std::string name = e.key.substr(0, langCut);
    if (kind != "NAME" && kind != "HELP") {
      return Fail(where + e.key + " is not SYMBOL_LANG_NAME or SYMBOL_LANG_HELP");
    }
    const Symbol* symbol = FindSymbol(*def, name);
    if (!symbol) return Fail(where + name + " is not defined in " + headerPath);
    bool listed = false;
    for (const std::string& l : def->languages) listed = listed || Upper(l) == Upper(lang);
    if (!listed) return Fail(where + "language " + lang + " is not listed in [languages]");
    if (e.value.empty()) return Fail(where + e.key + " is empty");
    (kind == "NAME" ? def->names : def->helps)[Upper(lang)][symbol->offset] = e.value;
  }
  for (const std::string& lang : def->languages) {
    for (const Symbol& s : def->symbols) {
      if (!def->names[Upper(lang)].count(s.offset)) {
        return Fail(iniPath + ": no name for " + s.name + " in language " + lang);
      }
      if (!def->helps[Upper(lang)].count(s.offset)) {
        return Fail(iniPath + ": no help text for " + s.name + " in language " + lang);
      }
    }
  }
  return true;
}

struct LoadJob {
  const Definition* def;
  perflib::Outcome outcome;
  uint32_t firstCounter = 0, firstHelp = 0;
};

bool LoadInTransaction(void* context) {
  LoadJob* job = static_cast<LoadJob*>(context);
  perflib::Outcome* outcome = &job->outcome;
  const Definition& def = *job->def;
  platform::RegKey perf = 0;
  if (!perflib::OpenPerformanceKey(outcome, def.driver, &perf)) return false;
  platform::ScopedRegKey perfCloser(perf);
  uint32_t existing = 0;
  if (perflib::ReadDword(perf, "First Counter", &existing) == platform::kOk) {
    outcome->status = platform::kAlreadyExists;
    outcome->what = "the counters of " + def.driver + " are loaded already (first counter " +
                    std::to_string(existing) + "); unload them first with unlodctr " + def.driver;
    return false;
  }

  platform::RegKey lib = 0;
  bool ok = Step(outcome,
                 platform::RegCreateKey(platform::kHkeyLocalMachine, perflib::kPerflibKey, &lib),
                 "cannot open the Perflib key");
  platform::ScopedRegKey libCloser(lib);
  uint32_t lastCounter = 0, lastHelp = 1;  // an empty Perflib: the first pair is 2 and 3
  if (ok) {
    platform::Status s = perflib::ReadDword(lib, "Last Counter", &lastCounter);
    ok = s == platform::kFileNotFound || Step(outcome, s, "cannot read Perflib's \"Last Counter\"");
  }
  if (ok) {
    platform::Status s = perflib::ReadDword(lib, "Last Help", &lastHelp);
    ok = s == platform::kFileNotFound || Step(outcome, s, "cannot read Perflib's \"Last Help\"");
  }
  uint32_t maxOffset = 0;
  for (const Symbol& s : def.symbols) maxOffset = std::max(maxOffset, s.offset);
  if (ok && (lastCounter > UINT32_MAX - 2 - maxOffset || lastHelp > UINT32_MAX - 2 - maxOffset)) {
    outcome->status = platform::kInvalidParameter;
    outcome->what = "no title indices are left";
    ok = false;
  }
  job->firstCounter = lastCounter + 2;
  job->firstHelp = lastHelp + 2;

  for (const std::string& lang : def.languages) {
    if (!ok) break;
    const std::string l = Upper(lang);
    auto add = [&](perflib::TitleTable* counters, perflib::TitleTable* helps) {
      for (const Symbol& s : def.symbols) {
        (*counters)[job->firstCounter + s.offset] = def.names.at(l).at(s.offset);
        (*helps)[job->firstHelp + s.offset] = def.helps.at(l).at(s.offset);
      }
    };
    ok = perflib::RewriteTitles(outcome, lib, lang, true, add);
  }
  if (ok) {
    ok = perflib::SetPerflibLast(outcome, lib, job->firstCounter + maxOffset,
                                 job->firstHelp + maxOffset) &&
         Step(outcome, platform::RegSetDword(perf, "First Counter", job->firstCounter),
              "cannot write \"First Counter\"") &&
         Step(outcome, platform::RegSetDword(perf, "Last Counter", job->firstCounter + maxOffset),
              "cannot write \"Last Counter\"") &&
         Step(outcome, platform::RegSetDword(perf, "First Help", job->firstHelp),
              "cannot write \"First Help\"") &&
         Step(outcome, platform::RegSetDword(perf, "Last Help", job->firstHelp + maxOffset),
              "cannot write \"Last Help\"");
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::string typed, file;
  int parsed = perflib::ParseOperand(argc, argv, kProgram, "one definition file only", &typed);
  if (parsed >= 0) return parsed;
  if (typed.empty()) return cli::UsageError(kProgram, "no definition file given");
  if (!cli::TypedPath(kProgram, typed.c_str(), &file)) return 1;

  Definition def;
  if (!ReadDefinition(file, &def)) return 1;
  // The names go into a service's key that only an installation has: a new
  // registry would be left behind with nothing loaded.
  if (!cli::RequireInstallation(kProgram)) return cli::kExitNoInstallation;

  LoadJob job;
  job.def = &def;
  if (!perflib::RunTransaction("lodctr", LoadInTransaction, &job, &job.outcome)) return 1;
  printf("Loaded the counters of %s: first counter %u, first help %u.\n", def.driver.c_str(),
         job.firstCounter, job.firstHelp);
  return 0;
}
