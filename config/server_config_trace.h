// What one configuration load did, for the effective-configuration report:
// which values were read, which were left as they were and why, and what
// the loader skipped. The server loads without a trace; filling one never
// changes what the loader does.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

enum class ValueOutcome {
  kRead,  // taken from the registry
  kKept,  // the field kept its value (the default, in a fresh process)
  kSet,   // the failed read set the field's fallback
};

enum class ValueProblem {
  kNone,
  kMissing,       // no such value
  kTooLarge,      // the data does not fit the read buffer
  kEmpty,         // an empty text where one is required
  kTooLong,       // read, but longer than the field accepts
  kZero,          // PortNo 0
  kNotPositive,   // MaxListenBacklog 0 or less
  kUnreadable,    // any other registry failure
  kPairMissing,   // the list's partner failed, so both were emptied
};

struct ValueTrace {
  std::string name;     // as below ParametersKey ("LogEntries\LogTypes")
  ValueOutcome outcome = ValueOutcome::kKept;
  ValueProblem problem = ValueProblem::kNone;
  uint32_t size = 0;    // bytes of data (or needed), characters for kTooLong
  uint32_t limit = 0;   // the read buffer's bytes, or the characters accepted
  platform::Status status = platform::kOk;
  uint32_t expectedType = 0;  // the registry type the loader reads it as; 0 not examined
};

// How the enumeration of a sub-key's values or subkeys ended.
enum class EnumEnd {
  kNotOpened,    // the sub-key cannot be opened; the table was left as it was
  kEnd,          // every entry was read
  kCapacity,     // the table was full
  kNameTooLong,  // an entry's name does not fit the name buffer
  kDataTooLong,  // an entry's data does not fit the data buffer
  kError,        // any other registry failure
};

struct TableTrace {
  std::string key;          // sub-key below ParametersKey
  EnumEnd end = EnumEnd::kNotOpened;
  int read = 0;             // entries read into the table
  uint32_t stopIndex = 0;   // index of the entry that ended it
  std::string stopName;     // its name, when it could be learnt
  uint32_t stopSize = 0;    // bytes of the name or data that did not fit
  uint32_t stopRoom = 0;    // the buffer it had to fit
  uint32_t notRead = 0;     // entries from the stop on that were not read
  platform::Status status = platform::kOk;
};

inline TableTrace TraceFor(const std::string& key) {
  TableTrace trace;
  trace.key = key;
  return trace;
}

// Something present in the registry that the loader did not use.
struct ConfigSkip {
  std::string where;  // below ParametersKey ("VirtualServerMap\Alpha")
  std::string why;    // a sentence for the administrator
};

struct ConfigLoadTrace {
  bool parametersKeyOpened = false;
  platform::Status openStatus = platform::kOk;
  std::vector<ValueTrace> values;  // in load order
  TableTrace extensionMapping = TraceFor("ExtensionMapping");
  TableTrace mimeIconMap = TraceFor("MIMEIconMap");
  TableTrace scriptExtMap = TraceFor("ScriptExtMap");
  TableTrace gopherTypeMap = TraceFor("ProxyGopherTypeMap");
  TableTrace virtualServerMap = TraceFor("VirtualServerMap");
  TableTrace virtualPathMap = TraceFor("VirtualPathMap");
  TableTrace realms = TraceFor("Realms");
  std::vector<ConfigSkip> skips;

  // The trace of value `name` (ignoring case), or null.
  const ValueTrace* Find(const char* name) const;
};

// "too long: 300 bytes, the buffer holds 261" and the like.
std::string DescribeProblem(const ValueTrace& value);
// How `table`'s enumeration ended, as a sentence ("stopped at value 2 ...").
std::string DescribeEnd(const TableTrace& table, const char* entryWord);
