// The editor's reader through its sink: order, item data, the entry table,
// and the messages that depend on what was read before.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "aclcore/acl_list.h"
#include "aclcore/acl_table.h"
#include "include/bounded.h"
#include "tests/aclcore/acl_fixture.h"

using acltest::RecordedList;
using acltest::WriteAcl;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

namespace {

class StrictReader : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CreateEntryTable(&table, kAclTableInitialSlots)); }
  void TearDown() override {
    FreeEntryTable(&table);
    SetEntryTableRealloc(nullptr);
  }

  int Load(const std::string& bytes, bool withTable = true) {
    path = WriteAcl(prefix, bytes);
    AclListSink sink = list.sink();
    return ReadAclIntoSink(path.c_str(), &sink, withTable ? &table : nullptr, &error);
  }

  testsupport::TempPrefix prefix;
  AclEntryTable table{};
  RecordedList list;
  std::string path;
  uint32_t error = 99;
};

TEST_F(StrictReader, RedirectAndSecurityFileGoToTheTopWithTheirData) {
  EXPECT_EQ(Load("Allow-user: GET, joe, *, Default\r\n"
                 "Redirect-to: http://example.com/\r\n"
                 "Reject-user: *, *, *, *\r\n"
                 "Security-File: C:\\WIN32APP\\ZEL\\SSL\\SECURITY\\export.sac\r\n"),
            4);
  EXPECT_THAT(list.lines,
              ElementsAre(Pair("Security-File:\tC:\\WIN32APP\\ZEL\\SSL\\SECURITY\\export.sac", 0),
                          Pair("Redirect-to:\thttp://example.com/", -1),
                          Pair("Allow-user:\tGET, joe, *, Default", 0),
                          Pair("Reject-user:\t*, *, *, *", 1)));
  EXPECT_THAT(list.warnings, IsEmpty());
  EXPECT_EQ(error, 0u);
  EXPECT_STREQ(table.slots[1].header, "Reject-user");
  EXPECT_STREQ(table.slots[1].realm, "*");
}

TEST_F(StrictReader, SecondRedirectAndSecurityFileAreRefused) {
  EXPECT_EQ(Load("Redirect-to: http://first/\n"
                 "REDIRECT-TO: http://second/\n"
                 "Security-File: C:\\WIN32APP\\ZEL\\SSL\\SECURITY\\none.sac\n"
                 "security-file: C:\\WIN32APP\\ZEL\\SSL\\SECURITY\\dom_ca.sac\n"),
            2);
  EXPECT_THAT(list.texts(), ElementsAre("Security-File:\tC:\\WIN32APP\\ZEL\\SSL\\SECURITY\\none.sac",
                                        "Redirect-to:\thttp://first/"));
  EXPECT_THAT(list.warnings,
              ElementsAre(Pair(2, "One redirection URL already found, http://second/ ignored..."),
                          Pair(4, "One Security File already found, "
                                  "C:\\WIN32APP\\ZEL\\SSL\\SECURITY\\dom_ca.sac ignored...")));
}

TEST_F(StrictReader, DuplicatesAreReportedWithATableOnly) {
  const char* bytes =
      "Allow-user: GET, joe, *, Default\n"
      "allow-user: get , JOE, *\n";
  EXPECT_EQ(Load(bytes), 1);
  EXPECT_THAT(list.warnings,
              ElementsAre(Pair(2, "This entry (allow-user:\tget,JOE,*,Default) already exists")));

  RecordedList plain;
  list = plain;
  EXPECT_EQ(Load(bytes, false), 2);
  EXPECT_THAT(list.lines, ElementsAre(Pair("Allow-user:\tGET, joe, *, Default", 0),
                                      Pair("allow-user:\tget, JOE, *, Default", 0)));
  EXPECT_THAT(list.warnings, IsEmpty());
}

TEST_F(StrictReader, CommentsBlanksAndLineNumbers) {
  EXPECT_EQ(Load("; a remark\r\n"
                 "\r\n"
                 "! another\r\n"
                 "Allow-user: GET, joe, *, Staff ! trailing remark\r\n"
                 "bad line\r\n"
                 "Allow-user: POST, ann\r\n"),
            1);
  EXPECT_THAT(list.texts(), ElementsAre("Allow-user:\tGET, joe, *, Staff"));
  EXPECT_THAT(list.warnings,
              ElementsAre(Pair(5, "Malformed ACL entry (no colon found). Ignoring..."),
                          Pair(6, "Malformed ACL entry (no comma found). Ignoring...")));
}

