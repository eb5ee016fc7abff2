// The request helpers against a recording stand-in for the server.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "aclcore/acl_cache.h"
#include "aclcore/hostname_cache.h"
#include "aclcore/request_auth.h"
#include "config/virtual_servers.h"
#include "include/bounded.h"
#include "include/server_config.h"
#include "platform/registry.h"
#include "platform/resolver.h"
#include "realm/password.h"
#include "tests/access/access_fixture.h"

namespace server_host {
struct RequestHeaders {
  std::map<std::string, std::string> values;
};
}  // namespace server_host

namespace {

using accesstest::AccessTest;
using server_host::RequestHeaders;

// "wonderland" at cost 4.
constexpr char kWonderland[] = "$2b$04$OAb66iBZg9c30LNdfTB4f.hNI6E6/pOt69GDqx2Rs2WGvWShfOGKK";

std::vector<std::string>* answers = nullptr;

void RecordStatus(RequestContext*, int status, int message, const char* extra) {
  answers->push_back(std::to_string(status) + " " + std::to_string(message) +
                     (extra ? std::string(" ") + extra : ""));
}
const char* HeaderOf(RequestHeaders* headers, const char* name) {
  auto found = headers->values.find(name);
  return found == headers->values.end() ? nullptr : found->second.c_str();
}
void RecordRedirect(RequestContext*, const char* url) {
  answers->push_back(std::string("redirect ") + url);
}
const server_host::RequestOperations kServer = {RecordStatus, HeaderOf, RecordRedirect};

class RequestTest : public AccessTest {
 protected:
  void SetUp() override {
    answers = &sent;
    Reg(std::string(R"(
[PARAMS\VirtualServerMap\Default]
"Directory"="C:\\www"
"RealmName"="Staff"
[PARAMS\VirtualServerMap\NoAuth]
"Directory"="C:\\www"
"RealmName"="Staff"
"BasicAuthenticationEnabled"=dword:00000000
[PARAMS\VirtualPathMap]
"~docs"="C:\\docs"
[PARAMS\Realms\Staff\Users\ann]
"Pass"=")") + kWonderland + R"("
[PARAMS\Realms\Staff\Groups]
)");
    platform::ScopedRegKey parameters;
    ASSERT_EQ(platform::RegCreateKey(platform::kHkeyLocalMachine, ParametersKey, parameters.out()),
              0u);
    LoadVirtualServers(parameters.get());
    parameters.Reset();
    LoadConfiguration();
    ASSERT_EQ(StartAclCache(), 0u);
    context = Context(0);
  }
  void TearDown() override {
    server_host::ReleaseRequestContext(&context);
    StopAclCache();
    answers = nullptr;
  }
  RequestContext Context(int virtualServer) {
    RequestContext c{};
    c.operations = &kServer;
    c.virtualServer = virtualServer;
    CopyBounded(c.documentRoot, "C:\\www\\", sizeof c.documentRoot);
    CopyBounded(c.address, "10.0.0.1", sizeof c.address);
    c.method = kMethodGet;
    c.urlPath = "index.htm";
    c.headers = &headers;
    return c;
  }
  void Authorization(const std::string& value) { headers.values["Authorization"] = value; }

