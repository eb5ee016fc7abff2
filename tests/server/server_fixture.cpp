// A running QUIRN.EXE on a fresh installation, and requests to it.
#include "tests/server/server_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "platform/files.h"

extern char** environ;

namespace servertest {

namespace {

// Every site the tests ask for: the service's registration, a Default
// virtual server with browsing on, and a realm.
constexpr char kInstallation[] =
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria]\n"
    "\"Type\"=dword:00000010\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters]\n"
    "\"LoggingEnabled\"=dword:00000001\n"
    "\"LogDirectory\"=\"C:\\\\logs\"\n"
    "\"LogPeriod\"=dword:00000000\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualServerMap\\Default]\n"
    "\"Directory\"=\"C:\\\\www\"\n"
    "\"BrowsingEnabled\"=dword:00000001\n"
    "\"DefaultFileName\"=\"index.htm\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualPathMap]\n"
    "\"~v\"=\"C:\\\\vdir\"\n";

int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

std::string Reply::Header(const std::string& name) const {
  size_t at = 0;
  while (at < headers.size()) {
    size_t end = headers.find('\n', at);
    if (end == std::string::npos) end = headers.size();
    std::string line = headers.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > name.size() && line[name.size()] == ':' && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
      size_t start = line.find_first_not_of(' ', name.size() + 1);
      return start == std::string::npos ? "" : line.substr(start);
    }
    at = end + 1;
  }
  return "";
}

void ServerTest::SetUp() {
  prefix_.Reg(kInstallation);
  platform::CreateDirectory("C:\\logs");
  Document("www\\index.htm", "<p>home</p>\n");
  stderrFile_ = prefix_.dir() + "/server.err";
}

void ServerTest::TearDown() { EndServer(&pid_); }

void EndServer(pid_t* pid) {
  if (*pid <= 0) return;
  kill(*pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 200 && waitpid(*pid, &status, WNOHANG) == 0; ++i) usleep(25000);
  if (waitpid(*pid, &status, WNOHANG) == 0) {
    kill(*pid, SIGKILL);
    waitpid(*pid, &status, 0);
  }
  *pid = -1;
}

int PortOfUrl(const std::string& text, const std::string& scheme) {
  size_t at = text.find(scheme);
  if (at == std::string::npos) return 0;
  at += scheme.size();
  if (at < text.size() && text[at] == '[') at = text.find(']', at);
  size_t colon = text.find(':', at);
  return colon == std::string::npos ? 0 : atoi(text.c_str() + colon + 1);
}

bool SpawnServer(const std::vector<std::string>& extra, const std::string& errors, pid_t* pid,
                 int* port, const std::vector<std::string>& launcher, int* tlsPort) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  std::string program = testsupport::BinPath("QUIRN.EXE");
  std::vector<std::string> args = launcher;
  for (const std::string& arg : {program, std::string("--listen"), std::string("127.0.0.1"), std::string("--port"),
                                 std::string("0"), std::string("--threads"), std::string("4")}) {
    args.push_back(arg);
  }
  args.insert(args.end(), extra.begin(), extra.end());
  if (!launcher.empty()) program = launcher[0];
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  int rc = posix_spawn(pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err);
  if (rc != 0) {
    close(out[0]);
    *pid = -1;
    ADD_FAILURE() << "cannot start " << program;
    return false;
  }
  std::string said;
  int64_t deadline = NowMs() + 20000;
  while (said.find('\n') == std::string::npos && NowMs() < deadline) {
    pollfd wait{out[0], POLLIN, 0};
    if (poll(&wait, 1, 200) <= 0) continue;
    char buffer[256];
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    said.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  *port = PortOfUrl(said, "http://");
  if (tlsPort) *tlsPort = PortOfUrl(said, "https://");
  if (*port <= 0) {
    std::string text;
    platform::ReadWholeFile(errors.c_str(), &text);
    ADD_FAILURE() << "the server did not say where it listens: " << said << text;
    return false;
  }
  return true;
}

bool ServerTest::StartServer(const std::vector<std::string>& extra, const std::vector<std::string>& launcher) {
  return SpawnServer(extra, stderrFile_, &pid_, &port_, launcher, &tlsPort_);
}

int ServerTest::StopServer() {
  testsupport::RunResult r = testsupport::RunProgram("vantsvc", {"--stop"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  int status = -1;
  int64_t deadline = NowMs() + 20000;
  while (pid_ > 0 && NowMs() < deadline) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    usleep(20000);
  }
  return -1;
}

Reply ServerTest::Get(const std::string& path, const std::vector<std::string>& args) {
  return Fetch("http://" + host_ + ":" + std::to_string(port_) + path, args);
}

Reply ServerTest::GetSecure(const std::string& path, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"--cacert", certificate_};
  all.insert(all.end(), args.begin(), args.end());
  return Fetch("https://" + host_ + ":" + std::to_string(tlsPort_) + path, all);
}

