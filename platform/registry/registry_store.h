// The registry's data model, its .reg text form and the file that holds it.
// Used by the Reg* calls (registry.cpp) and by the tovek-reg tool.
#pragma once

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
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

// One value of a key. The views point into the tree that holds the value and
// stay valid until that tree is next changed.
struct Value {
  std::string_view name;  // "" is the key's default value
  DWORD type = 0;
  std::string_view data;      // the raw bytes; a REG_SZ always ends with its zero
  std::string_view comments;  // the "; ..." lines written before it, each with its newline
};

class Tree;

// A key of a tree: a small reference (the tree and the key's number), copied
// freely. It stays usable until the key is removed from its tree.
class Key {
 public:
  Key() = default;
  explicit operator bool() const { return tree_ != nullptr; }
  friend bool operator==(Key a, Key b) { return a.tree_ == b.tree_ && a.id_ == b.id_; }

  std::string_view Name() const;
  std::string_view Comments() const;  // the "; ..." lines written before its [KEY] line
  void SetComments(std::string_view comments) const;

  Key Child(std::string_view childName) const;
  Key AddChild(std::string_view childName, bool* created = nullptr) const;
  bool RemoveChild(std::string_view childName) const;
  std::optional<Value> FindValue(std::string_view valueName) const;
  // Replaces or adds the value; comments, when given, replace the value's own.
  void SetValue(std::string_view valueName, DWORD type, std::string_view data, std::string_view comments = {}) const;
  bool RemoveValue(std::string_view valueName) const;
  // Removes every value and subkey.
  void Clear() const;

  // The subkeys in the order they were made: for (Key child : key.Children()).
  class ChildRange;
  ChildRange Children() const;
  // The values in the order they were made.
  class ValueRange;
  ValueRange Values() const;

 private:
  friend class Tree;
  friend struct TreeAccess;
  Key(Tree* tree, uint32_t id) : tree_(tree), id_(id) {}
  static uint32_t NextSibling(const Tree* tree, uint32_t id);
  static Value ValueAt(const Tree* tree, uint32_t at);
  Tree* tree_ = nullptr;
  uint32_t id_ = 0;
};

// The registry's keys and values. Keys sit in one array and link to their
// first and last subkey and their siblings; the values of a key sit side by
// side in another; names and data are kept one after the other in one block
// (sibling keys share the copy of a name or data they hold alike). Subkeys of a key
// with more than a handful are found through one hash index for the whole
// tree, as are the values of a key with many, so a lookup costs the same
// among 100,000 siblings as among five.
class Tree {
 public:
  Tree();
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  ~Tree();

  Key Root(int root) const;
  // The key at root\path, or no key.
  Key Find(int root, const std::vector<std::string>& path) const;
  // Creates what is missing; *created tells whether the last key is new.
  Key Create(int root, const std::vector<std::string>& path, bool* created = nullptr);

  const std::string& Trailer() const { return trailer_; }  // comment lines after the last key
  void SetTrailer(std::string_view trailer);

  // Whether anything was made, changed or removed since ResetChanged.
  bool Changed() const;
  void ResetChanged();
  // Makes room for what a text of this many bytes holds, without touching the memory.
  void ReserveFor(size_t textBytes);

 private:
  friend class Key;
  friend class Key::ChildRange;
  friend class Key::ValueRange;
  friend struct TreeAccess;  // the reader and the writer of the text
  struct Impl;
  struct KeyNode;
  struct ValueSlot;
  std::unique_ptr<Impl> impl_;
  std::string trailer_;
};

class Key::ChildRange {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Key;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Key;
    iterator() = default;
    Key operator*() const { return Key(tree_, id_); }
    iterator& operator++();
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(iterator a, iterator b) { return a.id_ == b.id_; }
    friend bool operator!=(iterator a, iterator b) { return a.id_ != b.id_; }

   private:
    friend class ChildRange;
    iterator(Tree* tree, uint32_t id) : tree_(tree), id_(id) {}
    Tree* tree_ = nullptr;
    uint32_t id_ = 0;  // 0: past the last (no key but a root has number 0, and a root is nobody's child)
  };
  iterator begin() const { return iterator(tree_, first_); }
  iterator end() const { return iterator(tree_, 0); }
  bool empty() const { return first_ == 0; }
  size_t size() const { return count_; }

 private:
  friend class Key;
  ChildRange(Tree* tree, uint32_t first, uint32_t count) : tree_(tree), first_(first), count_(count) {}
  Tree* tree_;
  uint32_t first_;
  uint32_t count_;
};

