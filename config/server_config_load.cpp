// LoadServerConfig: every setting below ParametersKey, in the order the
// server has always read them.
#include "config/server_config_load.h"

#include <cstdio>
#include <cstring>

#include "config/server_config_read.h"
#include "config/virtual_paths.h"
#include "config/virtual_servers.h"
#include "include/bounded.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "realm/bauth.h"

using namespace server_config_detail;

namespace {

constexpr size_t kKeyPathSize = 100;

void SetWindowsDirectory(char* field, size_t size) {
  char windows[kConfigPathSize];
  uint32_t n = platform::GetWindowsDirectory(windows, sizeof windows);
  if (n > 0 && n < sizeof windows) CopyBounded(field, windows, size);
}

void ReadPort(LoadContext& c) {
  ServerConfig& s = *c.config;
  unsigned char bytes[4] = {0, 0, 0, 0};
  uint32_t size = 0;
  c.expectedType = platform::kRegDword;
  platform::Status st = QueryValue(c.key, "PortNo", bytes, sizeof bytes, &size);
  uint32_t port = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                  static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  if (st != platform::kOk || port == 0) {
    s.port = 80;
    Record(c, "PortNo", ValueOutcome::kSet, st != platform::kOk ? ProblemOf(st) : ValueProblem::kZero,
           size, 4, st);
  } else {
    s.port = static_cast<uint16_t>(port & 0xFFFF);
    Record(c, "PortNo", ValueOutcome::kRead, ValueProblem::kNone, size, 4);
  }
  snprintf(s.portText, sizeof s.portText, "%d", s.port);
}

// A signed number that must be positive: a failed read, 0 or a negative
// value sets `fallback`.
void ReadPositive(LoadContext& c, const char* name, int32_t fallback, int32_t* field) {
  unsigned char bytes[4] = {0, 0, 0, 0};
  uint32_t size = 0;
  c.expectedType = platform::kRegDword;
  platform::Status st = QueryValue(c.key, name, bytes, sizeof bytes, &size);
  int32_t value = static_cast<int32_t>(
      static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
      static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
  if (st != platform::kOk || value <= 0) {
    *field = fallback;
    Record(c, name, ValueOutcome::kSet, st != platform::kOk ? ProblemOf(st) : ValueProblem::kNotPositive,
           size, 4, st);
  } else {
    *field = value;
    Record(c, name, ValueOutcome::kRead, ValueProblem::kNone, size, 4);
  }
}

// Each virtual path directory loses one trailing backslash; the walk stops
// at the first record with an empty directory.
void TrimVirtualPathDirectories() {
  for (int i = 0; i < kMaxVirtualPaths; ++i) {
    char* directory = g_virtualPathTable.paths[i].directory;
    size_t n = strnlen(directory, kVirtualPathDirectorySize);
    if (n == 0) break;
    if (directory[n - 1] == '\\') directory[n - 1] = '\0';
  }
}

// The web server's own settings. A value the server cannot use keeps the
// safe reading: an unknown link rule follows no link, a head time-out of 0
// is the default.
void ReadWebServerSettings(LoadContext& c) {
  ServerConfig& s = *c.config;
  ReadNumber(c, "FollowSymbolicLinks", &s.followSymbolicLinks);
  if (s.followSymbolicLinks > kFollowLinksAlways) s.followSymbolicLinks = kFollowLinksNever;
  ReadNumber(c, "RequestHeadTimeout", &s.requestHeadTimeout);
  if (s.requestHeadTimeout == 0) s.requestHeadTimeout = kDefaultRequestHeadTimeout;
  ReadNumber(c, "MaxConnectionsPerAddress", &s.maxConnectionsPerAddress);
  ReadTlsSettings(c);
}

// Steps 3 to 12: everything before the realm cache.
void ReadSettings(LoadContext& c) {
  ServerConfig& s = *c.config;
  ReadPort(c);
  ReadPositive(c, "MaxListenBacklog", 50, &s.listenBacklog);
  // Ours: the files the ACL cache holds (the server takes it at a flush).
  ReadPositive(c, "ACLCacheLimit", kDefaultAclCacheLimit, &s.aclCacheLimit);
  ReadText(c, "Directory", 261, 259, s.documentDirectory, sizeof s.documentDirectory);
  ReadFlag(c, "BrowsingEnabled", &s.browsingEnabled);
  ReadText(c, "DefaultFileName", 261, 259, s.defaultFileName, sizeof s.defaultFileName);

  ReadFlag(c, "LoggingEnabled", &s.loggingEnabled);
  ReadNumber(c, "LogFormatFlags", &s.logFormatFlags);
  ReadNumber(c, "LogPeriod", &s.logPeriod);
  ReadText(c, "LogDirectory", 1024, 259, s.logDirectory, sizeof s.logDirectory);
  ReadText(c, "LogTemplate", 1024, 255, s.logTemplate, sizeof s.logTemplate);
  s.templateUsesR = strstr(s.logTemplate, "%R") != nullptr;

  ReadNumber(c, "LogURLPath", &s.logUrlPaths);
  LoadLogTypeList(c);

  LoadExtensionTable(c);
  LoadIconTable(c);

  s.virtualPathMapLoaded = LoadVirtualPaths(c.key);
  // A table kept from an earlier load has been trimmed already.
  if (s.virtualPathMapLoaded) TrimVirtualPathDirectories();
  if (c.trace) ExplainVirtualPaths(c);
  LoadVirtualServers(c.key);
  if (c.trace) ExplainVirtualServers(c);

  LoadScriptTable(c);
  ReadWebServerSettings(c);
}

// Runs `step` on one snapshot of the registry, so that a change made by the
// configuration applet meanwhile is seen whole or not at all; should the
// snapshot not start, the step runs all the same.
struct SnapshotJob {
  LoadContext* context;
  void (*step)(LoadContext&);
  bool ran;
};

bool RunJob(void* p) {
  auto* job = static_cast<SnapshotJob*>(p);
  job->ran = true;
  job->step(*job->context);
  return true;
}

void InSnapshot(LoadContext& c, void (*step)(LoadContext&)) {
  SnapshotJob job{&c, step, false};
  platform::RegReadSnapshot(RunJob, &job);
  if (!job.ran) step(c);
}

}  // namespace

int LoadServerConfig() { return LoadServerConfig(nullptr); }

int LoadServerConfig(ConfigLoadTrace* trace) {
  if (trace) *trace = ConfigLoadTrace{};
  ServerConfig& s = g_serverConfig;
  SetWindowsDirectory(s.logDirectory, sizeof s.logDirectory);

  char path[kKeyPathSize] = "SYSTEM\\CurrentControlSet\\Services\\";
  AppendBounded(path, "Vantoria\\Parameters", sizeof path);
  platform::RegKey key;
  platform::Status st = platform::RegOpenKey(platform::kHkeyLocalMachine, path, &key);
  if (trace) {
    trace->parametersKeyOpened = st == platform::kOk;
    trace->openStatus = st;
  }
  if (st != platform::kOk) return 1;
  platform::ScopedRegKey closer(key);

  LoadContext c{key, &s, trace};
  InSnapshot(c, ReadSettings);
  // The realm cache may load realms' modules, which are outside code: they
  // run outside the snapshot, free to use the registry as they please.
  bauth::LoadRealms(key);
  if (trace) InSnapshot(c, ExplainRealms);
  InSnapshot(c, LoadProxySettings);
  return 1;
}
