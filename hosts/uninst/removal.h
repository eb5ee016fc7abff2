// What the uninstaller removes: the registrations setup made and the files
// its setup.inf sections copied into the system directory and the
// destination, never the administrator's documents, samples or ACLs.
#pragma once
#include <string>
#include <vector>

namespace uninst {

struct Options {
  std::string installDirectory;  // drive form, with its trailing backslash
  bool dryRun = false;
  bool removeConfiguration = false;  // the service's Parameters key too
};

// One thing removed, or that could not be.
struct Outcome {
  std::string what;
  std::string problem;  // empty: removed (or would be, in a dry run)
};

// Stops the service, unloads its counters and removes the registrations and
// copied files, in that order. setup.inf must be open (setupkit::FOpenInf).
// Every outcome is appended to *done; false when the service would not stop
// (then nothing was removed).
bool Uninstall(const Options& options, std::vector<Outcome>* done);

}  // namespace uninst
