// The registry's data model, its .reg text form and the file that holds it.
// Used by the Reg* calls (registry.cpp) and by the tovek-reg tool.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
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

struct Key {
  std::string name;
  std::string comments;  // the "; ..." lines written before its [KEY] line
  std::vector<Value> values;
  std::vector<std::unique_ptr<Key>> children;

  Key* Child(std::string_view childName) const;
  Key* AddChild(std::string_view childName, bool* created = nullptr);
  bool RemoveChild(std::string_view childName);
  const Value* FindValue(std::string_view valueName) const;
  // Replaces or adds the value; comments, when given, replace the value's own.
  void SetValue(std::string_view valueName, DWORD type, std::string data, std::string comments = {});
  bool RemoveValue(std::string_view valueName);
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
  std::vector<std::string> path;
  Value value;  // kSetValue: name, type and data; kDeleteValue: name
  std::string comments;  // the comment lines before the line (kTrailer: at the end)
};

// Reads .reg text. An empty text is accepted only when allowEmpty (a registry
// file created empty). Errors read "<fileName>:<line>: <what>".
bool ParseRegText(std::string_view text, const std::string& fileName, bool allowEmpty, std::vector<Change>* changes,
                  std::string* error);
void ApplyChanges(Tree& tree, const std::vector<Change>& changes);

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
