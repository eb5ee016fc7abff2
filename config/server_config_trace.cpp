// The record of one configuration load, for vantconfig.
#include "config/server_config_trace.h"

#include "config/registry_text.h"
#include "config/server_config_explain.h"
#include "include/nocase.h"
#include "platform/errors.h"

namespace {

using server_config_detail::ExplainErrorText;

std::string Count(uint32_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

const ValueTrace* ConfigLoadTrace::Find(const char* name) const {
  for (const ValueTrace& value : values) {
    if (EqualNoCase(value.name, name ? name : "")) return &value;
  }
  return nullptr;
}

std::string DescribeProblem(const ValueTrace& value) {
  switch (value.problem) {
    case ValueProblem::kNone:
      return "read";
    case ValueProblem::kMissing:
      return "not set";
    case ValueProblem::kTooLarge:
      return "too large: " + Count(value.size, "byte") + ", the buffer holds " +
             std::to_string(value.limit);
    case ValueProblem::kEmpty:
      return "empty";
    case ValueProblem::kTooLong:
      return "too long: " + Count(value.size, "character") + ", at most " +
             std::to_string(value.limit) + " are taken";
    case ValueProblem::kZero:
      return "0 is not a port";
    case ValueProblem::kNotPositive:
      return "0 or negative";
    case ValueProblem::kUnreadable:
      return "cannot be read: " + ExplainErrorText(value.status);
    case ValueProblem::kPairMissing:
      return "emptied because its paired list could not be read";
  }
  return "";
}

std::string DescribeEnd(const TableTrace& table, const char* entryWord) {
  std::string at = std::string(entryWord) + " " + std::to_string(table.stopIndex);
  if (!table.stopName.empty()) {
    // A name too long for its buffer can be very long; its start finds it.
    std::string name = table.stopName.size() > 40 ? table.stopName.substr(0, 32) + "..."
                                                   : table.stopName;
    at += " (\"" + name + "\")";
  }
  std::string rest;
  if (table.notRead > 0) {
    rest = "; " + Count(table.notRead, entryWord) + " from there on not read";
  }
  switch (table.end) {
    case EnumEnd::kNotOpened:
      return "cannot be opened: " + ExplainErrorText(table.status);
    case EnumEnd::kEnd:
      return "all " + Count(static_cast<uint32_t>(table.read), entryWord) + " read";
    case EnumEnd::kCapacity:
      return "the table is full after " + Count(static_cast<uint32_t>(table.read), entryWord) +
             rest;
    case EnumEnd::kNameTooLong:
      return "stopped at " + at + ": its name has " + Count(table.stopSize, "character") +
             ", at most " + std::to_string(table.stopRoom) + " fit" + rest;
    case EnumEnd::kDataTooLong:
      return "stopped at " + at + ": its data has " + Count(table.stopSize, "byte") +
             ", the buffer holds " + std::to_string(table.stopRoom) + rest;
    case EnumEnd::kError:
      return "stopped at " + at + ": " + ExplainErrorText(table.status) + rest;
  }
  return "";
}
