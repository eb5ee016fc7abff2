// The terminal File Manager's directory listings and tree.
#include "hosts/winfile/listing.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <ctime>

#include "platform/files.h"

namespace winfile {

bool Entry::directory() const { return (attributes & platform::kAttrDirectory) != 0; }
bool Entry::hidden() const { return (attributes & (platform::kAttrHidden | platform::kAttrSystem)) != 0; }

platform::Status ListDirectory(const std::string& directory, bool showHidden, std::vector<Entry>* entries) {
  entries->clear();
  std::string pattern = JoinPath(directory, "*.*");
  platform::FindData data;
  platform::FindHandle find = platform::FindFirstFile(pattern.c_str(), &data);
  if (find == nullptr) {
    platform::Status status = platform::LastError();
    return status == platform::kFileNotFound ? platform::kOk : status;
  }
  do {
    Entry entry;
    entry.name = data.name;
    entry.attributes = data.attributes;
    entry.size = data.size;
    entry.writeTime = data.writeTime;
    if (entry.hidden() && !showHidden) continue;
    entries->push_back(entry);
  } while (platform::FindNextFile(find, &data));
  platform::FindClose(find);
  std::stable_sort(entries->begin(), entries->end(), [](const Entry& a, const Entry& b) {
    if (a.directory() != b.directory()) return a.directory();
    return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
  });
  return platform::kOk;
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '\\') return directory + name;
  return directory + "\\" + name;
}

std::string RootOf(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2) + "\\";
  return path;
}

std::string ParentPath(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 3 && trimmed.back() == '\\') trimmed.pop_back();
  size_t cut = trimmed.find_last_of('\\');
  if (cut == std::string::npos) return trimmed;
  if (cut <= 2) return RootOf(trimmed);
  return trimmed.substr(0, cut);
}

bool SamePath(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool IsWithin(const std::string& path, const std::string& ancestor) {
  if (SamePath(path, ancestor)) return true;
  std::string prefix = ancestor.empty() || ancestor.back() == '\\' ? ancestor : ancestor + "\\";
  return path.size() > prefix.size() && strncasecmp(path.c_str(), prefix.c_str(), prefix.size()) == 0;
}

Entry ParentEntry() {
  Entry entry;
  entry.name = "..";
  entry.attributes = platform::kAttrDirectory;
  entry.parent = true;
  return entry;
}

std::string FileLine(const Entry& entry, int width, bool marked) {
  std::string size = entry.parent ? "<UP>" : entry.directory() ? "<DIR>" : std::to_string(entry.size);
  if (size.size() < 10) size.insert(0, 10 - size.size(), ' ');
  char date[32] = "";
  if (!entry.parent) {
    time_t when = static_cast<time_t>(entry.writeTime);
    struct tm local;
    if (localtime_r(&when, &local)) strftime(date, sizeof date, "%Y-%m-%d %H:%M", &local);
  }
  std::string attributes;
  if (!entry.parent) {
    attributes += (entry.attributes & platform::kAttrReadOnly) ? 'r' : '-';
    attributes += (entry.attributes & platform::kAttrHidden) ? 'h' : '-';
    attributes += (entry.attributes & platform::kAttrSystem) ? 's' : '-';
    attributes += (entry.attributes & platform::kAttrArchive) ? 'a' : '-';
  } else {
    attributes = "    ";
  }
  std::string dateColumn = date;
  dateColumn.resize(16, ' ');
  std::string tail = " " + size + "  " + dateColumn + " " + attributes;
  std::string mark = marked ? "* " : "  ";
  int nameWidth = std::max(8, width - static_cast<int>(mark.size() + tail.size()) - 1);
  std::string name = entry.name;
  if (static_cast<int>(name.size()) > nameWidth) name = name.substr(0, static_cast<size_t>(nameWidth - 1)) + "~";
  std::string line = mark + name;
  int pad = width - static_cast<int>(line.size() + tail.size());
  line.append(static_cast<size_t>(std::max(1, pad)), ' ');
  return line + tail;
}

std::string ExpandKey(const std::string& path) {
  std::string key = path;
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

namespace {

std::vector<Entry> Subdirectories(const std::string& directory, bool showHidden) {
  std::vector<Entry> entries;
  ListDirectory(directory, showHidden, &entries);
  std::vector<Entry> directories;
  for (const Entry& e : entries)
    if (e.directory()) directories.push_back(e);
  return directories;
}

void AddNode(const std::string& path, const std::string& name, int depth, const std::string& current,
             const std::set<std::string>& expanded, bool showHidden, std::vector<TreeNode>* nodes) {
  TreeNode node;
  node.path = path;
  node.name = name;
  node.depth = depth;
  std::vector<Entry> children = Subdirectories(path, showHidden);
  node.hasChildren = !children.empty();
  node.expanded = node.hasChildren && (depth == 0 || expanded.count(ExpandKey(path)) > 0 ||
                                       (IsWithin(current, path) && !SamePath(current, path)));
  nodes->push_back(node);
  if (!node.expanded) return;
  for (const Entry& child : children)
    AddNode(JoinPath(path, child.name), child.name, depth + 1, current, expanded, showHidden, nodes);
}

}  // namespace

std::vector<TreeNode> BuildTree(const std::string& root, const std::string& current,
                                const std::set<std::string>& expanded, bool showHidden) {
  std::vector<TreeNode> nodes;
  AddNode(root, root, 0, current, expanded, showHidden, &nodes);
  return nodes;
}

std::string TreeLine(const TreeNode& node) {
  std::string mark = !node.hasChildren ? "   " : node.expanded ? "[-]" : "[+]";
  return std::string(static_cast<size_t>(node.depth * 2), ' ') + mark + " " + node.name;
}

}  // namespace winfile
