// The two ACL readers compared line by line: what the server would make of
// a hand edit that the editor takes without a word, and the reverse.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aclcore/acl_file.h"
#include "aclcore/reader_compare.h"
#include "tests/support/test_prefix.h"

using testing::HasSubstr;

namespace {

struct Difference {
  int line;
  std::string text;
};

std::vector<Difference> Compare(const testsupport::TempPrefix& prefix, const std::string& bytes) {
  prefix.WriteFile(prefix.DriveC("www\\$QUIRN$.GAC"), bytes);
  std::vector<Difference> out;
  uint32_t error = 0;
  int n = CompareAclReaders(
      "C:\\www\\$QUIRN$.GAC",
      [](void* context, int line, const char* text) {
        static_cast<std::vector<Difference>*>(context)->push_back({line, text});
      },
      &out, &error);
  EXPECT_EQ(n, static_cast<int>(out.size()));
  EXPECT_EQ(error, 0u);
  return out;
}

TEST(ReaderCompare, EachLineIsJudgedAsBothReadersSeeIt) {
  const std::string longUser(70, 'u');
  struct Case {
    const char* what;
    std::string line;
    const char* found;  // null: both readers agree
  } cases[] = {
      {"display form", "Allow-user:\tGET, bob, *, Default", nullptr},
      {"remark after a blank", "Allow-user: GET, bob, *, Staff ; note", nullptr},
      {"remark line", "; Redirect-to: here", nullptr},
      {"blank line", "   ", nullptr},
      {"security file", "Security-File: C:\\WIN32APP\\ZEL\\SSL\\SECURITY\\none.sac", nullptr},
      {"blank before the colon", "Allow-user :GET, bob, *, Default",
       "the server ignores it (a blank stands before the colon); the editor reads "
       "\"Allow-user: GET, bob, *, Default\""},
      {"leading blank", " Reject-user: GET, bob, *, Default",
       "the server ignores it (it begins with a blank)"},
      {"remark glued to the realm", "Allow-user: GET, *, *, *;note",
       "the server reads \"Allow-user: GET, *, *, *;note\"; the editor reads "
       "\"Allow-user: GET, *, *, *\""},
      {"blank inside a name", "Allow-user: GET, bob smith, *, Default",
       "the server ignores it (its header or value is malformed"},
      {"over-long user", "Allow-user: GET, " + longUser + ", *, Default",
       "is longer than 64 characters. Ignoring...); the server reads \"Allow-user: GET, "},
      {"method only", "Allow-user: GET",
       "the editor rejects it (Malformed ACL entry (no comma found). Ignoring...); the server "
       "reads \"Allow-user: GET, *, *, Default\""},
      {"no colon", "Allow-user GET", "the editor rejects it (Malformed ACL entry (no colon found). "
                                     "Ignoring...); the server ignores it"},
      {"line longer than the editor's piece", "Allow-user: GET, *, *, Default" + std::string(600, ' '),
       "the line is 630 characters long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempPrefix prefix;
    std::vector<Difference> found = Compare(prefix, "Allow-user: HEAD, *, *, Default\r\n" + c.line + "\r\n");
    if (!c.found) {
      EXPECT_TRUE(found.empty()) << found[0].text;
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].line, 2);
    EXPECT_THAT(found[0].text, HasSubstr(c.found));
  }
}

TEST(ReaderCompare, LaterRedirectsAndLinesAfterALongOneAreNumberedByTheFile) {
  testsupport::TempPrefix prefix;
  std::vector<Difference> found =
      Compare(prefix, "Redirect-to: http://a/\n" + std::string(2000, 'x') +
                          "\nRedirect-to: http://b/\n Allow-user: GET, *, *, *");  // no line end
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].line, 2);
  EXPECT_THAT(found[0].text, HasSubstr("2000 characters long"));
  EXPECT_EQ(found[1].line, 3);
  EXPECT_THAT(found[1].text, HasSubstr("the server uses the last one, the editor the first"));
  EXPECT_EQ(found[2].line, 4);
  EXPECT_THAT(found[2].text, HasSubstr("it begins with a blank"));
}

TEST(ReaderCompare, AFileThatCannotBeOpenedIsAnError) {
  testsupport::TempPrefix prefix;
  uint32_t error = 0;
  EXPECT_EQ(CompareAclReaders("C:\\www\\none", [](void*, int, const char*) {}, nullptr, &error), -1);
  EXPECT_NE(error, 0u);
}

}  // namespace
