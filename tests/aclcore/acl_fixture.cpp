// The ACL tests' helpers: files on drive C: and a recording list.
#include "tests/aclcore/acl_fixture.h"

#include "aclcore/acl_text.h"

namespace acltest {

namespace {

void AddLine(void* context, const char* line, bool atTop, long data) {
  auto* list = static_cast<RecordedList*>(context);
  auto item = std::make_pair(std::string(line), data);
  if (atTop) {
    list->lines.insert(list->lines.begin(), item);
  } else {
    list->lines.push_back(item);
  }
}

bool HasLineStarting(void* context, const char* prefix) {
  auto* list = static_cast<RecordedList*>(context);
  for (const auto& line : list->lines) {
    if (StartsWithNoCase(line.first.c_str(), prefix)) return true;
  }
  return false;
}

void Warn(void* context, int lineNumber, const char* text) {
  static_cast<RecordedList*>(context)->warnings.emplace_back(lineNumber, text);
}

}  // namespace

AclListSink RecordedList::sink() { return AclListSink{this, AddLine, HasLineStarting, Warn}; }

std::vector<std::string> RecordedList::texts() const {
  std::vector<std::string> out;
  for (const auto& line : lines) out.push_back(line.first);
  return out;
}

std::vector<std::string> RecordedList::warningTexts() const {
  std::vector<std::string> out;
  for (const auto& warning : warnings) out.push_back(warning.second);
  return out;
}

std::vector<std::string> Describe(const AclFile* file) {
  std::vector<std::string> out;
  if (file->redirect[0]) out.push_back(std::string("redirect ") + file->redirect);
  for (const AclEntry* e = file->entries; e; e = e->next) {
    out.push_back(std::string(e->allow ? "allow " : "reject ") + (e->group ? "group " : "user ") +
                  e->method + "|" + e->name + "|" + e->host + "|" + e->realm);
  }
  return out;
}

std::string WriteAcl(const testsupport::TempPrefix& prefix, const std::string& bytes,
                     const std::string& name) {
  prefix.WriteFile(prefix.DriveC("www\\" + name), bytes);
  return "C:\\www\\" + name;
}

std::vector<uint32_t>& SleepRecorder::calls() {
  static std::vector<uint32_t> recorded;
  return recorded;
}

}  // namespace acltest