TEST_F(StrictReader, LfAndCrLfFilesLoadAlike) {
  const std::string lf =
      "Redirect-to: http://example.com/\nAllow-user: GET, joe, *\nReject-group: *, staff, *, *\n";
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  Load(lf);
  auto fromLf = list.lines;
  FreeEntryTable(&table);
  ASSERT_TRUE(CreateEntryTable(&table, kAclTableInitialSlots));
  list = RecordedList{};
  Load(crlf);
  EXPECT_EQ(list.lines, fromLf);
  EXPECT_THAT(list.texts(), ElementsAre("Redirect-to:\thttp://example.com/",
                                        "Allow-user:\tGET, joe, *, Default",
                                        "Reject-group:\t*, staff, *, *"));
}

TEST_F(StrictReader, LineLongerThanAPieceContinuesAsALineOfItsOwn) {
  std::string head = "Allow-user: GET, joe, *, Staff ;";
  std::string line = head + std::string(kStrictPieceChars - head.size(), '.') +
                     "Reject-user: POST, ann, *, Default\r\n"
                     "Allow-user: HEAD, bob, *, Default\r\n";
  EXPECT_EQ(Load(line), 3);
  EXPECT_THAT(list.texts(), ElementsAre("Allow-user:\tGET, joe, *, Staff",
                                        "Reject-user:\tPOST, ann, *, Default",
                                        "Allow-user:\tHEAD, bob, *, Default"));
  // Both pieces belong to line 1 of the file; the next line is line 2.
  list = RecordedList{};
  Load(std::string(kStrictPieceChars, 'x') + "y\nbad\n");
  EXPECT_THAT(list.warnings,
              ElementsAre(Pair(1, "Malformed ACL entry (no colon found). Ignoring..."),
                          Pair(1, "Malformed ACL entry (no colon found). Ignoring..."),
                          Pair(2, "Malformed ACL entry (no colon found). Ignoring...")));
}

TEST_F(StrictReader, FieldsAtTheirWidthsLoadAndWiderOnesAreRefused) {
  const std::string user(64, 'u'), host(256, 'h'), realm(32, 'r');
  EXPECT_EQ(Load("Allow-user: GET, " + user + ", " + host + ", " + realm + "\n"), 1);
  EXPECT_EQ(std::string(table.slots[0].user), user);
  EXPECT_EQ(std::string(table.slots[0].host), host);
  EXPECT_EQ(std::string(table.slots[0].realm), realm);

  list = RecordedList{};
  EXPECT_EQ(Load("Allow-group: GET, " + user + "g, *, Default\n"
                 "Allow-user: GET, joe, " + host + "h, Default\n"
                 "Allow-user: GET, joe, *, " + realm + "r\n"),
            0);
  EXPECT_THAT(list.warningTexts(),
              ElementsAre("Malformed ACL entry; group " + user +
                              "g is longer than 64 characters. Ignoring...",
                          "Malformed ACL entry; host " + host +
                              "h is longer than 256 characters. Ignoring...",
                          "Malformed ACL entry; realm " + realm +
                              "r is longer than 32 characters. Ignoring..."));
}

TEST_F(StrictReader, TableGrowsByFourAndItemDataIsTheSlot) {
  FreeEntryTable(&table);
  ASSERT_TRUE(CreateEntryTable(&table, 1));
  std::string bytes;
  for (int i = 0; i < 6; ++i) bytes += "Allow-user: GET, user" + std::to_string(i) + ", *\n";
  EXPECT_EQ(Load(bytes), 6);
  EXPECT_EQ(table.count, 9);  // 1, then 5, then 9
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(list.lines[i].second, i);
    EXPECT_EQ(std::string(table.slots[i].user), "user" + std::to_string(i));
  }
  EXPECT_STREQ(table.slots[6].host, "");
}

TEST_F(StrictReader, FreeSlotsAreReusedBeforeGrowing) {
  // A slot whose host is empty is free, wherever it lies.
  CopyBounded(table.slots[0].host, "*", sizeof table.slots[0].host);
  EXPECT_EQ(Load("Allow-user: GET, joe, *\n"), 1);
  EXPECT_EQ(list.lines[0].second, 1);
  EXPECT_EQ(table.count, kAclTableInitialSlots);
}

