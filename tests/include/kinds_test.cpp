// The kinds' fixed names and the method codes.
#include <gtest/gtest.h>

#include "include/access.h"
#include "include/acl_kind.h"

namespace {

TEST(AclKind, ExtensionsAndDisplayNames) {
  EXPECT_STREQ(AclKindExtension(kAclGlobal), ".GAC");
  EXPECT_STREQ(AclKindExtension(kAclVirtualPath), ".VAC");
  EXPECT_STREQ(AclKindExtension(kAclBrowse), ".DAC");
  EXPECT_STREQ(AclKindExtension(kAclFile), ".ACL");
  EXPECT_STREQ(AclKindDisplayName(kAclGlobal), "Global Access Control");
  EXPECT_STREQ(AclKindDisplayName(kAclVirtualPath), "Virtual Path Access Control");
  EXPECT_STREQ(AclKindDisplayName(kAclBrowse), "Browse Access Control");
  EXPECT_STREQ(AclKindDisplayName(kAclFile), "File Access Control");
  EXPECT_EQ(AclKindExtension(4), nullptr);
  EXPECT_EQ(AclKindDisplayName(-1), nullptr);
}

TEST(MethodCode, KnownMethodsIgnoreCase) {
  EXPECT_EQ(MethodCodeOf("GET"), kMethodGet);
  EXPECT_EQ(MethodCodeOf("head"), kMethodHead);
  EXPECT_EQ(MethodCodeOf("Post"), kMethodPost);
  EXPECT_EQ(MethodCodeOf("PUT"), kMethodOther);
  EXPECT_EQ(MethodCodeOf("*"), kMethodOther);
  EXPECT_EQ(MethodCodeOf(""), kMethodOther);
  EXPECT_EQ(MethodCodeOf(nullptr), kMethodOther);
}

}  // namespace
