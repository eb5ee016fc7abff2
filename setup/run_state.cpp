// Setup's state between runs, in setup-state.
#include "setup/run_state.h"

#include <cstring>

#include "platform/files.h"
#include "platform/prefix.h"
#include "platform/regfile.h"
#include "platform/registry.h"
#include "setup/configure_internal.h"
#include "setup/setup_log.h"

namespace setup {

namespace {

constexpr char kMagic[] = "vantoria-setup-state 1";
constexpr char kSnapshotLine[] = "snapshot";

bool StartsWith(const std::string& line, const char* word, std::string* rest) {
  size_t n = strlen(word);
  if (line.compare(0, n, word) != 0 || (line.size() > n && line[n] != ' ')) return false;
  if (rest) *rest = line.size() > n ? line.substr(n + 1) : "";
  return true;
}

}  // namespace

std::string StateFilePath() { return platform::PrefixDir() + "/" + kStateFile; }
std::string SnapshotFilePath() { return platform::PrefixDir() + "/" + kSnapshotFile; }

bool LoadRunState(RunState* state, std::string* problem) {
  *state = RunState{};
  std::string path = StateFilePath();
  if (!platform::FileExists(path.c_str())) return true;
  std::string text;
  if (!platform::ReadWholeFile(path.c_str(), &text)) {
    if (problem) *problem = "it cannot be read";
    return false;
  }
  RunState read;
  size_t at = 0;
  bool sawMagic = false;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    std::string rest;
    if (line.empty() || line[0] == '#') continue;
    if (!sawMagic) {
      if (line != kMagic) break;
      sawMagic = true;
    } else if (StartsWith(line, "destination", &rest)) {
      read.destination = rest;
    } else if (StartsWith(line, "unfinished-since", &rest)) {
      read.unfinishedSince = rest;
    } else if (line == "service-was-running") {
      read.serviceWasRunning = true;
    } else if (line == kSnapshotLine) {
      read.haveSnapshot = true;
      read.snapshot = at < text.size() ? text.substr(at) : "";
      break;
    }
  }
  if (!sawMagic) {
    if (problem) *problem = "it is not a state file of Setup";
    return false;
  }
  *state = read;
  return true;
}

bool SaveRunState(const RunState& state) {
  std::string text =
      "# What Vantoria Setup keeps between its runs (setup.log tells what each did).\n";
  text += std::string(kMagic) + "\n";
  if (!state.destination.empty()) text += "destination " + state.destination + "\n";
  if (!state.unfinishedSince.empty()) text += "unfinished-since " + state.unfinishedSince + "\n";
  if (state.serviceWasRunning) text += "service-was-running\n";
  if (state.haveSnapshot) text += std::string(kSnapshotLine) + "\n" + state.snapshot;
  std::string path = StateFilePath();
  return platform::ReplaceFile(path.c_str(), text.data(), text.size(),
                               platform::kWriteOwnerOnly | platform::kWriteRemoveStale);
}

bool RecordRun(RunState* state) {
  if (state->unfinishedSince.empty()) state->unfinishedSince = LocalTime();
  return SaveRunState(*state);
}

void KeepSnapshotForThisRun() {
  RunState state;
  LoadRunState(&state);
  if (state.haveSnapshot) return;
  platform::ScopedRegKey key;
  if (platform::RegOpenKey(platform::kHkeyLocalMachine, kServiceKey, key.out()) == platform::kOk) {
    key.Reset();
    std::string error;
    if (!platform::ExportRegText(platform::kHkeyLocalMachine, kServiceKey, &state.snapshot, &error)) {
      SetupLog("the service's keys could not be exported before the change: %s", error.c_str());
      return;
    }
  }
  state.haveSnapshot = true;
  if (state.unfinishedSince.empty()) state.unfinishedSince = LocalTime();
  if (!SaveRunState(state)) SetupLog("the export of the service's keys could not be kept");
}

void FinishRun(const std::string& destination) {
  RunState state;
  LoadRunState(&state);
  if (state.haveSnapshot && !state.snapshot.empty()) {
    // It holds the realms' password hashes: readable by the owner only.
    std::string path = SnapshotFilePath();
    if (platform::ReplaceFile(path.c_str(), state.snapshot.data(), state.snapshot.size(),
                              platform::kWriteOwnerOnly | platform::kWriteRemoveStale))
      SetupLog("the service's keys as they were before are in %s", path.c_str());
    else
      SetupLog("%s could not be written", path.c_str());
  }
  RunState finished;
  finished.destination = destination;
  if (!SaveRunState(finished)) SetupLog("%s could not be written", StateFilePath().c_str());
}

}  // namespace setup
