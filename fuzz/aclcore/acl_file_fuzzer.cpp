// Both readers on any file content, the editor's one with a small entry
// table so that growing is exercised too.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "aclcore/acl_file.h"
#include "aclcore/acl_list.h"
#include "aclcore/acl_table.h"
#include "platform/prefix.h"

namespace {

std::string filePath;

void NoSleep(uint32_t) {}
void AddLine(void* context, const char*, bool, long) { ++*static_cast<int*>(context); }
bool HasLineStarting(void*, const char*) { return false; }
void Warn(void*, int, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantoria-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data())) abort();
  platform::SetPrefix(pattern);
  filePath = pattern + "/fuzz.acl";
  SetAclRetrySleep(NoSleep);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Written directly: the harness stands for whoever edited the file, and
  // the platform's durable replace would spend the time on fsync.
  FILE* out = fopen(filePath.c_str(), "wb");
  if (!out || fwrite(data, 1, size, out) != size || fclose(out) != 0) abort();

  AclFileOwner file(ReadAclFile(filePath.c_str()));
  if (!file) abort();
  for (const AclEntry* entry = file->entries; entry; entry = entry->next) {
    if (entry->allow != 0 && entry->allow != 1) abort();
  }

  int added = 0;
  AclListSink sink{&added, AddLine, HasLineStarting, Warn};
  AclEntryTable table;
  if (!CreateEntryTable(&table, 1)) abort();
  uint32_t error = 0;
  int count = ReadAclIntoSink(filePath.c_str(), &sink, &table, &error);
  if (count != added || error != 0) abort();
  FreeEntryTable(&table);
  return 0;
}