  RequestHeaders headers;
  std::vector<std::string> sent;
  RequestContext context;
};

TEST_F(RequestTest, ReadBasicCredentials) {
  const std::string longUser(70, 'u');
  struct Case {
    const char* header;  // null: no header
    int answered;
    const char* user;
    const char* password;
    const char* scheme;
    int authenticated;
  } cases[] = {
      {nullptr, 0, "", "", "", 0},
      {"", 0, "", "", "", 0},
      {"Digest username=\"ann\"", 1, "", "", "", 0},
      {"Basic YW5uOndvbmRlcmxhbmQ=", 0, "ann", "wonderland", "Basic", 1},
      {"  bAsIc \t YW5uOndvbmRlcmxhbmQ= trailing", 0, "ann", "wonderland", "Basic", 1},
      {"Basic YW5uOndvbmRlcmxhbmQ", 0, "ann", "wonderland", "Basic", 1},  // padding left out
      {"Basic YW5uOndyb25n", 0, "ann", "wrong", "Basic", 0},
      {"Basic YW5u", 0, "ann", "", "Basic", 0},  // no colon: no password
      {"Basic YW5uOndvbmRlcmxhbmQ6eA==", 0, "ann", "wonderland:x", "Basic", 0},
      {"Basic YW5u*jpi", 0, "", "", "Basic", 0},   // not the alphabet
      {"Basic YW5uOn=vbmRl", 0, "", "", "Basic", 0},  // padding inside
      {"Basic", 0, "", "", "Basic", 0},
      {"Basicly YW5u", 1, "", "", "", 0},
  };
  for (const Case& c : cases) {
    headers.values.clear();
    if (c.header) Authorization(c.header);
    sent.clear();
    context = Context(0);
    EXPECT_EQ(ReadBasicCredentials(&context), c.answered) << (c.header ? c.header : "(none)");
    EXPECT_STREQ(context.realm, "Staff");
    EXPECT_STREQ(context.user, c.user) << (c.header ? c.header : "(none)");
    EXPECT_STREQ(context.password, c.password) << (c.header ? c.header : "(none)");
    EXPECT_STREQ(context.scheme, c.scheme) << (c.header ? c.header : "(none)");
    EXPECT_EQ(context.authenticated, c.authenticated) << (c.header ? c.header : "(none)");
    EXPECT_EQ(sent, c.answered ? std::vector<std::string>{"401 1014 Basic realm=\"Staff\""}
                               : std::vector<std::string>{});
  }
}

TEST_F(RequestTest, NoVirtualServerMeansAnEmptyRealm) {
  context = Context(-1);
  Authorization("Negotiate abc");
  EXPECT_EQ(ReadBasicCredentials(&context), 1);
  EXPECT_EQ(sent, std::vector<std::string>{"401 1014 Basic realm=\"\""});
}

// The user and password fields hold 64 and 32 characters; what does not fit
// is cut, and a cut one is never taken for the real one.
TEST_F(RequestTest, CredentialsLongerThanTheirFieldsNeverAuthenticate) {
  const std::string password32(32, 'p');
  char stored[kStoredPasswordSize];
  ASSERT_TRUE(EncodePassword(password32.c_str(), 4, stored, sizeof stored));
  Reg(std::string("[PARAMS\\Realms\\Staff\\Users\\long]\n\"Pass\"=\"") + stored + "\"\n");
  LoadConfiguration();
  auto base64 = [](const std::string& text) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < text.size(); i += 3) {
      uint32_t n = static_cast<uint8_t>(text[i]) << 16;
      if (i + 1 < text.size()) n |= static_cast<uint8_t>(text[i + 1]) << 8;
      if (i + 2 < text.size()) n |= static_cast<uint8_t>(text[i + 2]);
      out += digits[(n >> 18) & 63];
      out += digits[(n >> 12) & 63];
      out += i + 1 < text.size() ? digits[(n >> 6) & 63] : '=';
      out += i + 2 < text.size() ? digits[n & 63] : '=';
    }
    return out;
  };
  Authorization("Basic " + base64("long:" + password32));
  ReadBasicCredentials(&context);
  EXPECT_EQ(context.authenticated, 1);

  Authorization("Basic " + base64("long:" + password32 + "anything"));
  ReadBasicCredentials(&context);
  EXPECT_STREQ(context.password, password32.c_str());
  EXPECT_EQ(context.authenticated, 0);

  Authorization("Basic " + base64(std::string(70, 'u') + ":x"));
  ReadBasicCredentials(&context);
  EXPECT_EQ(strlen(context.user), 64u);
  EXPECT_EQ(context.authenticated, 0);
}

TEST(Base64, StrictAboutAlphabetAndPadding) {
  struct Case {
    const char* in;
    int length;
    const char* out;
  } cases[] = {
      {"", 0, ""},
      {"YQ==", 1, "a"},
      {"YQ", 1, "a"},
      {"YWI=", 2, "ab"},
      {"YWI", 2, "ab"},
      {"YWJj", 3, "abc"},
      {"Pz8/", 3, "???"},
      {"+/+/", 3, "\xfb\xff\xbf"},
      {"Y", -1, nullptr},      // a stray last character
      {"YQ=", -1, nullptr},    // half a padding
      {"YQ===", -1, nullptr},
      {"Y=Q=", -1, nullptr},
      {"YW-j", -1, nullptr},   // the URL alphabet is not Basic's
      {"YW_j", -1, nullptr},
      {"YW j", -1, nullptr},
      {"AAAA", -1, nullptr},   // decodes to NULs
      {"YQBi", -1, nullptr},   // "a\0b"
  };
  for (const Case& c : cases) {
    char text[32];
    CopyBounded(text, c.in, sizeof text);
    EXPECT_EQ(DecodeBase64InPlace(text), c.length) << c.in;
    if (c.out) {
      EXPECT_STREQ(text, c.out) << c.in;
    }
  }
}

