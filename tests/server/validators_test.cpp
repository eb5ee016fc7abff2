// Validators, preconditions and ranges as RFC 9110 has them, on a document
// whose ETag and modification time are known.
#include "hosts/quirn/validators.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using quirn::ByteRange;
using quirn::Conditions;
using quirn::Precondition;

constexpr time_t kModified = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
constexpr time_t kNow = kModified + 3600;

quirn::Validators Document() {
  struct stat st {};
  st.st_dev = 0x801;
  st.st_ino = 0x1234;
  st.st_size = 1000;
  st.st_mtim.tv_sec = kModified;
  st.st_mtim.tv_nsec = 5;
  return quirn::ValidatorsOf(st);
}

TEST(Validators, TheEtagIsStrongAndFollowsIdentitySizeAndTime) {
  quirn::Validators v = Document();
  EXPECT_EQ(v.etag, "\"801-1234-3e8-ae1b981bc490a05\"");
  EXPECT_EQ(v.lastModified, "Sun, 06 Nov 1994 08:49:37 GMT");
  struct stat st {};
  st.st_dev = 0x801;
  st.st_ino = 0x1234;
  st.st_size = 1000;
  st.st_mtim.tv_sec = kModified;
  st.st_mtim.tv_nsec = 6;  // written again within the same second
  EXPECT_NE(quirn::ValidatorsOf(st).etag, v.etag);
}

TEST(Validators, HttpDatesInAllThreeForms) {
  for (time_t when : {time_t{0}, time_t{951782400}, time_t{1709164799}, kModified, time_t{4102444800}}) {
    char expected[64];
    struct tm utc;
    gmtime_r(&when, &utc);
    strftime(expected, sizeof expected, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    EXPECT_EQ(quirn::HttpDate(when), expected) << when;
  }
  for (const char* text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                           "Sun Nov  6 08:49:37 1994", " Sun, 06 Nov 1994 08:49:37 GMT "}) {
    time_t when = 0;
    EXPECT_TRUE(quirn::ParseHttpDate(text, &when)) << text;
    EXPECT_EQ(when, kModified) << text;
  }
  for (const char* text : {"", "yesterday", "Sun, 06 Nov 1994 08:49:37", "Sun, 06 Nov 1994 08:49:37 GMT x",
                           "1994-11-06T08:49:37Z"}) {
    time_t when = 0;
    EXPECT_FALSE(quirn::ParseHttpDate(text, &when)) << text;
  }
}

TEST(Validators, PreconditionsInTheOrderOfTheRfc) {
  const std::string etag = Document().etag;
  const std::string weak = "W/" + etag;
  const std::string listed = "\"x\", " + etag;
  const char* before = "Sun, 06 Nov 1994 08:49:36 GMT";
  const char* same = "Sun, 06 Nov 1994 08:49:37 GMT";
  const char* after = "Sun, 06 Nov 1994 08:49:38 GMT";
  struct Case {
    const char* name;
    Conditions c;
    Precondition expected;
  } cases[] = {
      {"none", {}, Precondition::kProceed},
      {"If-None-Match the tag", {nullptr, etag.c_str()}, Precondition::kNotModified},
      {"If-None-Match weakly", {nullptr, weak.c_str()}, Precondition::kNotModified},
      {"If-None-Match in a list", {nullptr, listed.c_str()}, Precondition::kNotModified},
      {"If-None-Match another", {nullptr, "\"x\""}, Precondition::kProceed},
      {"If-None-Match *", {nullptr, "*"}, Precondition::kNotModified},
      {"If-None-Match unparsable", {nullptr, "abc"}, Precondition::kProceed},
      {"If-Modified-Since the same", {nullptr, nullptr, same}, Precondition::kNotModified},
      {"If-Modified-Since later", {nullptr, nullptr, after}, Precondition::kNotModified},
      {"If-Modified-Since earlier", {nullptr, nullptr, before}, Precondition::kProceed},
      {"If-Modified-Since not a date", {nullptr, nullptr, "never"}, Precondition::kProceed},
      {"If-None-Match decides over If-Modified-Since", {nullptr, "\"x\"", same}, Precondition::kProceed},
      {"If-Match the tag", {etag.c_str()}, Precondition::kProceed},
      {"If-Match *", {"*"}, Precondition::kProceed},
      {"If-Match weakly fails", {weak.c_str()}, Precondition::kFailed},
      {"If-Match another", {"\"x\""}, Precondition::kFailed},
      {"If-Unmodified-Since earlier", {nullptr, nullptr, nullptr, before}, Precondition::kFailed},
      {"If-Unmodified-Since the same", {nullptr, nullptr, nullptr, same}, Precondition::kProceed},
      {"If-Match decides over If-Unmodified-Since", {etag.c_str(), nullptr, nullptr, before}, Precondition::kProceed},
      {"If-Match first, then If-None-Match", {etag.c_str(), etag.c_str()}, Precondition::kNotModified},
      {"a failed If-Match wins", {"\"x\"", etag.c_str()}, Precondition::kFailed},
  };
  quirn::Validators v = Document();
  for (const Case& c : cases) EXPECT_EQ(quirn::EvaluatePreconditions(c.c, v), c.expected) << c.name;
}

