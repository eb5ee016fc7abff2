// The lenient reader and the entry helpers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "aclcore/acl_file.h"
#include "tests/aclcore/acl_fixture.h"

using acltest::Describe;
using acltest::SleepRecorder;
using acltest::WriteAcl;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

class LenientReader : public testing::Test {
 protected:
  void SetUp() override {
    SleepRecorder::calls().clear();
    SetAclRetrySleep(SleepRecorder::Sleep);
  }
  void TearDown() override { SetAclRetrySleep(nullptr); }

  std::vector<std::string> Read(const std::string& bytes) {
    AclFileOwner file(ReadAclFile(WriteAcl(prefix, bytes).c_str()));
    if (!file) return {"(no file)"};
    return Describe(file.get());
  }

  testsupport::TempPrefix prefix;
};

struct ParseCase {
  const char* value;
  bool ok;
  const char* method;
  const char* name;
  const char* host;
  const char* realm;
};

TEST(ParseEntryValue, ExampleTable) {
  const ParseCase cases[] = {
      {"GET", true, "GET", "*", "*", "Default"},
      {"POST, joe", true, "POST", "joe", "*", "Default"},
      {"GET,,*", true, "GET", "", "*", "Default"},
      {"* , + , *.example.com , Staff", true, "*", "+", "*.example.com", "Staff"},
      {"GET joe", false, "", "", "", ""},
      // Beyond the examples: the places where a field may end.
      {",joe", true, "", "joe", "*", "Default"},
      {"GET ,", true, "GET", "*", "*", "Default"},
      {"GET, joe ,", true, "GET", "joe", "*", "Default"},
      {"GET, joe x", false, "", "", "", ""},
      {"GET, joe,, Staff", true, "GET", "joe", "*", "Staff"},
      {"GET,joe,10.0.*.*", true, "GET", "joe", "10.0.*.*", "Default"},
      {"GET,joe,h,,, R extra words", true, "GET", "joe", "h", "R"},
      {"HEAD\tjoe", false, "", "", "", ""},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.value);
    AclEntry entry{};
    ASSERT_EQ(ParseEntryValue(c.value, &entry), c.ok);
    if (!c.ok) continue;
    EXPECT_STREQ(entry.method, c.method);
    EXPECT_STREQ(entry.name, c.name);
    EXPECT_STREQ(entry.host, c.host);
    EXPECT_STREQ(entry.realm, c.realm);
  }
}

TEST(ParseEntryValue, CutsEveryFieldToItsWidth) {
  std::string value = std::string(30, 'M') + "," + std::string(80, 'n') + "," +
                      std::string(100, 'h') + "," + std::string(40, 'r');
  AclEntry entry{};
  ASSERT_TRUE(ParseEntryValue(value.c_str(), &entry));
  EXPECT_EQ(std::string(entry.method), std::string(19, 'M'));
  EXPECT_EQ(std::string(entry.name), std::string(64, 'n'));
  EXPECT_EQ(std::string(entry.host), std::string(63, 'h'));
  EXPECT_EQ(std::string(entry.realm), std::string(32, 'r'));
}

TEST_F(LenientReader, ReadsEntriesInFileOrderWithFlags) {
  EXPECT_THAT(Read("Allow-user: GET, joe, *, Staff\r\n"
                   "Reject-user: *, *, 10.*.*.*\r\n"
                   "Allow-group: POST, admins\r\n"
                   "Reject-group: HEAD\r\n"),
              ElementsAre("allow user GET|joe|*|Staff", "reject user *|*|10.*.*.*|Default",
                          "allow group POST|admins|*|Default", "reject group HEAD|*|*|Default"));
}

TEST_F(LenientReader, LfAndCrLfFilesReadAlike) {
  const char* lf = "Redirect-to: http://example.com/x\nAllow-user: GET, joe\n\nReject-user: *\n";
  std::string crlf;
  for (const char* p = lf; *p; ++p) crlf += *p == '\n' ? std::string("\r\n") : std::string(1, *p);
  auto expected = ElementsAre("redirect http://example.com/x", "allow user GET|joe|*|Default",
                              "reject user *|*|*|Default");
  EXPECT_THAT(Read(lf), expected);
  EXPECT_THAT(Read(crlf), expected);
  // The last line without a line end counts too.
  EXPECT_THAT(Read("Allow-user: GET, joe"), ElementsAre("allow user GET|joe|*|Default"));
}

TEST_F(LenientReader, EmptyFileGivesAFileWithoutEntries) {
  std::string path = WriteAcl(prefix, "");
  AclFileOwner file(ReadAclFile(path.c_str()));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->entries, nullptr);
  EXPECT_STREQ(file->redirect, "");
  EXPECT_EQ(std::string(file->path), path);
  EXPECT_THAT(SleepRecorder::calls(), IsEmpty());
}

