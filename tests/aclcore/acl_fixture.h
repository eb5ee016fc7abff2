// Helpers shared by the ACL tests: files on drive C:, a recording list for
// the editor's reader, and a short form of a parsed file.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "aclcore/acl_file.h"
#include "aclcore/acl_list.h"
#include "tests/support/test_prefix.h"

namespace acltest {

// What the editor's list would hold: each line with its item data.
struct RecordedList {
  std::vector<std::pair<std::string, long>> lines;
  std::vector<std::pair<int, std::string>> warnings;  // line number, text
  AclListSink sink();
  std::vector<std::string> texts() const;
  std::vector<std::string> warningTexts() const;
};

// A file's entries as "allow user GET|joe|*|Default" lines, a redirect as
// "redirect URL".
std::vector<std::string> Describe(const AclFile* file);

// Writes `bytes` as C:\www\<name> and gives its drive path.
std::string WriteAcl(const testsupport::TempPrefix& prefix, const std::string& bytes,
                     const std::string& name = "test.acl");

// Test double for the retry wait: counts calls and their durations.
struct SleepRecorder {
  static std::vector<uint32_t>& calls();
  static void Sleep(uint32_t ms) { calls().push_back(ms); }
};

}  // namespace acltest