TEST(Validators, OneRangeIsAPartSeveralOrAnUnheldIfRangeTheWhole) {
  const std::string etag = Document().etag;
  const std::string weak = "W/" + etag;
  const char* same = "Sun, 06 Nov 1994 08:49:37 GMT";
  struct Case {
    const char* range;
    const char* ifRange;
    uint64_t size;
    ByteRange::Kind kind;
    uint64_t first, length;
  } cases[] = {
      {nullptr, nullptr, 1000, ByteRange::kWhole, 0, 0},
      {"bytes=0-99", nullptr, 1000, ByteRange::kPart, 0, 100},
      {"bytes=900-", nullptr, 1000, ByteRange::kPart, 900, 100},
      {"bytes=-10", nullptr, 1000, ByteRange::kPart, 990, 10},
      {"bytes=-5000", nullptr, 1000, ByteRange::kPart, 0, 1000},
      {"bytes=990-5000", nullptr, 1000, ByteRange::kPart, 990, 10},
      {"Bytes = 5-5", nullptr, 1000, ByteRange::kPart, 5, 1},
      {"bytes=1000-", nullptr, 1000, ByteRange::kUnsatisfiable, 0, 0},
      {"bytes=-0", nullptr, 1000, ByteRange::kUnsatisfiable, 0, 0},
      {"bytes=0-", nullptr, 0, ByteRange::kUnsatisfiable, 0, 0},
      {"bytes=-1", nullptr, 0, ByteRange::kWhole, 0, 0},
      {"bytes=0-1,5-6", nullptr, 1000, ByteRange::kWhole, 0, 0},
      {"bytes=0-1,", nullptr, 1000, ByteRange::kPart, 0, 2},
      {"bytes=5-1", nullptr, 1000, ByteRange::kWhole, 0, 0},
      {"bytes=a-b", nullptr, 1000, ByteRange::kWhole, 0, 0},
      {"bytes=99999999999999999999-", nullptr, 1000, ByteRange::kWhole, 0, 0},
      {"items=0-1", nullptr, 1000, ByteRange::kWhole, 0, 0},
      {"bytes=0-9", etag.c_str(), 1000, ByteRange::kPart, 0, 10},
      {"bytes=0-9", "\"old\"", 1000, ByteRange::kWhole, 0, 0},
      {"bytes=0-9", weak.c_str(), 1000, ByteRange::kWhole, 0, 0},
      {"bytes=0-9", same, 1000, ByteRange::kPart, 0, 10},
      {"bytes=0-9", "Sun, 06 Nov 1994 08:49:38 GMT", 1000, ByteRange::kWhole, 0, 0},
      {"bytes=2000-", "\"old\"", 1000, ByteRange::kWhole, 0, 0},
  };
  quirn::Validators v = Document();
  for (const Case& c : cases) {
    Conditions conditions;
    conditions.range = c.range;
    conditions.ifRange = c.ifRange;
    ByteRange got = quirn::ChooseRange(conditions, v, c.size, kNow);
    std::string what = std::string(c.range ? c.range : "(none)") + " / " + (c.ifRange ? c.ifRange : "-");
    EXPECT_EQ(got.kind, c.kind) << what;
    if (c.kind == ByteRange::kPart) {
      EXPECT_EQ(got.first, c.first) << what;
      EXPECT_EQ(got.length, c.length) << what;
    }
  }
  // A date of a document changed within the last second is no strong validator.
  Conditions fresh;
  fresh.range = "bytes=0-9";
  fresh.ifRange = same;
  EXPECT_EQ(quirn::ChooseRange(fresh, v, 1000, kModified).kind, ByteRange::kWhole);
}

}  // namespace
