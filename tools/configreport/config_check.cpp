// vantconfig --test: the registry's problems and the ACL files the server reads otherwise.
#include "tools/configreport/config_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "aclcore/acl_cache.h"
#include "aclcore/acl_file.h"
#include "aclcore/find_objects.h"
#include "aclcore/known_names.h"
#include "aclcore/reader_compare.h"
#include "config/virtual_paths.h"
#include "config/virtual_servers.h"
#include "include/nocase.h"
#include "include/server_config.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/registry.h"

namespace {

const std::string kParametersPath = std::string("HKEY_LOCAL_MACHINE\\") + ParametersKey;

// A name in one case, as a key of a set of names.
std::string Lower(std::string text) {
  for (char& c : text) c = FoldCase(c);
  return text;
}

// Edit distance ignoring case, for "did you mean".
size_t Distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      size_t change = FoldCase(a[i - 1]) == FoldCase(b[j - 1]) ? 0 : 1;
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + change});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string Nearest(const std::string& name, const std::set<std::string>& known) {
  std::string best;
  size_t bestDistance = std::max<size_t>(2, name.size() / 4) + 1;
  for (const std::string& candidate : known) {
    size_t d = Distance(name, candidate);
    if (d < bestDistance) best = candidate, bestDistance = d;
  }
  return best;
}

const char* TypeName(uint32_t type) {
  switch (type) {
    case platform::kRegSz: return "REG_SZ";
    case platform::kRegExpandSz: return "REG_EXPAND_SZ";
    case platform::kRegBinary: return "REG_BINARY";
    case platform::kRegDword: return "REG_DWORD";
    case platform::kRegMultiSz: return "REG_MULTI_SZ";
  }
  return "an unknown type";
}

bool TypeFits(uint32_t expected, uint32_t actual) {
  if (expected == platform::kRegSz) return actual == platform::kRegSz || actual == platform::kRegExpandSz;
  return expected == actual;
}

struct NamedValue {
  std::string name;
  uint32_t type = 0;
  uint32_t dword = 0;
  uint32_t size = 0;
};

// The values and sub-keys directly below `key`.
void ListKey(platform::RegKey key, std::vector<NamedValue>* values, std::vector<std::string>* subkeys) {
  platform::RegKeyInfo info;
  if (platform::RegQueryInfo(key, &info) != platform::kOk) return;
  std::vector<char> name(std::max(info.maxValueNameLength, info.maxSubkeyLength) + 2);
  for (uint32_t i = 0;; ++i) {
    uint32_t nameSize = static_cast<uint32_t>(name.size());
    uint32_t type = 0;
    unsigned char data[4] = {0, 0, 0, 0};
    uint32_t dataSize = sizeof data;
    platform::Status st =
        platform::RegEnumValue(key, i, name.data(), &nameSize, &type, data, &dataSize);
    if (st != platform::kOk && st != platform::kMoreData) break;
    NamedValue value{name.data(), type, 0, dataSize};
    if (st == platform::kOk) {
      value.dword = data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
    }
    values->push_back(value);
  }
  for (uint32_t i = 0;; ++i) {
    uint32_t nameSize = static_cast<uint32_t>(name.size());
    if (platform::RegEnumKey(key, i, name.data(), &nameSize) != platform::kOk) break;
    subkeys->push_back(name.data());
  }
}

// The type of value `path` ("LogEntries\LogTypes") below `parameters`, or 0.
uint32_t ValueType(platform::RegKey parameters, const std::string& path) {
  size_t slash = path.rfind('\\');
  platform::ScopedRegKey opened;
  if (slash != std::string::npos &&
      platform::RegOpenKey(parameters, path.substr(0, slash).c_str(), opened.out()) != platform::kOk) {
    return 0;
  }
  platform::RegKey key = opened ? opened.get() : parameters;
  uint32_t type = 0;
  uint32_t size = 0;
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (platform::RegQueryValue(key, name.c_str(), &type, nullptr, &size) != platform::kOk) type = 0;
  return type;
}

// Values the installer writes and keeps below Parameters that the server
// does not load (setup/do_configure.cpp): known, so never "unread".
struct InstallerValue {
  const char* name;
  uint32_t type;
};
constexpr InstallerValue kInstallerValues[] = {
    {"VantoriaInfo", platform::kRegSz},       {"Version", platform::kRegSz},
    {"MajorVersion", platform::kRegDword},    {"MinorVersion", platform::kRegDword},
    {"RemoteServerMgmt", platform::kRegDword}, {"DNSLookupEnabled", platform::kRegDword},
    {"TraceEnabled", platform::kRegDword},    {"TraceFile", platform::kRegSz},
};

