// REGEDIT4 text, read and written byte-exactly.
//
// The importer applies each line as it reads it, inside one RegTransaction,
// so the first bad line rolls everything back. It holds one line at a time,
// never the file, so a file of any size imports in bounded memory. The
// exporter writes string values as "text" only when that form reads back as
// the same bytes (one terminator at the end, no NUL, CR or LF inside); every
// other value is hex.
#include "platform/regfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "include/nocase.h"
#include "platform/errors.h"
#include "platform/registry_internal.h"

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string TrimLeft(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return s.substr(i);
}

void TrimRight(std::string* s) {
  while (!s->empty() && IsBlank(s->back())) s->pop_back();
}

// Where the importer's lines come from: a text in memory, or a file read
// in pieces. Next gives one line without its LF; false at the end, or on a
// failure (failed() then says what).
class LineSource {
 public:
  virtual ~LineSource() = default;
  virtual bool Next(std::string* line) = 0;
  const std::string& failure() const { return failure_; }
  bool tooLong() const { return tooLong_; }

 protected:
  std::string failure_;
  bool tooLong_ = false;
};

class TextLines : public LineSource {
 public:
  explicit TextLines(const std::string& text) : text_(text) {}
  bool Next(std::string* line) override {
    if (pos_ >= text_.size()) return false;
    size_t nl = text_.find('\n', pos_);
    if (nl == std::string::npos) nl = text_.size();
    line->assign(text_, pos_, nl - pos_);
    pos_ = nl + 1;
    return true;
  }

 private:
  const std::string& text_;
  size_t pos_ = 0;
};

std::string TooLongLine() {
  return "a line larger than " + std::to_string(kMaxRegLineBytes) +
         " bytes, the most one line of a .reg file may hold (with its continuation lines)";
}

class FileLines : public LineSource {
 public:
  explicit FileLines(int fd) : fd_(fd) {}
  bool Next(std::string* line) override {
    line->clear();
    for (;;) {
      if (pos_ == len_) {
        if (ended_) return !line->empty();
        ssize_t n = read(fd_, buffer_, sizeof buffer_);
        if (n < 0) {
          if (errno == EINTR) continue;
          failure_ = std::string("cannot read the file: ") + std::strerror(errno);
          return false;
        }
        if (n == 0) {
          ended_ = true;
          return !line->empty();
        }
        pos_ = 0;
        len_ = static_cast<size_t>(n);
      }
      const char* start = buffer_ + pos_;
      const char* nl = static_cast<const char*>(memchr(start, '\n', len_ - pos_));
      size_t take = nl ? static_cast<size_t>(nl - start) : len_ - pos_;
      if (line->size() + take > kMaxRegLineBytes) {
        failure_ = TooLongLine();
        tooLong_ = true;
        return false;
      }
      line->append(start, take);
      pos_ += take;
      if (nl) {
        ++pos_;
        return true;
      }
    }
  }

 private:
  int fd_;
  char buffer_[65536];
  size_t pos_ = 0, len_ = 0;
  bool ended_ = false;
};

class Importer {
 public:
  Importer(LineSource* lines, const std::string& source) : lines_(lines), source_(source) {}

  bool Run() {
    bool ok = Parse();
    current_.Reset();
    return ok;
  }
  const std::string& error() const { return error_; }

 private:
  bool Fail(size_t line, const std::string& what) {
    error_ = source_ + ":" + std::to_string(line) + ": " + what;
    return false;
  }

  // False at the end, and on a failure of the source (*error_ then set).
  bool NextLine(std::string* out) {
    if (!lines_->Next(out)) {
      if (!lines_->failure().empty()) Fail(lineNo_ + 1, lines_->failure());
      return false;
    }
    if (out->size() > kMaxRegLineBytes) return Fail(lineNo_ + 1, TooLongLine());
    if (lineNo_ == 0 && out->compare(0, 3, "\xEF\xBB\xBF") == 0) out->erase(0, 3);
    if (!out->empty() && out->back() == '\r') out->pop_back();
    ++lineNo_;
    return true;
  }

