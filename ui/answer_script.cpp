// The answer-script parser: one command per line, into driver scripts.
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ui/answer_script.h"
#include "ui/messages.h"
#include "ui/services.h"

namespace ui {
namespace {

struct Token {
  std::string text;
  bool quoted = false;
};

// Splits a line into words and "quoted texts"; false with a message when a
// quote is not closed or an escape is unknown. '#' starts a comment only
// where a word would start and is followed by a blank or the line's end, so
// that #3 stays an index.
bool Tokenize(const std::string& line, std::vector<Token>* out, std::string* error) {
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '#' &&
        (i + 1 == line.size() || !std::isdigit(static_cast<unsigned char>(line[i + 1]))))
      return true;
    Token t;
    if (c == '"') {
      t.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d == '\\') {
          if (i == line.size()) break;
          char e = line[i++];
          switch (e) {
            case '"': t.text += '"'; break;
            case '\\': t.text += '\\'; break;
            case 't': t.text += '\t'; break;
            case 'n': t.text += '\n'; break;
            default:
              *error = std::string("unknown escape \\") + e + " (use \\\" \\\\ \\t \\n)";
              return false;
          }
        } else {
          t.text += d;
        }
      }
      if (!closed) {
        *error = "missing closing quote";
        return false;
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
        t.text += line[i++];
    }
    out->push_back(t);
  }
  return true;
}

bool ParseNumber(const std::string& s, long* value) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  *value = std::strtol(s.c_str(), nullptr, 10);
  return true;
}

bool ParseId(const Token& t, int* id) {
  if (t.quoted) return false;
  if (t.text == "ok") {
    *id = kIdOk;
    return true;
  }
  if (t.text == "cancel") {
    *id = kIdCancel;
    return true;
  }
  long v;
  if (!ParseNumber(t.text, &v) || v > 0xFFFF) return false;
  *id = static_cast<int>(v);
  return true;
}

// An item: unquoted #N is an index, anything else a text.
void ParseItem(const Token& t, bool* byIndex, int* index, std::string* text) {
  long v;
  if (!t.quoted && t.text.size() > 1 && t.text[0] == '#' && ParseNumber(t.text.substr(1), &v)) {
    *byIndex = true;
    *index = static_cast<int>(v);
  } else {
    *byIndex = false;
    *text = t.text;
  }
}

bool ParseResult(const std::string& s, int* result) {
  if (s == "ok") *result = kIdOk;
  else if (s == "cancel") *result = kIdCancel;
  else if (s == "yes") *result = kIdYes;
  else if (s == "no") *result = kIdNo;
  else return false;
  return true;
}

struct Parsed {
  std::vector<DialogScript> sections;
  std::vector<ScriptStep> answers;
  int timeout = -1;
};

