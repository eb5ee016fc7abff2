// setup.inf: sections of file lines (format in setupkit/README.md).
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "setupkit/inf.h"
#include "setupkit/setupkit.h"

namespace setupkit {

namespace {

constexpr size_t kInfLimit = 1 << 20;
constexpr size_t kLineLimit = 1024;

struct Inf {
  std::map<std::string, std::vector<InfFile>> sections;  // by upper-cased name
  std::string error;
};

Inf& TheInf() {
  static Inf inf;
  return inf;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool Fail(const std::string& where, const std::string& what) {
  TheInf().error = where + ": " + what;
  TheInf().sections.clear();
  return false;
}

// A relative path of names, without "." or "..": a section cannot reach
// outside the source directory.
bool SafeRelative(const std::string& path) {
  if (path.empty() || path[0] == '\\' || path[0] == '/' || path.find(':') != std::string::npos)
    return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("\\/", start);
    if (end == std::string::npos) end = path.size();
    std::string name = path.substr(start, end - start);
    if (name.empty() || name == "." || name == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

bool FOpenInf(const char* path) {
  Inf& inf = TheInf();
  inf.sections.clear();
  inf.error.clear();
  std::string content;
  if (!platform::ReadWholeFile(path, &content)) return Fail(path, "cannot be read");
  if (content.size() > kInfLimit) return Fail(path, "larger than 1 MB");
  std::vector<InfFile>* section = nullptr;
  size_t start = 0;
  int lineNo = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string raw = content.substr(start, end - start);
    start = end + 1;
    ++lineNo;
    std::string where = std::string(path) + ":" + std::to_string(lineNo);
    if (raw.size() > kLineLimit) return Fail(where, "line longer than 1024 characters");
    size_t comment = raw.find(';');
    std::string line = Trim(comment == std::string::npos ? raw : raw.substr(0, comment));
    if (line.empty()) continue;
    if (line.front() == '[') {
      if (line.back() != ']' || line.size() < 3) return Fail(where, "malformed section header");
      section = &inf.sections[Upper(line.substr(1, line.size() - 2))];
      continue;
    }
    if (!section) return Fail(where, "a file line before any [section]");
    InfFile file;
    size_t eq = line.find('=');
    file.source = Trim(eq == std::string::npos ? line : line.substr(0, eq));
    if (eq != std::string::npos) {
      file.name = Trim(line.substr(eq + 1));
    } else {
      size_t slash = file.source.find_last_of("\\/");
      file.name = slash == std::string::npos ? file.source : file.source.substr(slash + 1);
    }
    if (!SafeRelative(file.source)) return Fail(where, "not a relative path inside the source: " + file.source);
    if (file.name.empty() || file.name.find_first_of("\\/:") != std::string::npos)
      return Fail(where, "not a file name: " + file.name);
    section->push_back(file);
  }
  return true;
}

const std::string& InfError() { return TheInf().error; }

const std::vector<InfFile>* InfSection(const char* name) {
  auto it = TheInf().sections.find(Upper(name ? name : ""));
  return it == TheInf().sections.end() ? nullptr : &it->second;
}

std::string InfSourcePath(const std::string& sourceDir, const InfFile& file) {
  bool native = !sourceDir.empty() && sourceDir[0] == '/';
  std::string from = sourceDir;
  if (!from.empty() && from.back() != '\\' && from.back() != '/') from += native ? "/" : "\\";
  std::string source = from + file.source;
  for (char& c : source) {
    if (c == '\\' || c == '/') c = native ? '/' : '\\';
  }
  return source;
}

}  // namespace setupkit