TEST(Challenge, RealmStaysInsideItsQuotes) {
  struct Case {
    std::string realm;
    std::string value;
  } cases[] = {
      {"Staff", "Basic realm=\"Staff\""},
      {"", "Basic realm=\"\""},
      {"a\"b\\c", "Basic realm=\"a\\\"b\\\\c\""},
      {"x\r\nSet-Cookie: y", "Basic realm=\"xSet-Cookie: y\""},
      {"tab\there", "Basic realm=\"tabhere\""},
      {std::string(40, 'r'), "Basic realm=\"" + std::string(40, 'r') + "\""},
      // Cut to 127 characters, never between a backslash and what it escapes.
      {std::string(200, 'r'), "Basic realm=\"" + std::string(113, 'r') + "\""},
      {std::string(200, '"'), "Basic realm=\"" + [] {
         std::string s;
         for (int i = 0; i < 56; ++i) s += "\\\"";
         return s;
       }() + "\""},
  };
  for (const Case& c : cases) {
    char value[kChallengeSize];
    FormatChallenge(c.realm.c_str(), value, sizeof value);
    EXPECT_EQ(std::string(value), c.value) << c.realm;
    EXPECT_LE(strlen(value), 127u);
  }
}

TEST_F(RequestTest, ServerAclsAnswerRefusals) {
  Write("C:\\www\\$QUIRN$.GAC",
        "Reject-user: *, *, 10.66.*.*, *\n"
        "Allow-user: POST, +, *, *\n"
        "Allow-user: GET, *, *, *\n");
  Write("C:\\docs\\$QUIRN$.VAC", "");
  MakeDirectory("C:\\bad\\$QUIRN$.GAC");
  struct Case {
    const char* address;
    MethodCode method;
    const char* url;
    const char* root;
    int answered;
    const char* answer;
  } cases[] = {
      {"10.0.0.1", kMethodGet, "index.htm", "C:\\www\\", 0, nullptr},
      {"10.66.0.1", kMethodGet, "index.htm", "C:\\www\\", 1, "403 1015"},
      {"10.0.0.1", kMethodPost, "index.htm", "C:\\www\\", 1, "401 1014 Basic realm=\"\""},
      {"10.0.0.1", kMethodGet, "~docs/a.htm", "C:\\www\\", 1, "403 1015"},
      {"10.0.0.1", kMethodGet, "~other/a.htm", "C:\\www\\", 0, nullptr},
      {"10.0.0.1", kMethodGet, "index.htm", "C:\\bad", 1, "404 1006"},
  };
  for (const Case& c : cases) {
    sent.clear();
    context = Context(0);
    CopyBounded(context.address, c.address, sizeof context.address);
    CopyBounded(context.documentRoot, c.root, sizeof context.documentRoot);
    context.method = c.method;
    context.urlPath = c.url;
    EXPECT_EQ(CheckServerAcls(&context), c.answered) << c.address << " " << c.url;
    EXPECT_EQ(sent, c.answer ? std::vector<std::string>{c.answer} : std::vector<std::string>{})
        << c.address << " " << c.url;
  }
}

TEST_F(RequestTest, ObjectAclAnswersEveryOutcome) {
  Write("C:\\www\\$QUIRN$.ACL\\a.htm",
        "Redirect-to: http://mirror/a.htm\n"
        "Allow-user: GET, ann, *, *\n"
        "Reject-user: POST, *, *, *\n");
  Write("C:\\www\\$QUIRN$.ACL\\b.htm", "Reject-user: *, *, *, *\n");
  MakeDirectory("C:\\www\\$QUIRN$.ACL\\c.htm");
  const std::string unnamed = "C:\\www\\" + std::string(245, 'x');  // no ACL name fits
  struct Case {
    const char* path;
    const char* user;
    int authenticated;
    MethodCode method;
    int answered;
    const char* answer;
  } cases[] = {
      {"C:\\www\\a.htm", "ann", 1, kMethodGet, 1, "redirect http://mirror/a.htm"},
      {"C:\\www\\a.htm", "", 0, kMethodGet, 1, "401 1014 Basic realm=\"\""},
      {"C:\\www\\a.htm", "", 0, kMethodPost, 1, "403 1015"},
      {"C:\\www\\b.htm", "ann", 1, kMethodGet, 1, "403 1015"},
      {"C:\\www\\c.htm", "ann", 1, kMethodGet, 1, "404 1006"},
      {"C:\\www\\d.htm", "", 0, kMethodGet, 0, nullptr},
      {"C:\\www\\", "", 0, kMethodGet, 0, nullptr},
      {"C:/www/b.htm", "ann", 1, kMethodGet, 1, "403 1015"},
      {unnamed.c_str(), "ann", 1, kMethodGet, 1, "403 1015"},
      {"", "ann", 1, kMethodGet, 1, "403 1015"},
  };
  for (const Case& c : cases) {
    sent.clear();
    context = Context(0);
    CopyBounded(context.user, c.user, sizeof context.user);
    context.authenticated = c.authenticated;
    context.method = c.method;
    EXPECT_EQ(CheckObjectAcl(&context, c.path), c.answered) << c.path << " " << c.user;
    EXPECT_EQ(sent, c.answer ? std::vector<std::string>{c.answer} : std::vector<std::string>{})
        << c.path << " " << c.user;
  }
}

