#include "tests/support/test_prefix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/prefix.h"
#include "platform/regfile.h"
#include "platform/registry.h"

extern char** environ;

namespace testsupport {
namespace fs = std::filesystem;

TempPrefix::TempPrefix() {
  std::string pattern = (fs::temp_directory_path() / "vantoria-test-XXXXXX").string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    ADD_FAILURE() << "mkdtemp failed";
  }
  dir_ = buf.data();
  if (const char* p = getenv("VANTORIA_PREFIX")) {
    previous_ = p;
    hadPrevious_ = true;
  }
  platform::SetPrefix(dir_);
  EXPECT_TRUE(platform::EnsurePrefixLayout());
  // An installation has a registry, even an empty one: the tools that only
  // read refuse a prefix without.
  platform::RegKeyInfo info;
  EXPECT_EQ(platform::RegQueryInfo(platform::kHkeyLocalMachine, &info), platform::kOk);
}

TempPrefix::~TempPrefix() {
  platform::RegResetConnection();
  if (hadPrevious_) {
    platform::SetPrefix(previous_);
  } else {
    unsetenv("VANTORIA_PREFIX");
    platform::RegResetConnection();
  }
  if (!getenv("VANTORIA_KEEP_PREFIX")) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
}

std::string TempPrefix::DriveC(const std::string& below) const {
  std::string path = dir_ + "/drives/c";
  if (!below.empty()) {
    std::string rest = below;
    for (char& c : rest) {
      if (c == '\\') c = '/';
    }
    path += "/" + rest;
  }
  return path;
}

void TempPrefix::Reg(const std::string& snippet) const {
  std::string text = snippet;
  size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos || text.compare(start, 8, "REGEDIT4") != 0) {
    text = "REGEDIT4\n\n" + text;
  }
  std::string error;
  ASSERT_TRUE(platform::ImportRegText(text, "fixture", &error)) << error;
}

void TempPrefix::WriteFile(const std::string& native, const std::string& bytes) const {
  fs::create_directories(fs::path(native).parent_path());
  std::ofstream out(native, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << native;
}

std::string TempPrefix::ReadFile(const std::string& native) const {
  std::ifstream in(native, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string BinPath(const std::string& name) {
  const char* bin = getenv("VANTORIA_BIN");
  std::string path = std::string(bin ? bin : ".") + "/" + name;
  if (name.empty() || access(path.c_str(), F_OK) == 0) return path;
  // The tests' own helpers (ui_gallery, save_child) lie beside the tests.
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return path;
  std::string own(self, static_cast<size_t>(n));
  std::string beside = own.substr(0, own.rfind('/') + 1) + name;
  return access(beside.c_str(), F_OK) == 0 ? beside : path;
}

static std::string Drain(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

RunResult RunProgram(const std::string& name, const std::vector<std::string>& args,
                     const std::string& input) {
  RunResult result;
  std::string path = name.find('/') == std::string::npos ? BinPath(name) : name;
  // Files instead of pipes: no deadlock whatever the sizes.
  char inName[] = "/tmp/vantoria-in-XXXXXX";
  char outName[] = "/tmp/vantoria-out-XXXXXX";
  char errName[] = "/tmp/vantoria-err-XXXXXX";
  int inFd = mkstemp(inName), outFd = mkstemp(outName), errFd = mkstemp(errName);
  if (write(inFd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) return result;
  lseek(inFd, 0, SEEK_SET);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inFd, 0);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  } else {
    result.err = "cannot start " + path;
  }
  lseek(outFd, 0, SEEK_SET);
  lseek(errFd, 0, SEEK_SET);
  result.out = Drain(outFd);
  result.err += Drain(errFd);
  close(inFd);
  close(outFd);
  close(errFd);
  unlink(inName);
  unlink(outName);
  unlink(errName);
  return result;
}

void InstallTestModules(const TempPrefix& prefix) {
  std::string folder = BinPath("vt_full.dll");
  folder.resize(folder.rfind('/') + 1);
  DIR* d = opendir(folder.c_str());
  ASSERT_NE(d, nullptr) << folder;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.rfind("vt_", 0) != 0 || name.size() < 4 || name.compare(name.size() - 4, 4, ".dll") != 0) continue;
    prefix.WriteFile(prefix.DriveC("WINNT/system32/" + name), prefix.ReadFile(folder + name));
  }
  closedir(d);
}

void StageCounterLoad(const TempPrefix& prefix) {
  prefix.Reg(
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Performance]\n"
      "\"Close\"=\"CloseVantoriaPerformanceData\"\n"
      "\"Collect\"=\"CollectVantoriaPerformanceData\"\n"
      "\"Library\"=\"vantctrs.dll\"\n"
      "\"Open\"=\"OpenVantoriaPerformanceData\"\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Perflib]\n"
      "\"Last Counter\"=dword:00000736\n"
      "\"Last Help\"=dword:00000737\n");
  for (const char* file : {"vantoria.ini", "vantcnum.h"}) {
    prefix.WriteFile(prefix.DriveC(std::string("WINNT\\system32\\") + file),
                     prefix.ReadFile(BinPath(file)));
  }
}

}  // namespace testsupport