const InstallerValue* FindInstallerValue(const std::string& name) {
  for (const InstallerValue& value : kInstallerValues) {
    if (EqualNoCase(value.name, name)) return &value;
  }
  return nullptr;
}

void Add(std::vector<ConfigFinding>* findings, const std::string& where, const std::string& what) {
  findings->push_back({where, what});
}

}  // namespace

void CheckRegistry(const ConfigLoadTrace& trace, std::vector<ConfigFinding>* findings) {
  platform::ScopedRegKey parameters;
  if (platform::RegOpenKey(platform::kHkeyLocalMachine, ParametersKey, parameters.out()) !=
      platform::kOk) {
    return;
  }
  // What the load reads: its values, and the sub-keys of its tables and
  // of values read below a sub-key.
  std::set<std::string> knownValues, knownKeys;
  for (const ValueTrace& value : trace.values) {
    size_t slash = value.name.find('\\');
    if (slash == std::string::npos) {
      knownValues.insert(value.name);
    } else {
      knownKeys.insert(value.name.substr(0, slash));
    }
  }
  for (const TableTrace* table : {&trace.extensionMapping, &trace.mimeIconMap, &trace.scriptExtMap,
                                  &trace.gopherTypeMap, &trace.virtualServerMap,
                                  &trace.virtualPathMap, &trace.realms}) {
    knownKeys.insert(table->key);
  }
  auto known = [](const std::set<std::string>& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& k) { return EqualNoCase(k, name); });
  };

  std::vector<NamedValue> values;
  std::vector<std::string> subkeys;
  ListKey(parameters.get(), &values, &subkeys);
  for (const NamedValue& value : values) {
    std::string where = kParametersPath + "\\" + value.name;
    if (const InstallerValue* installer = FindInstallerValue(value.name)) {
      if (!TypeFits(installer->type, value.type)) {
        Add(findings, where,
            std::string("is ") + TypeName(value.type) + ", but the installer keeps it as " +
                TypeName(installer->type));
      }
      continue;
    }
    if (!known(knownValues, value.name)) {
      std::set<std::string> names = knownValues;
      for (const InstallerValue& installer : kInstallerValues) names.insert(installer.name);
      std::string nearest = Nearest(value.name, names);
      Add(findings, where,
          "no part of the system reads this value" +
              (nearest.empty() ? std::string() : " (did you mean \"" + nearest + "\"?)"));
      continue;
    }
    if (EqualNoCase(value.name, "portno") && value.type == platform::kRegDword &&
        (value.dword == 0 || value.dword > 65535)) {
      char text[160];
      if (value.dword == 0) {
        snprintf(text, sizeof text, "0 is outside 1-65535; the server listens on port 80");
      } else {
        snprintf(text, sizeof text, "%u is outside 1-65535; the server would listen on port %u",
                 value.dword, value.dword & 0xFFFF);
      }
      Add(findings, where, text);
    }
    if (EqualNoCase(value.name, "secureportno") && value.type == platform::kRegDword && value.dword > 65535) {
      Add(findings, where,
          std::to_string(value.dword) + " is outside 0-65535; the server would take HTTPS on port " +
              std::to_string(value.dword & 0xFFFF));
    }
    if (EqualNoCase(value.name, "aclcachelimit") && value.type == platform::kRegDword &&
        value.dword > static_cast<uint32_t>(kAclCacheMostFiles) && value.dword <= 0x7FFFFFFFu) {
      char text[160];
      snprintf(text, sizeof text, "%u is above %d, the most files the ACL cache holds; the server holds %d",
               value.dword, kAclCacheMostFiles, kAclCacheMostFiles);
      Add(findings, where, text);
    }
  }
  for (const std::string& subkey : subkeys) {
    if (known(knownKeys, subkey)) continue;
    std::string nearest = Nearest(subkey, knownKeys);
    Add(findings, kParametersPath + "\\" + subkey,
        "no part of the system reads this key" +
            (nearest.empty() ? std::string() : " (did you mean \"" + nearest + "\"?)"));
  }
  for (const ValueTrace& value : trace.values) {
    if (value.expectedType == 0 || value.problem == ValueProblem::kMissing) continue;
    uint32_t type = ValueType(parameters.get(), value.name);
    if (type == 0 || TypeFits(value.expectedType, type)) continue;
    Add(findings, kParametersPath + "\\" + value.name,
        std::string("is ") + TypeName(type) + ", but the server reads it as " +
            TypeName(value.expectedType));
  }
  // The tables' entries are read as text (or lists) whatever their type.
  using TableType = std::pair<const TableTrace*, uint32_t>;
  for (const auto& [table, type] : {TableType{&trace.extensionMapping, platform::kRegSz},
                                    TableType{&trace.mimeIconMap, platform::kRegSz},
                                    TableType{&trace.scriptExtMap, platform::kRegSz},
                                    TableType{&trace.virtualPathMap, platform::kRegSz},
                                    TableType{&trace.gopherTypeMap, platform::kRegMultiSz}}) {
    platform::ScopedRegKey key;
    if (table->key.empty() ||
        platform::RegOpenKey(parameters.get(), table->key.c_str(), key.out()) != platform::kOk)
      continue;
    std::vector<NamedValue> entries;
    std::vector<std::string> ignored;
    ListKey(key.get(), &entries, &ignored);
    for (const NamedValue& entry : entries) {
      if (TypeFits(type, entry.type)) continue;
      Add(findings, kParametersPath + "\\" + table->key + "\\" + entry.name,
          std::string("is ") + TypeName(entry.type) + ", but the server reads the entries of " +
              table->key + " as " + TypeName(type));
    }
  }
  for (const ConfigSkip& skip : trace.skips) {
    Add(findings, kParametersPath + "\\" + skip.where, "the server skips it: " + skip.why);
  }
}