bool ParseLine(const std::vector<Token>& t, int line, Parsed* p, bool* inSection,
               std::string* error) {
  const std::string& cmd = t[0].text;
  size_t n = t.size();
  auto args = [&](size_t min, size_t max, const char* usage) {
    if (n - 1 < min || n - 1 > max) {
      *error = std::string("usage: ") + usage;
      return false;
    }
    return true;
  };
  auto needSection = [&] {
    if (!*inSection) *error = "`" + cmd + "` belongs inside a `dialog` section";
    return *inSection;
  };
  auto id = [&](size_t at, int* out) {
    if (!ParseId(t[at], out)) {
      *error = "`" + t[at].text + "` is not a control id (a number, ok or cancel)";
      return false;
    }
    return true;
  };
  ScriptStep s;
  s.line = line;
  if (t[0].quoted) {
    *error = "a line starts with a command, not a quoted text";
    return false;
  }
  if (cmd == "dialog") {
    if (!args(1, 1, "dialog NAME")) return false;
    p->sections.push_back({});
    p->sections.back().name = t[1].text;
    *inSection = true;
    return true;
  }
  if (cmd == "end") {
    if (!args(0, 0, "end")) return false;
    if (!needSection()) return false;
    *inSection = false;
    return true;
  }
  if (cmd == "timeout") {
    long v;
    if (!args(1, 1, "timeout MILLISECONDS")) return false;
    if (t[1].quoted || !ParseNumber(t[1].text, &v)) {
      *error = "`" + t[1].text + "` is not a number of milliseconds";
      return false;
    }
    p->timeout = static_cast<int>(v);
    return true;
  }
  if (cmd == "msgbox") {
    if (!args(1, 2, "msgbox ok|cancel|yes|no [PATTERN]")) return false;
    s.kind = StepKind::MessageBox;
    if (t[1].quoted || !ParseResult(t[1].text, &s.result)) {
      *error = "`" + t[1].text + "` is not a message box result (ok, cancel, yes, no)";
      return false;
    }
    if (n == 3) s.text = t[2].text;
    (*inSection ? p->sections.back().steps : p->answers).push_back(s);
    return true;
  }
  if (cmd == "file") {
    if (!args(1, 1, "file PATH | file cancel")) return false;
    s.kind = StepKind::FileChoice;
    if (!t[1].quoted && t[1].text == "cancel") s.cancel = true;
    else s.text = t[1].text;
    (*inSection ? p->sections.back().steps : p->answers).push_back(s);
    return true;
  }
  if (cmd == "set") {
    if (!args(2, 2, "set ID TEXT") || !needSection() || !id(1, &s.id)) return false;
    s.kind = StepKind::Type;
    s.text = t[2].text;
  } else if (cmd == "select" || cmd == "dblclick") {
    if (!args(2, 2, cmd == "select" ? "select ID TEXT|#INDEX" : "dblclick ID TEXT|#INDEX") ||
        !needSection() || !id(1, &s.id))
      return false;
    s.kind = cmd == "select" ? StepKind::Select : StepKind::DoubleClick;
    ParseItem(t[2], &s.byIndex, &s.index, &s.text);
  } else if (cmd == "selectmany") {
    if (!args(1, 1000, "selectmany ID TEXT|#INDEX...") || !needSection() || !id(1, &s.id))
      return false;
    s.kind = StepKind::SelectMany;
    for (size_t i = 2; i < n; ++i) {
      bool byIndex;
      int index;
      std::string text;
      ParseItem(t[i], &byIndex, &index, &text);
      if (byIndex) s.indexes.push_back(index);
      else s.texts.push_back(text);
    }
  } else if (cmd == "click" || cmd == "focus") {
    if (!args(1, 1, cmd == "click" ? "click ID" : "focus ID") || !needSection() || !id(1, &s.id))
      return false;
    s.kind = cmd == "click" ? StepKind::Click : StepKind::Focus;
  } else if (cmd == "check") {
    if (!args(2, 2, "check ID 0|1|2") || !needSection() || !id(1, &s.id)) return false;
    if (t[2].quoted || (t[2].text != "0" && t[2].text != "1" && t[2].text != "2")) {
      *error = "`" + t[2].text + "` is not a check state (0, 1 or 2)";
      return false;
    }
    s.kind = StepKind::Check;
    s.state = t[2].text[0] - '0';
  } else if (cmd == "key") {
    if (!args(1, 1, "key enter|escape|f1") || !needSection()) return false;
    s.kind = StepKind::Key;
    if (t[1].text == "enter") s.key = DialogKey::Enter;
    else if (t[1].text == "escape") s.key = DialogKey::Escape;
    else if (t[1].text == "f1") s.key = DialogKey::Help;
    else {
      *error = "`" + t[1].text + "` is not a key (enter, escape, f1)";
      return false;
    }
  } else if (cmd == "wait") {
    if (!args(0, 0, "wait") || !needSection()) return false;
    s.kind = StepKind::Wait;
  } else if (cmd == "close") {
    if (!args(0, 1, "close [ID]") || !needSection()) return false;
    s.kind = StepKind::Close;
    if (n == 2 && !id(1, &s.id)) return false;
  } else {
    *error = "unknown command `" + cmd + "`";
    return false;
  }
  p->sections.back().steps.push_back(s);
  return true;
}

}  // namespace

bool ParseAnswerScript(std::string_view text, HeadlessDriver* driver, ScriptError* error) {
  Parsed parsed;
  bool inSection = false;
  int lineNumber = 0;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(at, end - at));
    at = end + 1;
    ++lineNumber;
    std::vector<Token> tokens;
    std::string message;
    if (!Tokenize(line, &tokens, &message) ||
        (!tokens.empty() && !ParseLine(tokens, lineNumber, &parsed, &inSection, &message))) {
      if (error != nullptr) *error = {lineNumber, message};
      return false;
    }
    if (end == text.size()) break;
  }
  for (DialogScript& s : parsed.sections) {
    DialogScript& target = driver->Expect(s.name);
    target.steps = std::move(s.steps);
  }
  for (const ScriptStep& a : parsed.answers) driver->AddAnswer(a);
  if (parsed.timeout >= 0) driver->SetIdleTimeout(parsed.timeout);
  return true;
}

bool LoadAnswerScript(const char* nativePath, HeadlessDriver* driver, ScriptError* error) {
  std::ifstream in(nativePath ? nativePath : "", std::ios::binary);
  if (!in) {
    if (error != nullptr)
      *error = {0, std::string("cannot read the answer script ") + (nativePath ? nativePath : "")};
    return false;
  }
  // Read up to the bound and one byte more, so an endless source stops.
  std::string content(kMaxAnswerScriptBytes + 1, '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  content.resize(static_cast<size_t>(in.gcount()));
  if (content.size() > kMaxAnswerScriptBytes) {
    if (error != nullptr) {
      *error = {0, std::string("the answer script ") + nativePath + " is larger than " +
                       std::to_string(kMaxAnswerScriptBytes) + " bytes"};
    }
    return false;
  }
  if (in.bad()) {
    if (error != nullptr) *error = {0, std::string("cannot read the answer script ") + nativePath};
    return false;
  }
  return ParseAnswerScript(content, driver, error);
}

std::string FormatScriptError(const ScriptError& error) {
  if (error.line == 0) return error.message;
  return "line " + std::to_string(error.line) + ": " + error.message;
}

}  // namespace ui
