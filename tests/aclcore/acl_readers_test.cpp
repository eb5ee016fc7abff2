// The two readers on the same lines: what evaluation takes from a line and
// what the editor shows or says about it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "aclcore/acl_file.h"
#include "aclcore/acl_list.h"
#include "aclcore/acl_table.h"
#include "platform/status.h"
#include "tests/aclcore/acl_fixture.h"

namespace {

struct SideBySide {
  const char* line;
  const char* lenient;  // Describe() of the lenient result, "-" when skipped
  const char* strict;   // the editor's list line, its warning, or "-"
};

std::string Joined(const std::vector<std::string>& items) {
  if (items.empty()) return "-";
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : " / ") + item;
  return out;
}

TEST(Readers, SameLinesSideBySide) {
  const std::string realm40(40, 'r');
  const std::string lenientRealm40 = "allow user GET|joe|*|" + std::string(32, 'r');
  const std::string strictRealm40 =
      "Malformed ACL entry; realm " + realm40 + " is longer than 32 characters. Ignoring...";
  const std::string line40 = "Allow-user: GET, joe, *, " + realm40;
  const SideBySide cases[] = {
      {"Allow-user: GET", "allow user GET|*|*|Default",
       "Malformed ACL entry (no comma found). Ignoring..."},
      {"Allow-user: GET, joe, *", "allow user GET|joe|*|Default",
       "Allow-user:\tGET, joe, *, Default"},
      {"Allow-user: GET, joe, *, Staff ; remark", "allow user GET|joe|*|Staff",
       "Allow-user:\tGET, joe, *, Staff"},
      {"Allow-user: GET, joe, * ; remark", "allow user GET|joe|*|;",
       "Malformed ACL entry (no comma found). Ignoring..."},
      {"Allow-group: GET, *, *, Default", "allow group GET|*|*|Default",
       "Malformed ACL entry (* is not a valid group name). Ignoring..."},
      {"Reject-group: GET, , *, Default", "reject group GET||*|Default",
       "Malformed ACL entry (* is not a valid group name). Ignoring..."},
      {"Allow-GROUP: GET, *, *, Default", "allow group GET|*|*|Default",
       "Allow-GROUP:\tGET, *, *, Default"},
      {"Allow-user no colon", "-", "Malformed ACL entry (no colon found). Ignoring..."},
      {"ALLOW-USER: get, joe, *, Default", "allow user get|joe|*|Default",
       "ALLOW-USER:\tget, joe, *, Default"},
      {"Allow-user : GET, joe, *, Default", "-", "Allow-user:\tGET, joe, *, Default"},
      {"Reject-user: POST, joe , 10.0.*.*, Staff", "reject user POST|joe|10.0.*.*|Staff",
       "Reject-user:\tPOST, joe, 10.0.*.*, Staff"},
      {"Allow-user: PUT, joe, *, Default", "allow user PUT|joe|*|Default",
       "Malformed ACL entry; PUT is not a valid method. Ignoring..."},
      {"Deny-user: GET, joe, *, Default", "-",
       "Malformed ACL entry; Deny-user is not a valid header. Ignoring..."},
      {"Security-File: C:\\WIN32APP\\ZEL\\SSL\\SECURITY\\domestic.sac", "-",
       "Security-File:\tC:\\WIN32APP\\ZEL\\SSL\\SECURITY\\domestic.sac"},
      {"Redirect-to: http://example.com/moved", "redirect http://example.com/moved",
       "Redirect-to:\thttp://example.com/moved"},
      // A URL with two commas is not an entry: it gets no realm.
      {"Redirect-to: http://h/a,b,c", "redirect http://h/a,b,c", "Redirect-to:\thttp://h/a,b,c"},
      {"; Allow-user: *, *, *, *", "-", "-"},
      {"! Allow-user: *, *, *, *", "-", "-"},
      {"   \t", "-", "-"},
      {"Allow-user: GET, Jo Ann, *, Default", "-", "Allow-user:\tGET, JoAnn, *, Default"},
      {"Allow-user: GET, joe, *, My Realm", "allow user GET|joe|*|My",
       "Allow-user:\tGET, joe, *, MyRealm"},
      {"Allow-user: GET,,*,Default", "allow user GET||*|Default",
       "Allow-user:\tGET, *, *, Default"},
      {"Allow-user: GET, joe, *,", "allow user GET|joe|*|Default", "Allow-user:\tGET, joe, *, "},
      {"Allow-user:", "-", "Malformed ACL entry (no comma found). Ignoring..."},
      {line40.c_str(), lenientRealm40.c_str(), strictRealm40.c_str()},
  };
  testsupport::TempPrefix prefix;
  for (const SideBySide& c : cases) {
    SCOPED_TRACE(c.line);
    std::string path = acltest::WriteAcl(prefix, std::string(c.line) + "\r\n");

    AclFileOwner file(ReadAclFile(path.c_str()));
    ASSERT_TRUE(file);
    EXPECT_EQ(Joined(acltest::Describe(file.get())), c.lenient);

    acltest::RecordedList list;
    AclListSink sink = list.sink();
    AclEntryTable table;
    ASSERT_TRUE(CreateEntryTable(&table, kAclTableInitialSlots));
    uint32_t error = 99;
    int added = ReadAclIntoSink(path.c_str(), &sink, &table, &error);
    FreeEntryTable(&table);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(added, static_cast<int>(list.lines.size()));
    std::vector<std::string> shown = list.texts();
    for (const auto& warning : list.warningTexts()) shown.push_back(warning);
    EXPECT_EQ(Joined(shown), c.strict);
  }
}

// Both readers read an ACL file up to 1 MiB: a file of exactly that size is
// read whole, one byte more (or an endless device) is an unreadable file,
// which evaluation refuses and the editor reports.
TEST(Readers, StopAtTheirBound) {
  testsupport::TempPrefix prefix;
  const std::string line = "Allow-user: GET, joe, *, Default\r\n";
  // Comment lines up to the entry that ends exactly at the bound.
  std::string exact;
  size_t room = kMaxAclFileBytes - line.size();
  while (room > 0) {
    size_t n = room < 128 ? room : 64;
    exact += ";" + std::string(n - 3, '-') + "\r\n";
    room -= n;
  }
  exact += line;
  const std::string exactPath = acltest::WriteAcl(prefix, exact, "exact.acl");
  struct Case {
    const char* what;
    std::string path;
    bool read;
  } cases[] = {
      {"exactly the bound", exactPath, true},
      {"one byte over", acltest::WriteAcl(prefix, exact + "x", "over.acl"), false},
      {"/dev/zero", "/dev/zero", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AclFileOwner file(ReadAclFile(c.path.c_str()));
    EXPECT_EQ(file != nullptr, c.read);

    acltest::RecordedList list;
    AclListSink sink = list.sink();
    uint32_t error = 99;
    ReadAclIntoSink(c.path.c_str(), &sink, nullptr, &error);
    EXPECT_EQ(error, c.read ? 0u : platform::kFileTooLarge);
    std::vector<std::string> warnings = list.warningTexts();
    if (c.read) {
      EXPECT_TRUE(warnings.empty()) << warnings[0];
    } else {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_NE(warnings[0].find("is larger than 1 MiB"), std::string::npos) << warnings[0];
    }
  }
}

}  // namespace
