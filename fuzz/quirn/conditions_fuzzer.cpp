// Range, If-Range, If-Match, If-None-Match and the dates as a client may
// send them: nothing crashes, and a part always lies inside the document.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "hosts/quirn/validators.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Up to six header values, separated by newlines.
  std::vector<std::string> fields(6);
  size_t field = 0;
  for (size_t i = 0; i < size && field < fields.size(); ++i) {
    if (data[i] == '\n') ++field;
    else if (data[i] != 0) fields[field] += static_cast<char>(data[i]);
  }
  struct stat st {};
  st.st_ino = 42;
  st.st_mtim.tv_sec = 784111777;
  quirn::Conditions c;
  c.range = fields[0].c_str();
  c.ifRange = fields[1].c_str();
  c.ifMatch = fields[2].empty() ? nullptr : fields[2].c_str();
  c.ifNoneMatch = fields[3].empty() ? nullptr : fields[3].c_str();
  c.ifModifiedSince = fields[4].c_str();
  c.ifUnmodifiedSince = fields[5].empty() ? nullptr : fields[5].c_str();
  for (uint64_t length : {uint64_t{0}, uint64_t{1}, uint64_t{1000}, UINT64_MAX / 2}) {
    st.st_size = static_cast<off_t>(length);
    quirn::Validators v = quirn::ValidatorsOf(st);
    quirn::EvaluatePreconditions(c, v);
    quirn::ByteRange r = quirn::ChooseRange(c, v, length, 784111777 + 3600);
    if (r.kind == quirn::ByteRange::kPart && (r.length == 0 || r.first >= length || r.length > length - r.first)) {
      abort();
    }
  }
  time_t when = 0;
  if (quirn::ParseHttpDate(fields[4].c_str(), &when)) quirn::HttpDate(when);
  return 0;
}
