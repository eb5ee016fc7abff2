// Where the counter loader keeps title texts and where consumers find them:
// below the Perflib key (kPerflibKey, under HKEY_LOCAL_MACHINE), "Last
// Counter" and "Last Help" (the highest indices in use), and in one subkey
// per language ("009" English) the REG_MULTI_SZ values "Counter" and "Help":
// index, text, index, text, ...
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/registry.h"
#include "tools/cli/cli.h"

namespace perflib {

inline constexpr char kPerflibKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Perflib";
inline constexpr char kEnglish[] = "009";

// Title index -> text, in index order.
using TitleTable = std::map<uint32_t, std::string>;

// The REG_MULTI_SZ bytes of a table: "index\0text\0...\0" and a final "\0".
std::string ToMultiSz(const TitleTable& table);
// Reads such bytes; pairs whose index is not a number are skipped.
TitleTable FromMultiSz(const std::string& bytes);

// Reads `value` ("Counter" or "Help") of the language subkey `language`;
// an absent key or value gives an empty table and success.
platform::Status ReadTitles(const char* language, const char* value, TitleTable* table);
// Writes it below an opened language key.
platform::Status WriteTitles(platform::RegKey languageKey, const char* value,
                             const TitleTable& table);

// A REG_DWORD value; 2 when absent, 13 when of another type.
platform::Status ReadDword(platform::RegKey key, const char* name, uint32_t* value);

// "SYSTEM\CurrentControlSet\Services\<service>\Performance".
std::string PerformanceKeyPath(const std::string& service);

// "error 2: <text>" for messages.
std::string ErrorText(platform::Status code);

// ---- what lodctr and unlodctr share

// The first step of a job that failed: its code and what it was doing.
struct Outcome {
  platform::Status status = platform::kOk;
  std::string what;
};

// True for success; else records `s` and `what` in *outcome.
bool Step(Outcome* outcome, platform::Status s, const std::string& what);

// Opens HKEY_LOCAL_MACHINE\<PerformanceKeyPath(service)>.
bool OpenPerformanceKey(Outcome* outcome, const std::string& service, platform::RegKey* key);

// Reads the "Counter" and "Help" tables of `language`, lets edit(counters,
// helps) change them and writes both below `lib`\`language` (created when
// `create`, else it must exist).
bool RewriteTitles(Outcome* outcome, platform::RegKey lib, const std::string& language,
                   bool create, const std::function<void(TitleTable*, TitleTable*)>& edit);

// Sets Perflib's "Last Counter" and "Last Help".
bool SetPerflibLast(Outcome* outcome, platform::RegKey lib, uint32_t lastCounter,
                    uint32_t lastHelp);

// Runs body(context) as one registry transaction. On failure tells why on
// stderr ("<program>: <what> (<error>); nothing was changed") and is false.
bool RunTransaction(const char* program, bool (*body)(void* context), void* context,
                    Outcome* outcome);

// The command line of a program that takes one operand, in the shared
// conventions (--help, --version, "--"; /? shows the usage too): 0 after
// the usage or the version, the usage status for an option or a second
// operand (`tooMany` says so), -1 to go on with *operand, empty when none
// was given.
int ParseOperand(int argc, char** argv, const cli::Program& program, const char* tooMany,
                 std::string* operand);

}  // namespace perflib
