// The strict reader's empty fields and the size of the pieces it reads a
// line in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "aclcore/acl_list.h"
#include "tests/aclcore/acl_fixture.h"

using acltest::RecordedList;
using acltest::WriteAcl;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

namespace {

TEST(StrictFields, EmptyUserAndHostBecomeStarAnEmptyRealmStaysEmpty) {
  struct Case {
    const char* line;
    const char* user;
    const char* host;
    const char* realm;
    const char* text;
  } cases[] = {
      {"Allow-user: GET, joe, , Staff", "joe", "*", "Staff", "Allow-user:\tGET, joe, *, Staff"},
      {"Reject-group: POST, crew,,Default", "crew", "*", "Default",
       "Reject-group:\tPOST, crew, *, Default"},
      {"Allow-user: GET, , 10.*.*.*, Staff", "*", "10.*.*.*", "Staff",
       "Allow-user:\tGET, *, 10.*.*.*, Staff"},
      {"Allow-user: GET, joe, *, ", "joe", "*", "", "Allow-user:\tGET, joe, *, "},
      {"Allow-user: , , , ", "*", "*", "", "Allow-user:\t*, *, *, "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    AclStrictLine parsed;
    ParseStrictLine(c.line, &parsed);
    ASSERT_EQ(parsed.kind, kAclLineEntry) << parsed.text;
    EXPECT_STREQ(parsed.entry.user, c.user);
    EXPECT_STREQ(parsed.entry.host, c.host);
    EXPECT_STREQ(parsed.entry.realm, c.realm);
    EXPECT_STREQ(parsed.text, c.text);
  }
}

// A line is read in pieces of 510 characters, its line end included: the
// rest of a longer line is read as a line of its own (here one "x", which
// is no entry).
TEST(StrictPieces, ALineOf510CharactersIsOnePiece) {
  const std::string head = "Allow-user: GET, joe, *, Staff ;";
  struct Case {
    size_t length;  // of the line without its end
    const char* end;
    bool restIsALine;
  } cases[] = {
      {509, "\n", false},   {510, "\n", false},   {511, "\n", true},
      {509, "\r\n", false}, {510, "\r\n", false}, {511, "\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + (c.end[0] == '\r' ? " CR LF" : " LF"));
    std::string line = head + std::string(c.length - head.size() - 1, '.') + "x";
    ASSERT_EQ(line.size(), c.length);
    testsupport::TempPrefix prefix;
    std::string path = WriteAcl(prefix, line + c.end + "Reject-user: POST, ann, *, Default" + c.end);
    RecordedList list;
    AclListSink sink = list.sink();
    uint32_t error = 99;
    EXPECT_EQ(ReadAclIntoSink(path.c_str(), &sink, nullptr, &error), 2);
    EXPECT_THAT(list.texts(),
                ElementsAre("Allow-user:\tGET, joe, *, Staff", "Reject-user:\tPOST, ann, *, Default"));
    if (c.restIsALine) {
      EXPECT_THAT(list.warnings,
                  ElementsAre(Pair(1, "Malformed ACL entry (no colon found). Ignoring...")));
    } else {
      EXPECT_THAT(list.warnings, IsEmpty());
    }
  }
}

}  // namespace
