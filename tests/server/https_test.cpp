// HTTPS on the library's own TLS: the configured certificate, one per
// virtual server by the name the client asks for, TLS 1.2 and 1.3 only,
// no password over plain HTTP, a key others may read refused, and the
// certificates read again on SIGHUP.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/server/server_fixture.h"

namespace servertest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::RunProgram;

class Https : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    MakeCertificate("localhost");
    UseCertificate("localhost");
  }
  std::string ErrorLog() { return prefix_.ReadFile(prefix_.DriveC("logs\\ERROR.LOG")); }
  // Waits (at most 5 s) for the error log to hold `text`.
  bool ErrorLogSays(const std::string& text) {
    for (int i = 0; i < 100; ++i) {
      if (ErrorLog().find(text) != std::string::npos) return true;
      usleep(50000);
    }
    return false;
  }
};

TEST_F(Https, ServesOverTls12And13WithTheCertificateAndLogsFailedHandshakes) {
  ASSERT_TRUE(StartServer({"--tls-port", "0"}));
  ASSERT_GT(tlsPort_, 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"TLS 1.3", {"--tlsv1.3"}, 200},
      {"TLS 1.2", {"--tlsv1.2", "--tls-max", "1.2"}, 200},
      // The client would take TLS 1.1 or 1.0, the server does not.
      {"TLS 1.1 at most", {"--tlsv1.1", "--tls-max", "1.1", "--ciphers", "DEFAULT@SECLEVEL=0"}, 0},
      {"TLS 1.0 at most", {"--tlsv1.0", "--tls-max", "1.0", "--ciphers", "DEFAULT@SECLEVEL=0"}, 0},
      {"the name of the certificate", {"--resolve", "localhost:" + std::to_string(tlsPort_) + ":127.0.0.1"}, 200},
  };
  for (const Case& c : cases) {
    Reply reply = c.args.front() == "--resolve"
                      ? Fetch("https://localhost:" + std::to_string(tlsPort_) + "/index.htm",
                              {"--cacert", certificate_, c.args[0], c.args[1]})
                      : GetSecure("/index.htm", c.args);
    EXPECT_EQ(reply.status, c.status) << c.name;
    if (c.status == 200) {
      EXPECT_EQ(reply.body, "<p>home</p>\n") << c.name;
    }
  }
  EXPECT_EQ(Get("/index.htm").status, 200) << "plain HTTP goes on beside HTTPS";
  EXPECT_TRUE(ErrorLogSays("TLS handshake with 127.0.0.1 did not complete")) << ErrorLog();
  EXPECT_THAT(ErrorLog(), HasSubstr("started, listening on http://127.0.0.1:" + std::to_string(port_) +
                                    "/, https://127.0.0.1:" + std::to_string(tlsPort_) + "/"));
  EXPECT_EQ(StopServer(), 0);
  EXPECT_THAT(ErrorLog(), HasSubstr("] stopped\n"));
}

// A virtual server with a certificate of its own presents it to a client
// asking for its name; any other name gets the default one, as the Host
// rule of virtual servers has it.
TEST_F(Https, EachVirtualServerPresentsItsOwnCertificateByTheNameAsked) {
  std::string own = MakeCertificate("shop.test");
  std::string fallback = prefix_.DriveC("WINNT\\system32\\localhost.crt");
  prefix_.Reg(
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualServerMap\\shop.test]\n"
      "\"Directory\"=\"C:\\\\shop\"\n"
      "\"CertificateFile\"=\"C:\\\\WINNT\\\\system32\\\\shop.test.crt\"\n"
      "\"CertificateKeyFile\"=\"C:\\\\WINNT\\\\system32\\\\shop.test.key\"\n");
  Document("shop\\index.htm", "shop\n");
  ASSERT_TRUE(StartServer({"--tls-port", "0"}));
  struct Case {
    const char* host;
    std::string trusted;
    int status;
    const char* body;
  } cases[] = {
      {"shop.test", own, 200, "shop\n"},
      {"SHOP.TEST", own, 200, "shop\n"},
      {"shop.test", fallback, 0, ""},  // it is not the default certificate
      {"localhost", fallback, 200, "<p>home</p>\n"},
      {"localhost", own, 0, ""},
  };
  for (const Case& c : cases) {
    std::string port = std::to_string(tlsPort_);
    Reply reply = Fetch(std::string("https://") + c.host + ":" + port + "/index.htm",
                        {"--cacert", c.trusted, "--resolve", std::string(c.host) + ":" + port + ":127.0.0.1"});
    EXPECT_EQ(reply.status, c.status) << c.host << " trusting " << c.trusted;
    EXPECT_EQ(reply.body, c.body) << c.host;
  }
}

