// A propagated save (Replace, subdirectories and existing files) over a tree
// of 1,000 directories and 10,000 files that all have ACLs already, beside
// the plain baseline of the same durability: `tar -x` of an archive of
// 10,000 files of the ACL files' size in the same 1,000 directories into a
// fresh directory, then one `sync -f`. Goal: the save takes at most twice
// the extraction. Run it in a normal (not sanitizer) build:
//   save_benchmark --benchmark_repetitions=3
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "editor/save_acl.h"
#include "include/acl_kind.h"
#include "tests/support/test_prefix.h"

extern char** environ;

namespace {

constexpr int kDirectories = 1000;
constexpr int kFilesPerDirectory = 10;

bool Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string Line(int generation) {
  return "Allow-user:\tGET, user" + std::to_string(generation % 10) + ", *, Default";
}

editor::SaveOptions Propagating() {
  editor::SaveOptions options;
  options.subdirectories = true;
  options.existingFiles = true;
  options.kindKnown = true;
  return options;
}

struct Tree {
  testsupport::TempPrefix prefix;
  std::string archive;
  std::string extractInto;
  Tree() {
    std::string root = prefix.DriveC("bench");
    std::string source = prefix.dir() + "/tar-source";
    std::string acl = Line(0) + "\r\n";
    mkdir(root.c_str(), 0755);
    mkdir(source.c_str(), 0755);
    for (int d = 0; d < kDirectories; ++d) {
      std::string dir = "/d" + std::to_string(d);
      mkdir((root + dir).c_str(), 0755);
      mkdir((source + dir).c_str(), 0755);
      for (int f = 0; f < kFilesPerDirectory; ++f) {
        std::string name = dir + "/page" + std::to_string(f) + ".htm";
        prefix.WriteFile(root + name, "<html></html>");
        prefix.WriteFile(source + name, acl);
      }
    }
    // Every object has its ACL before the measured saves.
    editor::SaveAclLines("C:\\bench", kAclBrowse, {Line(0)}, Propagating(), editor::SaveHooks{});
    archive = prefix.dir() + "/tree.tar";
    Run({"tar", "-cf", archive, "-C", source, "."});
    extractInto = prefix.dir() + "/extracted";
  }
};

Tree& TheTree() {
  static Tree tree;
  return tree;
}

void BM_PropagatedSave(benchmark::State& state) {
  Tree& tree = TheTree();
  int generation = 1;
  for (auto _ : state) {
    std::vector<std::string> lines = {Line(generation++)};
    if (editor::SaveAclLines("C:\\bench", kAclBrowse, lines, Propagating(), editor::SaveHooks{}) != 0)
      state.SkipWithError("save failed");
  }
  (void)tree;
  state.counters["acl_files"] = kDirectories * (kFilesPerDirectory + 1) + 1;
}
BENCHMARK(BM_PropagatedSave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TarExtractAndSync(benchmark::State& state) {
  Tree& tree = TheTree();
  for (auto _ : state) {
    state.PauseTiming();
    Run({"rm", "-rf", tree.extractInto});
    mkdir(tree.extractInto.c_str(), 0755);
    state.ResumeTiming();
    if (!Run({"tar", "-xf", tree.archive, "-C", tree.extractInto}) || !Run({"sync", "-f", tree.extractInto}))
      state.SkipWithError("tar or sync failed");
  }
  state.counters["files"] = kDirectories * kFilesPerDirectory;
}
BENCHMARK(BM_TarExtractAndSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
