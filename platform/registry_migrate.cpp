// A registry is moved as a tree read whole from one store (in one read
// snapshot) and written whole into the other (in one transaction), through
// the same calls every other caller uses: every name keeps its case, every
// value its bytes and its place in the creation order.
#include "platform/registry_migrate.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/prefix.h"
#include "platform/registry.h"
#include "platform/registry_conf.h"
#include "platform/registry_db.h"
#include "platform/registry_internal.h"

namespace platform {

namespace {

// Copies a registry between its two stores by holding all of it in memory: ReadTree fills a Tree
// from the three roots inside a snapshot, UseStore switches the process to the target, and
// WriteTree replays the Tree inside a transaction. The two public functions wrap this in checks
// and in the change of files that decides which store the prefix names. That change comes only
// after the copy has succeeded, so a failed copy leaves the old store in use. RegResetConnection
// brackets the work, so that later calls follow the prefix again and not the store opened for the
// copy.
struct Value {
  std::string name;
  uint32_t type = 0;
  std::string data;
};

struct Node {
  std::string name;
  std::vector<Value> values;
  std::vector<Node> children;
};

// The position here is also the index into Tree::roots, for reading and writing alike.
constexpr RegKey kRoots[] = {kHkeyClassesRoot, kHkeyCurrentUser, kHkeyLocalMachine};

// Depth first: a key's values, then each subkey with everything below it. The first failure ends
// the walk and leaves the node partly filled.
Status ReadNode(RegKey key, Node* node) {
  RegKeyInfo info;
  Status st = RegQueryInfo(key, &info);
  if (st != kOk) return st;
  // One more than the longest name, for the terminator. Both buffers are sized once from the key's
  // maxima and serve all its values.
  std::vector<char> name(info.maxValueNameLength + 1);
  std::string data(info.maxValueSize, '\0');
  for (uint32_t i = 0;; ++i) {
    // Set anew each round, because the call replaces both sizes with the lengths it stored.
    uint32_t nameSize = static_cast<uint32_t>(name.size());
    uint32_t dataSize = static_cast<uint32_t>(data.size());
    Value value;
    st = RegEnumValue(key, i, name.data(), &nameSize, &value.type, data.data(), &dataSize);
    if (st == kNoMoreItems) break;
    if (st != kOk) return st;  // inside one snapshot nothing grows
    value.name.assign(name.data(), nameSize);
    // Assigned by length, so zero bytes inside the data survive.
    value.data.assign(data.data(), dataSize);
    node->values.push_back(std::move(value));
  }
  std::vector<std::string> subkeys;
  st = RegSubkeyNames(key, &subkeys);
  if (st != kOk) return st;
  for (const std::string& sub : subkeys) {
    ScopedRegKey child;
    st = RegOpenKey(key, sub.c_str(), child.out());
    if (st != kOk) return st;
    Node below;
    below.name = sub;
    st = ReadNode(child.get(), &below);
    if (st != kOk) return st;
    node->children.push_back(std::move(below));
  }
  return kOk;
}

// Passed through the void* context of the callbacks. They can return only true or false, so the
// status that stopped them travels here.
struct Tree {
  Node roots[3];
  Status status = kOk;
  uint64_t keys = 0, values = 0;
};

bool ReadTree(void* context) {
  auto* tree = static_cast<Tree*>(context);
  for (int i = 0; i < 3 && tree->status == kOk; ++i) tree->status = ReadNode(kRoots[i], &tree->roots[i]);
  return tree->status == kOk;
}

Status WriteNode(RegKey key, const Node& node, Tree* tree) {
  // Written in the order they were read, which is what keeps the creation order in the new store.
  for (const Value& value : node.values) {
    Status st = RegSetValue(key, value.name.c_str(), value.type, value.data.data(),
                            static_cast<uint32_t>(value.data.size()));
    if (st != kOk) return st;
    ++tree->values;
  }
  for (const Node& below : node.children) {
    ScopedRegKey child;
    Status st = RegCreateKey(key, below.name.c_str(), child.out());
    if (st == kOk) st = WriteNode(child.get(), below, tree);
    if (st != kOk) return st;
    // Counted by the parent once the whole subtree is written, so the roots themselves are never
    // counted.
    ++tree->keys;
  }
  return kOk;
}

bool WriteTree(void* context) {
  auto* tree = static_cast<Tree*>(context);
  // Counting starts over with each run, so the totals describe one pass of writing.
  tree->keys = tree->values = 0;
  for (int i = 0; i < 3 && tree->status == kOk; ++i) tree->status = WriteNode(kRoots[i], tree->roots[i], tree);
  return tree->status == kOk;
}

// The store now open holds nothing but the three roots.
bool StoreIsEmpty(Status* status) {
  for (RegKey root : kRoots) {
    RegKeyInfo info;
    *status = RegQueryInfo(root, &info);
    // False has two meanings: with *status kOk the store is occupied, otherwise it could not be
    // examined. Looking directly under the roots is enough, as deeper keys hang from a subkey
    // counted here.
    if (*status != kOk || info.subkeys || info.values) return false;
  }
  return true;
}

std::string Reason(Status st) { return ErrorText(st); }

// Reads the registry the prefix names now.
bool ReadCurrent(Tree* tree, std::string* error) {
  RegResetConnection();
  // A failure inside the walk is in tree->status; if that is still kOk, the snapshot itself failed
  // and LastError() tells why.
  if (!RegReadSnapshot(ReadTree, tree)) {
    *error = "cannot read the registry: " + Reason(tree->status != kOk ? tree->status : LastError());
    return false;
  }
  return true;
}

// Writes the tree into the store UseStore opened, in one transaction.
bool WriteInto(Tree* tree, std::string* error) {
  tree->status = kOk;
  if (!RegTransaction(WriteTree, tree)) {
    *error = "cannot copy the registry: " + Reason(tree->status != kOk ? tree->status : LastError());
    return false;
  }
  return true;
}

std::string Stamp() {
  char text[32];
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

// lstat does not follow links, so a dangling symbolic link counts as existing.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void Report(const Tree& tree, const std::string& kept, RegMigration* done) {
  done->keys = tree.keys;
  done->values = tree.values;
  done->kept = kept;
  done->store = RegStoreDescription();
}

}  // namespace

bool RegMigrateToDatabase(const std::string& conninfo, RegMigration* done, std::string* error) {
  std::string prefix = PrefixDir();
  if (registry_db::HasRegistryConf(prefix)) {
    *error = "the registry is in a database already (" + RegStoreDescription() + ")";
    return false;
  }
  std::string db = prefix + "/registry.db";
  if (!Exists(db)) {
    *error = "no registry at " + db;
    return false;
  }
  Tree tree;
  if (!ReadCurrent(&tree, error)) return false;
  std::string where = registry_db::ConninfoWhere(conninfo);
  Status st = registry_db::UseStore(conninfo, "");
  // StoreIsEmpty runs only on an opened store and writes its own result to st, so the test below
  // covers both steps. It must come before the test of empty, which is also false after an error.
  bool empty = st == kOk && StoreIsEmpty(&st);
  if (st != kOk) {
    *error = "the database on " + where + ": " + Reason(st);
    RegResetConnection();
    return false;
  }
  if (!empty) {
    *error = "the database on " + where +
             " holds a registry already; a registry moves only into an empty one";
    RegResetConnection();
    return false;
  }
  bool copied = WriteInto(&tree, error);
  RegResetConnection();
  if (!copied) return false;
  std::string text = "# The registry of this installation: a PostgreSQL database (libpq connection string).\n" +
                     conninfo + "\n";
  std::string conf = prefix + "/" + registry_db::kRegistryConfName;
  // From here on the prefix names the database. The file is for the owner only because a
  // connection string may hold a password.
  if (!ReplaceFile(conf.c_str(), text.data(), text.size(), kWriteOwnerOnly)) {
    *error = conf + ": " + Reason(LastError());
    return false;
  }
  // The file with its log: a server still running on it may not have
  // written everything back into the file itself.
  std::string kept = db + ".migrated-" + Stamp();
  // The suffix stays last, so "registry.db-wal" becomes the kept name plus "-wal" and SQLite still
  // finds the log beside its database. Parts that do not exist are skipped.
  for (const char* part : {"", "-wal", "-shm"}) {
    if (Exists(db + part) && rename((db + part).c_str(), (kept + part).c_str()) != 0) {
      *error = "the registry was copied, but " + db + part + " could not be renamed: " + strerror(errno);
      return false;
    }
  }
  Report(tree, kept, done);
  return true;
}

bool RegMigrateToFile(RegMigration* done, std::string* error) {
  std::string prefix = PrefixDir();
  std::string conf = prefix + "/" + registry_db::kRegistryConfName;
  if (!registry_db::HasRegistryConf(prefix)) {
    *error = "the registry is an SQLite file already (" + RegStoreDescription() + ")";
    return false;
  }
  std::string db = prefix + "/registry.db";
  // The clean-up further down deletes registry.db, so it has to be certain that the file was made
  // by this call.
  if (Exists(db)) {
    *error = db + " exists already; move it away first";
    return false;
  }
  Tree tree;
  if (!ReadCurrent(&tree, error)) return false;
  Status st = registry_db::UseStore("", db);
  bool copied = st == kOk ? WriteInto(&tree, error) : false;
  // WriteInto fills *error itself; this covers the case where the new file could not be opened and
  // no copy was tried.
  if (st != kOk) *error = db + ": " + Reason(st);
  RegResetConnection();
  if (!copied) {
    // Removes the partial file, which would otherwise make the next attempt stop at the check for
    // an existing registry.db.
    for (const char* part : {"", "-wal", "-shm"}) unlink((db + part).c_str());
    return false;
  }
  std::string kept = conf + ".migrated-" + Stamp();
  // This rename is the switch: until it succeeds the prefix still names the database. If it fails,
  // the finished copy is deleted, so no second registry stays behind and the move can be tried
  // again.
  if (rename(conf.c_str(), kept.c_str()) != 0) {
    *error = "the registry was copied, but " + conf + " could not be renamed: " + strerror(errno);
    for (const char* part : {"", "-wal", "-shm"}) unlink((db + part).c_str());
    return false;
  }
  Report(tree, kept, done);
  return true;
}

}  // namespace platform
