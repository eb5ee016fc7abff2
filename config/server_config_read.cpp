// The loader's reading rules for each value type, with their defaults.
#include "config/server_config_read.h"

#include <cstring>
#include <vector>

#include "config/registry_text.h"
#include "include/bounded.h"

namespace server_config_detail {

using platform::RegKey;
using platform::Status;

Status QueryValue(RegKey key, const char* name, void* buffer, uint32_t room, uint32_t* size) {
  *size = room;
  Status st = platform::RegQueryValue(key, name, nullptr, buffer, size);
  if (st == platform::kOk && *size > room) st = platform::kMoreData;
  return st;
}

ValueProblem ProblemOf(Status status) {
  switch (status) {
    case platform::kOk:
      return ValueProblem::kNone;
    case platform::kFileNotFound:
      return ValueProblem::kMissing;
    case platform::kMoreData:
      return ValueProblem::kTooLarge;
    default:
      return ValueProblem::kUnreadable;
  }
}

void Skip(LoadContext& c, const std::string& where, const std::string& why) {
  if (c.trace) c.trace->skips.push_back({where, why});
}

void Record(LoadContext& c, const char* name, ValueOutcome outcome, ValueProblem problem,
            uint32_t size, uint32_t limit, Status status) {
  if (!c.trace) {
    c.expectedType = 0;
    return;
  }
  ValueTrace value{name, outcome, problem, size, limit, status, c.expectedType};
  c.expectedType = 0;
  if (problem != ValueProblem::kNone && problem != ValueProblem::kMissing) {
    const char* effect = outcome == ValueOutcome::kSet ? "its fallback is used"
                                                       : "the setting keeps its value";
    Skip(c, name, DescribeProblem(value) + "; " + effect);
  }
  c.trace->values.push_back(std::move(value));
}

namespace {

bool ReadFourBytes(LoadContext& c, const char* name, uint32_t* out, Status* status,
                   uint32_t* size) {
  unsigned char bytes[4] = {0, 0, 0, 0};
  *status = QueryValue(c.key, name, bytes, sizeof bytes, size);
  if (*status != platform::kOk) return false;
  *out = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  return true;
}

}  // namespace

bool ReadNumber(LoadContext& c, const char* name, uint32_t* field) {
  c.expectedType = platform::kRegDword;
  Status st;
  uint32_t size = 0;
  uint32_t value = 0;
  if (!ReadFourBytes(c, name, &value, &st, &size)) {
    Record(c, name, ValueOutcome::kKept, ProblemOf(st), size, 4, st);
    return false;
  }
  *field = value;
  Record(c, name, ValueOutcome::kRead, ValueProblem::kNone, size, 4);
  return true;
}

bool ReadFlag(LoadContext& c, const char* name, bool* field) {
  c.expectedType = platform::kRegDword;
  Status st;
  uint32_t size = 0;
  uint32_t value = 0;
  if (!ReadFourBytes(c, name, &value, &st, &size)) {
    Record(c, name, ValueOutcome::kKept, ProblemOf(st), size, 4, st);
    return false;
  }
  *field = value != 0;
  Record(c, name, ValueOutcome::kRead, ValueProblem::kNone, size, 4);
  return true;
}

void ReadText(LoadContext& c, const char* name, uint32_t readRoom, size_t maxChars, char* field,
              size_t fieldSize) {
  c.expectedType = platform::kRegSz;
  char buffer[1024];
  if (readRoom > sizeof buffer) readRoom = sizeof buffer;
  uint32_t size = 0;
  Status st = QueryValue(c.key, name, buffer, readRoom, &size);
  if (st != platform::kOk) {
    Record(c, name, ValueOutcome::kKept, ProblemOf(st), size, readRoom, st);
    return;
  }
  config_detail::TerminateRegText(buffer, size, readRoom);
  size_t length = strlen(buffer);
  if (length == 0) {
    Record(c, name, ValueOutcome::kKept, ValueProblem::kEmpty);
    return;
  }
  if (length > maxChars) {
    Record(c, name, ValueOutcome::kKept, ValueProblem::kTooLong, static_cast<uint32_t>(length),
           static_cast<uint32_t>(maxChars));
    return;
  }
  CopyBounded(field, buffer, fieldSize);
  Record(c, name, ValueOutcome::kRead, ValueProblem::kNone, size, readRoom);
}

void ReadTextOrSet(LoadContext& c, const char* name, char* field, size_t fieldSize,
                   const char* fallback) {
  c.expectedType = platform::kRegSz;
  uint32_t room = static_cast<uint32_t>(fieldSize);
  uint32_t size = 0;
  Status st = QueryValue(c.key, name, field, room, &size);
  if (st != platform::kOk) {
    CopyBounded(field, fallback, fieldSize);
    Record(c, name, ValueOutcome::kSet, ProblemOf(st), size, room, st);
    return;
  }
  config_detail::TerminateRegText(field, size, room);
  Record(c, name, ValueOutcome::kRead, ValueProblem::kNone, size, room);
}

bool ReadList(LoadContext& c, const char* name, char* field, size_t fieldSize) {
  c.expectedType = platform::kRegMultiSz;
  uint32_t room = static_cast<uint32_t>(fieldSize);
  uint32_t size = 0;
  Status st = QueryValue(c.key, name, field, room, &size);
  if (st != platform::kOk) {
    memset(field, 0, fieldSize);
    Record(c, name, ValueOutcome::kSet, ProblemOf(st), size, room, st);
    return false;
  }
  // Whatever the data, the block ends with an empty string inside the field.
  memset(field + size, 0, fieldSize - size);
  field[fieldSize - 1] = '\0';
  field[fieldSize - 2] = '\0';
  Record(c, name, ValueOutcome::kRead, ValueProblem::kNone, size, room);
  return true;
}

void DescribeStop(RegKey key, bool values, uint32_t index, Status status, uint32_t nameSize,
                  uint32_t nameRoom, uint32_t dataSize, uint32_t dataRoom, const char* nameRead,
                  TableTrace* trace) {
  trace->stopIndex = index;
  trace->status = status;
  if (status == platform::kNoMoreItems) {
    trace->end = EnumEnd::kEnd;
    return;
  }
  platform::RegKeyInfo info;
  if (platform::RegQueryInfo(key, &info) == platform::kOk) {
    uint32_t total = values ? info.values : info.subkeys;
    trace->notRead = total > index ? total - index : 0;
  }
  if (status == platform::kOk) {  // stopped by the table's capacity
    trace->end = trace->notRead > 0 ? EnumEnd::kCapacity : EnumEnd::kEnd;
    return;
  }
  if (status != platform::kMoreData) {
    trace->end = EnumEnd::kError;
    return;
  }
  if (nameSize > nameRoom) {
    trace->end = EnumEnd::kNameTooLong;
    trace->stopSize = nameSize - 1;  // characters
    trace->stopRoom = nameRoom - 1;
    // Learn the name with room enough, for the administrator to find it.
    std::vector<char> name(nameSize + 1);
    uint32_t size = static_cast<uint32_t>(name.size());
    Status again = values ? platform::RegEnumValue(key, index, name.data(), &size, nullptr,
                                                   nullptr, nullptr)
                          : platform::RegEnumKey(key, index, name.data(), &size);
    if (again == platform::kOk) trace->stopName = name.data();
  } else {
    trace->end = EnumEnd::kDataTooLong;
    trace->stopSize = dataSize;
    trace->stopRoom = dataRoom;
    if (nameRead) trace->stopName = nameRead;
  }
}

int EnumerateValues(LoadContext& c, const char* sub, uint32_t nameRoom, uint32_t dataRoom,
                    int capacity, TableTrace* trace, const StoreValue& store) {
  if (trace) *trace = TraceFor(sub);
  RegKey key;
  Status st = platform::RegOpenKey(c.key, sub, &key);
  if (st != platform::kOk) {
    if (trace) trace->status = st;
    return -1;
  }
  platform::ScopedRegKey closer(key);
  std::vector<char> name(nameRoom);
  std::vector<char> data(dataRoom + 2);
  int stored = 0;
  uint32_t index = 0;
  uint32_t nameSize = 0;
  uint32_t dataSize = 0;
  st = platform::kOk;
  for (; stored < capacity; ++index) {
    nameSize = nameRoom;
    dataSize = dataRoom;
    st = platform::RegEnumValue(key, index, name.data(), &nameSize, nullptr, data.data(),
                                &dataSize);
    if (st == platform::kOk && dataSize > dataRoom) st = platform::kMoreData;
    if (st != platform::kOk) break;
    data[dataSize] = '\0';
    data[dataSize + 1] = '\0';
    if (store(name.data(), data.data(), dataSize)) ++stored;
  }
  if (trace) {
    trace->read = stored;
    DescribeStop(key, true, index, st, nameSize, nameRoom, dataSize, dataRoom, name.data(), trace);
    if (trace->end != EnumEnd::kEnd) Skip(c, sub, DescribeEnd(*trace, "value"));
  }
  return stored;
}

}  // namespace server_config_detail
