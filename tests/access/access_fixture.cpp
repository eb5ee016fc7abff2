// The access tests' helpers: ACL files on drive C: and requests to judge.
#include "tests/access/access_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/virtual_paths.h"
#include "include/bounded.h"
#include "include/server_config.h"
#include "platform/registry.h"
#include "realm/bauth.h"

namespace accesstest {

namespace {
void NoSleep(uint32_t) {}

std::string Expand(const std::string& text) {
  const std::string from = "[PARAMS";
  const std::string to = std::string("[HKEY_LOCAL_MACHINE\\") + ParametersKey;
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t hit = text.find(from, pos);
    if (hit == std::string::npos) break;
    out += text.substr(pos, hit - pos) + to;
    pos = hit + from.size();
  }
  return out + text.substr(pos);
}
}  // namespace

AccessTest::AccessTest() {
  SetAclRetrySleep(NoSleep);
  g_virtualPathTable = VirtualPathTable{};
  bauth::FreeRealms();
}

AccessTest::~AccessTest() {
  SetAclRetrySleep(nullptr);
  g_virtualPathTable = VirtualPathTable{};
  bauth::FreeRealms();
}

std::string Native(const testsupport::TempPrefix& prefix, const std::string& drivePath) {
  // "C:\www\a.htm" -> <prefix>/drives/c/www/a.htm
  return prefix.DriveC(drivePath.size() > 3 ? drivePath.substr(3) : "");
}

void AccessTest::Write(const std::string& drivePath, const std::string& text) const {
  prefix.WriteFile(Native(prefix, drivePath), text);
}

void AccessTest::MakeDirectory(const std::string& drivePath) const {
  std::filesystem::create_directories(Native(prefix, drivePath));
}

AclFileOwner AccessTest::Parse(const std::string& text) const {
  Write("C:\\parsed.acl", text);
  return AclFileOwner(ReadAclFile("C:\\parsed.acl"));
}

void AccessTest::Reg(const std::string& text) const { prefix.Reg(Expand(text)); }

void AccessTest::LoadConfiguration() const {
  platform::ScopedRegKey parameters;
  ASSERT_EQ(platform::RegCreateKey(platform::kHkeyLocalMachine, ParametersKey, parameters.out()),
            0u);
  LoadVirtualPaths(parameters.get());
  bauth::LoadRealms(parameters.get());
}

AccessRequest Request(const char* realm, const char* user, const char* address, const char* method,
                      bool authenticated, const char* hostName) {
  AccessRequest request;
  InitAccessRequest(&request);
  CopyBounded(request.realm, realm, sizeof request.realm);
  CopyBounded(request.user, user, sizeof request.user);
  CopyBounded(request.address, address, sizeof request.address);
  CopyBounded(request.hostName, hostName, sizeof request.hostName);
  request.method = MethodCodeOf(method);
  request.authenticated = authenticated ? 1 : 0;
  return request;
}

AclEntry Entry(const char* header, const char* method, const char* name, const char* host,
               const char* realm) {
  AclEntry entry{};
  std::string h = header;
  entry.allow = h.rfind("Allow", 0) == 0 ? 1 : 0;
  entry.group = h.find("group") != std::string::npos ? 1 : 0;
  CopyBounded(entry.method, method, sizeof entry.method);
  CopyBounded(entry.name, name, sizeof entry.name);
  CopyBounded(entry.host, host, sizeof entry.host);
  CopyBounded(entry.realm, realm, sizeof entry.realm);
  return entry;
}

const char* ResultName(int result) {
  switch (result) {
    case 0: return "no file";
    case 200: return "200";
    case 302: return "302";
    case 401: return "401";
    case 403: return "403";
    case 404: return "404";
    default: return "?";
  }
}

const char* MatchName(int match) {
  switch (match) {
    case MethodMismatch: return "MethodMismatch";
    case UserMismatch: return "UserMismatch";
    case HostMismatch: return "HostMismatch";
    case RealmMismatch: return "RealmMismatch";
    case FullMatch: return "FullMatch";
    default: return "?";
  }
}

}  // namespace accesstest
