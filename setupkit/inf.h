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

// Where `file` of a section is read from in the source directory `sourceDir`
// (drive or native, with or without its separator): its relative path with
// the separators of that form.
std::string InfSourcePath(const std::string& sourceDir, const InfFile& file);

}  // namespace setupkit