  bool Parse() {
    std::string line;
    bool header = false;
    while (NextLine(&line)) {
      TrimRight(&line);
      std::string t = TrimLeft(line);
      if (t.empty()) continue;
      if (t != "REGEDIT4") return Fail(lineNo_, "not a REGEDIT4 file (the first line must read REGEDIT4)");
      header = true;
      break;
    }
    if (!error_.empty()) return false;
    if (!header) return Fail(1, "not a REGEDIT4 file (the file is empty)");

    std::string more;
    while (NextLine(&line)) {
      size_t start = lineNo_;
      std::string logical = TrimLeft(line);
      if (logical.empty() || logical[0] == ';') continue;
      TrimRight(&logical);
      // A trailing backslash joins the next line, without its indentation.
      while (!logical.empty() && logical.back() == '\\') {
        logical.pop_back();
        if (!NextLine(&more)) break;
        size_t blanks = 0;
        while (blanks < more.size() && IsBlank(more[blanks])) ++blanks;
        if (logical.size() + more.size() - blanks > kMaxRegLineBytes) return Fail(start, TooLongLine());
        logical.append(more, blanks, std::string::npos);
        TrimRight(&logical);
      }
      if (!error_.empty()) return false;
      bool ok;
      if (logical[0] == '[') {
        ok = KeyLine(start, logical);
      } else if (logical[0] == '"' || logical[0] == '@') {
        ok = ValueLine(start, logical);
      } else {
        ok = Fail(start, "unrecognised line (expected [key], \"name\"=value or @=value)");
      }
      if (!ok) return false;
    }
    return error_.empty();
  }

  // Text after a line's content may only be blanks or a ';' comment.
  static bool RestIsBlank(const std::string& s, size_t p) {
    while (p < s.size() && IsBlank(s[p])) ++p;
    return p == s.size() || s[p] == ';';
  }

  bool KeyLine(size_t line, const std::string& s) {
    // The name ends at the first ] followed by nothing but a comment: a key
    // name may hold ], a comment may too.
    size_t close = s.find(']');
    while (close != std::string::npos && !RestIsBlank(s, close + 1)) close = s.find(']', close + 1);
    if (close == std::string::npos) {
      return Fail(line, s.find(']') == std::string::npos ? "missing ] after the key name"
                                                         : "unexpected text after the key name");
    }
    std::string inner = s.substr(1, close - 1);
    bool deletion = !inner.empty() && inner[0] == '-';
    if (deletion) inner.erase(0, 1);
    size_t slash = inner.find('\\');
    std::string rootName = inner.substr(0, slash);
    std::string path = slash == std::string::npos ? std::string() : inner.substr(slash + 1);
    RegKey root;
    if (!RegRootFromName(rootName.c_str(), &root)) {
      return Fail(line, "unknown root key \"" + rootName + "\"");
    }
    current_.Reset();
    deletedKey_ = deletion;
    if (deletion) {
      if (path.empty()) return Fail(line, "a root key cannot be deleted");
      Status st = RegDeleteTree(root, path.c_str());
      if (st == kInvalidParameter) return Fail(line, "invalid key name \"" + inner + "\"");
      if (st != kOk && st != kFileNotFound) {
        return Fail(line, "cannot delete key \"" + inner + "\": " + ErrorTextAndCode(st));
      }
      return true;
    }
    Status st = RegCreateKey(root, path.c_str(), current_.out());
    if (st == kInvalidParameter) return Fail(line, "invalid key name \"" + inner + "\"");
    if (st != kOk) return Fail(line, "cannot create key \"" + inner + "\": " + ErrorTextAndCode(st));
    return true;
  }

