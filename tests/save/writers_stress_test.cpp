// Eight writers and eight readers on overlapping trees at once, each a run
// of the real programs after another: aclset deleting its writer's entries
// and adding the run's own in one write, over the whole tree or one part of
// it; aclfind, aclinfo --check, aclset --save and a dry restore of that
// save reading. No run may fail or say anything on standard error, and at
// the end every ACL file holds, of each writer, exactly the entry of its
// last run that reached the file: a lost update shows as an older entry,
// two of one writer, or none.
//
// It runs for VANTORIA_STRESS_SECONDS (3 unless set): the suite keeps it
// short, a longer run is
//   VANTORIA_STRESS_SECONDS=60 VANTORIA_BIN=build-normal/bin build-normal/bin/writers_stress_test
#include <dirent.h>

#include <gtest/gtest.h>

#include <iostream>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "tests/save/save_fixture.h"
#include "tests/support/test_prefix.h"

namespace savetest {
namespace {

using testsupport::RunProgram;

constexpr int kWriters = 8;
constexpr int kReaders = 8;
constexpr int kParts = 4;            // stress\s0 .. s3
constexpr int kFoldersPerPart = 2;   // each with its files
constexpr int kFilesPerFolder = 6;

int Seconds() {
  const char* text = getenv("VANTORIA_STRESS_SECONDS");
  int seconds = text ? atoi(text) : 0;
  return seconds > 0 ? seconds : 3;
}

// One ACL file of the tree: its path below C:, and the start paths of the
// runs that reach it.
struct Acl {
  std::string below;
  std::set<std::string> reachedFrom;
};

struct WriterRun {
  std::string start;
  std::string line;
};

// The entry of one run: the writer's user, the run in the host.
std::string Line(int writer, int run) {
  return "Allow-user:\tGET, w" + std::to_string(writer) + ", 10." + std::to_string(writer) + "." +
         std::to_string(run / 256 % 256) + "." + std::to_string(run % 256) + ", Default";
}

class WritersStress : public SaveTest {
 protected:
  void SetUp() override {
    for (int part = 0; part < kParts; ++part) {
      std::string partStart = "C:\\stress\\s" + std::to_string(part);
      acls_.push_back({"stress/s" + std::to_string(part) + "/$QUIRN$.DAC", {"C:\\stress", partStart}});
      for (int folder = 0; folder < kFoldersPerPart; ++folder) {
        std::string dir = "stress/s" + std::to_string(part) + "/d" + std::to_string(folder);
        acls_.push_back({dir + "/$QUIRN$.DAC", {"C:\\stress", partStart}});
        for (int file = 0; file < kFilesPerFolder; ++file) {
          std::string name = "f" + std::to_string(file) + ".htm";
          Write(dir + "/" + name, "");
          acls_.push_back({dir + "/$QUIRN$.ACL/" + name, {"C:\\stress", partStart}});
        }
      }
    }
    acls_.push_back({"stress/$QUIRN$.DAC", {"C:\\stress"}});
    // The realm and users the writers' lines name.
    std::string reg = "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\Realms\\Default\\Users]\n";
    for (int writer = 0; writer < kWriters; ++writer)
      reg += "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\Realms\\Default\\Users\\w" +
             std::to_string(writer) + "]\n";
    prefix_.Reg(reg);
    auto base = RunProgram("aclset", {"C:\\stress", "--add", "Allow-user: *, *, *", "-R", "--files"});
    ASSERT_EQ(base.status, 0) << base.err;
  }

  // A failed run, kept for the report.
  void Failed(const std::string& what, const testsupport::RunResult& result) {
    std::lock_guard lock(mutex_);
    if (failures_.size() < 20) failures_.push_back(what + ": status " + std::to_string(result.status) + ": " + result.err);
    ++failureCount_;
  }

  void Writer(int writer, std::chrono::steady_clock::time_point end, std::vector<WriterRun>* runs) {
    for (int run = 0; std::chrono::steady_clock::now() < end; ++run) {
      std::string start = run % 3 == 0 ? "C:\\stress" : "C:\\stress\\s" + std::to_string((writer + run) % kParts);
      std::string line = Line(writer, run);
      std::vector<std::string> args = {start, "--delete", "--user", "w" + std::to_string(writer), "--add", line,
                                       "--recursive", "--files"};
      if (writer % 4 == 3) args.push_back("--prepend");
      auto result = RunProgram("aclset", args);
      if (result.status != 0 || !result.err.empty()) Failed("aclset " + start + " " + line, result);
      runs->push_back({start, line});
    }
  }

