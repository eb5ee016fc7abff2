// The counter title texts the loader writes and the consumers read.
#include "hosts/lodctr/perflib.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/errors.h"

namespace perflib {

std::string ToMultiSz(const TitleTable& table) {
  std::string bytes;
  for (const auto& [index, text] : table) {
    bytes += std::to_string(index);
    bytes.push_back('\0');
    bytes += text;
    bytes.push_back('\0');
  }
  bytes.push_back('\0');
  return bytes;
}

TitleTable FromMultiSz(const std::string& bytes) {
  std::vector<std::string> strings;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    if (end == start) break;  // the empty string that ends the list
    strings.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  TitleTable table;
  for (size_t i = 0; i + 1 < strings.size(); i += 2) {
    const std::string& number = strings[i];
    if (number.empty() || number.size() > 10 ||
        number.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    unsigned long long index = std::strtoull(number.c_str(), nullptr, 10);
    if (index > UINT32_MAX) continue;
    table[static_cast<uint32_t>(index)] = strings[i + 1];
  }
  return table;
}

platform::Status ReadTitles(const char* language, const char* value, TitleTable* table) {
  table->clear();
  std::string path = std::string(kPerflibKey) + "\\" + language;
  platform::RegKey key = 0;
  platform::Status s = platform::RegOpenKey(platform::kHkeyLocalMachine, path.c_str(), &key);
  if (s == platform::kFileNotFound) return platform::kOk;
  if (s != platform::kOk) return s;
  platform::ScopedRegKey closer(key);
  uint32_t type = 0;
  uint32_t size = 0;
  s = platform::RegQueryValue(key, value, &type, nullptr, &size);
  if (s == platform::kOk && size > 0) {
    std::string bytes(size, '\0');
    s = platform::RegQueryValue(key, value, &type, bytes.data(), &size);
    if (s == platform::kOk) {
      bytes.resize(size);
      *table = FromMultiSz(bytes);
    }
  }
  return s == platform::kFileNotFound ? platform::kOk : s;
}

platform::Status WriteTitles(platform::RegKey languageKey, const char* value,
                             const TitleTable& table) {
  std::string bytes = ToMultiSz(table);
  return platform::RegSetValue(languageKey, value, platform::kRegMultiSz, bytes.data(),
                               static_cast<uint32_t>(bytes.size()));
}

platform::Status ReadDword(platform::RegKey key, const char* name, uint32_t* value) {
  uint32_t type = 0;
  uint32_t data = 0;
  uint32_t size = sizeof data;
  platform::Status s = platform::RegQueryValue(key, name, &type, &data, &size);
  if (s == platform::kMoreData) return 13;
  if (s != platform::kOk) return s;
  if (type != platform::kRegDword || size != sizeof data) return 13;
  *value = data;
  return platform::kOk;
}

std::string PerformanceKeyPath(const std::string& service) {
  return "SYSTEM\\CurrentControlSet\\Services\\" + service + "\\Performance";
}

std::string ErrorText(platform::Status code) {
  return "error " + std::to_string(code) + ": " + platform::ErrorText(code);
}

bool Step(Outcome* outcome, platform::Status s, const std::string& what) {
  if (s == platform::kOk) return true;
  outcome->status = s;
  outcome->what = what;
  return false;
}

bool OpenPerformanceKey(Outcome* outcome, const std::string& service, platform::RegKey* key) {
  std::string path = PerformanceKeyPath(service);
  return Step(outcome, platform::RegOpenKey(platform::kHkeyLocalMachine, path.c_str(), key),
              "cannot open HKEY_LOCAL_MACHINE\\" + path);
}

bool RewriteTitles(Outcome* outcome, platform::RegKey lib, const std::string& language,
                   bool create, const std::function<void(TitleTable*, TitleTable*)>& edit) {
  TitleTable counters, helps;
  if (!Step(outcome, ReadTitles(language.c_str(), "Counter", &counters),
            "cannot read the counter names of language " + language) ||
      !Step(outcome, ReadTitles(language.c_str(), "Help", &helps),
            "cannot read the help texts of language " + language)) {
    return false;
  }
  edit(&counters, &helps);
  platform::RegKey key = 0;
  bool ok = create ? Step(outcome, platform::RegCreateKey(lib, language.c_str(), &key),
                          "cannot create Perflib\\" + language)
                   : Step(outcome, platform::RegOpenKey(lib, language.c_str(), &key),
                          "cannot open Perflib\\" + language);
  if (!ok) return false;
  platform::ScopedRegKey closer(key);
  ok = Step(outcome, WriteTitles(key, "Counter", counters), "cannot write the counter names") &&
       Step(outcome, WriteTitles(key, "Help", helps), "cannot write the help texts");
  return ok;
}

bool SetPerflibLast(Outcome* outcome, platform::RegKey lib, uint32_t lastCounter,
                    uint32_t lastHelp) {
  return Step(outcome, platform::RegSetDword(lib, "Last Counter", lastCounter),
              "cannot write Perflib's \"Last Counter\"") &&
         Step(outcome, platform::RegSetDword(lib, "Last Help", lastHelp),
              "cannot write Perflib's \"Last Help\"");
}

bool RunTransaction(const char* program, bool (*body)(void* context), void* context,
                    Outcome* outcome) {
  if (platform::RegTransaction(body, context)) return true;
  if (outcome->status == platform::kOk) outcome->status = platform::LastError();
  fprintf(stderr, "%s: %s (%s); nothing was changed\n", program,
          outcome->what.empty() ? "the registry could not be updated" : outcome->what.c_str(),
          ErrorText(outcome->status).c_str());
  return false;
}

int ParseOperand(int argc, char** argv, const cli::Program& program, const char* tooMany,
                 std::string* operand) {
  operand->clear();
  int status;
  if (cli::StandardOptions(program, argc, argv, &status)) return status;
  for (cli::Args args(argc, argv); args.Next();) {
    if (!args.EndedOptions() && strcmp(args.arg(), "/?") == 0) {
      fputs(program.usage, stdout);
      return 0;
    }
    if (args.Is("-h")) {
      fputs(program.usage, stdout);
      return 0;
    }
    if (args.IsOption()) return cli::UnknownOption(program, args.arg());
    if (!operand->empty()) return cli::UsageError(program, tooMany);
    *operand = args.arg();
  }
  return -1;
}

}  // namespace perflib