void* RefuseToGrow(void* block, size_t bytes) {
  return bytes > sizeof(AclEditEntry) * 2 ? nullptr : std::realloc(block, bytes);
}

TEST_F(StrictReader, NoMemoryToGrowStopsAfterTheWarning) {
  FreeEntryTable(&table);
  SetEntryTableRealloc(RefuseToGrow);
  ASSERT_TRUE(CreateEntryTable(&table, 2));
  EXPECT_EQ(Load("Allow-user: GET, a, *\nAllow-user: GET, b, *\n"
                 "Allow-user: GET, c, *\nAllow-user: GET, d, *\n"),
            2);
  EXPECT_THAT(list.texts(), ElementsAre("Allow-user:\tGET, a, *, Default",
                                        "Allow-user:\tGET, b, *, Default"));
  EXPECT_THAT(list.warnings,
              ElementsAre(Pair(3, "Not enough memory to add new Access Control entries")));
  EXPECT_EQ(table.count, 2);
}

TEST_F(StrictReader, EmptyAndMissingFilesAreSilent) {
  EXPECT_EQ(Load(""), 0);
  EXPECT_EQ(error, 0u);
  AclListSink sink = list.sink();
  EXPECT_EQ(ReadAclIntoSink("C:\\www\\nothing-here.htm", &sink, &table, &error), 0);
  EXPECT_EQ(error, kAclFileMissing);
  EXPECT_EQ(ReadAclIntoSink("C:\\www\\$QUIRN$.ACL\\a.htm", &sink, &table, &error), 0);
  EXPECT_EQ(error, kAclFileMissing);
  EXPECT_THAT(list.warnings, IsEmpty());
  EXPECT_THAT(list.lines, IsEmpty());
}

TEST_F(StrictReader, UnreadableFileIsReportedWithItsPath) {
  // A directory where the file should be cannot be read as one.
  prefix.WriteFile(prefix.DriveC("www\\dir.acl\\inner"), "");
  AclListSink sink = list.sink();
  EXPECT_EQ(ReadAclIntoSink("C:\\www\\dir.acl", &sink, &table, &error), 0);
  EXPECT_NE(error, 0u);
  EXPECT_NE(error, kAclFileMissing);
  ASSERT_EQ(list.warnings.size(), 1u);
  EXPECT_EQ(list.warnings[0].first, 0);
  EXPECT_TRUE(list.warnings[0].second == "The Access Control file (C:\\www\\dir.acl) is protected" ||
              list.warnings[0].second == "The Access Control file (C:\\www\\dir.acl) cannot be read")
      << list.warnings[0].second;
}

TEST(ParseStrictLine, RealmDefaultIsAddedOnlyWhenNoCommentWasCut) {
  AclStrictLine line;
  ParseStrictLine("Allow-user: GET, joe, *\r\n", &line);
  EXPECT_EQ(line.kind, kAclLineEntry);
  EXPECT_STREQ(line.entry.realm, "Default");
  ParseStrictLine("Allow-user: GET, joe, *  ! note\r\n", &line);
  EXPECT_EQ(line.kind, kAclLineRejected);
  EXPECT_STREQ(line.text, "Malformed ACL entry (no comma found). Ignoring...");
  // Commas in the comment count: three in all, so no realm is added.
  ParseStrictLine("Allow-user: GET, joe, * ; a, b\r\n", &line);
  EXPECT_STREQ(line.text, "Malformed ACL entry (no comma found). Ignoring...");
}

TEST(ParseStrictLine, OverLongPieceIsBounded) {
  std::string huge = "Allow-user: GET, " + std::string(5000, 'u') + ", *, Default";
  AclStrictLine line;
  ParseStrictLine(huge.c_str(), &line);
  EXPECT_EQ(line.kind, kAclLineRejected);
  std::string method(300, 'M');
  ParseStrictLine(("Allow-user: " + method + ", a, *, Default").c_str(), &line);
  EXPECT_EQ(line.kind, kAclLineRejected);
  EXPECT_EQ(std::string(line.text).rfind("Malformed ACL entry; MMMM", 0), 0u);
}

}  // namespace
