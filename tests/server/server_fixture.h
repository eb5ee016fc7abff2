// A running QUIRN.EXE on a fresh installation, listening on a free
// loopback port, and curl to ask it.
#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/test_prefix.h"

namespace servertest {

struct Reply {
  int status = 0;
  std::string headers;  // as received, lower case names kept as sent
  std::string body;
  std::string Header(const std::string& name) const;  // value of the first one, "" when none
};

// Starts QUIRN.EXE on the current prefix, listening on a free loopback
// port, with `extra` arguments and its standard error into the file
// `errors`. False (the test failed with the reason) when it does not say
// where it listens within 20 s. `launcher` goes before the program
// ({"prlimit", "--nofile=N:N", "--"}). *port is the first http:// port it
// names; *tlsPort, when asked for, its first https:// port (0: none).
bool SpawnServer(const std::vector<std::string>& extra, const std::string& errors, pid_t* pid,
                 int* port, const std::vector<std::string>& launcher = {}, int* tlsPort = nullptr);
// The port of the first URL with `scheme` ("http://") in `text`, or 0.
int PortOfUrl(const std::string& text, const std::string& scheme);
// Ends a server so started: SIGTERM, SIGKILL after five seconds.
void EndServer(pid_t* pid);

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the server; false (with the reason in the test's failure) when
  // it does not say it listens within 20 s.
  bool StartServer(const std::vector<std::string>& extra = {}, const std::vector<std::string>& launcher = {});
  // Sends the stop control and waits for the server to end; its exit status.
  int StopServer();

  // curl against the server: `path` is sent as it is (no dot folding, no
  // globbing); `args` go before the URL.
  Reply Get(const std::string& path, const std::vector<std::string>& args = {});
  // The same over HTTPS, trusting the certificate MakeCertificate made last.
  Reply GetSecure(const std::string& path, const std::vector<std::string>& args = {});
  // curl for a whole URL.
  Reply Fetch(const std::string& url, const std::vector<std::string>& args);
  Reply GetAs(const std::string& path, const std::string& user, const std::string& password,
              const std::vector<std::string>& args = {});

  // Sends `request` as it is on a connection of its own and reads what
  // comes back until the server closes it (at most 10 s).
  struct RawReply {
    int status = 0;      // of the first answer
    std::string text;    // everything received
    bool closed = false; // the server ended the connection
  };
  RawReply Raw(const std::string& request);
  // A connection to the server on loopback; -1 (with a failure) when it
  // cannot be made.
  int Connect();

  // Writes a file below drive C: ("www\\a.htm"); an ACL artefact is made
  // hidden, as the editor leaves it.
  void Document(const std::string& below, const std::string& content);
  void AddUser(const std::string& realm, const std::string& user, const std::string& password);

  // A self-signed certificate for `name` (and 127.0.0.1 and ::1) with its
  // key (0600), made by certtool as C:\WINNT\system32\NAME.crt and
  // NAME.key; the native path of the certificate.
  std::string MakeCertificate(const std::string& name);
  // Makes the server's default certificate `name`'s (MakeCertificate'd).
  void UseCertificate(const std::string& name);

  testsupport::TempPrefix prefix_;
  pid_t pid_ = -1;
  int port_ = 0;
  int tlsPort_ = 0;       // 0: no HTTPS
  std::string host_ = "127.0.0.1";  // as the URL of Get writes it
  std::string certificate_;  // what GetSecure trusts
  std::string stderrFile_;
};

}  // namespace servertest