// A server that sends its answers itself gets the same answers as
// verdicts, and names the object's kind from what it opened: a file never
// has its ACL looked for as a directory's, whatever its path ends with.
TEST_F(RequestTest, VerdictsAreTheAnswersAndTheKindIsTheOpenedObjects) {
  Write("C:\\www\\$QUIRN$.ACL\\a.htm",
        "Redirect-to: http://mirror/a.htm\n"
        "Allow-user: GET, ann, *, *\n");
  Write("C:\\www\\$QUIRN$.ACL\\b.htm", "Reject-user: *, *, *, *\n");
  Write("C:\\www\\b.htm", "<html>");
  Write("C:\\www\\sub\\$QUIRN$.DAC", "Allow-user: GET, +, *, *\n");
  struct Case {
    AclKind kind;
    const char* path;
    const char* user;
    const char* answer;  // as the operations carry it; null: go on
  } cases[] = {
      {kAclFile, "C:\\www\\a.htm", "ann", "redirect http://mirror/a.htm"},
      {kAclFile, "C:\\www\\a.htm", "", "401 1014 Basic realm=\"\""},
      {kAclFile, "C:\\www\\b.htm", "ann", "403 1015"},
      {kAclBrowse, "C:\\www\\sub", "", "401 1014 Basic realm=\"\""},
      {kAclBrowse, "C:\\www\\sub\\", "ann", nullptr},
      {kAclFile, "C:\\www\\b.htm\\", "ann", "403 1015"},
  };
  for (const Case& c : cases) {
    sent.clear();
    context = Context(0);
    CopyBounded(context.user, c.user, sizeof context.user);
    context.authenticated = c.user[0] != '\0';
    RequestVerdict verdict;
    JudgeObjectAcl(&context, c.kind, c.path, &verdict);
    EXPECT_EQ(SendVerdict(&context, verdict), c.answer ? 1 : 0) << c.path;
    EXPECT_EQ(sent, c.answer ? std::vector<std::string>{c.answer} : std::vector<std::string>{}) << c.path;
  }
  // The path form of the check, for the callers of the interface: a final
  // backslash on a file names no directory without a Browse ACL.
  sent.clear();
  context = Context(0);
  EXPECT_EQ(CheckObjectAcl(&context, "C:\\www\\b.htm\\"), 1);
  EXPECT_EQ(sent, std::vector<std::string>{"403 1015"});
}

