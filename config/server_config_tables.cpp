// The extension, icon and script tables: a fixed head (rows the loader
// fills from single values) followed by the rows of one sub-key.
#include <cstring>
#include <string>

#include "config/registry_text.h"
#include "config/server_config_read.h"
#include "include/bounded.h"

namespace server_config_detail {

namespace {

constexpr uint32_t kExtensionNameRoom = 10;
constexpr uint32_t kExtensionDataRoom = 64;
constexpr int kExtensionCapacity = 126;
constexpr uint32_t kIconNameRoom = 64;
constexpr uint32_t kIconDataRoom = 1024;
constexpr int kIconCapacity = 124;
constexpr uint32_t kScriptNameRoom = 260;
constexpr uint32_t kScriptDataRoom = 260;
constexpr int kScriptCapacity = 32;

// Data from EnumerateValues is followed by zero bytes, so it is terminated;
// a text that fills its buffer loses its last byte, as any registry text.
void CopyData(char* field, size_t fieldSize, const char* data, uint32_t dataSize) {
  size_t n = dataSize < fieldSize ? dataSize : fieldSize - 1;
  n = strnlen(data, n);
  memcpy(field, data, n);
  field[n] = '\0';
}

// A row whose key is empty (the sub-key's unnamed value) ends the table for
// the server: say so, since the rows after it are then out of sight.
void NoteEmptyName(LoadContext& c, const char* sub, const char* name, int row) {
  if (c.trace && name[0] == '\0') {
    Skip(c, sub, "its unnamed value fills row " + std::to_string(row) +
                     " with an empty name, which ends the table there for the server");
  }
}

// Rows from `first` on, after `count` rows were read, are cleared: the one
// after the last read ends the table.
template <typename Row, size_t N>
void EndTableAt(Row (&rows)[N], size_t first) {
  for (size_t i = first; i < N; ++i) rows[i] = Row{};
}

}  // namespace

void LoadExtensionTable(LoadContext& c) {
  ExtensionMapEntry* rows = c.config->extensionTable;
  // Row 0 always carries "(Default)"; DefaultMIMEType gives its type.
  CopyBounded(rows[0].extension, "(Default)", sizeof rows[0].extension);
  ReadText(c, "DefaultMIMEType", 1024, kMimeTypeSize - 1, rows[0].mimeType,
           sizeof rows[0].mimeType);
  int row = 1;
  int read = EnumerateValues(
      c, "ExtensionMapping", kExtensionNameRoom, kExtensionDataRoom, kExtensionCapacity,
      c.trace ? &c.trace->extensionMapping : nullptr,
      [&](const char* name, const char* data, uint32_t size) {
        NoteEmptyName(c, "ExtensionMapping", name, row);
        CopyBounded(rows[row].extension, name, sizeof rows[row].extension);
        CopyData(rows[row].mimeType, sizeof rows[row].mimeType, data, size);
        ++row;
        return true;
      });
  if (read >= 0) EndTableAt(c.config->extensionTable, 1 + static_cast<size_t>(read));
}

namespace {

// DefaultIcon and FolderIcon: any successful read counts, the empty text
// included, and the row's type is put back.
void ReadFixedIcon(LoadContext& c, const char* name, IconMapEntry* row, const char* type) {
  char buffer[kIconDataRoom];
  uint32_t size = 0;
  c.expectedType = platform::kRegSz;
  platform::Status st = QueryValue(c.key, name, buffer, sizeof buffer, &size);
  if (st != platform::kOk) {
    Record(c, name, ValueOutcome::kKept, ProblemOf(st), size, sizeof buffer, st);
    return;
  }
  config_detail::TerminateRegText(buffer, size, sizeof buffer);
  CopyBounded(row->icon, buffer, sizeof row->icon);
  CopyBounded(row->mimeType, type, sizeof row->mimeType);
  Record(c, name, ValueOutcome::kRead, ValueProblem::kNone, size, sizeof buffer);
}

}  // namespace

void LoadIconTable(LoadContext& c) {
  IconMapEntry* rows = c.config->iconTable;
  ReadFixedIcon(c, "DefaultIcon", &rows[0], "x-default");
  ReadFixedIcon(c, "FolderIcon", &rows[1], "x-directory");
  int row = 2;
  int read = EnumerateValues(
      c, "MIMEIconMap", kIconNameRoom, kIconDataRoom, kIconCapacity,
      c.trace ? &c.trace->mimeIconMap : nullptr,
      [&](const char* name, const char* data, uint32_t size) {
        NoteEmptyName(c, "MIMEIconMap", name, row);
        CopyBounded(rows[row].mimeType, name, sizeof rows[row].mimeType);
        CopyData(rows[row].icon, sizeof rows[row].icon, data, size);
        ++row;
        return true;
      });
  if (read >= 0) EndTableAt(c.config->iconTable, 2 + static_cast<size_t>(read));
}

void LoadScriptTable(LoadContext& c) {
  ScriptMapEntry* rows = c.config->scriptTable;
  int row = 0;
  int read = EnumerateValues(
      c, "ScriptExtMap", kScriptNameRoom, kScriptDataRoom, kScriptCapacity,
      c.trace ? &c.trace->scriptExtMap : nullptr,
      [&](const char* name, const char* data, uint32_t size) {
        NoteEmptyName(c, "ScriptExtMap", name, row);
        CopyBounded(rows[row].extension, name, sizeof rows[row].extension);
        CopyData(rows[row].program, sizeof rows[row].program, data, size);
        ++row;
        return true;
      });
  if (read >= 0) EndTableAt(c.config->scriptTable, static_cast<size_t>(read));
}

}  // namespace server_config_detail