  void Reader(int reader, std::chrono::steady_clock::time_point end, long* reads) {
    std::string saved = prefix_.dir() + "/saved-" + std::to_string(reader) + ".txt";
    for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
      testsupport::RunResult result;
      std::string what;
      switch ((reader + round) % 4) {
        case 0:
          what = "aclfind";
          result = RunProgram("aclfind", {"C:\\stress"});
          break;
        case 1: {
          what = "aclinfo --check";
          std::vector<std::string> files = {"--check"};
          for (size_t i = static_cast<size_t>(round) % 5; i < acls_.size(); i += 5)
            files.push_back(prefix_.DriveC(acls_[i].below));
          result = RunProgram("aclinfo", files);
          break;
        }
        case 2:
          what = "aclset --save";
          result = RunProgram("aclset", {"--save", saved, "C:\\stress"});
          break;
        default:
          what = "aclset --restore --dry-run";
          if (!platform::FileExists(saved.c_str())) continue;
          result = RunProgram("aclset", {"--restore", saved, "--dry-run"});
          break;
      }
      if (result.status != 0 || !result.err.empty()) Failed(what, result);
      ++*reads;
    }
  }

  // Every name in the tree's folders, temporaries included.
  std::vector<std::string> Temporaries() const {
    std::vector<std::string> found;
    std::vector<std::string> folders = {"stress"};
    for (size_t i = 0; i < folders.size(); ++i) {
      DIR* dir = opendir(prefix_.DriveC(folders[i]).c_str());
      if (!dir) continue;
      while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (platform::IsReplacementTemporary(name.c_str())) found.push_back(folders[i] + "/" + name);
        if (entry->d_type == DT_DIR) folders.push_back(folders[i] + "/" + name);
      }
      closedir(dir);
    }
    return found;
  }

  std::vector<Acl> acls_;
  std::mutex mutex_;
  std::vector<std::string> failures_;
  long failureCount_ = 0;
};

TEST_F(WritersStress, EightWritersAndEightReadersLoseNoLineAndFailNoRun) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds());
  std::vector<std::vector<WriterRun>> runs(kWriters);
  std::vector<long> reads(kReaders, 0);
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) threads.emplace_back([&, w] { Writer(w, end, &runs[w]); });
  for (int r = 0; r < kReaders; ++r) threads.emplace_back([&, r] { Reader(r, end, &reads[r]); });
  for (std::thread& thread : threads) thread.join();

  long writes = 0, readRuns = 0;
  for (const auto& of : runs) writes += static_cast<long>(of.size());
  for (long n : reads) readRuns += n;
  RecordProperty("writer_runs", static_cast<int>(writes));
  RecordProperty("reader_runs", static_cast<int>(readRuns));
  std::cout << writes << " writer runs, " << readRuns << " reader runs in " << Seconds() << " s\n";
  EXPECT_EQ(failureCount_, 0);
  for (const std::string& failure : failures_) ADD_FAILURE() << failure;

  // What each ACL file must hold: the base line, and of each writer the
  // entry of its last run that reached the file.
  for (const Acl& acl : acls_) {
    std::set<std::string> expected = {"Allow-user:\t*, *, *, Default"};
    for (int w = 0; w < kWriters; ++w) {
      for (size_t r = runs[w].size(); r-- > 0;) {
        if (!acl.reachedFrom.count(runs[w][r].start)) continue;
        expected.insert(runs[w][r].line);
        break;
      }
    }
    std::string bytes = Read(acl.below);
    std::set<std::string> held;
    size_t lines = 0;
    for (size_t at = 0; at < bytes.size();) {
      size_t cr = bytes.find("\r\n", at);
      if (cr == std::string::npos) break;
      held.insert(bytes.substr(at, cr - at));
      ++lines;
      at = cr + 2;
    }
    EXPECT_EQ(held, expected) << acl.below;
    EXPECT_EQ(lines, held.size()) << acl.below << " holds a line twice";
    EXPECT_TRUE(Hidden(acl.below)) << acl.below;
  }
  for (int part = 0; part < kParts; ++part)
    for (int folder = 0; folder < kFoldersPerPart; ++folder)
      EXPECT_TRUE(Hidden("stress/s" + std::to_string(part) + "/d" + std::to_string(folder) + "/$QUIRN$.ACL"));
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace savetest
