// The registry's data model, its .reg text form and the file that holds it.
// Used by the Reg* calls (registry.cpp) and by the tovek-reg tool.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/win_types.h"

namespace tovek::reg {

constexpr int kRootCount = 2;
constexpr int kLocalMachine = 0;
constexpr int kClassesRoot = 1;
// "HKEY_LOCAL_MACHINE", "HKEY_CLASSES_ROOT".
const char* RootName(int root);

// Names compare ASCII case-insensitively; stored names keep their case.
bool SameName(std::string_view a, std::string_view b);

struct Value {
  std::string name;  // "" is the key's default value
  DWORD type = 0;
  std::string data;  // the raw bytes; a REG_SZ always ends with its zero
  std::string comments;  // the "; ..." lines written before it, each with its newline
};

// Hashing and comparing names without their case, for the indexes below.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const;
};
struct NameEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return SameName(a, b); }
};

// A key keeps its subkeys and values in the order they were made (the order
// they are written in). Beyond a handful it finds them by name through an
// index that ignores case, so a lookup costs the same among 50,000 siblings
// as among five.
struct Key {
  std::string name;
  std::string comments;  // the "; ..." lines written before its [KEY] line

  const std::vector<std::unique_ptr<Key>>& Children() const { return children_; }
  const std::vector<Value>& Values() const { return values_; }

  Key* Child(std::string_view childName) const;
  Key* AddChild(std::string_view childName, bool* created = nullptr);
  bool RemoveChild(std::string_view childName);
  const Value* FindValue(std::string_view valueName) const;
  // Replaces or adds the value; comments, when given, replace the value's own.
  void SetValue(std::string_view valueName, DWORD type, std::string data, std::string comments = {});
  bool RemoveValue(std::string_view valueName);
  // Removes every value and subkey.
  void Clear();

 private:
  // Up to this many subkeys or values are looked through in turn; more get an index.
  static constexpr size_t kIndexFrom = 8;
  void IndexValuesFrom(size_t first);
  std::vector<std::unique_ptr<Key>> children_;
  // Subkey name (a view of the subkey's own name) -> subkey; empty while few.
  std::unordered_map<std::string_view, Key*, NameHash, NameEqual> childIndex_;
  std::vector<Value> values_;
  std::unordered_map<std::string, size_t, NameHash, NameEqual> valueIndex_;  // name -> position; empty while few
};

struct Tree {
  Key roots[kRootCount];
  std::string trailer;  // comment lines after the last key
  Tree();
  // The key at root\path, or nullptr.
  Key* Find(int root, const std::vector<std::string>& path) const;
  // Creates what is missing; *created tells whether the last key is new.
  Key* Create(int root, const std::vector<std::string>& path, bool* created = nullptr);
};

// Splits "HKEY_LOCAL_MACHINE\SOFTWARE\X" (also HKLM, HKCR) into its root and its
// components; empty components are skipped.
bool ParseKeyPath(std::string_view text, int* root, std::vector<std::string>* path, std::string* error);
std::vector<std::string> SplitSubKey(std::string_view subKey);
std::string JoinKeyPath(int root, const std::vector<std::string>& path);
// Whether a name can be stored and written back as .reg text.
bool ValidKeyName(std::string_view name);
bool ValidKeyDepth(size_t depth);  // at most 512 levels below a root
bool ValidValueName(std::string_view name);

// One change that a .reg text asks for.
struct Change {
  enum Kind { kCreateKey, kDeleteKey, kSetValue, kDeleteValue, kTrailer } kind = kCreateKey;
  int root = 0;
  // The key's path below its root; the changes of one [KEY] section share it.
  std::shared_ptr<const std::vector<std::string>> path;
  Value value;  // kSetValue: name, type and data; kDeleteValue: name
  std::string comments;  // the comment lines before the line (kTrailer: at the end)
};

// Reads .reg text. An empty text is accepted only when allowEmpty (a registry
// file created empty). Errors read "<fileName>:<line>: <what>".
bool ParseRegText(std::string_view text, const std::string& fileName, bool allowEmpty, std::vector<Change>* changes,
                  std::string* error);
void ApplyChanges(Tree& tree, const std::vector<Change>& changes);
// Reads .reg text straight into a tree (each change applied as it is read).
// On failure the tree holds what came before the faulty line.
bool ParseRegTree(std::string_view text, const std::string& fileName, bool allowEmpty, Tree* tree, std::string* error);

// One value as a .reg line ("Name"="text", @=dword:0000001e, "Bin"=hex:01,02), with its newline.
std::string WriteValueLine(const Value& value);

// The .reg text of the whole tree, or of one key and everything below it.
std::string WriteRegText(const Tree& tree);
std::string WriteRegText(int root, const std::vector<std::string>& path, const Key& key);

// A parsed state of the registry file.
struct Snapshot {
  std::string bytes;
  Tree tree;
};

// Why an operation on the file failed: the Windows error number and the text.
struct Failure {
  LONG code = 0;
  std::string text;
};

// The current content of the registry file (re-read if it changed); a missing file
// is an empty registry. nullptr with *failure set when it cannot be read or parsed.
std::shared_ptr<const Snapshot> Load(Failure* failure);

// Changes the registry under the writers' lock: reads the file afresh, lets change()
// edit the tree and writes the result atomically if it differs. change() returns
// ERROR_SUCCESS or an error code (with *failure's text set), in which case nothing
// is written.
LONG Modify(const std::function<LONG(Tree&, Failure*)>& change, Failure* failure);

}  // namespace tovek::reg