  // A quoted text with \\ and \" escapes; any other backslash stays as it is.
  static bool Quoted(const std::string& s, size_t* p, std::string* out) {
    size_t i = *p + 1;
    out->clear();
    while (i < s.size()) {
      char c = s[i];
      if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
        out->push_back(s[i + 1]);
        i += 2;
        continue;
      }
      if (c == '"') {
        *p = i + 1;
        return true;
      }
      out->push_back(c);
      ++i;
    }
    return false;
  }

  static bool HexList(const std::string& s, size_t p, std::string* out) {
    out->clear();
    while (p < s.size() && IsBlank(s[p])) ++p;
    if (p == s.size() || s[p] == ';') return true;  // no bytes
    for (;;) {
      int digits = 0, value = 0;
      while (p < s.size() && HexDigit(s[p]) >= 0) {
        value = value * 16 + HexDigit(s[p]);
        ++p;
        if (++digits > 2) return false;
      }
      if (digits == 0) return false;
      out->push_back(static_cast<char>(value));
      while (p < s.size() && IsBlank(s[p])) ++p;
      if (p == s.size() || s[p] == ';') return true;
      if (s[p] != ',') return false;
      ++p;
      while (p < s.size() && IsBlank(s[p])) ++p;
    }
  }

  bool ValueLine(size_t line, const std::string& s) {
    std::string name;
    size_t p = 0;
    if (s[0] == '@') {
      p = 1;
    } else if (!Quoted(s, &p, &name)) {
      return Fail(line, "unterminated value name");
    }
    while (p < s.size() && IsBlank(s[p])) ++p;
    if (p == s.size() || s[p] != '=') return Fail(line, "expected = after the value name");
    ++p;
    while (p < s.size() && IsBlank(s[p])) ++p;
    if (!current_) {
      return Fail(line, deletedKey_ ? "value line below a deleted key" : "value line before any [key] line");
    }

    if (p < s.size() && s[p] == '-') {
      if (!RestIsBlank(s, p + 1)) return Fail(line, "unexpected text after =-");
      Status st = RegDeleteValue(current_.get(), name.c_str());
      if (st != kOk && st != kFileNotFound) {
        return Fail(line, "cannot delete value \"" + name + "\": " + ErrorTextAndCode(st));
      }
      return true;
    }

    uint32_t type = kRegSz;
    std::string data;
    std::string_view rest = p < s.size() ? std::string_view(s).substr(p) : std::string_view();
    if (p < s.size() && s[p] == '"') {
      if (!Quoted(s, &p, &data)) return Fail(line, "unterminated string");
      if (!RestIsBlank(s, p)) return Fail(line, "unexpected text after the string");
      data.push_back('\0');
    } else if (StartsWithNoCase(rest, "dword:")) {
      p += 6;
      uint32_t v = 0;
      int digits = 0;
      while (p < s.size() && HexDigit(s[p]) >= 0 && digits < 9) {
        v = (v << 4) | static_cast<uint32_t>(HexDigit(s[p]));
        ++p;
        ++digits;
      }
      if (digits == 0 || digits > 8 || !RestIsBlank(s, p)) {
        return Fail(line, "malformed dword (expected dword: and 1 to 8 hex digits)");
      }
      type = kRegDword;
      for (int i = 0; i < 4; ++i) data.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    } else if (StartsWithNoCase(rest, "hex:")) {
      type = kRegBinary;
      if (!HexList(s, p + 4, &data)) return Fail(line, "malformed hex data (expected hex bytes separated by commas)");
    } else if (StartsWithNoCase(rest, "hex(")) {
      p += 4;
      uint64_t t = 0;
      int digits = 0;
      while (p < s.size() && HexDigit(s[p]) >= 0) {
        t = t * 16 + static_cast<uint64_t>(HexDigit(s[p]));
        ++p;
        if (++digits > 8) break;
      }
      if (digits == 0 || digits > 8 || s.compare(p, 2, "):") != 0) {
        return Fail(line, "malformed hex(type): (expected a hex type number)");
      }
      type = static_cast<uint32_t>(t);
      if (!HexList(s, p + 2, &data)) return Fail(line, "malformed hex data (expected hex bytes separated by commas)");
    } else {
      return Fail(line, "unrecognised value data (expected \"text\", dword:, hex:, hex(N): or -)");
    }
    if (data.size() > 0xFFFFFFFFull) return Fail(line, "value too large");
    Status st = RegSetValue(current_.get(), name.c_str(), type, data.data(),
                            static_cast<uint32_t>(data.size()));
    if (st == kInvalidParameter) return Fail(line, "invalid value name \"" + name + "\" (a line break in a name)");
    if (st != kOk) return Fail(line, "cannot set value \"" + name + "\": " + ErrorTextAndCode(st));
    return true;
  }

  LineSource* lines_;
  const std::string& source_;
  std::string error_;
  size_t lineNo_ = 0;
  ScopedRegKey current_;  // the key of the last [key] line, while it is open
  bool deletedKey_ = false;
};

