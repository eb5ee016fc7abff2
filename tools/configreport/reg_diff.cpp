// The differences between two registry exports.
#include "tools/configreport/reg_diff.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <map>

namespace {

std::string Upper(const std::string& s) {
  std::string u = s;
  for (char& c : u) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return u;
}

struct Value {
  std::string name;
  std::string data;
};

struct Key {
  std::string path;
  std::vector<Value> values;
};

// The keys in order, each with its values; continuation lines joined.
bool Parse(const std::string& text, const char* which, std::vector<Key>* keys, std::string* error) {
  size_t pos = 0, lineNo = 0;
  bool header = false;
  auto nextLine = [&](std::string* line) {
    if (pos >= text.size()) return false;
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    line->assign(text, pos, nl - pos);
    pos = nl + 1;
    ++lineNo;
    while (!line->empty() && (line->back() == '\r' || line->back() == ' ' || line->back() == '\t'))
      line->pop_back();
    return true;
  };
  std::string line;
  while (nextLine(&line)) {
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == ';') continue;
    std::string logical = line.substr(first);
    while (!logical.empty() && logical.back() == '\\') {
      logical.pop_back();
      std::string more;
      if (!nextLine(&more)) break;
      size_t f = more.find_first_not_of(" \t");
      logical += f == std::string::npos ? "" : more.substr(f);
    }
    if (!header) {
      if (logical != "REGEDIT4") {
        *error = std::string(which) + ":" + std::to_string(lineNo) + ": not a REGEDIT4 export";
        return false;
      }
      header = true;
      continue;
    }
    if (logical[0] == '[') {
      size_t close = logical.rfind(']');
      if (close == std::string::npos) {
        *error = std::string(which) + ":" + std::to_string(lineNo) + ": missing ]";
        return false;
      }
      keys->push_back({logical.substr(1, close - 1), {}});
      continue;
    }
    size_t eq = std::string::npos;
    std::string name;
    if (logical[0] == '@') {
      name = "@";
      eq = logical.find('=');
    } else if (logical[0] == '"') {
      size_t i = 1;
      for (; i < logical.size() && logical[i] != '"'; ++i) {
        if (logical[i] == '\\' && i + 1 < logical.size()) ++i;
      }
      name = logical.substr(0, i + 1);
      eq = logical.find('=', i + 1);
    }
    if (eq == std::string::npos || keys->empty()) {
      *error = std::string(which) + ":" + std::to_string(lineNo) + ": unrecognised line";
      return false;
    }
    keys->back().values.push_back({name, logical.substr(eq + 1)});
  }
  if (!header) {
    *error = std::string(which) + ": empty";
    return false;
  }
  return true;
}

bool InScope(const std::string& path, const std::string& scope) {
  if (path.size() < scope.size() || strncasecmp(path.c_str(), scope.c_str(), scope.size()) != 0)
    return false;
  return path.size() == scope.size() || path[scope.size()] == '\\';
}

const Key* Find(const std::vector<Key>& keys, const std::string& path) {
  for (const Key& k : keys)
    if (strcasecmp(k.path.c_str(), path.c_str()) == 0) return &k;
  return nullptr;
}

}  // namespace

bool DiffRegExports(const std::string& before, const std::string& after, const std::string& scope,
                    std::vector<RegDifference>* out, std::string* error) {
  std::vector<Key> a, b;
  if (!Parse(before, "before", &a, error) || !Parse(after, "after", &b, error)) return false;
  for (const Key& key : b) {
    if (!InScope(key.path, scope)) continue;
    const Key* old = Find(a, key.path);
    if (!old) out->push_back({RegDifference::kAddedKey, key.path, "", "", ""});
    for (const Value& v : key.values) {
      const Value* was = nullptr;
      if (old) {
        for (const Value& o : old->values)
          if (Upper(o.name) == Upper(v.name)) was = &o;
      }
      if (!was) {
        out->push_back({RegDifference::kAdded, key.path, v.name, "", v.data});
      } else if (was->data != v.data) {
        out->push_back({RegDifference::kChanged, key.path, v.name, was->data, v.data});
      }
    }
    if (!old) continue;
    for (const Value& o : old->values) {
      bool kept = std::any_of(key.values.begin(), key.values.end(),
                              [&](const Value& v) { return Upper(v.name) == Upper(o.name); });
      if (!kept) out->push_back({RegDifference::kRemoved, key.path, o.name, o.data, ""});
    }
  }
  for (const Key& key : a) {
    if (!InScope(key.path, scope) || Find(b, key.path)) continue;
    out->push_back({RegDifference::kRemovedKey, key.path, "", "", ""});
    for (const Value& o : key.values)
      out->push_back({RegDifference::kRemoved, key.path, o.name, o.data, ""});
  }
  return true;
}

std::string FormatDifferences(const std::vector<RegDifference>& differences) {
  std::string text;
  for (const RegDifference& d : differences) {
    switch (d.kind) {
      case RegDifference::kAddedKey: text += "+ [" + d.key + "]\n"; break;
      case RegDifference::kRemovedKey: text += "- [" + d.key + "]\n"; break;
      case RegDifference::kAdded: text += "+ [" + d.key + "] " + d.name + "=" + d.after + "\n"; break;
      case RegDifference::kRemoved:
        text += "- [" + d.key + "] " + d.name + "=" + d.before + "\n";
        break;
      case RegDifference::kChanged:
        text += "~ [" + d.key + "] " + d.name + "=" + d.before + " -> " + d.after + "\n";
        break;
    }
  }
  return text;
}
