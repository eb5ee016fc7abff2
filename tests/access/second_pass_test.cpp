// After a Reject entry has refused the request, the entries below it are
// asked whether logging in could help: an Allow that does not apply to this
// request at all (method, host or realm) cannot.
#include <string>

#include "tests/access/access_fixture.h"

namespace accesstest {
namespace {

class SecondPassTest : public AccessTest {};

// Entries are written header, method, user, host, realm.
TEST_F(SecondPassTest, AllowsThatDoNotApplyToTheRequestArePassedOver) {
  struct Case {
    const char* allow;  // the line after "Reject-user: *, joe, *, *"
    int expected;       // for joe of realm Default from 10.0.0.1, GET
  } cases[] = {
      {"Allow-user: *, *, *, Staff", 403},      // another realm
      {"Allow-user: *, *, 10.9.*.*, *", 403},   // another host
      {"Allow-user: POST, *, *, *", 403},       // another method
      {"Allow-group: *, crew, 10.8.0.1, Default", 403},
      // One that applies: another user might get in.
      {"Allow-user: *, *, *, Default", 401},
      {"Allow-user: GET, ann, 10.0.*.*, *", 401},
  };
  for (const Case& c : cases) {
    AccessRequest request = Request("Default", "joe", "10.0.0.1", "GET", true);
    AclFileOwner file = Parse(std::string("Reject-user: *, joe, *, *\n") + c.allow + "\n");
    ASSERT_TRUE(file);
    EXPECT_STREQ(ResultName(EvaluateAclFile(file.get(), &request)), ResultName(c.expected))
        << c.allow;
  }
}

}  // namespace
}  // namespace accesstest