bool ImportBody(void* context) { return static_cast<Importer*>(context)->Run(); }

// ---- export

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

void AppendEscaped(std::string* out, const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (s[i] == '\\' || s[i] == '"') out->push_back('\\');
    out->push_back(s[i]);
  }
}

constexpr char kContinuation[] = "\\\r\n  ";

bool PlainString(const unsigned char* d, uint32_t n) {
  if (n == 0 || d[n - 1] != 0) return false;
  for (uint32_t i = 0; i + 1 < n; ++i) {
    if (d[i] == 0 || d[i] == '\r' || d[i] == '\n') return false;
  }
  return true;
}

// False, with nothing appended, when the value's line, its continuation
// lines joined, would be longer than an import reads.
bool AppendValue(std::string* out, const std::string& name, uint32_t type, const unsigned char* d,
                 uint32_t n) {
  size_t lineStart = out->size();
  size_t breaks = 0;  // continuation sequences, which the import takes away
  if (name.empty()) {
    out->push_back('@');
  } else {
    out->push_back('"');
    AppendEscaped(out, name.data(), name.size());
    out->push_back('"');
  }
  out->push_back('=');
  char buf[32];
  if (type == kRegSz && PlainString(d, n)) {
    out->push_back('"');
    AppendEscaped(out, reinterpret_cast<const char*>(d), n - 1);
    out->push_back('"');
  } else if (type == kRegDword && n == 4) {
    uint32_t v = static_cast<uint32_t>(d[0]) | static_cast<uint32_t>(d[1]) << 8 |
                 static_cast<uint32_t>(d[2]) << 16 | static_cast<uint32_t>(d[3]) << 24;
    std::snprintf(buf, sizeof buf, "dword:%08x", v);
    *out += buf;
  } else {
    if (type == kRegBinary) {
      *out += "hex:";
    } else {
      std::snprintf(buf, sizeof buf, "hex(%x):", type);
      *out += buf;
    }
    // Two digits and a comma a byte, once the continuations are joined.
    if (out->size() - lineStart + (n ? 3 * static_cast<uint64_t>(n) - 1 : 0) > kMaxRegLineBytes) {
      out->resize(lineStart);
      return false;
    }
    // Wrapped as the registry editor does, so long values stay readable.
    size_t col = out->size() - lineStart;
    for (uint32_t i = 0; i < n; ++i) {
      std::snprintf(buf, sizeof buf, "%02x", d[i]);
      *out += buf;
      col += 2;
      if (i + 1 < n) {
        out->push_back(',');
        ++col;
        if (col > 75) {
          *out += kContinuation;
          ++breaks;
          col = 2;
        }
      }
    }
  }
  if (out->size() - lineStart - breaks * (sizeof kContinuation - 1) > kMaxRegLineBytes) {
    out->resize(lineStart);
    return false;
  }
  *out += "\r\n";
  return true;
}

