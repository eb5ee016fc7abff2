// regtool: imports, exports and lists the registry of the current prefix.
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/regfile.h"
#include "platform/registry.h"
#include "platform/registry_internal.h"

namespace {

using namespace platform;

const char kUsage[] =
    "usage: regtool import FILE.reg\n"
    "       regtool export KEY [FILE]\n"
    "       regtool list [KEY]\n"
    "\n"
    "Works on the registry of the current installation prefix (VANTORIA_PREFIX,\n"
    "else $XDG_DATA_HOME/vantoria, else ~/.local/share/vantoria).\n"
    "\n"
    "  import FILE.reg   apply a REGEDIT4 file as one change: nothing changes\n"
    "                    when a line is malformed\n"
    "  export KEY [FILE] write KEY and everything below it as REGEDIT4 text to\n"
    "                    FILE, or to standard output\n"
    "  list [KEY]        show the keys below KEY (all roots when omitted) with\n"
    "                    their values\n"
    "\n"
    "KEY is a root (HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, or\n"
    "HKLM, HKCR, HKCU) optionally followed by \\ and a path, for example\n"
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services.\n";

int Error(const std::string& message) {
  std::fprintf(stderr, "regtool: %s\n", message.c_str());
  return 1;
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "regtool: %s\n%s", message.c_str(), kUsage);
  return 1;
}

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
    RegKey child;
    if (RegOpenKey(key, sub.c_str(), &child) != kOk) continue;
    bool ok = ListKey(child, path + "\\" + sub, out, error);
    RegCloseKey(child);
    if (!ok) return false;
  }
  return true;
}

// ---- commands

int Import(const std::vector<std::string>& args) {
  if (args.size() != 1) return UsageError("import takes one file name");
  std::string error;
  if (!ImportRegFile(args[0].c_str(), &error)) return Error(error);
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
  if (!WriteExport(args[1], text, &error)) return Error(error);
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
    RegKey key;
    Status st = RegOpenKey(root, subkey.c_str(), &key);
    std::string path = RegRootName(root);
    if (!subkey.empty()) path += "\\" + subkey;
    if (st == kFileNotFound) return Error("key \"" + path + "\" does not exist");
    if (st != kOk) return Error(path + ": " + ErrorTextAndCode(st));
    RegKeyPath(key, &path);  // names as stored
    std::string error;
    bool ok = ListKey(key, path, &out, &error);
    RegCloseKey(key);
    if (!ok) return Error(error);
  }
  if (!WriteAll(1, out)) return Error(std::string("standard output: ") + std::strerror(errno));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return UsageError("no command given");
  std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  int status;
  if (command == "import") {
    status = Import(args);
  } else if (command == "export") {
    status = Export(args);
  } else if (command == "list") {
    status = List(args);
  } else {
    return UsageError("unknown command \"" + command + "\"");
  }
  RegResetConnection();  // closes the database cleanly (checkpoints the log)
  return status;
}
