// The object's index as text against Items lists: leading zeros, spoilt
// items and the list's ends.
#include <gtest/gtest.h>

#include <string>

#include "counters/vantctrs.h"

namespace {

TEST(IndexList, TheIndexAsTextMatchesItsNumberOnly) {
  struct Case {
    uint32_t index;
    const char16_t* list;
    bool found;
  } cases[] = {
      {1000, u"230 232 238 998 1000", true}, {1000, u"001000", true},
      {1000, u"0x1000", false},              {1000, u"x01000", true},
      {1000, u"1000\t2", false},             {1000, u"999 1001 10000 100", false},
      {0, u"000", true},                     {0, u"x", false},
      {7, u"7", true},                       {7, u"1 2 3 4 5 6 7", true},
      {4294967295u, u"04294967295", true},   {429496729, u"4294967295", false},
      {1000, u"  1000  ", true},             {1000, u"100 1000", true},
      {1000, u"1000x 10001 1000", true},     {1000, u"1 10 100", false},
      {0, u"10 00", true},                   {0, u"1 2", false},
      {5, u"x5", true},                      {5, u"5x", false},
      {5, u"", false},                       {12, u"1", false},
  };
  for (const Case& k : cases) {
    std::u16string list = k.list;
    SCOPED_TRACE(std::to_string(k.index) + " in \"" + std::string(list.begin(), list.end()) + "\"");
    EXPECT_EQ(vantctrs::ListContainsIndexText(vantctrs::MakeIndexText(k.index), k.list), k.found);
    EXPECT_EQ(vantctrs::ListContainsIndex(k.index, k.list), k.found);
  }
}

}  // namespace
