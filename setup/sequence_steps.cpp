// What the main sequence decides on the way: the readme's viewer, the
// destination, the programs to close, the registry's changes and the
// service started again.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/file_copy.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/regfile.h"
#include "platform/registry.h"
#include "platform/service.h"
#include "setup/configure_internal.h"
#include "setup/sequence_internal.h"
#include "setupkit/setupkit.h"
#include "tools/configreport/reg_diff.h"

namespace setup {

namespace {

// Works out what an installation run must know around its copying: the readme's viewer, where an
// earlier installation lies, whether a typed destination will do, and what changed in the
// registry. The helpers keep no state between calls. For the registry report, ServiceKeysText is
// called once before the changes and once after, and the two texts go to ChangedKeys.
// RestartService expects the stop request to have been sent already and waits for it to take
// effect.
constexpr int kStopWaitMs = 30000;

// One argument of a Windows command line.
std::string Quoted(const std::string& arg) {
  if (arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  for (char c : arg) out += c == '"' ? std::string("\\\"") : std::string(1, c);
  return out + "\"";
}

std::string WithBackslash(std::string dir) {
  if (!dir.empty() && dir.back() != '\\') dir += '\\';
  return dir;
}

// Gives "" both for an absent key and for a failed export. The open only tests that the key
// exists; its handle is closed before ExportRegText goes to the key by name.
std::string Export(const char* key) {
  platform::ScopedRegKey open;
  if (platform::RegOpenKey(platform::kHkeyLocalMachine, key, open.out()) != platform::kOk) return "";
  open.Reset();
  std::string text, error;
  return platform::ExportRegText(platform::kHkeyLocalMachine, key, &text, &error) ? text : "";
}

}  // namespace

std::string ReadMeCommand(const std::string& sourceDirectory) {
  std::string own = sourceDirectory + "NOTEPAD";
  std::string viewer = platform::FileExists(own.c_str()) ? Quoted(own) : "NOTEPAD";
  return viewer + " " + Quoted(sourceDirectory + "README.TXT");
}

std::string InstalledDirectory(const RunState& state) {
  // A remembered destination counts only while its folder still exists; otherwise the registry is
  // asked.
  if (!state.destination.empty() && platform::IsDirectory(state.destination.c_str()))
    return state.destination;
  platform::ScopedRegKey key;
  std::string path = std::string(ParametersKey) + "\\VirtualServerMap\\Default";
  if (platform::RegOpenKey(platform::kHkeyLocalMachine, path.c_str(), key.out()) != platform::kOk)
    return "";
  WholeValue directory;
  if (!ReadWholeValue(key.get(), "Directory", &directory)) return "";
  std::string dir = WithBackslash(directory.Text());
  return platform::FileExists((dir + "SETUP\\setup.inf").c_str()) ? dir : "";
}

std::string DestinationRefusal(const std::string& chosen, const std::string& sourceDirectory) {
  if (chosen.empty()) return "No directory was given.";
  if (!setupkit::FValidDir(chosen.c_str()))
    return "\"" + chosen + "\" is not a drive path.";
  std::string withSlash = WithBackslash(chosen);
  std::string dest, source;
  bool same = withSlash == sourceDirectory || platform::SameFile(withSlash.c_str(),
                                                                 sourceDirectory.c_str());
  // When neither the text nor SameFile finds a match, the resolved paths decide. Trailing slashes
  // are trimmed from both so they cannot make equal folders differ; a lone "/" is kept.
  if (!same && platform::ResolvePath(withSlash.c_str(), &dest) == platform::kOk &&
      platform::ResolvePath(sourceDirectory.c_str(), &source) == platform::kOk) {
    while (dest.size() > 1 && dest.back() == '/') dest.pop_back();
    while (source.size() > 1 && source.back() == '/') source.pop_back();
    same = dest == source;
  }
  return same ? chosen + " is the directory Setup runs from." : "";
}

std::string ServiceKeysText() {
  std::string source = std::string(kEventLogSourcesKey) + kServiceName;
  std::string text = "REGEDIT4\r\n\r\n";
  for (const std::string& key : {std::string(kServiceKey), source}) {
    std::string one = Export(key.c_str());
    size_t body = one.find("\r\n\r\n");
    // An export starts with its own header and a blank line; the 4 skips that \r\n\r\n, so the
    // joined text has one header. An absent key adds nothing, so one created between two calls is
    // reported as added.
    if (body != std::string::npos) text += one.substr(body + 4);
  }
  return text;
}

std::vector<std::string> ChangedKeys(const std::string& before, const std::string& after) {
  std::vector<RegDifference> differences;
  std::string error;
  std::vector<std::string> lines;
  if (!DiffRegExports(before, after, "HKEY_LOCAL_MACHINE\\SYSTEM", &differences, &error)) {
    lines.push_back("(not compared: " + error + ")");
    return lines;
  }
  struct Counts {
    int added = 0, removed = 0, changed = 0;
  };
  // The map sorts by key name; this list keeps the order in which the differences named the keys.
  // Their "~" lines follow the lines for whole keys.
  std::vector<std::string> order;
  std::map<std::string, Counts> counts;
  for (const RegDifference& d : differences) {
    if (d.kind == RegDifference::kAddedKey || d.kind == RegDifference::kRemovedKey) {
      lines.push_back((d.kind == RegDifference::kAddedKey ? "+ " : "- ") + d.key);
      continue;
    }
    if (!counts.count(d.key)) order.push_back(d.key);
    Counts& c = counts[d.key];
    (d.kind == RegDifference::kAdded ? c.added : d.kind == RegDifference::kRemoved ? c.removed
                                                                                   : c.changed)++;
  }
  for (const std::string& key : order) {
    const Counts& c = counts[key];
    std::string what;
    auto add = [&](int n, const char* verb) {
      if (n == 0) return;
      // Two added and one changed give "2 values added, 1 value changed"; a zero count leaves no
      // trace.
      what += (what.empty() ? "" : ", ") + std::to_string(n) + (n == 1 ? " value " : " values ") + verb;
    };
    add(c.added, "added");
    add(c.changed, "changed");
    add(c.removed, "removed");
    lines.push_back("~ " + key + ": " + what);
  }
  return lines;
}

std::string RestartService() {
  platform::ServiceHandle manager =
      platform::OpenSCManager(nullptr, nullptr, platform::kScManagerConnect);
  if (!manager) return platform::ErrorText(platform::LastError());
  platform::ServiceHandle service = platform::OpenService(
      manager, kServiceName, platform::kServiceQueryStatus | platform::kServiceStart);
  std::string problem;
  if (!service) {
    problem = platform::ErrorText(platform::LastError());
  } else {
    // It was told to stop before the copy; its old process may still be
    // on its way out.
    platform::ServiceStatus status;
    // At most 300 polls of 100 ms, which is 30 seconds. A failed query also ends the wait; the
    // start is tried regardless, and its error is the one returned.
    for (int waited = 0; waited < kStopWaitMs; waited += 100) {
      if (!platform::QueryServiceStatus(service, &status) ||
          status.currentState == platform::kServiceStopped)
        break;
      platform::Sleep(100);
    }
    if (!platform::StartService(service)) problem = platform::ErrorText(platform::LastError());
    platform::CloseServiceHandle(service);
  }
  platform::CloseServiceHandle(manager);
  return problem;
}

}  // namespace setup
