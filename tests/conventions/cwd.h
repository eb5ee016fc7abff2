// What the convention tests share: running the tools from a chosen working
// directory, as a user in a shell, and what they look for.
#pragma once
#include <string>

namespace conventions {

// Changes the working directory for the object's life.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir);
  ~InDirectory();
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::string saved_;
};

// Whether a native path names anything.
bool Exists(const std::string& native);

// The exact message of a tool that only reads, refused a prefix without an
// installation.
std::string NoInstallation(const std::string& program, const std::string& prefix);

}  // namespace conventions