class Key::ValueRange {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Value;
    iterator() = default;
    Value operator*() const;
    iterator& operator++() {
      ++at_;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++at_;
      return before;
    }
    friend bool operator==(iterator a, iterator b) { return a.at_ == b.at_; }
    friend bool operator!=(iterator a, iterator b) { return a.at_ != b.at_; }

   private:
    friend class ValueRange;
    iterator(const Tree* tree, uint32_t at) : tree_(tree), at_(at) {}
    const Tree* tree_ = nullptr;
    uint32_t at_ = 0;
  };
  iterator begin() const { return iterator(tree_, first_); }
  iterator end() const { return iterator(tree_, first_ + count_); }
  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }

 private:
  friend class Key;
  ValueRange(const Tree* tree, uint32_t first, uint32_t count) : tree_(tree), first_(first), count_(count) {}
  const Tree* tree_;
  uint32_t first_;
  uint32_t count_;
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

// How a .reg text is read into a tree.
struct ReadOptions {
  bool allowEmpty = false;   // an empty text is an empty registry (a registry file created empty)
  bool keepTrailer = true;   // comment lines at the end become the tree's trailer
  // Read only what the key root\path holds: its subtree as it stands at the
  // end of the text, and the keys on the way to it. The rest is checked only.
  std::optional<std::pair<int, std::vector<std::string>>> only;
  size_t piece = 0;  // bytes read at a time (0: the usual); tests make it small
};

// Reads .reg text straight into a tree: each line is applied as it is read
// ([-KEY] deletes a key, "name"=- a value). Errors read "<fileName>:<line>: <what>";
// on failure the tree holds what came before the faulty line.
bool ParseRegTree(std::string_view text, const std::string& fileName, const ReadOptions& options, Tree* tree,
                  std::string* error);
// The same, read from an open file in pieces. A read error gives "<fileName>: cannot read: <why>".
bool ParseRegFile(int fd, const std::string& fileName, const ReadOptions& options, Tree* tree, std::string* error);

// One value as a .reg line ("Name"="text", @=dword:0000001e, "Bin"=hex:01,02), with its newline.
std::string WriteValueLine(const Value& value);

// The .reg text of the whole tree, or of one key and everything below it.
std::string WriteRegText(const Tree& tree);
// The whole tree's text handed to write in pieces; false once write says so.
bool WriteRegTextTo(const Tree& tree, const std::function<bool(std::string_view)>& write);
std::string WriteRegText(int root, const std::vector<std::string>& path, Key key);

// A parsed state of the registry file.
struct Snapshot {
  Tree tree;
};

// Why an operation on the file failed: the Windows error number and the text.
struct Failure {
  LONG code = 0;
  std::string text;
};

// The current content of the registry file; a missing file is an empty
// registry. The file is read and parsed again when it is not the one read last
// (another file, size, times) or was written too recently for its times to
// tell a later change apart. nullptr with *failure set when it cannot be read
// or parsed.
std::shared_ptr<const Snapshot> Load(Failure* failure);
// The same for one key: a tree that holds the key root\path as the whole file
// has it (its values, its subtree and the names on the way), read without
// keeping the rest. The whole file is still checked.
std::shared_ptr<const Snapshot> LoadKey(int root, const std::vector<std::string>& path, Failure* failure);

// The wall clock (nanoseconds since 1970) that the file's times are held
// against: a file changed less than 2 s before it was read is read again next
// time, since its times may not tell a change within their granularity.
// Tests put the clock ahead so that a file just written counts as settled.
// Returns the clock in force before; nullptr restores the real one.
using WallClock = int64_t (*)();
WallClock SetWallClock(WallClock clock);

// Changes the registry under the writers' lock: reads the file afresh, lets change()
// edit the tree and, when the change altered it (or there was no file), writes the
// result whole to a new file that replaces the old one. change() returns
// ERROR_SUCCESS or an error code (with *failure's text set), in which case nothing
// is written.
LONG Modify(const std::function<LONG(Tree&, Failure*)>& change, Failure* failure);

}  // namespace tovek::reg