namespace {

// A temporary of a replacement, also one named as older writers named
// theirs: a write in progress, or one a crash left; no ACL file.
bool IsTemporary(const std::string& path) { return path.compare(path.find_last_of('\\') + 1, 6, ".vtmp-") == 0; }

struct AclWalk {
  std::vector<ConfigFinding>* findings = nullptr;
  KnownNames known;  // the realms' users and groups, read once
  std::set<std::string> seen;  // ACL files, lower-cased: roots may overlap
  int files = 0;
  std::string current;  // the file being compared

  static void Difference(void* context, int lineNumber, const char* text) {
    auto* walk = static_cast<AclWalk*>(context);
    Add(walk->findings, walk->current + ":" + std::to_string(lineNumber), text);
  }

  void File(const std::string& path) {
    if (IsTemporary(path) || !seen.insert(Lower(path)).second) return;
    ++files;
    current = path;
    uint32_t error = 0;
    if (CompareAclReaders(path.c_str(), Difference, this, &error, &known) < 0) {
      if (error == platform::kFileTooLarge) {
        Add(findings, path, kAclTooLargeFinding);
      } else {
        Add(findings, path, "cannot be read: " + platform::ErrorText(error));
      }
    }
  }

  void Root(std::string root, const std::string& what) {
    while (root.size() > 3 && root.back() == '\\') root.pop_back();
    uint32_t attributes = platform::GetFileAttributes(root.c_str());
    if (attributes == platform::kInvalidAttributes || !(attributes & platform::kAttrDirectory)) {
      Add(findings, root, what + ": the directory cannot be opened: " +
                              platform::ErrorText(platform::LastError()));
      return;
    }
    // The ACL files Find finds there, which are those the server reads.
    FindReport report;
    report.aclFile = [this](const char* aclPath) { File(aclPath); };
    SearchPathForAcls(root.c_str(), FindOptions{}, nullptr, report, nullptr);
  }
};

}  // namespace

int CheckAclFiles(const ConfigLoadTrace& trace, std::vector<ConfigFinding>* findings) {
  AclWalk walk;
  walk.findings = findings;
  const ValueTrace* directory = trace.Find("Directory");
  if (directory && directory->outcome == ValueOutcome::kRead) {
    walk.Root(g_serverConfig.documentDirectory, "the server's Directory");
  }
  for (int i = 0; i < kMaxVirtualServers && g_virtualServerTable.servers[i].name[0]; ++i) {
    const VirtualServer& server = g_virtualServerTable.servers[i];
    walk.Root(server.directory, std::string("virtual server ") + server.name);
  }
  for (int i = 0; i < kMaxVirtualPaths && g_virtualPathTable.paths[i].name[0]; ++i) {
    const VirtualPath& path = g_virtualPathTable.paths[i];
    walk.Root(path.directory, std::string("virtual path ") + path.name);
  }
  return walk.files;
}