// While HTTPS is on, no password crosses plain HTTP: a request carrying
// one is sent to HTTPS before it is read, and a challenge becomes the same
// redirect. Over HTTPS the ACL asks and answers as ever.
TEST_F(Https, BasicCredentialsAreSentToHttpsInsteadOfOverPlainHttp) {
  AddUser("Default", "alice", "wonder");
  Document("www\\secret.htm", "for alice\n");
  Document("www\\$QUIRN$.ACL\\secret.htm", "Allow-user: GET, alice, *, Default\n");
  ASSERT_TRUE(StartServer({"--tls-port", "0"}));
  std::string https = "https://127.0.0.1:" + std::to_string(tlsPort_);
  struct Case {
    const char* name;
    bool secure;
    std::vector<std::string> args;
    int status;
    std::string location;
  } cases[] = {
      {"a password over HTTP", false, {"-u", "alice:wonder"}, 301, https + "/secret.htm?a=%7Eb"},
      {"a wrong one, not even checked", false, {"-u", "alice:wrong"}, 301, https + "/secret.htm?a=%7Eb"},
      {"another scheme", false, {"-H", "Authorization: Digest x"}, 301, https + "/secret.htm?a=%7Eb"},
      {"a challenge over HTTP", false, {}, 301, https + "/secret.htm?a=%7Eb"},
      {"the Host the client named", false, {"-H", "Host: www.example.test:8080"}, 301,
       "https://www.example.test:" + std::to_string(tlsPort_) + "/secret.htm?a=%7Eb"},
      {"a Host unfit for a Location", false, {"-H", "Host: a\"b"}, 403, ""},
      {"the challenge over HTTPS", true, {}, 401, ""},
      {"the password over HTTPS", true, {"-u", "alice:wonder"}, 200, ""},
      {"a wrong one over HTTPS", true, {"-u", "alice:wrong"}, 401, ""},
  };
  for (const Case& c : cases) {
    Reply reply = c.secure ? GetSecure("/secret.htm?a=%7Eb", c.args) : Get("/secret.htm?a=%7Eb", c.args);
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_EQ(reply.Header("Location"), c.location) << c.name;
    EXPECT_EQ(reply.Header("WWW-Authenticate").empty(), !c.secure || c.status != 401) << c.name;
    EXPECT_EQ(reply.body.find("for alice") != std::string::npos, c.status == 200) << c.name;
  }
  EXPECT_EQ(Get("/index.htm").status, 200) << "what needs no password is served over HTTP as before";
  EXPECT_EQ(StopServer(), 0);

  // The administrator may let passwords over plain HTTP again.
  prefix_.Reg("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters]\n"
              "\"BasicAuthenticationHttpsOnly\"=dword:00000000\n");
  ASSERT_TRUE(StartServer({"--tls-port", "0"}));
  EXPECT_EQ(Get("/secret.htm").status, 401);
  EXPECT_EQ(GetAs("/secret.htm", "alice", "wonder").status, 200);
}

TEST_F(Https, CertificatesAndKeysThatCannotBeUsedAreRefusedByName) {
  std::string key = prefix_.DriveC("WINNT\\system32\\localhost.key");
  MakeCertificate("other");
  struct Case {
    const char* name;
    const char* certificate;
    const char* keyFile;
    mode_t mode;
    const char* says;
  } cases[] = {
      {"a key others may read", "localhost", "localhost", 0644,
       "C:\\WINNT\\system32\\localhost.key: the private key may be read by others (mode 0644)"},
      {"another certificate's key", "localhost", "other", 0600,
       "C:\\WINNT\\system32\\other.key: the private key is not the one of the certificate in "
       "C:\\WINNT\\system32\\localhost.crt"},
      {"no certificate", "nothing", "localhost", 0600, "C:\\WINNT\\system32\\nothing.crt: cannot be read"},
      {"no key in the key file", "localhost", "garbage.key", 0600,
       "C:\\WINNT\\system32\\garbage.key: no private key in PEM form"},
  };
  Document("WINNT\\system32\\garbage.key", "-----BEGIN PRIVATE KEY-----\nnot one\n-----END PRIVATE KEY-----\n");
  chmod(prefix_.DriveC("WINNT\\system32\\garbage.key").c_str(), 0600);
  Document("vdir\\f.txt", "the fixture's virtual path\n");
  for (const Case& c : cases) {
    chmod(key.c_str(), c.mode);
    std::string keyName = std::string(c.keyFile).find('.') == std::string::npos ? std::string(c.keyFile) + ".key"
                                                                                  : std::string(c.keyFile);
    prefix_.Reg(std::string("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters]\n") +
                "\"CertificateFile\"=\"C:\\\\WINNT\\\\system32\\\\" + c.certificate + ".crt\"\n"
                "\"CertificateKeyFile\"=\"C:\\\\WINNT\\\\system32\\\\" + keyName + "\"\n");
    // Bounded: a server that started after all would serve on.
    testsupport::RunResult server = RunProgram(
        "/usr/bin/timeout", {"20", testsupport::BinPath("QUIRN.EXE"), "--listen", "127.0.0.1", "--port", "0",
                             "--tls-port", "0"});
    EXPECT_EQ(server.status, 1) << c.name;
    EXPECT_THAT(server.err, HasSubstr(c.says)) << c.name;
    testsupport::RunResult test = RunProgram("vantconfig", {"--test"});
    EXPECT_EQ(test.status, 5) << c.name << ": " << test.out << test.err;
    EXPECT_THAT(test.out, HasSubstr(c.says)) << c.name;
  }
  chmod(key.c_str(), 0600);
  UseCertificate("localhost");
  testsupport::RunResult test = RunProgram("vantconfig", {"--test"});
  EXPECT_EQ(test.status, 0) << test.out << test.err;
  testsupport::RunResult shown = RunProgram("vantconfig", {});
  EXPECT_THAT(shown.out, HasSubstr("CertificateKeyFile         \"C:\\WINNT\\system32\\localhost.key\""));
  EXPECT_THAT(shown.out, HasSubstr("BasicAuthenticationHttpsOnly yes"));
}

