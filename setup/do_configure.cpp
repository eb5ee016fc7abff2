// DoConfigure: brings ParametersKey to what this version expects, keeping
// the administrator's settings unless a reset was asked for.
#include <cstring>
#include <memory>
#include <string>

#include "include/nocase.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "setup/configure_internal.h"
#include "ui/services.h"

namespace setup {

namespace {

using platform::RegKey;

constexpr char kDefaultMimeType[] = "application/octet-string";
constexpr char kDefaultLogTypes[] = "*=1\0";  // with the list's final empty string: 5 bytes
constexpr uint32_t kDefaultLogTypesSize = 5;

std::string WindowsDirectory() {
  char windows[platform::kMaxPath];
  uint32_t n = platform::GetWindowsDirectory(windows, sizeof windows);
  return n > 0 && n < sizeof windows ? windows : "";
}

// A number read into 4 bytes; `fallback` when missing or larger.
uint32_t ReadNumber(RegKey key, const char* name, uint32_t fallback, bool* found = nullptr) {
  uint32_t value = 0;
  uint32_t size = sizeof value;
  bool ok = platform::RegQueryValue(key, name, nullptr, &value, &size) == platform::kOk;
  if (found) *found = ok;
  return ok ? value : fallback;
}

// A text read whole; `fallback` when missing or empty.
std::string ReadText(RegKey key, const char* name, const std::string& fallback) {
  WholeValue value;
  if (!ReadWholeValue(key, name, &value)) return fallback;
  std::string text = value.Text();
  return text.empty() ? fallback : text;
}

void DeleteIfPresent(RegKey key, const char* name) { platform::RegDeleteValue(key, name); }

long WritePerformanceKey(ui::Hwnd frame) {
  std::string path = kPerformanceKey;
  if (!path.empty() && path.back() == '\\') path.pop_back();
  RegKey key = 0;
  platform::Status s = platform::RegCreateKey(platform::kHkeyLocalMachine, path.c_str(), &key);
  if (s != platform::kOk) {
    ShowMessage(frame, ui::kMbIconWarning, "DoConfigure", "Error %ld: Unable to create Performance Key",
                static_cast<long>(s));
    return static_cast<long>(s);
  }
  platform::ScopedRegKey closer(key);
  platform::RegSetString(key, "Close", "CloseVantoriaPerformanceData");
  platform::RegSetString(key, "Collect", "CollectVantoriaPerformanceData");
  platform::RegSetString(key, "Library", "vantctrs.dll");
  platform::RegSetString(key, "Open", "OpenVantoriaPerformanceData");
  return 0;
}

long WriteFileManagerAddOn() {
  char system[platform::kMaxPath];
  uint32_t n = platform::GetSystemDirectory(system, sizeof system);
  if (n == 0 || n >= sizeof system) return static_cast<long>(platform::LastError());
  std::string module = std::string(system) + "\\aclfm.dll";
  if (!platform::WriteProfileString("winfile.ini", kAddOnsSection, kAddOnKey, module.c_str()))
    return static_cast<long>(platform::LastError());
  return 0;
}

// The settings of step 4 that are carried over, with their fallbacks.
struct KeptSettings {
  uint32_t port = 80;
  uint32_t loggingEnabled = 0;
  std::string logDirectory;
  uint32_t traceEnabled = 0;
  std::string traceFile;
  uint32_t logPeriod = 1;
  uint32_t logUrlPath = 1;
  std::string logTypes;  // the list's bytes as read
  std::string defaultMimeType = kDefaultMimeType;
};

KeptSettings ReadKeptSettings(RegKey parameters) {
  KeptSettings k;
  // Only the low 16 bits are a port; none of them set is no port at all.
  k.port = ReadNumber(parameters, "PortNo", 80) & 0xFFFF;
  if (k.port == 0) k.port = 80;
  k.loggingEnabled = ReadNumber(parameters, "LoggingEnabled", 0) != 0 ? 1 : 0;
  k.logDirectory = ReadText(parameters, "LogDirectory", WindowsDirectory());
  k.traceEnabled = ReadNumber(parameters, "TraceEnabled", 0);
  k.traceFile = ReadText(parameters, "TraceFile", "");
  k.logPeriod = ReadNumber(parameters, "LogPeriod", 1);
  k.logUrlPath = ReadNumber(parameters, "LogURLPath", 1);
  k.logTypes.assign(kDefaultLogTypes, kDefaultLogTypesSize);
  RegKey entries = 0;
  if (platform::RegCreateKey(parameters, "LogEntries", &entries) == platform::kOk) {
    platform::ScopedRegKey closer(entries);
    WholeValue value;
    if (ReadWholeValue(entries, "LogTypes", &value)) k.logTypes.assign(value.data.begin(), value.data.end());
  }
  k.defaultMimeType = ReadText(parameters, "DefaultMIMEType", kDefaultMimeType);
  return k;
}

void WriteKeptSettings(RegKey parameters, const KeptSettings& k, const std::string& info,
                       uint32_t remoteServerMgmt) {
  platform::RegSetString(parameters, "VantoriaInfo", info.c_str());
  platform::RegSetString(parameters, "Version", kCurrentVersion);
  platform::RegSetDword(parameters, "MajorVersion", 1);
  platform::RegSetDword(parameters, "MinorVersion", 2);
  platform::RegSetDword(parameters, "RemoteServerMgmt", remoteServerMgmt);
  platform::RegSetDword(parameters, "PortNo", k.port);
  platform::RegSetDword(parameters, "LoggingEnabled", k.loggingEnabled);
  platform::RegSetString(parameters, "LogDirectory", k.logDirectory.c_str());
  platform::RegSetString(parameters, "DefaultMIMEType", k.defaultMimeType.c_str());
  platform::RegSetDword(parameters, "TraceEnabled", k.traceEnabled);
  platform::RegSetString(parameters, "TraceFile", k.traceFile.c_str());
  platform::RegSetDword(parameters, "LogPeriod", k.logPeriod);
  platform::RegSetDword(parameters, "LogURLPath", k.logUrlPath);
  RegKey entries = 0;
  if (platform::RegCreateKey(parameters, "LogEntries", &entries) == platform::kOk) {
    platform::ScopedRegKey closer(entries);
    platform::RegSetValue(entries, "LogTypes", platform::kRegMultiSz, k.logTypes.data(),
                          static_cast<uint32_t>(k.logTypes.size()));
  }
}

// ExtensionMapping's rows: what the key holds, each name and type whole,
// or the built-in table when there is no such key.
struct ExtensionRow {
  std::string extension;
  std::string mimeType;
};

std::vector<ExtensionRow> ReadExtensionRows(RegKey parameters, const ServerConfig& builtIn) {
  std::vector<ExtensionRow> rows;
  RegKey key = 0;
  if (platform::RegOpenKey(parameters, "ExtensionMapping", &key) != platform::kOk) {
    for (int i = 1; i < kExtensionTableRows && builtIn.extensionTable[i].extension[0]; ++i)
      rows.push_back({builtIn.extensionTable[i].extension, builtIn.extensionTable[i].mimeType});
    return rows;
  }
  platform::ScopedRegKey closer(key);
  platform::RegKeyInfo info;
  platform::RegQueryInfo(key, &info);
  std::vector<char> name(info.maxValueNameLength + 1);
  for (uint32_t index = 0;; ++index) {
    uint32_t nameSize = static_cast<uint32_t>(name.size());
    if (platform::RegEnumValue(key, index, name.data(), &nameSize, nullptr, nullptr, nullptr) !=
        platform::kOk)
      break;
    WholeValue value;
    if (!ReadWholeValue(key, name.data(), &value)) break;
    rows.push_back({name.data(), value.Text()});
  }
  return rows;
}

void WriteExtensionRows(RegKey parameters, const std::vector<ExtensionRow>& rows) {
  platform::RegDeleteTree(parameters, "ExtensionMapping");
  RegKey key = 0;
  if (platform::RegCreateKey(parameters, "ExtensionMapping", &key) != platform::kOk) return;
  platform::ScopedRegKey closer(key);
  for (const ExtensionRow& row : rows)
    platform::RegSetString(key, row.extension.c_str(), row.mimeType.c_str());
}

void WriteScriptExtMap(RegKey parameters, const std::string& previousVersion, int mode) {
  bool beta2 = EqualNoCase(previousVersion, "V1.1 Beta 2");
  if (beta2 && !IsResetMode(mode)) return;
  if (beta2) platform::RegDeleteTree(parameters, "ScriptExtMap");
  RegKey key = 0;
  if (platform::RegCreateKey(parameters, "ScriptExtMap", &key) != platform::kOk) return;
  platform::ScopedRegKey closer(key);
  platform::RegSetString(key, "pl", "perl");
}

}  // namespace

long DoConfigure(ui::Hwnd frame, const char* installDirectory, int installMode) {
  long result = WritePerformanceKey(frame);
  if (result != 0) return result;
  if (IsResetMode(installMode)) ResetParameters(ParametersKey);
  RegKey parameters = 0;
  platform::Status s = platform::RegCreateKey(platform::kHkeyLocalMachine, ParametersKey, &parameters);
  if (s != platform::kOk) {
    ShowMessage(frame, ui::kMbIconWarning, "DoConfigure", "Error %ld: Unable to create HTTP Server Key",
                static_cast<long>(s));
    return static_cast<long>(s);
  }
  platform::ScopedRegKey closer(parameters);
  // The tables start with the server's built-in contents (a large record:
  // on the heap).
  auto config = std::make_unique<ServerConfig>();
  KeptSettings kept = ReadKeptSettings(parameters);
  std::vector<ExtensionRow> extensions = ReadExtensionRows(parameters, *config);
  if (!IsResetMode(installMode)) LoadExistingSettings(parameters, config.get());
  DeleteIfPresent(parameters, "BasicAuthenticationEnabled");
  std::string info = ReadText(parameters, "VantoriaInfo", "");
  std::string previousVersion = ReadText(parameters, "Version", "");
  DeleteIfPresent(parameters, "Version");
  DeleteIfPresent(parameters, "MajorVersion");
  DeleteIfPresent(parameters, "MinorVersion");
  uint32_t remote = ReadNumber(parameters, "RemoteServerMgmt", 0) != 0 ? 1 : 0;
  WriteKeptSettings(parameters, kept, info, remote);
  WriteExtensionRows(parameters, extensions);
  WriteScriptExtMap(parameters, previousVersion, installMode);
  WriteIconMap(frame, parameters, *config);
  WriteDefaultRealm(frame, parameters);
  WriteProxySettings(frame, parameters, *config);
  DoVirtualServerConfiguration(parameters, frame, installDirectory);
  return WriteFileManagerAddOn();
}

}  // namespace setup