TEST_F(RequestTest, FileAclLeavesRefusalsToTheCaller) {
  Write("C:\\www\\$QUIRN$.ACL\\a.htm",
        "Redirect-to: http://mirror/a.htm\n"
        "Allow-user: GET, ann, *, *\n");
  Write("C:\\www\\$QUIRN$.ACL\\b.htm", "Reject-user: *, *, *, *\n");
  Write("C:\\www\\$QUIRN$.ACL\\sub", "Allow-user: GET, +, *, *\n");  // the directory sub
  MakeDirectory("C:\\www\\$QUIRN$.ACL\\c.htm");
  const std::string unnamed = "C:\\www\\" + std::string(245, 'x');
  const int noAuth = 1;  // the virtual server with Basic authentication off
  struct Case {
    int server;
    const char* path;
    const char* user;
    int answered;
    int refusal;
    const char* answer;
  } cases[] = {
      {0, "C:\\www\\a.htm", "ann", 1, 0, "redirect http://mirror/a.htm"},
      {0, "C:\\www\\a.htm", "", 1, 0, "401 1014 Basic realm=\"\""},
      {0, "C:\\www\\b.htm", "ann", 1, 403, nullptr},
      {0, "C:\\www\\c.htm", "ann", 1, 404, nullptr},
      {0, "C:\\www\\d.htm", "", 0, 0, nullptr},
      {0, "C:\\www\\sub\\", "", 1, 0, "401 1014 Basic realm=\"\""},
      {0, "C:\\www\\sub\\", "ann", 0, 0, nullptr},
      {-1, "C:\\www\\b.htm", "ann", 1, 403, nullptr},
      // Basic authentication off: the entries do not count, the redirect does.
      {noAuth, "C:\\www\\b.htm", "", 0, 0, nullptr},
      {noAuth, "C:\\www\\a.htm", "", 1, 0, "redirect http://mirror/a.htm"},
      {noAuth, "C:\\www\\c.htm", "", 0, 0, nullptr},
      {0, "C:/www/b.htm", "ann", 1, 403, nullptr},
      {0, "C:\\www\\sub\\..\\b.htm", "ann", 1, 403, nullptr},
      {0, unnamed.c_str(), "ann", 1, 403, nullptr},
      {0, "C:\\", "ann", 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    sent.clear();
    context = Context(c.server);
    CopyBounded(context.user, c.user, sizeof context.user);
    context.authenticated = c.user[0] != '\0';
    AccessResult refusal = kAccessAllowed;
    EXPECT_EQ(CheckFileAcl(&context, c.path, &refusal), c.answered) << c.server << " " << c.path;
    EXPECT_EQ(static_cast<int>(refusal), c.refusal) << c.server << " " << c.path;
    EXPECT_EQ(sent, c.answer ? std::vector<std::string>{c.answer} : std::vector<std::string>{})
        << c.server << " " << c.path;
  }
  sent.clear();
  AnswerFileAclRefusal(&context, kAccessForbidden);
  AnswerFileAclRefusal(&context, kAccessUnreadable);
  EXPECT_EQ(sent, (std::vector<std::string>{"403 1015", "404 1006"}));
}

TEST_F(RequestTest, LookedUpNameStaysWithTheRequest) {
  platform::ResolverTable table;
  table.Add("client.example.com", {"10.0.0.1"}, {"alias.example.com"});
  table.Install();
  ASSERT_EQ(StartHostNameCache(), 1);
  Write("C:\\www\\$QUIRN$.GAC", "Allow-user: *, *, *.example.com, *\n");
  Write("C:\\www\\$QUIRN$.ACL\\a.htm", "Allow-user: *, *, client.example.com, *\n");
  EXPECT_EQ(CheckServerAcls(&context), 0);
  EXPECT_STREQ(context.hostName, "client.example.com");
  ASSERT_NE(context.aliases[0], nullptr);
  EXPECT_STREQ(context.aliases[0], "alias.example.com");
  EXPECT_EQ(CheckObjectAcl(&context, "C:\\www\\a.htm"), 0);
  EXPECT_EQ(table.addressLookups(), 1);
  StopHostNameCache();
}

TEST_F(RequestTest, VirtualPathForms) {
  Reg(R"(
[PARAMS\VirtualPathMap]
"~docs"="C:\\docs"
"~root"="C:\\www\\"
"~all"=""
)");
  LoadConfiguration();
  struct Case {
    const char* name;
    const char* path;
    int rewritten;
    const char* out;
  } cases[] = {
      {"~docs", "C:\\docs\\a\\b.htm", 1, "~docs\\a\\b.htm"},
      {"~DOCS", "c:\\DOCS\\a.htm", 1, "~DOCS\\a.htm"},
      {"~root", "C:\\www\\x.htm", 1, "~root\\x.htm"},
      {"~docs", "C:\\docs2\\a.htm", 1, "~docs\\2\\a.htm"},  // a plain prefix test
      {"~docs", "C:\\www\\a.htm", 0, "C:\\www\\a.htm"},
      {"~none", "C:\\docs\\a.htm", 0, "C:\\docs\\a.htm"},
      {"~rsm", "C:\\anything", 1, "~rsm\\"},
      {"~RSM", "", 1, "~RSM\\"},
      {"~all", "C:\\x", 1, "~all\\C:\\x"},
  };
  for (const Case& c : cases) {
    char out[300];
    EXPECT_EQ(ToVirtualPathForm(c.name, c.path, out, sizeof out), c.rewritten) << c.name << " " << c.path;
    EXPECT_STREQ(out, c.out) << c.name << " " << c.path;
  }
  char small[8];
  EXPECT_EQ(ToVirtualPathForm("~docs", "C:\\docs\\long\\name.htm", small, sizeof small), 1);
  EXPECT_STREQ(small, "~docs\\l");

  EXPECT_TRUE(IsVirtualPathName("~docs"));
  EXPECT_TRUE(IsVirtualPathName("Docs"));
  EXPECT_FALSE(IsVirtualPathName("~rsm"));  // served, but not a table entry
  EXPECT_FALSE(IsVirtualPathName("nothing"));
  EXPECT_FALSE(IsVirtualPathName(std::string(200, 'd').c_str()));
}

}  // namespace