Reply ServerTest::Fetch(const std::string& url, const std::vector<std::string>& args) {
  std::string headersFile = prefix_.dir() + "/curl.headers";
  std::vector<std::string> all = {"-s", "-g", "--path-as-is", "--max-time", "20", "-D", headersFile};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back(url);
  testsupport::RunResult r = testsupport::RunProgram("/usr/bin/curl", all);
  Reply reply;
  reply.body = r.out;
  reply.headers = prefix_.ReadFile(headersFile);
  unlink(headersFile.c_str());
  // Interim answers (100 Continue) come first: the last head is the answer.
  size_t last = reply.headers.rfind("\nHTTP/");
  if (last != std::string::npos) reply.headers.erase(0, last + 1);
  size_t space = reply.headers.find(' ');
  if (space != std::string::npos) reply.status = atoi(reply.headers.c_str() + space + 1);
  return reply;
}

Reply ServerTest::GetAs(const std::string& path, const std::string& user, const std::string& password,
                        const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-u", user + ":" + password};
  all.insert(all.end(), args.begin(), args.end());
  return Get(path, all);
}

int ServerTest::Connect() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ADD_FAILURE() << "cannot connect";
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

ServerTest::RawReply ServerTest::Raw(const std::string& request) {
  RawReply reply;
  int fd = Connect();
  if (fd < 0) return reply;
  // Sent while reading, so that an answer before the end is seen.
  size_t sent = 0;
  int64_t deadline = NowMs() + 10000;
  while (NowMs() < deadline) {
    pollfd wait{fd, static_cast<short>(POLLIN | (sent < request.size() ? POLLOUT : 0)), 0};
    if (poll(&wait, 1, 100) <= 0) continue;
    if (wait.revents & POLLIN) {
      char buffer[16384];
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        reply.closed = true;
        break;
      }
      reply.text.append(buffer, static_cast<size_t>(n));
    } else if (wait.revents & POLLOUT) {
      ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n < 0) {
        reply.closed = true;
        break;
      }
      sent += static_cast<size_t>(n);
    } else if (wait.revents & (POLLERR | POLLHUP)) {
      reply.closed = true;
      break;
    }
  }
  close(fd);
  if (reply.text.compare(0, 5, "HTTP/") == 0) reply.status = atoi(reply.text.c_str() + reply.text.find(' ') + 1);
  return reply;
}

void ServerTest::Document(const std::string& below, const std::string& content) {
  prefix_.WriteFile(prefix_.DriveC(below), content);
  if (below.find("$QUIRN$.") != std::string::npos) {
    std::string drive = "C:\\" + below;
    platform::SetFileAttributes(drive.c_str(), platform::kAttrHidden);
    size_t dir = drive.find("$QUIRN$.ACL\\");
    if (dir != std::string::npos) platform::SetFileAttributes(drive.substr(0, dir + 11).c_str(), platform::kAttrHidden);
  }
}

std::string ServerTest::MakeCertificate(const std::string& name) {
  std::string key = prefix_.DriveC("WINNT\\system32\\" + name + ".key");
  std::string certificate = prefix_.DriveC("WINNT\\system32\\" + name + ".crt");
  std::string templateFile = prefix_.dir() + "/" + name + ".tmpl";
  prefix_.WriteFile(templateFile, "cn = \"" + name + "\"\ndns_name = \"" + name +
                                      "\"\nip_address = \"127.0.0.1\"\nip_address = \"::1\"\n"
                                      "expiration_days = 30\ntls_www_server\nsigning_key\nencryption_key\n");
  testsupport::RunResult r = testsupport::RunProgram(
      "/usr/bin/certtool", {"--generate-privkey", "--key-type=ecdsa", "--curve=secp256r1", "--outfile", key});
  EXPECT_EQ(r.status, 0) << r.err;
  chmod(key.c_str(), 0600);
  r = testsupport::RunProgram("/usr/bin/certtool", {"--generate-self-signed", "--load-privkey", key, "--template",
                                                    templateFile, "--outfile", certificate});
  EXPECT_EQ(r.status, 0) << r.err;
  certificate_ = certificate;
  return certificate;
}

void ServerTest::UseCertificate(const std::string& name) {
  prefix_.Reg("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters]\n"
              "\"CertificateFile\"=\"C:\\\\WINNT\\\\system32\\\\" + name + ".crt\"\n"
              "\"CertificateKeyFile\"=\"C:\\\\WINNT\\\\system32\\\\" + name + ".key\"\n");
  certificate_ = prefix_.DriveC("WINNT\\system32\\" + name + ".crt");
}

void ServerTest::AddUser(const std::string& realm, const std::string& user, const std::string& password) {
  testsupport::RunProgram("realmtool", {"add-realm", realm});
  testsupport::RunResult r =
      testsupport::RunProgram("realmtool", {"add-user", realm, user, "--password-stdin", "--cost", "4"}, password + "\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace servertest