TEST_F(LenientReader, MissingFileIsTriedThreeTimesOneSecondApart) {
  EXPECT_EQ(ReadAclFile("C:\\www\\$QUIRN$.ACL\\none.htm"), nullptr);
  EXPECT_THAT(SleepRecorder::calls(), ElementsAre(1000u, 1000u));
}

TEST_F(LenientReader, ReadErrorGivesNoFile) {
  // Opening works; reading fails at once.
  EXPECT_EQ(ReadAclFile("/proc/self/mem"), nullptr);
  EXPECT_THAT(SleepRecorder::calls(), IsEmpty());
}

TEST_F(LenientReader, SkipsWhatItCannotUse) {
  EXPECT_THAT(Read("no colon at all\n"
                   "Allow-user:   \t\n"
                   "Allow-user : GET, joe\n"  // a blank before the colon: not a header
                   "Security-File: C:\\WIN32APP\\ZEL\\SSL\\SECURITY\\domestic.sac\n"
                   "; Allow-user: *\n"
                   "Allow-user: GET joe\n"
                   "allow-USER: get, ann\n"),
              ElementsAre("allow user get|ann|*|Default"));
}

TEST_F(LenientReader, LastRedirectWinsAndIsCutTo1023) {
  EXPECT_THAT(Read("Redirect-to: http://a/\nredirect-TO:\thttp://b/  \n"),
              ElementsAre("redirect http://b/  "));
  std::string url = "http://x/" + std::string(1100, 'u');
  std::string path = WriteAcl(prefix, "Redirect-to: " + url + "\n");
  AclFileOwner file(ReadAclFile(path.c_str()));
  ASSERT_TRUE(file);
  EXPECT_EQ(std::string(file->redirect), url.substr(0, 1023));
}

TEST_F(LenientReader, LineLongerThanAPieceContinuesAsALineOfItsOwn) {
  // The first piece holds 1103 characters; what follows is read as a line.
  std::string head = "Allow-user: GET, joe, *, Staff ";
  std::string line = head + std::string(kLenientPieceChars - head.size(), '.') +
                     "Reject-user: POST, ann\n";
  EXPECT_THAT(Read(line), ElementsAre("allow user GET|joe|*|Staff",
                                      "reject user POST|ann|*|Default"));
}

TEST_F(LenientReader, ManyEntriesStayInFileOrder) {
  std::string bytes;
  for (int i = 0; i < 700; ++i) {
    bytes += "Allow-user: GET, u" + std::to_string(i) + "\r\n";
    if (i % 50 == 0) bytes += "Allow-user: GET joe\r\n";  // malformed, skipped
  }
  std::vector<std::string> got = Read(bytes);
  ASSERT_EQ(got.size(), 700u);
  for (int i = 0; i < 700; ++i) {
    ASSERT_EQ(got[i], "allow user GET|u" + std::to_string(i) + "|*|Default");
  }
}

TEST_F(LenientReader, DuplicatesAreKept) {
  EXPECT_THAT(Read("Allow-user: GET, joe\nAllow-user: GET, joe\n"),
              ElementsAre("allow user GET|joe|*|Default", "allow user GET|joe|*|Default"));
}

TEST(FormatEntryLine, DisplayForm) {
  char line[kAclLineSize];
  FormatEntryLine(line, sizeof line, "Allow-user", "GET", "joe", "*.example.com", "Default");
  EXPECT_STREQ(line, "Allow-user:\tGET, joe, *.example.com, Default");
  char small[12];
  FormatEntryLine(small, sizeof small, "Allow-user", "GET", "joe", "*", "Default");
  EXPECT_STREQ(small, "Allow-user:");
}

TEST(EntriesEqual, AllFiveTextsIgnoringCase) {
  AclEditEntry slot{"Allow-user", "GET", "Joe", "*.Example.com", "Default"};
  EXPECT_TRUE(EntriesEqual(&slot, "ALLOW-USER", "get", "joe", "*.example.COM", "default"));
  EXPECT_FALSE(EntriesEqual(&slot, "Reject-user", "GET", "Joe", "*.Example.com", "Default"));
  EXPECT_FALSE(EntriesEqual(&slot, "Allow-user", "POST", "Joe", "*.Example.com", "Default"));
  EXPECT_FALSE(EntriesEqual(&slot, "Allow-user", "GET", "Joel", "*.Example.com", "Default"));
  EXPECT_FALSE(EntriesEqual(&slot, "Allow-user", "GET", "Joe", "*", "Default"));
  EXPECT_FALSE(EntriesEqual(&slot, "Allow-user", "GET", "Joe", "*.Example.com", "Staff"));
}

}  // namespace
