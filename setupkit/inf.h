// The sections of the open setup.inf, for the copy list.
#pragma once
#include <string>
#include <vector>

namespace setupkit {

struct InfFile {
  std::string source;  // relative to the source directory
  std::string name;    // the name it is copied under
};

// The files of a section (names compare without regard to case), or null.
const std::vector<InfFile>* InfSection(const char* name);

}  // namespace setupkit
