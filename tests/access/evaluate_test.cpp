// Matching entries and evaluating ACL files, each kind of case as a table
// of (entries, request, expected result).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aclcore/acl_cache.h"
#include "aclcore/evaluate.h"
#include "config/virtual_paths.h"
#include "aclcore/hostname_cache.h"
#include "platform/resolver.h"
#include "realm/password.h"
#include "tests/access/access_fixture.h"

namespace {

using accesstest::AccessTest;
using accesstest::Entry;
using accesstest::MatchName;
using accesstest::Request;
using accesstest::ResultName;

TEST(AddressPattern, PartsCompareAsText) {
  struct Case {
    const char* pattern;
    const char* address;
    bool match;
  } cases[] = {
      {"*", "10.1.2.3", true},
      {"*", "", true},
      {"10.1.*.*", "10.1.2.3", true},
      {"10.1.*.*", "10.2.2.3", false},
      {"*.*.*.*", "192.168.0.1", true},
      {"10.1.2.3", "10.1.2.3", true},
      {"10.1.2.3", "10.1.2.30", false},
      {"10.1.2.30", "10.1.2.3", false},
      {"10.1.*", "10.1.2.3", false},        // fewer than four parts
      {"192.168.*", "192.168.1.2", false},
      {"10.1.2.3", "010.1.2.3", false},     // text, not numbers
      {"010.1.2.3", "10.1.2.3", false},
      {"10.*.2.*", "10.99.2.250", true},
      {"10.1.2.3.4", "10.1.2.3", true},     // only four parts are compared
      {"1.2.3.*", "1.2.3.4", true},
      // An IPv6 client matches "*" alone, whatever the parts would say.
      {"*", "::1", true},
      {"*.*.*.*", "::1", false},
      {"*.*.*.*", "2001:db8::1", false},
      {"1.*.*.*", "1::2.3.4", false},
      {"*.*.*.*", "::ffff:10.0.0.1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchAddressPattern(c.pattern, c.address), c.match)
        << c.pattern << " vs " << c.address;
  }
}

TEST(NamePattern, DomainPatternsNeedALabelBeforeTheSuffix) {
  struct Case {
    const char* pattern;
    const char* host;
    bool match;
  } cases[] = {
      {"*", "anything.example.com", true},
      {"*.example.com", "www.example.com", true},
      {"*.example.com", "a.b.example.com", true},
      {"*.example.com", "WWW.EXAMPLE.COM", true},
      {"*.example.com", "example.com", false},  // the suffix itself
      {"*.example.com", "wwwexample.com", false},
      {"*.example.com", "www.example.com.evil", false},
      {"*.example.com", "www.example.co", false},
      {"www.example.com", "WWW.Example.Com", true},
      {"www.example.com", "web.example.com", false},
      {"www.example.com", "www.example.com.", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchNamePattern(c.pattern, c.host), c.match) << c.pattern << " vs " << c.host;
  }
}

TEST(MatchEntry, ChecksRunInOrderAndTheFirstFailureCounts) {
  struct Case {
    AclEntry entry;
    AccessRequest request;
    EntryMatch expected;
  } cases[] = {
      // Method first: a wrong method hides every other mismatch.
      {Entry("Allow-user", "POST", "joe", "1.1.1.1", "Other"),
       Request("Default", "ann", "10.0.0.1", "GET", false), MethodMismatch},
      {Entry("Allow-user", "get", "*", "*", "*"), Request("Default", "", "10.0.0.1", "GET", false),
       FullMatch},
      {Entry("Allow-user", "*", "*", "*", "*"), Request("Default", "", "10.0.0.1", "PUT", false),
       FullMatch},
      // An unknown method in an entry stands for every method other than the three.
      {Entry("Allow-user", "PUT", "*", "*", "*"), Request("Default", "", "10.0.0.1", "GET", false),
       MethodMismatch},
      {Entry("Allow-user", "PUT", "*", "*", "*"),
       Request("Default", "", "10.0.0.1", "DELETE", false), FullMatch},
      // Realm before host.
      {Entry("Allow-user", "GET", "joe", "1.1.1.1", "Staff"),
       Request("Default", "joe", "10.0.0.1", "GET", true), RealmMismatch},
      {Entry("Allow-user", "GET", "*", "*", "staff"),
       Request("STAFF", "", "10.0.0.1", "GET", false), FullMatch},
      // Host before user.
      {Entry("Allow-user", "GET", "joe", "10.1.*.*", "*"),
       Request("Default", "ann", "10.2.0.1", "GET", true), HostMismatch},
      {Entry("Allow-user", "GET", "joe", "10.1.*.*", "*"),
       Request("Default", "ann", "10.1.0.1", "GET", true), UserMismatch},
      // Users.
      {Entry("Allow-user", "GET", "*", "*", "*"), Request("Default", "joe", "10.0.0.1", "GET", false),
       FullMatch},
      {Entry("Allow-user", "GET", "+", "*", "*"), Request("Default", "joe", "10.0.0.1", "GET", false),
       UserMismatch},
      {Entry("Allow-user", "GET", "+", "*", "*"), Request("Default", "joe", "10.0.0.1", "GET", true),
       FullMatch},
      {Entry("Allow-user", "GET", "joe", "*", "*"),
       Request("Default", "JOE", "10.0.0.1", "GET", true), FullMatch},
      {Entry("Allow-user", "GET", "joe", "*", "*"),
       Request("Default", "joe", "10.0.0.1", "GET", false), UserMismatch},
      {Entry("Allow-user", "GET", "", "*", "*"), Request("Default", "", "10.0.0.1", "GET", true),
       UserMismatch},  // an empty name matches no user
      // Groups never match an unauthenticated client, nor in realm "*".
      {Entry("Allow-group", "GET", "Editors", "*", "Staff"),
       Request("Staff", "ann", "10.0.0.1", "GET", false), UserMismatch},
      {Entry("Allow-group", "GET", "Editors", "*", "*"),
       Request("Staff", "ann", "10.0.0.1", "GET", true), UserMismatch},
      // A name pattern with no name for the client.
      {Entry("Allow-user", "GET", "*", "*.example.com", "*"),
       Request("Default", "", "10.0.0.1", "GET", false), HostMismatch},
      {Entry("Allow-user", "GET", "*", "*.example.com", "*"),
       Request("Default", "", "10.0.0.1", "GET", false, "www.example.com"), FullMatch},
  };
  for (Case& c : cases) {
    EXPECT_STREQ(MatchName(MatchAclEntry(&c.entry, &c.request)), MatchName(c.expected))
        << c.entry.method << "," << c.entry.name << "," << c.entry.host << "," << c.entry.realm
        << " for " << c.request.user << "@" << c.request.address;
  }
}

class EvaluateFileTest : public AccessTest {};

// Entries are written header, method, user, host, realm.
TEST_F(EvaluateFileTest, FirstFullMatchDecidesAndAllowsAfterARejectChallenge) {
  const std::string plusOnly = "Allow-user: GET, +, *, Default\n";
  const std::string rejectJoeThenAll =
      "Reject-user: *, joe, *, *\n"
      "Allow-user: *, *, *, *\n";
  const std::string rejectAllFirst =
      "Reject-user: *, *, *, *\n"
      "Allow-user: *, *, *, *\n";
  const std::string joeThenRejectAll =
      "Allow-user: *, joe, *, *\n"
      "Reject-user: *, *, *, *\n";
  const std::string rejectGroupThenAllow =
      "Reject-group: *, Interns, *, Staff\n"
      "Reject-user: GET, *, 10.9.*.*, *\n"
      "Allow-user: POST, ann, *, *\n";
  const std::string rejectThenOnlyRejects =
      "Reject-user: *, joe, *, *\n"
      "Reject-user: *, ann, *, *\n"
      "Allow-user: POST, *, *, *\n";
  const std::string rejectJoeThenRejectAll =
      "Reject-user: *, joe, *, *\n"
      "Reject-user: *, *, *, *\n"
      "Allow-user: *, *, *, *\n";
  struct Case {
    const std::string* acl;
    AccessRequest request;
    int expected;
  } cases[] = {
      {&plusOnly, Request("Default", "", "10.0.0.1", "GET", false), 401},
      {&plusOnly, Request("Default", "anyone", "10.0.0.1", "GET", true), 200},
      {&plusOnly, Request("Default", "anyone", "10.0.0.1", "POST", true), 403},
      {&plusOnly, Request("Other", "anyone", "10.0.0.1", "GET", true), 403},
      {&rejectJoeThenAll, Request("Default", "joe", "10.0.0.1", "GET", true), 401},
      {&rejectJoeThenAll, Request("Default", "ann", "10.0.0.1", "GET", true), 200},
      {&rejectJoeThenAll, Request("Default", "", "10.0.0.1", "GET", false), 200},
      {&rejectJoeThenAll, Request("Default", "joe", "10.0.0.1", "GET", false), 200},
      {&rejectAllFirst, Request("Default", "joe", "10.0.0.1", "GET", true), 403},
      {&rejectAllFirst, Request("Default", "", "10.0.0.1", "HEAD", false), 403},
      {&joeThenRejectAll, Request("Default", "", "10.0.0.1", "GET", false), 401},
      {&joeThenRejectAll, Request("Default", "joe", "10.0.0.1", "GET", true), 200},
      {&joeThenRejectAll, Request("Default", "ann", "10.0.0.1", "GET", true), 401},
      // Reject-user "*" reached by the second pass ends it with 403; an
      // Allow passed over for its method does not count.
      {&rejectGroupThenAllow, Request("Staff", "bob", "10.9.0.1", "GET", false), 403},
      {&rejectGroupThenAllow, Request("Staff", "bob", "10.8.0.1", "GET", false), 403},
      {&rejectGroupThenAllow, Request("Staff", "bob", "10.8.0.1", "POST", false), 401},
      // Only further rejects after the matching one: 403.
      {&rejectThenOnlyRejects, Request("Default", "joe", "10.0.0.1", "GET", true), 403},
      {&rejectThenOnlyRejects, Request("Default", "joe", "10.0.0.1", "POST", true), 401},
      {&rejectJoeThenRejectAll, Request("Default", "joe", "10.0.0.1", "GET", true), 403},
      {&rejectJoeThenRejectAll, Request("Default", "ann", "10.0.0.1", "GET", true), 403},
  };
  for (Case& c : cases) {
    AclFileOwner file = Parse(*c.acl);
    ASSERT_TRUE(file);
    EXPECT_STREQ(ResultName(EvaluateAclFile(file.get(), &c.request)), ResultName(c.expected))
        << *c.acl << "for " << c.request.user << (c.request.authenticated ? " (auth) " : " ")
        << c.request.address << " method " << c.request.method;
  }
}

TEST_F(EvaluateFileTest, EmptyFileDeniesEverything) {
  AclFileOwner file = Parse("");
  ASSERT_TRUE(file);
  AccessRequest request = Request("Default", "joe", "10.0.0.1", "GET", true);
  EXPECT_EQ(EvaluateAclFile(file.get(), &request), kAccessForbidden);
}

TEST_F(EvaluateFileTest, GroupEntriesAskTheRealmStoreInTheEntrysRealm) {
  Reg(R"(
[PARAMS\Realms\Staff\Users\ann]
"Pass"=""
[PARAMS\Realms\Staff\Groups\Editors]
"Members"=hex(7):61,6e,6e,00,63,61,72,6c,00,00
)");
  AclFileOwner file = Parse("Allow-group: GET, Editors, *, Staff\n");
  ASSERT_TRUE(file);
  struct Case {
    AccessRequest request;
    int expected;
  } cases[] = {
      {Request("Staff", "ANN", "10.0.0.1", "GET", true), 200},
      {Request("Staff", "carl", "10.0.0.1", "GET", true), 200},
      {Request("Staff", "bob", "10.0.0.1", "GET", true), 401},
      {Request("Staff", "ann", "10.0.0.1", "GET", false), 401},  // gave a name, not verified
      {Request("Default", "ann", "10.0.0.1", "GET", true), 403},
  };
  for (Case& c : cases) {
    EXPECT_EQ(EvaluateAclFile(file.get(), &c.request), c.expected) << c.request.user;
  }
}

class NameLookupTest : public AccessTest {
 protected:
  void SetUp() override {
    table.Add("www.example.com", {"10.0.0.7"}, {"web.example.com"});
    table.Install();
    ASSERT_EQ(StartHostNameCache(), 1);
  }
  void TearDown() override {
    StopHostNameCache();
    table.Uninstall();
  }
  platform::ResolverTable table;
};

TEST_F(NameLookupTest, NamePatternsLookTheClientUpOncePerRequest) {
  AclFileOwner file = Parse(
      "Allow-user: GET, *, 10.0.*.*, *\n"
      "Allow-user: POST, *, *.example.org, *\n"
      "Allow-user: POST, *, www.example.com, *\n");
  ASSERT_TRUE(file);

  AccessRequest get = Request("Default", "", "10.0.0.7", "GET", false);
  EXPECT_EQ(EvaluateAclFile(file.get(), &get), kAccessAllowed);
  EXPECT_EQ(table.addressLookups(), 0) << "an address pattern never looks a name up";

  AccessRequest post = Request("Default", "", "10.0.0.7", "POST", false);
  EXPECT_EQ(EvaluateAclFile(file.get(), &post), kAccessAllowed);
  EXPECT_STREQ(post.hostName, "www.example.com");
  ASSERT_NE(post.aliases[0], nullptr);
  EXPECT_STREQ(post.aliases[0], "web.example.com");
  EXPECT_EQ(post.aliases[1], nullptr);
  EXPECT_EQ(EvaluateAclFile(file.get(), &post), kAccessAllowed);
  EXPECT_EQ(table.addressLookups(), 1);
  FreeAccessRequest(&post);
}

TEST_F(NameLookupTest, AClientWithoutANameFailsNamePatternsOnly) {
  AclFileOwner file = Parse(
      "Allow-user: GET, *, *.example.com, *\n"
      "Allow-user: GET, *, www.example.com, *\n"
      "Allow-user: POST, *, 10.0.0.*, *\n");
  ASSERT_TRUE(file);
  AccessRequest get = Request("Default", "", "10.0.0.99", "GET", false);
  EXPECT_EQ(EvaluateAclFile(file.get(), &get), kAccessForbidden);
  EXPECT_EQ(table.addressLookups(), 1) << "a failed lookup is not repeated for the same request";
  AccessRequest post = Request("Default", "", "10.0.0.99", "POST", false);
  EXPECT_EQ(EvaluateAclFile(file.get(), &post), kAccessAllowed);
}

// The patterns are dotted IPv4: an IPv6 client is never looked up and
// passes only the host "*".
TEST_F(NameLookupTest, AnIpv6ClientMatchesTheHostStarAlone) {
  AclFileOwner file = Parse(
      "Allow-user: GET, *, *.example.com, *\n"
      "Allow-user: GET, *, *.*.*.*, *\n"
      "Allow-user: POST, *, *, *\n");
  ASSERT_TRUE(file);
  AccessRequest get = Request("Default", "", "2001:db8::7", "GET", false);
  EXPECT_EQ(EvaluateAclFile(file.get(), &get), kAccessForbidden);
  EXPECT_EQ(table.addressLookups(), 0);
  AccessRequest post = Request("Default", "", "2001:db8::7", "POST", false);
  EXPECT_EQ(EvaluateAclFile(file.get(), &post), kAccessAllowed);
}

TEST_F(EvaluateFileTest, EvaluateAclPathTellsMissingFromUnreadable) {
  Write("C:\\www\\ok.acl", "Allow-user: GET, *, *, *\n");
  MakeDirectory("C:\\www\\dir.acl");
  AccessRequest request = Request("Default", "", "10.0.0.1", "GET", false);
  EXPECT_EQ(EvaluateAclPath("C:\\www\\ok.acl", &request), 200);
  EXPECT_EQ(EvaluateAclPath("C:\\www\\none.acl", &request), kNoAclFile);
  EXPECT_EQ(EvaluateAclPath("C:\\nowhere\\none.acl", &request), kNoAclFile);
  EXPECT_EQ(EvaluateAclPath("C:\\www\\dir.acl", &request), 404);
}

class VirtualPathTest : public AccessTest {
 protected:
  void SetUp() override {
    Reg(R"(
[PARAMS\VirtualPathMap]
"~docs"="C:\\docs"
"~Img"="C:\\images\\"
)");
    LoadConfiguration();
  }
};

TEST_F(VirtualPathTest, MapVirtualPathTakesTheFirstSegment) {
  struct Case {
    const char* url;
    bool ok;
    const char* directory;
    const char* rest;
  } cases[] = {
      {"~docs/a/b.htm", true, "C:\\docs\\", "a/b.htm"},
      {"~DOCS", true, "C:\\docs", ""},
      {"~docs/", true, "C:\\docs\\", ""},
      {"~img/x.gif", true, "C:\\images\\\\", "x.gif"},
      {"~rsm/admin.htm", true, "C:\\WINNT\\system32\\rsm\\", "admin.htm"},
      {"~RSM", true, "C:\\WINNT\\system32\\rsm", ""},
      {"~nope/a.htm", false, "", "~nope/a.htm"},
      {"docs/a.htm", false, "", "docs/a.htm"},
  };
  for (const Case& c : cases) {
    const char* cursor = c.url;
    char directory[300] = "";
    EXPECT_EQ(MapVirtualPath(&cursor, directory, sizeof directory), c.ok) << c.url;
    if (c.ok) {
      EXPECT_STREQ(directory, c.directory) << c.url;
    }
    EXPECT_STREQ(cursor, c.rest) << c.url;
  }
}

TEST_F(VirtualPathTest, SegmentOf126CharactersIsLookedUpAndLongerOnesAllow) {
  std::string name126 = "~" + std::string(125, 'v');
  std::string name127 = "~" + std::string(126, 'v');
  Reg("[PARAMS\\VirtualPathMap]\n\"" + name126 + "\"=\"C:\\\\v126\"\n\"" + name127 +
      "\"=\"C:\\\\v127\"\n");
  LoadConfiguration();
  Write("C:\\v126\\$QUIRN$.VAC", "Reject-user: *, *, *, *\n");
  Write("C:\\v127\\$QUIRN$.VAC", "Reject-user: *, *, *, *\n");
  AccessRequest request = Request("Default", "", "10.0.0.1", "GET", false);
  EXPECT_EQ(EvaluateVirtualPathAcl((name126 + "/a.htm").c_str(), &request), 403);
  EXPECT_EQ(EvaluateVirtualPathAcl((name127 + "/a.htm").c_str(), &request), 200);
}

// All four kinds around one document tree:
//   C:\www\$QUIRN$.GAC           Global: rejects 10.66.*.*
//   C:\docs\$QUIRN$.VAC          Virtual Path (~docs): rejects 10.55.*.*
//   C:\www\sub\$QUIRN$.DAC       Browse: only GET by ann; redirect
//   C:\www\sub\$QUIRN$.ACL\a.htm File: rejects 10.44.*.*
class OrderOfConsultationTest : public AccessTest {
 protected:
  void SetUp() override {
    Reg(R"(
[PARAMS\VirtualPathMap]
"~docs"="C:\\docs"
)");
    LoadConfiguration();
    Write("C:\\www\\$QUIRN$.GAC",
          "Reject-user: *, *, 10.66.*.*, *\n"
          "Allow-user: *, *, *, *\n");
    Write("C:\\docs\\$QUIRN$.VAC",
          "Reject-user: *, *, 10.55.*.*, *\n"
          "Allow-user: *, *, *, *\n");
    Write("C:\\www\\sub\\$QUIRN$.DAC",
          "Redirect-to: http://elsewhere/\n"
          "Allow-user: GET, ann, *, *\n");
    Write("C:\\www\\sub\\$QUIRN$.ACL\\a.htm",
          "Reject-user: *, *, 10.44.*.*, *\n"
          "Allow-user: *, *, *, *\n");
    Write("C:\\www\\sub\\a.htm", "<html>");
    Write("C:\\www\\sub\\b.htm", "<html>");
    Write("C:\\www\\plain\\c.htm", "<html>");
    ASSERT_EQ(StartAclCache(), 0u);
  }
  void TearDown() override { StopAclCache(); }
};

TEST_F(OrderOfConsultationTest, ServerTakesTheFirstAnswerOtherThan200) {
  // No ACL name fits: refused, since an ACL may lie where it cannot be named.
  const std::string unnamed = "C:\\www\\sub\\" + std::string(240, 'x');
  struct Case {
    const char* url;
    const char* object;
    const char* address;
    const char* user;
    int expected;
    AclKind kind;
  } cases[] = {
      {"sub/a.htm", "C:\\www\\sub\\a.htm", "10.1.1.1", "", 200, kAclFile},
      {"sub/a.htm", "C:\\www\\sub\\a.htm", "10.66.1.1", "", 403, kAclGlobal},
      {"~docs/a.htm", "C:\\www\\sub\\a.htm", "10.55.1.1", "", 403, kAclVirtualPath},
      {"sub/a.htm", "C:\\www\\sub\\a.htm", "10.55.1.1", "", 200, kAclFile},  // not through ~docs
      {"sub/a.htm", "C:\\www\\sub\\a.htm", "10.44.1.1", "", 403, kAclFile},
      {"sub/b.htm", "C:\\www\\sub\\b.htm", "10.44.1.1", "", 200, kAclFile},  // no File ACL
      {"sub/", "C:\\www\\sub\\", "10.1.1.1", "ann", 302, kAclBrowse},
      {"sub/", "C:\\www\\sub\\", "10.1.1.1", "bob", 401, kAclBrowse},
      {"sub/", "C:\\www\\sub\\", "10.66.1.1", "ann", 403, kAclGlobal},
      {"plain/c.htm", "C:\\www\\plain\\c.htm", "10.44.1.1", "", 200, kAclFile},
      // Other spellings of the same objects.
      {"sub/a.htm", "C:/www/sub/a.htm", "10.44.1.1", "", 403, kAclFile},
      {"sub/a.htm", "C:\\www\\plain\\..\\sub\\.\\a.htm", "10.44.1.1", "", 403, kAclFile},
      {"sub/", "C:/www/sub/", "10.1.1.1", "bob", 401, kAclBrowse},
      {"sub/x", unnamed.c_str(), "10.1.1.1", "", 403, kAclFile},
      // A final separator does not make a file a directory without a Browse ACL.
      {"sub/a.htm/", "C:\\www\\sub\\a.htm\\", "10.44.1.1", "", 403, kAclBrowse},
      {"plain/c.htm/", "C:\\www\\plain\\c.htm\\", "10.1.1.1", "", 403, kAclBrowse},
  };
  for (const Case& c : cases) {
    AccessRequest request = Request("Default", c.user, c.address, "GET", c.user[0] != '\0');
    char redirect[kRedirectUrlSize] = "x";
    AclKind kind = static_cast<AclKind>(-1);
    AccessResult result =
        EvaluateServerAccess("C:\\www\\", c.url, c.object, &request, redirect, sizeof redirect, &kind);
    EXPECT_EQ(result, c.expected) << c.url << " from " << c.address;
    EXPECT_EQ(kind, c.kind) << c.url << " from " << c.address;
    EXPECT_STREQ(redirect, c.expected == 302 ? "http://elsewhere/" : "") << c.url;
  }
}

TEST_F(OrderOfConsultationTest, VirtualPathStepOnlyWithALoadedTable) {
  g_virtualPathTable.loaded = false;
  AccessRequest request = Request("Default", "", "10.55.1.1", "GET", false);
  EXPECT_EQ(EvaluateServerAcls("C:\\www", "~docs/a.htm", &request), kAccessAllowed);
  LoadConfiguration();
  EXPECT_EQ(EvaluateServerAcls("C:\\www", "~docs/a.htm", &request), kAccessForbidden);
}

TEST_F(OrderOfConsultationTest, TestDialogEvaluatesTheObjectItself) {
  const std::string unnamed = "C:\\www\\sub\\" + std::string(240, 'x');
  struct Case {
    const char* object;
    const char* virtualPath;
    const char* address;
    const char* user;
    int expected;
    AclKind kind;
  } cases[] = {
      // The Global ACL counts only when the object is the directory holding it.
      {"C:\\www", nullptr, "10.66.1.1", "ann", 403, kAclGlobal},
      {"C:\\www\\sub\\a.htm", nullptr, "10.66.1.1", "ann", 200, kAclFile},
      {"C:\\www\\sub\\a.htm", "~docs", "10.55.1.1", "ann", 403, kAclVirtualPath},
      {"C:\\www\\sub\\a.htm", "docs", "10.55.1.1", "ann", 200, kAclFile},  // no "~"
      {"C:\\www\\sub\\a.htm", nullptr, "10.44.1.1", "ann", 403, kAclFile},
      // Browse: the Test dialog never turns a redirect into 302.
      {"C:\\www\\sub", nullptr, "10.1.1.1", "ann", 200, kAclBrowse},
      {"C:\\www\\sub", nullptr, "10.1.1.1", "bob", 401, kAclBrowse},
      {"C:\\www\\sub\\missing", nullptr, "10.1.1.1", "bob", 200, kAclBrowse},
      {"C:\\www\\plain\\c.htm", nullptr, "10.44.1.1", "bob", 200, kAclFile},
      {"C:/www/sub/a.htm", nullptr, "10.44.1.1", "ann", 403, kAclFile},
      {"C:/www", nullptr, "10.66.1.1", "ann", 403, kAclGlobal},
      {"C:\\www\\sub\\a.htm\\.", nullptr, "10.44.1.1", "ann", 403, kAclFile},
      // A file named with a final separator is that file.
      {"C:\\www\\sub\\a.htm\\", nullptr, "10.44.1.1", "ann", 403, kAclFile},
      {"C:\\www\\sub\\a.htm\\", nullptr, "10.1.1.1", "ann", 200, kAclFile},
      {unnamed.c_str(), nullptr, "10.1.1.1", "ann", 403, kAclGlobal},  // its own first
      {"", nullptr, "10.1.1.1", "ann", 403, kAclFile},
  };
  for (const Case& c : cases) {
    AccessRequest request = Request("Default", c.user, c.address, "GET", false);
    AclKind kind = static_cast<AclKind>(-1);
    EXPECT_EQ(EvaluateObjectAccess(&request, c.object, c.virtualPath, &kind), c.expected)
        << c.object << " from " << c.address;
    EXPECT_EQ(kind, c.kind) << c.object;
    EXPECT_EQ(request.authenticated, 1);
  }
}

// A server that has opened the object says what it is; the path's last
// character then decides nothing.
TEST_F(OrderOfConsultationTest, TheOpenedObjectsKindChoosesItsAcl) {
  AccessRequest request = Request("Default", "bob", "10.44.1.1", "GET", true);
  EXPECT_EQ(EvaluateObjectAclAs(kAclFile, "C:\\www\\sub\\a.htm", &request, nullptr, 0), 403);
  EXPECT_EQ(EvaluateObjectAclAs(kAclBrowse, "C:\\www\\sub", &request, nullptr, 0), 401);
  EXPECT_EQ(EvaluateObjectAclAs(kAclBrowse, "C:\\www\\sub\\", &request, nullptr, 0), 401);
  EXPECT_EQ(EvaluateObjectAclAs(kAclFile, "C:\\www\\sub\\a.htm\\", &request, nullptr, 0), 403);
  EXPECT_EQ(EvaluateObjectAclAs(kAclGlobal, "C:\\www", &request, nullptr, 0), 403);
}

TEST_F(OrderOfConsultationTest, UnreadableObjectAclGives404) {
  MakeDirectory("C:\\www\\sub\\$QUIRN$.ACL\\d.htm");  // a folder where the file should be
  Write("C:\\www\\sub\\d.htm", "<html>");
  AccessRequest request = Request("Default", "", "10.1.1.1", "GET", false);
  AclKind kind;
  EXPECT_EQ(EvaluateObjectAccess(&request, "C:\\www\\sub\\d.htm", nullptr, &kind), 404);
  EXPECT_EQ(EvaluateObjectAcl("C:\\www\\sub\\d.htm", &request, nullptr, 0), 404);
}

}  // namespace
