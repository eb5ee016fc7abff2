// The log type list: LogEntries\LogTypes, entries "pattern=value", turned
// into alternating upper-case pattern and value strings.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "config/server_config_read.h"

namespace server_config_detail {

namespace {

char Upper(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; }

// Calls `visit` for every string of the block up to the first empty one.
// The block always ends with two zero bytes, so every string is terminated.
template <typename Visit>
void ForEachString(char* block, size_t size, Visit visit) {
  size_t pos = 0;
  while (pos < size && block[pos] != '\0') {
    size_t length = strnlen(block + pos, size - pos);
    visit(block + pos, length);
    pos += length + 1;
  }
}

// Trace only: which entries do not give a pattern and a value, and where
// the list ends early, walking the entries as the steps above do.
void ExplainEntries(LoadContext& c, const std::vector<std::string>& entries, bool urlPaths) {
  static constexpr const char* kName = "LogEntries\\LogTypes";
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& entry = entries[i];
    std::string label = "entry " + std::to_string(i) + " (\"" + entry + "\")";
    size_t parts = 1;
    size_t start = 0;
    for (;;) {
      size_t eq = entry.find('=', start);
      std::string part = entry.substr(start, eq == std::string::npos ? eq : eq - start);
      if (urlPaths && !part.empty() && (part[0] == '/' || part[0] == '\\')) part.erase(0, 1);
      if (part.empty()) {
        size_t later = entries.size() - i - 1;
        Skip(c, kName,
             label + " has an empty pattern or value, which ends the list there" +
                 (later == 0   ? ""
                  : later == 1 ? "; 1 later entry is not used"
                               : "; " + std::to_string(later) + " later entries are not used"));
        return;
      }
      if (eq == std::string::npos) break;
      ++parts;
      start = eq + 1;
    }
    if (parts != 2) {
      Skip(c, kName, label + (parts == 1 ? " has no \"=\"" : " has more than one \"=\"") +
                         ", so the patterns and values after it are out of step");
    }
  }
}

}  // namespace

void LoadLogTypeList(LoadContext& c) {
  static constexpr const char* kName = "LogEntries\\LogTypes";
  LogTypeList& list = c.config->logTypeList;
  list = LogTypeList{};

  c.expectedType = platform::kRegMultiSz;
  platform::ScopedRegKey entries;
  platform::Status st = platform::RegOpenKey(c.key, "LogEntries", entries.out());
  if (st != platform::kOk) {
    Record(c, kName, ValueOutcome::kSet, ProblemOf(st), 0, 0, st);
    return;
  }
  uint32_t size = 0;
  st = platform::RegQueryValue(entries.get(), "LogTypes", nullptr, nullptr, &size);
  // Two zero bytes more than the value keep the block ended whatever it
  // holds.
  size_t room = static_cast<size_t>(size) + 2;
  std::unique_ptr<char[]> read;
  if (st == platform::kOk) {
    read.reset(new (std::nothrow) char[room]);
    if (!read) st = platform::kNotEnoughMemory;
  }
  if (st == platform::kOk) {
    uint32_t got = size;
    st = platform::RegQueryValue(entries.get(), "LogTypes", nullptr, read.get(), &got);
    if (st == platform::kOk) size = got;
  }
  entries.Reset();
  if (st != platform::kOk) {
    Record(c, kName, ValueOutcome::kSet, ProblemOf(st), size, 0, st);
    return;
  }
  memset(read.get() + size, 0, room - size);
  std::vector<std::string> rawEntries;
  if (c.trace) {
    ForEachString(read.get(), room, [&](char* s, size_t n) { rawEntries.emplace_back(s, n); });
  }

  const bool urlPaths = c.config->logUrlPaths != 0;
  char* block = read.get();
  ForEachString(block, room, [&](char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (urlPaths && s[i] == '\\') s[i] = '/';
      if (!urlPaths && s[i] == '/') s[i] = '\\';
    }
  });
  ForEachString(block, room, [&](char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (s[i] == '=') s[i] = '\0';
    }
  });
  ForEachString(block, room, [&](char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) s[i] = Upper(s[i]);
  });

  std::unique_ptr<char[]> copy(new (std::nothrow) char[room]);
  if (!copy) {
    Record(c, kName, ValueOutcome::kSet, ValueProblem::kUnreadable, size, 0,
           platform::kNotEnoughMemory);
    return;
  }
  memset(copy.get(), 0, room);
  size_t out = 0;
  bool ended = false;
  ForEachString(block, room, [&](char* s, size_t n) {
    if (ended) return;
    if (urlPaths && s[0] == '/') {
      ++s;
      --n;
    }
    if (n == 0) {  // only "/": from here on the list reads as ended
      ended = true;
      return;
    }
    memcpy(copy.get() + out, s, n);
    out += n + 1;  // the terminator is already zero
  });
  list.strings = std::move(copy);
  list.size = room;
  Record(c, kName, ValueOutcome::kRead, ValueProblem::kNone, size, 0);

  if (c.trace) ExplainEntries(c, rawEntries, urlPaths);
}

}  // namespace server_config_detail