bool ExportKey(RegKey key, std::string* out, std::string* error) {
  std::string path;
  Status st = RegKeyPath(key, &path);
  if (st != kOk) {
    *error = "cannot read a key's name: error " + std::to_string(st);
    return false;
  }
  if (HasLineBreak(path)) {
    *error = "key \"" + path + "\" has a line break in its name and cannot be written as REGEDIT4";
    return false;
  }
  *out += "\r\n[" + path + "]\r\n";

  RegKeyInfo info;
  st = RegQueryInfo(key, &info);
  if (st != kOk) {
    *error = "cannot read key \"" + path + "\": " + ErrorTextAndCode(st);
    return false;
  }
  std::vector<char> name(info.maxValueNameLength + 1);
  std::vector<unsigned char> data(info.maxValueSize ? info.maxValueSize : 1);
  for (uint32_t i = 0;;) {
    uint32_t nameSize = static_cast<uint32_t>(name.size());
    uint32_t dataSize = static_cast<uint32_t>(data.size());
    uint32_t type = 0;
    st = RegEnumValue(key, i, name.data(), &nameSize, &type, data.data(), &dataSize);
    if (st == kNoMoreItems) break;
    if (st == kMoreData) {  // grown meanwhile: make room and read it again
      if (nameSize + 1 > name.size()) name.resize(nameSize + 1);
      if (dataSize > data.size()) data.resize(dataSize);
      continue;
    }
    if (st != kOk) {
      *error = "cannot read the values of \"" + path + "\": " + ErrorTextAndCode(st);
      return false;
    }
    std::string valueName(name.data(), nameSize);
    if (HasLineBreak(valueName)) {
      *error = "value \"" + valueName + "\" of \"" + path +
               "\" has a line break in its name and cannot be written as REGEDIT4";
      return false;
    }
    if (!AppendValue(out, valueName, type, data.data(), dataSize)) {
      *error = "value \"" + valueName + "\" of \"" + path + "\" holds " + std::to_string(dataSize) +
               " bytes: written out it would be longer than the " + std::to_string(kMaxRegLineBytes >> 20) +
               " MiB an import reads of one line";
      return false;
    }
    ++i;
  }

  std::vector<std::string> subkeys;
  st = RegSubkeyNames(key, &subkeys);
  if (st != kOk) {
    *error = "cannot read the subkeys of \"" + path + "\": " + ErrorTextAndCode(st);
    return false;
  }
  for (const std::string& sub : subkeys) {
    ScopedRegKey child;
    st = RegOpenKey(key, sub.c_str(), child.out());
    if (st == kFileNotFound) continue;  // deleted by someone else meanwhile
    if (st != kOk) {
      *error = "cannot open \"" + path + "\\" + sub + "\": " + ErrorTextAndCode(st);
      return false;
    }
    if (!ExportKey(child.get(), out, error)) return false;
  }
  return true;
}

bool Import(LineSource* lines, const std::string& source, std::string* error) {
  Importer importer(lines, source);
  bool ok = RegTransaction(ImportBody, &importer);
  if (!ok) {
    std::string message = importer.error();
    if (message.empty()) message = source + ": " + ErrorTextAndCode(LastError());
    if (error) *error = message;
  }
  return ok;
}

}  // namespace

bool ImportRegText(const std::string& text, const std::string& source, std::string* error) {
  TextLines lines(text);
  return Import(&lines, source, error);
}

bool ImportRegFile(const char* path, std::string* error) {
  std::string name = path ? path : "";
  int fd = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) {
    int err = path ? errno : EINVAL;
    if (error) *error = name + ": cannot read the file: " + std::strerror(err);
    SetLastError(err == ENOENT ? kFileNotFound : kAccessDenied);
    return false;
  }
  FileLines lines(fd);
  bool ok = Import(&lines, name, error);
  close(fd);
  if (!ok && lines.tooLong()) SetLastError(kFileTooLarge);
  return ok;
}

bool ExportRegText(RegKey root, const char* subkey, std::string* text, std::string* error) {
  std::string local;
  std::string* err = error ? error : &local;
  if (!text) {
    *err = "no output";
    return false;
  }
  ScopedRegKey key;
  Status st = RegOpenKey(root, subkey, key.out());
  if (st != kOk) {
    const char* rootName = RegRootName(root);
    std::string where = std::string(rootName ? rootName : "?") +
                        (subkey && *subkey ? std::string("\\") + subkey : std::string());
    *err = st == kFileNotFound ? "key \"" + where + "\" does not exist"
                               : "cannot open key \"" + where + "\": " + ErrorTextAndCode(st);
    return false;
  }
  std::string out = "REGEDIT4\r\n";
  if (!ExportKey(key.get(), &out, err)) return false;
  out += "\r\n";
  *text = std::move(out);
  return true;
}

}  // namespace platform
