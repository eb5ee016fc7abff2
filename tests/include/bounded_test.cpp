// The bounded text helpers: what fits, what is cut, what is left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "include/bounded.h"

namespace {

struct AppendCase {
  const char* start;
  const char* text;
  size_t size;
  const char* expected;
};

TEST(AppendBounded, FitsCutsOrLeavesAlone) {
  const AppendCase cases[] = {
      {"abc", "def", 10, "abcdef"},
      {"abc", "defghij", 8, "abcdefg"},   // cut so that the terminator fits
      {"abc", "defghij", 4, "abc"},       // full but one byte: unchanged
      {"abcd", "x", 4, "abcd"},           // already fills the buffer
      {"", "xyz", 1, ""},
      {"", "xyz", 3, "xy"},
      {"abc", "", 10, "abc"},
  };
  for (const auto& c : cases) {
    char buffer[16];
    memset(buffer, '#', sizeof buffer);
    strcpy(buffer, c.start);
    EXPECT_EQ(AppendBounded(buffer, c.text, c.size), buffer);
    EXPECT_STREQ(buffer, c.expected) << c.start << " + " << c.text << " in " << c.size;
    // Nothing past the given size was touched.
    for (size_t i = std::max(c.size, strlen(c.start) + 1); i < sizeof buffer; ++i) {
      EXPECT_EQ(buffer[i], '#') << "byte " << i;
    }
  }
}

TEST(AppendBounded, BuildsTheParametersKeyPath) {
  char key[100] = "SYSTEM\\CurrentControlSet\\Services\\";
  AppendBounded(key, "Vantoria\\Parameters", sizeof key);
  EXPECT_STREQ(key, "SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters");
}

TEST(CopyBounded, TerminatesAndTellsWhetherItFitted) {
  char buffer[4];
  EXPECT_TRUE(CopyBounded(buffer, "abc", sizeof buffer));
  EXPECT_STREQ(buffer, "abc");
  EXPECT_FALSE(CopyBounded(buffer, "abcd", sizeof buffer));
  EXPECT_STREQ(buffer, "abc");
}

struct PathCase {
  const char* path;
  const char* component;
  size_t limit;
  bool ok;
  const char* expected;
};

TEST(AppendPathComponent, BackslashRuleAndLimit) {
  const PathCase cases[] = {
      {"C:\\www", "a.htm", 259, true, "C:\\www\\a.htm"},
      {"C:\\www\\", "a.htm", 259, true, "C:\\www\\a.htm"},  // no doubled backslash
      {"C:\\", "a.htm", 259, true, "C:\\a.htm"},
      {"", "a.htm", 259, true, "a.htm"},                 // empty path: no backslash
      {"C:\\www", "a.htm", 12, true, "C:\\www\\a.htm"},  // exactly at the limit
      {"C:\\www", "a.htm", 11, false, "C:\\www"},        // one over: unchanged
      {"C:\\www\\", "a.htm", 11, false, "C:\\www\\"},
  };
  for (const auto& c : cases) {
    char buffer[300];
    strcpy(buffer, c.path);
    EXPECT_EQ(AppendPathComponent(buffer, c.component, c.limit), c.ok) << c.path;
    EXPECT_STREQ(buffer, c.expected);
  }
}

TEST(AppendPathComponent, NeverWritesPastTheLimit) {
  char buffer[8];
  memset(buffer, '#', sizeof buffer);
  strcpy(buffer, "C:\\a");
  EXPECT_FALSE(AppendPathComponent(buffer, "bcd", 6));
  EXPECT_TRUE(AppendPathComponent(buffer, "b", 6));
  EXPECT_STREQ(buffer, "C:\\a\\b");
  EXPECT_EQ(buffer[7], '#');
}

TEST(CutAfterLastBackslash, KeepsTheBackslash) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\www\\a.htm", "C:\\www\\"},
      {"C:\\www\\", "C:\\www\\"},
      {"C:\\", "C:\\"},
      {"a.htm", ""},
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    char buffer[64];
    strcpy(buffer, in);
    EXPECT_STREQ(CutAfterLastBackslash(buffer), out) << in;
  }
}

}  // namespace
