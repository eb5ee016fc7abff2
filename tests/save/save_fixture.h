// A fresh installation with a document tree, and the save core driven by
// scripted answers in place of the administrator.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "editor/save_acl.h"
#include "tests/support/test_prefix.h"

namespace savetest {

// Answers the save's questions from queues and records what it said.
struct Answers {
  std::deque<int> merges;        // kMerge* answers, in order; empty: Cancel
  std::deque<bool> removals;     // the removal offer; empty: No
  int kind = 2;                  // chooseKind's answer for every directory (Browse)
  std::vector<std::string> warnings;
  std::vector<std::string> questions;
  std::vector<std::string> merged;   // objects the merge dialog was shown for
  std::vector<std::string> visited;  // objects in the order visited
  editor::SaveHooks Hooks();
};

class SaveTest : public ::testing::Test {
 protected:
  // A native file below drive C: ("www/a.htm"), folders on the way made.
  void Write(const std::string& below, const std::string& bytes) const;
  std::string Read(const std::string& below) const;
  bool Exists(const std::string& below) const;
  bool Hidden(const std::string& below) const;  // through the platform's attributes
  void MakeDirectory(const std::string& below) const;
  void MarkHidden(const std::string& below) const;

  // The save core on C:\<object> with `lines`.
  int Save(const std::string& object, const std::vector<std::string>& lines,
           const editor::SaveOptions& options, int knownKind = 2);

  // `dirs` folders below C:\tree with `files` documents each; gives the ACL
  // files a propagated save over C:\tree writes (with `withFolders`, the
  // folders' Browse ACLs too).
  std::vector<std::string> MakeTree(int dirs, int files, bool withFolders) const;
  // Runs `write` for writers 1 and 2 at once; then each of `acls` must hold
  // the user "w<writer>r<round>" of every round of both.
  void WriteTwiceAtOnce(const std::function<void(int writer)>& write, const std::vector<std::string>& acls,
                        int rounds) const;

  testsupport::TempPrefix prefix_;
  Answers answers_;
};

// The bytes an ACL file of these lines holds.
std::string FileOf(const std::vector<std::string>& lines);

}  // namespace savetest
