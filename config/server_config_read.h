// Reading rules of the configuration loader, shared by its sources (not for
// callers outside config/).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "config/server_config_trace.h"
#include "include/server_config.h"
#include "platform/registry.h"

namespace server_config_detail {

struct LoadContext {
  platform::RegKey key = 0;  // ParametersKey, open for reading
  ServerConfig* config = nullptr;
  ConfigLoadTrace* trace = nullptr;  // null when nobody asked
  // The type the next recorded value is read as (kRegDword, ...), for the
  // configuration test; Record takes it and clears it.
  uint32_t expectedType = 0;
};

// Reads value `name` of `key` into `buffer` of `room` bytes. *size is the
// data's size, or the size needed when the result is 234. The type is not
// examined.
platform::Status QueryValue(platform::RegKey key, const char* name, void* buffer, uint32_t room,
                            uint32_t* size);

// Appends to the trace, when there is one; a value that was present but not
// used is listed among the skips as well.
void Record(LoadContext& c, const char* name, ValueOutcome outcome, ValueProblem problem,
            uint32_t size = 0, uint32_t limit = 0, platform::Status status = platform::kOk);
void Skip(LoadContext& c, const std::string& where, const std::string& why);

// The problem a failed read stands for.
ValueProblem ProblemOf(platform::Status status);

// A flag or number read into 4 bytes (shorter data fills the low bytes).
// On failure the field keeps its value and the result is false.
bool ReadFlag(LoadContext& c, const char* name, bool* field);
bool ReadNumber(LoadContext& c, const char* name, uint32_t* field);

// A text read into a buffer of `readRoom` bytes and accepted when it is not
// empty and has at most `maxChars` characters; otherwise the field keeps
// its value.
void ReadText(LoadContext& c, const char* name, uint32_t readRoom, size_t maxChars, char* field,
              size_t fieldSize);

// A proxy text read straight into its field (its characters plus the
// terminator); any successful read is taken, the empty text included. On a
// failed read the field becomes `fallback`.
void ReadTextOrSet(LoadContext& c, const char* name, char* field, size_t fieldSize,
                   const char* fallback);

// A list (REG_MULTI_SZ block) read straight into its field and kept ended
// by an empty string within it. On a failed read the list becomes empty and
// the result is false.
bool ReadList(LoadContext& c, const char* name, char* field, size_t fieldSize);

// Enumerates the values of sub-key `sub` with name buffers of `nameRoom`
// and data buffers of `dataRoom` bytes, handing each to `store` (the data
// is followed by two zero bytes, so a list in it is always ended) until
// `capacity` values were stored or a value cannot be read. `store` answers
// whether it stored the value. Returns the number stored, or -1 when the
// sub-key cannot be opened.
using StoreValue = std::function<bool(const char* name, const char* data, uint32_t dataSize)>;
int EnumerateValues(LoadContext& c, const char* sub, uint32_t nameRoom, uint32_t dataRoom,
                    int capacity, TableTrace* trace, const StoreValue& store);

// Fills the stop fields of `trace` after an enumeration that ended on
// `status` at `index` of `key`'s values (or subkeys): the reason, the
// entry's name when it can be learnt, and how many entries were not read.
void DescribeStop(platform::RegKey key, bool values, uint32_t index, platform::Status status,
                  uint32_t nameSize, uint32_t nameRoom, uint32_t dataSize, uint32_t dataRoom,
                  const char* nameRead, TableTrace* trace);

// The steps of the loader, in the order it runs them.
void LoadLogTypeList(LoadContext& c);
void LoadExtensionTable(LoadContext& c);
void LoadIconTable(LoadContext& c);
void LoadScriptTable(LoadContext& c);
void LoadProxySettings(LoadContext& c);
// The web server's HTTPS settings, the virtual servers' certificates among
// them (after the virtual server table is loaded).
void ReadTlsSettings(LoadContext& c);

// Trace only: why rows of the tables that other modules load were left out.
void ExplainVirtualServers(LoadContext& c);
void ExplainVirtualPaths(LoadContext& c);
void ExplainRealms(LoadContext& c);

}  // namespace server_config_detail
