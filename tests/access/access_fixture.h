// Helpers shared by the access tests: ACL files on drive C:, requests and
// entries written the way an administrator reads them.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "aclcore/acl_file.h"
#include "aclcore/evaluate.h"
#include "tests/support/test_prefix.h"

namespace accesstest {

// A fresh prefix with the retry wait of the ACL reader switched off, so an
// unreadable file costs no seconds.
class AccessTest : public ::testing::Test {
 protected:
  AccessTest();
  ~AccessTest() override;

  // Writes `text` as the file at the drive path `drivePath` ("C:\www\a.htm").
  void Write(const std::string& drivePath, const std::string& text) const;
  void MakeDirectory(const std::string& drivePath) const;
  // An ACL file parsed from `text` (entry lines separated by "\n").
  AclFileOwner Parse(const std::string& text) const;
  // Imports a registry fixture; "[PARAMS" stands for the parameters key.
  void Reg(const std::string& text) const;
  // LoadVirtualPaths and bauth::LoadRealms from the registry as it is now.
  void LoadConfiguration() const;

  testsupport::TempPrefix prefix;
};

// The native path of a drive C: path.
std::string Native(const testsupport::TempPrefix& prefix, const std::string& drivePath);

// A request: realm, user, dotted address, method text, authenticated.
AccessRequest Request(const char* realm, const char* user, const char* address, const char* method,
                      bool authenticated, const char* hostName = "");

// One evaluation entry from its header and four fields.
AclEntry Entry(const char* header, const char* method, const char* name, const char* host,
               const char* realm);

const char* ResultName(int result);
const char* MatchName(int match);

}  // namespace accesstest
