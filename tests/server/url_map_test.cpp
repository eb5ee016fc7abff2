// Which decoded URL paths may reach the file system.
#include <gtest/gtest.h>

#include <string>

#include "hosts/quirn/url_map.h"

namespace {

TEST(UrlMap, OnlyPlainPathsReachTheFileSystem) {
  struct Case {
    const char* raw;  // as sent, before unescaping
    bool safe;
  } cases[] = {
      {"/", true}, {"/docs/a.htm", true}, {"/~v/a%20b.htm", true}, {"/docs/", true}, {"/a..b/c.d", true},
      {"", false}, {"docs", false}, {"/../a", false}, {"/a/./b", false}, {"/a/%2e%2e/b", false},
      {"/a%2F..%2Fb", false}, {"/a\\b", false}, {"/a%5cb", false}, {"/C:/a", false}, {"/a%00b", false},
      {"/a%zzb", false}, {"/a%", false}, {"/a%4", false}, {"//a", false}, {"/a//b", false},
      {"/$QUIRN$.ACL/a", false}, {"/x/$quirn$.dac", false}, {"/x/%24QuIrN%24.vac", false}, {"/x/NoBrowse", false},
      {"/x/nobrowse.htm", true}, {"/a%0d%0aSet-Cookie:x", false}, {"/a%7f", false},
  };
  for (const Case& c : cases) {
    std::string text = c.raw;
    text.resize(quirn::UnescapeUrl(text.data()));
    EXPECT_EQ(quirn::SafeUrlPath(text.c_str()), c.safe) << c.raw;
  }
}

}  // namespace
