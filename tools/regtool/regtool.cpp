// regtool: imports, exports and lists the registry of the current prefix.
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/prefix.h"
#include "platform/regfile.h"
#include "platform/registry.h"
#include "platform/registry_internal.h"
#include "platform/registry_migrate.h"
#include "tools/cli/cli.h"
#include "tools/configreport/reg_diff.h"

namespace {

using namespace platform;

const char kUsage[] =
    "Usage: regtool import [--dry-run] FILE.reg\n"
    "   or: regtool export KEY [FILE]\n"
    "   or: regtool list [KEY]\n"
    "   or: regtool set KEY NAME TYPE [DATA...]\n"
    "   or: regtool delete KEY [NAME]\n"
    "   or: regtool prefix\n"
    "   or: regtool migrate CONNECTION | --to-sqlite\n"
    "\n"
    "Works on the registry of the current installation prefix (VANTORIA_PREFIX,\n"
    "else $XDG_DATA_HOME/vantoria, else ~/.local/share/vantoria).\n"
    "\n"
    "  import FILE.reg   apply a REGEDIT4 file as one change: nothing changes\n"
    "                    when a line is malformed; with --dry-run change\n"
    "                    nothing and print what the import would add (+),\n"
    "                    remove (-) and change (~). A file of any size is read\n"
    "                    line by line; one line, with its continuation lines,\n"
    "                    may hold 64 MiB\n"
    "  export KEY [FILE] write KEY and everything below it as REGEDIT4 text to\n"
    "                    FILE, or to standard output; a value too large for one\n"
    "                    line of 64 MiB (some 21 MiB of data) is refused, since\n"
    "                    an import could not read it back\n"
    "  list [KEY]        show the keys below KEY (all roots when omitted) with\n"
    "                    their values\n"
    "  set KEY NAME TYPE [DATA...]\n"
    "                    set one value, creating KEY when missing. NAME @ is\n"
    "                    the key's default value. TYPE and DATA:\n"
    "                      REG_SZ, REG_EXPAND_SZ  one text\n"
    "                      REG_DWORD              a number, decimal or 0x hex\n"
    "                      REG_BINARY             hex bytes: 01,ff or 01ff\n"
    "                      REG_MULTI_SZ           one text per item, none or more\n"
    "  delete KEY [NAME] remove the value NAME of KEY, or KEY with everything\n"
    "                    below it\n"
    "  prefix            print the installation prefix (scripts ask here rather\n"
    "                    than apply the rule themselves)\n"
    "  migrate CONNECTION\n"
    "                    move the registry from its SQLite file into the empty\n"
    "                    PostgreSQL database of the libpq connection string\n"
    "                    CONNECTION (postgresql://USER@HOST:PORT/DB, or\n"
    "                    \"host=... dbname=...\"), in one transaction: the\n"
    "                    prefix's registry.conf (0600) then names the database,\n"
    "                    and registry.db is kept, renamed, until you remove it.\n"
    "                    Other installations become nodes of the same farm by\n"
    "                    holding the same registry.conf. A password is best kept\n"
    "                    in ~/.pgpass rather than on the command line\n"
    "  migrate --to-sqlite\n"
    "                    the way back: copy the database's registry into a new\n"
    "                    registry.db and keep registry.conf, renamed; the\n"
    "                    database itself is left as it is\n"
    "\n"
    "KEY is a root (HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, or\n"
    "HKLM, HKCR, HKCU) optionally followed by \\ and a path, for example\n"
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 success; 1 failure or bad usage; 2 no installation at the\n"
    "prefix (export and list only read, and refuse one).\n";

const cli::Program kProgram = {"regtool", kUsage, 1};

int Error(const std::string& message) {
  std::fprintf(stderr, "regtool: %s\n", message.c_str());
  return 1;
}

int UsageError(const std::string& message) { return cli::UsageError(kProgram, message); }

bool SplitKey(const std::string& key, RegKey* root, std::string* subkey) {
  size_t slash = key.find('\\');
  std::string rootName = key.substr(0, slash);
  *subkey = slash == std::string::npos ? std::string() : key.substr(slash + 1);
  return RegRootFromName(rootName.c_str(), root);
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// True when the text sets a value named "Pass" (a realm user's password
// hash): value lines begin with their quoted name.
bool HoldsPasswords(const std::string& text) {
  static const char kName[] = "\"pass\"=";
  const size_t n = sizeof kName - 1;
  for (size_t at = 0; at < text.size();) {
    if (strncasecmp(text.c_str() + at, kName, n) == 0) return true;
    size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

// Written through the platform's replace: a failed export never leaves half
// a file, and an export with password hashes is readable by its owner only.
bool WriteExport(const std::string& path, const std::string& text, std::string* error) {
  uint32_t flags = HoldsPasswords(text) ? kWriteOwnerOnly : 0;
  if (ReplaceFile(path.c_str(), text.data(), text.size(), flags)) return true;
  *error = path + ": " + ErrorText(LastError());
  return false;
}

// ---- list

const char* TypeName(uint32_t type) {
  switch (type) {
    case kRegNone: return "REG_NONE";
    case kRegSz: return "REG_SZ";
    case kRegExpandSz: return "REG_EXPAND_SZ";
    case kRegBinary: return "REG_BINARY";
    case kRegDword: return "REG_DWORD";
    case kRegMultiSz: return "REG_MULTI_SZ";
    default: return nullptr;
  }
}

void AppendQuoted(std::string* out, const char* s, size_t n) {
  out->push_back('"');
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\\' || c == '"') {
      out->push_back('\\');
      out->push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      *out += buf;
    } else {
      out->push_back(static_cast<char>(c));
    }
  }
  out->push_back('"');
}

bool TerminatedText(const std::vector<unsigned char>& d) {
  if (d.empty() || d.back() != 0) return false;
  return std::memchr(d.data(), 0, d.size() - 1) == nullptr;
}

std::string ShowData(uint32_t type, const std::vector<unsigned char>& d) {
  std::string out;
  const char* text = reinterpret_cast<const char*>(d.data());
  if ((type == kRegSz || type == kRegExpandSz) && TerminatedText(d)) {
    AppendQuoted(&out, text, d.size() - 1);
    return out;
  }
  if (type == kRegDword && d.size() == 4) {
    uint32_t v = d[0] | d[1] << 8 | d[2] << 16 | static_cast<uint32_t>(d[3]) << 24;
    char buf[40];
    std::snprintf(buf, sizeof buf, "0x%08x (%u)", v, v);
    return buf;
  }
  if (type == kRegMultiSz && d.size() >= 1 && d.back() == 0 &&
      (d.size() == 1 || (d.size() >= 2 && d[d.size() - 2] == 0))) {
    size_t start = 0;
    while (start + 1 < d.size()) {
      size_t end = start;
      while (d[end] != 0) ++end;
      if (!out.empty()) out += ", ";
      AppendQuoted(&out, text + start, end - start);
      start = end + 1;
    }
    return out.empty() ? "(empty list)" : out;
  }
  for (size_t i = 0; i < d.size(); ++i) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%s%02x", i ? " " : "", d[i]);
    out += buf;
  }
  return out.empty() ? "(no data)" : out;
}

bool ListKey(RegKey key, const std::string& path, std::string* out, std::string* error) {
  *out += path + "\n";
  RegKeyInfo info;
  Status st = RegQueryInfo(key, &info);
  if (st != kOk) {
    *error = path + ": " + ErrorTextAndCode(st);
    return false;
  }
  std::vector<char> name(info.maxValueNameLength + 1);
  std::vector<unsigned char> data;
  for (uint32_t i = 0;;) {
    uint32_t nameSize = static_cast<uint32_t>(name.size());
    uint32_t dataSize = 0, type = 0;
    st = RegEnumValue(key, i, name.data(), &nameSize, nullptr, nullptr, &dataSize);
    if (st == kNoMoreItems) break;
    if (st == kMoreData) {
      name.resize(nameSize);
      continue;
    }
    if (st != kOk) {
      *error = path + ": " + ErrorTextAndCode(st);
      return false;
    }
    std::string valueName(name.data(), nameSize);
    data.resize(dataSize ? dataSize : 1);
    dataSize = static_cast<uint32_t>(data.size());
    st = RegQueryValue(key, valueName.c_str(), &type, data.data(), &dataSize);
    if (st == kMoreData) continue;  // grew meanwhile
    if (st != kOk) {
      ++i;
      continue;  // gone meanwhile
    }
    data.resize(dataSize);
    std::string shownName;
    if (valueName.empty()) {
      shownName = "@";
    } else {
      AppendQuoted(&shownName, valueName.data(), valueName.size());
    }
    const char* tn = TypeName(type);
    std::string typeText = tn ? tn : "type " + std::to_string(type);
    *out += "    " + shownName + " = " + typeText + ": " + ShowData(type, data) + "\n";
    ++i;
  }
  std::vector<std::string> subkeys;
  st = RegSubkeyNames(key, &subkeys);
  if (st != kOk) {
    *error = path + ": " + ErrorTextAndCode(st);
    return false;
  }
  for (const std::string& sub : subkeys) {
    ScopedRegKey child;
    if (RegOpenKey(key, sub.c_str(), child.out()) != kOk) continue;
    bool ok = ListKey(child.get(), path + "\\" + sub, out, error);
    if (!ok) return false;
  }
  return true;
}

// ---- commands

// The whole registry, root by root, as export text.
bool ExportAll(std::string* text, std::string* error) {
  text->clear();
  for (RegKey root : {kHkeyClassesRoot, kHkeyCurrentUser, kHkeyLocalMachine}) {
    std::string one;
    if (!ExportRegText(root, "", &one, error)) return false;
    // One text: the header line once.
    *text += text->empty() ? one : one.substr(one.find('\n') + 1);
  }
  return true;
}

// A dry run: the import applied inside a transaction that is then undone.
struct DryRun {
  const std::string* file;
  std::string before, after, error;
  bool imported = false;
};

bool DryRunBody(void* context) {
  auto* run = static_cast<DryRun*>(context);
  if (!ExportAll(&run->before, &run->error)) return false;
  run->imported = ImportRegFile(run->file->c_str(), &run->error);
  if (run->imported && !ExportAll(&run->after, &run->error)) run->imported = false;
  return false;  // undo everything
}

int Import(const std::vector<std::string>& args) {
  bool dryRun = !args.empty() && args[0] == "--dry-run";
  if (args.size() != (dryRun ? 2u : 1u)) return UsageError("import takes one file name");
  std::string file, error;
  if (!cli::TypedPath(kProgram, args.back().c_str(), &file)) return 1;
  if (!dryRun) {
    cli::AnnounceNewRegistry(kProgram);
    if (!ImportRegFile(file.c_str(), &error)) return Error(error);
    return 0;
  }
  if (!cli::RequireInstallation(kProgram)) return cli::kExitNoInstallation;
  DryRun run{&file, {}, {}, {}, false};
  RegTransaction(DryRunBody, &run);
  if (!run.imported) return Error(run.error.empty() ? ErrorTextAndCode(LastError()) : run.error);
  std::vector<RegDifference> differences;
  for (const char* root : {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"}) {
    std::vector<RegDifference> some;
    if (!DiffRegExports(run.before, run.after, root, &some, &error)) return Error(error);
    differences.insert(differences.end(), some.begin(), some.end());
  }
  std::string out = differences.empty() ? "no change\n" : FormatDifferences(differences);
  if (!WriteAll(1, out)) return Error(std::string("standard output: ") + std::strerror(errno));
  return 0;
}

// ---- set and delete

bool ParseNumber(const std::string& text, uint32_t* value) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (errno || *end || v > 0xFFFFFFFFull) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(c | 0x20);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Bytes given as "01,ff", "01ff" or several such arguments. A lone digit
// between separators is one byte ("1,2" is 01,02); a longer run must pair
// up, since "123" could mean 12,03 as well as 01,23.
bool ParseHex(const std::vector<std::string>& parts, std::string* bytes) {
  for (const std::string& part : parts) {
    size_t start = 0;
    while (start <= part.size()) {
      size_t end = part.find_first_of(", ", start);
      if (end == std::string::npos) end = part.size();
      std::string digits = part.substr(start, end - start);
      start = end + 1;
      if (digits.size() == 1) digits.insert(digits.begin(), '0');
      if (digits.size() % 2) return false;
      for (size_t i = 0; i < digits.size(); i += 2) {
        int high = HexDigit(digits[i]), low = HexDigit(digits[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes->push_back(static_cast<char>(high * 16 + low));
      }
    }
  }
  return true;
}

// The bytes a value of `typeName` holds for `data`, as the registry keeps them.
bool ValueBytes(const std::string& typeName, const std::vector<std::string>& data, uint32_t* type,
                std::string* bytes, std::string* problem) {
  std::string upper = typeName;
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  auto one = [&](const char* what) {
    if (data.size() == 1) return true;
    *problem = upper + " takes " + what;
    return false;
  };
  if (upper == "REG_SZ" || upper == "REG_EXPAND_SZ") {
    *type = upper == "REG_SZ" ? kRegSz : kRegExpandSz;
    if (!one("one text")) return false;
    *bytes = data[0];
    bytes->push_back('\0');
    return true;
  }
  if (upper == "REG_DWORD") {
    *type = kRegDword;
    uint32_t v = 0;
    if (!one("one number")) return false;
    if (!ParseNumber(data[0], &v)) {
      *problem = "\"" + data[0] + "\" is not a number from 0 to 4294967295";
      return false;
    }
    for (int i = 0; i < 4; ++i) bytes->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return true;
  }
  if (upper == "REG_BINARY") {
    *type = kRegBinary;
    if (ParseHex(data, bytes)) return true;
    *problem = "REG_BINARY takes hex bytes such as 01,ff";
    return false;
  }
  if (upper == "REG_MULTI_SZ") {
    *type = kRegMultiSz;
    for (const std::string& item : data) {
      if (item.empty()) {
        *problem = "a REG_MULTI_SZ item cannot be empty (it would end the list)";
        return false;
      }
      *bytes += item;
      bytes->push_back('\0');
    }
    bytes->push_back('\0');
    return true;
  }
  *problem = "unknown type \"" + typeName + "\" (REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_BINARY or REG_MULTI_SZ)";
  return false;
}

int Set(const std::vector<std::string>& args) {
  if (args.size() < 3) return UsageError("set takes a key, a value name, a type and its data");
  uint32_t type = 0;
  std::string bytes, problem;
  if (!ValueBytes(args[2], {args.begin() + 3, args.end()}, &type, &bytes, &problem)) {
    return UsageError(problem);
  }
  RegKey root;
  std::string subkey;
  if (!SplitKey(args[0], &root, &subkey)) return Error("unknown root key in \"" + args[0] + "\"");
  cli::AnnounceNewRegistry(kProgram);
  ScopedRegKey key;
  Status st = RegCreateKey(root, subkey.c_str(), key.out());
  if (st != kOk) return Error("cannot create key \"" + args[0] + "\": " + ErrorTextAndCode(st));
  const char* name = args[1] == "@" ? "" : args[1].c_str();
  st = RegSetValue(key.get(), name, type, bytes.data(), static_cast<uint32_t>(bytes.size()));
  key.Reset();
  if (st != kOk) return Error("cannot set \"" + args[1] + "\": " + ErrorTextAndCode(st));
  return 0;
}

int Delete(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return UsageError("delete takes a key and an optional value name");
  RegKey root;
  std::string subkey;
  if (!SplitKey(args[0], &root, &subkey)) return Error("unknown root key in \"" + args[0] + "\"");
  if (!cli::RequireInstallation(kProgram)) return cli::kExitNoInstallation;
  if (args.size() == 1) {
    if (subkey.empty()) return Error("a root key cannot be deleted");
    Status st = RegDeleteTree(root, subkey.c_str());
    if (st == kFileNotFound) return Error("key \"" + args[0] + "\" does not exist");
    if (st != kOk) return Error(args[0] + ": " + ErrorTextAndCode(st));
    return 0;
  }
  ScopedRegKey key;
  Status st = RegOpenKey(root, subkey.c_str(), key.out());
  if (st == kFileNotFound) return Error("key \"" + args[0] + "\" does not exist");
  if (st != kOk) return Error(args[0] + ": " + ErrorTextAndCode(st));
  st = RegDeleteValue(key.get(), args[1] == "@" ? "" : args[1].c_str());
  key.Reset();
  if (st == kFileNotFound) return Error("no value \"" + args[1] + "\" in \"" + args[0] + "\"");
  if (st != kOk) return Error(args[1] + ": " + ErrorTextAndCode(st));
  return 0;
}

int Export(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return UsageError("export takes a key and an optional file name");
  RegKey root;
  std::string subkey;
  if (!SplitKey(args[0], &root, &subkey)) return Error("unknown root key in \"" + args[0] + "\"");
  std::string text, error;
  if (!ExportRegText(root, subkey.c_str(), &text, &error)) return Error(error);
  if (args.size() == 1 || args[1] == "-") {
    if (!WriteAll(1, text)) return Error(std::string("standard output: ") + std::strerror(errno));
    return 0;
  }
  std::string file;
  if (!cli::TypedPath(kProgram, args[1].c_str(), &file)) return 1;
  if (!WriteExport(file, text, &error)) return Error(error);
  return 0;
}

int List(const std::vector<std::string>& args) {
  if (args.size() > 1) return UsageError("list takes at most one key");
  std::vector<std::pair<RegKey, std::string>> starts;
  if (args.empty()) {
    for (RegKey root : {kHkeyClassesRoot, kHkeyCurrentUser, kHkeyLocalMachine}) {
      starts.emplace_back(root, "");
    }
  } else {
    RegKey root;
    std::string subkey;
    if (!SplitKey(args[0], &root, &subkey)) return Error("unknown root key in \"" + args[0] + "\"");
    starts.emplace_back(root, subkey);
  }
  std::string out;
  for (const auto& [root, subkey] : starts) {
    ScopedRegKey key;
    Status st = RegOpenKey(root, subkey.c_str(), key.out());
    std::string path = RegRootName(root);
    if (!subkey.empty()) path += "\\" + subkey;
    if (st == kFileNotFound) return Error("key \"" + path + "\" does not exist");
    if (st != kOk) return Error(path + ": " + ErrorTextAndCode(st));
    RegKeyPath(key.get(), &path);  // names as stored
    std::string error;
    bool ok = ListKey(key.get(), path, &out, &error);
    key.Reset();
    if (!ok) return Error(error);
  }
  if (!WriteAll(1, out)) return Error(std::string("standard output: ") + std::strerror(errno));
  return 0;
}

int Migrate(const std::vector<std::string>& args) {
  if (args.size() != 1) return UsageError("migrate takes a connection string, or --to-sqlite");
  RegMigration done;
  std::string error;
  bool back = args[0] == "--to-sqlite";
  bool ok = back ? RegMigrateToFile(&done, &error) : RegMigrateToDatabase(args[0], &done, &error);
  if (!ok) return Error(error);
  std::printf("Copied %llu keys and %llu values; the registry is now the %s.\n"
              "The %s is kept as %s: remove it once the installation works.\n"
              "Restart the installation's services so that they use it.\n",
              static_cast<unsigned long long>(done.keys),
              static_cast<unsigned long long>(done.values), done.store.c_str(),
              back ? "connection string" : "SQLite file", done.kept.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int status;
  if (cli::StandardOptions(kProgram, argc, argv, &status)) return status;
  std::string command;
  std::vector<std::string> args;
  for (cli::Args scan(argc, argv); scan.Next();) {
    bool dryRun = command == "import" && scan.Is("--dry-run");
    bool toSqlite = command == "migrate" && scan.Is("--to-sqlite");
    if (scan.IsOption() && !dryRun && !toSqlite) return cli::UnknownOption(kProgram, scan.arg());
    if (command.empty()) {
      command = scan.arg();
    } else if (dryRun) {
      args.insert(args.begin(), "--dry-run");
    } else {
      args.push_back(scan.arg());
    }
  }
  if (command.empty()) return UsageError("no command given");
  if (command == "prefix") {
    if (!args.empty()) return UsageError("prefix takes no arguments");
    std::string line = PrefixDir() + "\n";
    return WriteAll(1, line) ? 0 : Error(std::string("standard output: ") + std::strerror(errno));
  }
  bool reads = command == "export" || command == "list";
  if (reads && !cli::RequireInstallation(kProgram)) return cli::kExitNoInstallation;
  if (command == "import") {
    status = Import(args);
  } else if (command == "export") {
    status = Export(args);
  } else if (command == "list") {
    status = List(args);
  } else if (command == "set") {
    status = Set(args);
  } else if (command == "delete") {
    status = Delete(args);
  } else if (command == "migrate") {
    if (!cli::RequireInstallation(kProgram)) return cli::kExitNoInstallation;
    status = Migrate(args);
  } else {
    return UsageError("unknown command \"" + command + "\"");
  }
  RegResetConnection();  // closes the database cleanly (checkpoints the log)
  return status;
}