TEST_F(Https, SighupReadsTheCertificatesAgainAndKeepsThemWhenTheNewOnesCannotBeUsed) {
  std::string first = certificate_;
  std::string firstCopy = prefix_.dir() + "/first.crt";
  prefix_.WriteFile(firstCopy, prefix_.ReadFile(first));
  ASSERT_TRUE(StartServer({"--tls-port", "0"}));
  ASSERT_EQ(GetSecure("/index.htm", {"--cacert", firstCopy}).status, 200);
  // A new certificate and key for the same name, as a renewal leaves them.
  MakeCertificate("localhost");
  std::string renewed = prefix_.dir() + "/renewed.crt";
  prefix_.WriteFile(renewed, prefix_.ReadFile(certificate_));
  EXPECT_EQ(GetSecure("/index.htm", {"--cacert", renewed}).status, 0) << "the old one is presented until the reload";
  kill(pid_, SIGHUP);
  ASSERT_TRUE(ErrorLogSays("read the configuration again (SIGHUP)")) << ErrorLog();
  EXPECT_EQ(GetSecure("/index.htm", {"--cacert", renewed}).status, 200);
  EXPECT_EQ(GetSecure("/index.htm", {"--cacert", firstCopy}).status, 0);

  // A key left readable by others is not taken; the one in use stays.
  chmod(prefix_.DriveC("WINNT\\system32\\localhost.key").c_str(), 0644);
  kill(pid_, SIGHUP);
  ASSERT_TRUE(ErrorLogSays("kept the certificates in use: C:\\WINNT\\system32\\localhost.key: the private key may "
                           "be read by others"))
      << ErrorLog();
  EXPECT_EQ(GetSecure("/index.htm", {"--cacert", renewed}).status, 200);
}

// HTTPS asked for after the start waits for a restart, as a new port
// does, and the reload says so.
TEST_F(Https, AReloadSaysThatHttpsWaitsForARestart) {
  prefix_.Reg("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters]\n"
              "\"CertificateFile\"=-\n\"CertificateKeyFile\"=-\n");
  ASSERT_TRUE(StartServer());
  EXPECT_EQ(tlsPort_, 0);
  UseCertificate("localhost");
  testsupport::RunResult reload = RunProgram("vantsvc", {"--reload"});
  EXPECT_EQ(reload.status, 0) << reload.err;
  EXPECT_EQ(reload.out, "Vantoria: configuration read again: applied every setting but HTTPS on SecurePortNo 443, "
                        "which take effect at a restart\n");
}

// A chunked body past the limit is answered 413 over TLS too, not cut off.
TEST_F(Https, ABodyPastTheLimitIsAnsweredOverTlsToo) {
  ASSERT_TRUE(StartServer({"--tls-port", "0"}));
  std::string body = prefix_.dir() + "/body.bin";
  prefix_.WriteFile(body, std::string(3 * 1024 * 1024, 'b'));
  Reply reply = GetSecure("/index.htm", {"-H", "Transfer-Encoding: chunked", "--data-binary", "@" + body});
  EXPECT_EQ(reply.status, 413) << reply.headers;
}

}  // namespace
}  // namespace servertest
