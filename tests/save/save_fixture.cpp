// A document tree and the save core driven by recorded answers.
#include "tests/save/save_fixture.h"

#include <sys/stat.h>

#include <thread>

#include "platform/files.h"

namespace savetest {

namespace {
Answers* Of(void* context) { return static_cast<Answers*>(context); }
}  // namespace

editor::SaveHooks Answers::Hooks() {
  editor::SaveHooks hooks;
  hooks.context = this;
  hooks.warn = [](void* c, const char* text) { Of(c)->warnings.emplace_back(text); };
  hooks.askRemove = [](void* c, const char* text) {
    Answers* a = Of(c);
    a->questions.emplace_back(text);
    if (a->removals.empty()) return false;
    bool yes = a->removals.front();
    a->removals.pop_front();
    return yes;
  };
  hooks.chooseKind = [](void* c, const char*) { return Of(c)->kind; };
  hooks.merge = [](void* c, const editor::MergeRequest& request) {
    Answers* a = Of(c);
    a->merged.emplace_back(request.object);
    if (a->merges.empty()) return editor::kMergeCancel;
    int answer = a->merges.front();
    a->merges.pop_front();
    return answer;
  };
  hooks.visit = [](void* c, const char* path, bool) { Of(c)->visited.emplace_back(path); };
  return hooks;
}

void SaveTest::Write(const std::string& below, const std::string& bytes) const {
  prefix_.WriteFile(prefix_.DriveC(below), bytes);
}

std::string SaveTest::Read(const std::string& below) const { return prefix_.ReadFile(prefix_.DriveC(below)); }

bool SaveTest::Exists(const std::string& below) const {
  struct stat st;
  return stat(prefix_.DriveC(below).c_str(), &st) == 0;
}

bool SaveTest::Hidden(const std::string& below) const {
  uint32_t a = platform::GetFileAttributes(prefix_.DriveC(below).c_str());
  return a != platform::kInvalidAttributes && (a & platform::kAttrHidden);
}

void SaveTest::MakeDirectory(const std::string& below) const {
  std::string path = prefix_.DriveC(below);
  for (size_t at = prefix_.DriveC().size(); (at = path.find('/', at + 1)) != std::string::npos;)
    mkdir(path.substr(0, at).c_str(), 0755);
  mkdir(path.c_str(), 0755);
}

void SaveTest::MarkHidden(const std::string& below) const {
  ASSERT_TRUE(platform::SetFileAttributes(prefix_.DriveC(below).c_str(), platform::kAttrHidden));
}

int SaveTest::Save(const std::string& object, const std::vector<std::string>& lines,
                   const editor::SaveOptions& options, int knownKind) {
  std::string path = "C:\\" + object;
  return editor::SaveAclLines(path.c_str(), knownKind, lines, options, answers_.Hooks());
}

std::vector<std::string> SaveTest::MakeTree(int dirs, int files, bool withFolders) const {
  std::vector<std::string> acls;
  for (int d = 0; d < dirs; ++d) {
    std::string dir = "tree/d" + std::to_string(d);
    for (int f = 0; f < files; ++f) {
      std::string name = "p" + std::to_string(f) + ".htm";
      Write(dir + "/" + name, "");
      acls.push_back(dir + "/$QUIRN$.ACL/" + name);
    }
    if (withFolders) acls.push_back(dir + "/$QUIRN$.DAC");
  }
  return acls;
}

void SaveTest::WriteTwiceAtOnce(const std::function<void(int writer)>& write, const std::vector<std::string>& acls,
                                int rounds) const {
  std::thread first(write, 1), second(write, 2);
  first.join();
  second.join();
  for (const std::string& acl : acls) {
    std::string bytes = Read(acl);
    for (int writer : {1, 2})
      for (int round = 0; round < rounds; ++round)
        EXPECT_NE(bytes.find(", w" + std::to_string(writer) + "r" + std::to_string(round) + ","), std::string::npos)
            << acl << " lacks w" << writer << "r" << round << ": " << bytes;
  }
}

std::string FileOf(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

}  // namespace savetest
