#include "platform/registry/registry_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/base/replace_file.h"
#include "platform/base/text.h"
#include "platform/registry/registry.h"

namespace tovek::reg {
namespace {

constexpr const char* kHeader = "Windows Registry Editor Version 5.00";
constexpr const char* kOldHeader = "REGEDIT4";
// A writer that cannot get the lock within this time gives up instead of hanging.
constexpr auto kLockTimeout = std::chrono::seconds(10);
constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxValueName = 16383;
// Keys nest at most this deep, which also bounds the recursion over the tree.
constexpr size_t kMaxDepth = 512;
constexpr DWORD kRegBinary = 3;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }


bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && SameName(s.substr(0, prefix.size()), prefix);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string Errno(const std::string& what, int err) { return what + ": " + std::strerror(err); }

LONG CodeForErrno(int err) {
  return (err == EACCES || err == EPERM || err == EROFS) ? ERROR_ACCESS_DENIED : ERROR_WRITE_FAULT;
}

// Regedit writes UTF-16LE files; they are turned into UTF-8 before parsing.
bool Utf16ToUtf8(std::string_view in, std::string* out) {
  std::u16string wide(in.size() / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i)
    wide[i] = static_cast<char16_t>(static_cast<uint8_t>(in[2 * i]) | (static_cast<uint8_t>(in[2 * i + 1]) << 8));
  *out = Utf8FromU16(wide);
  return in.size() % 2 == 0;
}

// Reads a quoted string starting at s[0] == '"'; *rest is what follows it.
bool ParseQuoted(std::string_view s, std::string* out, std::string_view* rest, std::string* what) {
  out->clear();
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      *rest = s.substr(i + 1);
      return true;
    }
    if (c == '\\') {
      if (i + 1 >= s.size()) break;
      char next = s[++i];
      if (next != '\\' && next != '"') {
        *what = std::string("unknown escape \\") + next + " in a string (write \\\\ for a backslash)";
        return false;
      }
      out->push_back(next);
    } else {
      out->push_back(c);
    }
  }
  *what = "unterminated string";
  return false;
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// "hex:00,01" or "hex(N):..." with the continuation lines already joined.
bool ParseHex(std::string_view data, DWORD* type, std::string* bytes, std::string* what) {
  data.remove_prefix(3);  // "hex"
  *type = kRegBinary;
  if (!data.empty() && data.front() == '(') {
    size_t close = data.find(')');
    if (close == std::string_view::npos || close == 1 || close > 9) {
      *what = "bad value type in hex(...)";
      return false;
    }
    DWORD t = 0;
    for (char c : data.substr(1, close - 1)) {
      int d = HexDigit(c);
      if (d < 0) {
        *what = "bad value type in hex(...)";
        return false;
      }
      t = t * 16 + static_cast<DWORD>(d);
    }
    *type = t;
    data.remove_prefix(close + 1);
  }
  if (data.empty() || data.front() != ':') {
    *what = "missing ':' after hex";
    return false;
  }
  data.remove_prefix(1);
  bytes->clear();
  data = Trim(data);
  while (!data.empty()) {
    size_t comma = data.find(',');
    std::string_view item = Trim(data.substr(0, comma));
    if (item.size() != 2 || HexDigit(item[0]) < 0 || HexDigit(item[1]) < 0) {
      *what = "bad byte '" + std::string(item) + "' in hex data";
      return false;
    }
    bytes->push_back(static_cast<char>(HexDigit(item[0]) * 16 + HexDigit(item[1])));
    if (comma == std::string_view::npos) break;
    data = Trim(data.substr(comma + 1));
    if (data.empty()) {
      *what = "hex data ends with ','";
      return false;
    }
  }
  return true;
}

std::string WriteHex(DWORD type, const std::string& bytes, size_t prefixLength) {
  char buf[32];
  std::string out;
  if (type == kRegBinary) {
    out = "hex:";
  } else {
    std::snprintf(buf, sizeof buf, "hex(%x):", type);
    out = buf;
  }
  size_t column = prefixLength + out.size();
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x", static_cast<uint8_t>(bytes[i]));
    out += buf;
    column += 2;
    if (i + 1 < bytes.size()) {
      out.push_back(',');
      ++column;
      if (column > 76) {
        out += "\\\n  ";
        column = 2;
      }
    }
  }
  return out;
}

std::string WriteValueImpl(const Value& v) {
  std::string line = v.name.empty() ? "@" : Quote(v.name);
  line.push_back('=');
  if (v.type == REG_SZ && !v.data.empty() && v.data.back() == '\0' &&
      v.data.find_first_of(std::string_view("\0\r\n", 3)) == v.data.size() - 1) {
    line += Quote(std::string_view(v.data).substr(0, v.data.size() - 1));
  } else if (v.type == REG_DWORD && v.data.size() == 4) {
    uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<uint8_t>(v.data[i]);
    char buf[32];
    std::snprintf(buf, sizeof buf, "dword:%08x", n);
    line += buf;
  } else {
    line += WriteHex(v.type, v.data, line.size());
  }
  line.push_back('\n');
  return line;
}

void WriteKey(std::string& out, const std::string& path, const Key& key, bool isRoot) {
  if (!isRoot || !key.Values().empty() || !key.comments.empty()) {
    out += key.comments + "[" + path + "]\n";
    for (const Value& v : key.Values())
      if (v.name.empty()) out += v.comments + WriteValueImpl(v);
    for (const Value& v : key.Values())
      if (!v.name.empty()) out += v.comments + WriteValueImpl(v);
    out += "\n";
  }
  for (const auto& child : key.Children()) WriteKey(out, path + "\\" + child->name, *child, false);
}

}  // namespace

std::string WriteValueLine(const Value& value) { return WriteValueImpl(value); }

const char* RootName(int root) { return root == kClassesRoot ? "HKEY_CLASSES_ROOT" : "HKEY_LOCAL_MACHINE"; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

size_t NameHash::operator()(std::string_view name) const {
  uint64_t h = 1469598103934665603ull;  // FNV-1a over the lower-case letters
  for (char c : name) h = (h ^ static_cast<uint8_t>(Lower(c))) * 1099511628211ull;
  return static_cast<size_t>(h);
}

Key* Key::Child(std::string_view childName) const {
  if (!childIndex_.empty()) {
    const auto it = childIndex_.find(childName);
    return it == childIndex_.end() ? nullptr : it->second;
  }
  for (const auto& c : children_)
    if (SameName(c->name, childName)) return c.get();
  return nullptr;
}

Key* Key::AddChild(std::string_view childName, bool* created) {
  if (Key* existing = Child(childName)) {
    if (created) *created = false;
    return existing;
  }
  children_.push_back(std::make_unique<Key>());
  Key* child = children_.back().get();
  child->name = std::string(childName);
  if (!childIndex_.empty()) {
    childIndex_.emplace(child->name, child);
  } else if (children_.size() > kIndexFrom) {
    childIndex_.reserve(children_.size() * 2);
    for (const auto& c : children_) childIndex_.emplace(c->name, c.get());
  }
  if (created) *created = true;
  return child;
}

bool Key::RemoveChild(std::string_view childName) {
  const Key* child = Child(childName);
  if (!child) return false;
  childIndex_.erase(child->name);
  std::erase_if(children_, [&](const std::unique_ptr<Key>& c) { return c.get() == child; });
  return true;
}

const Value* Key::FindValue(std::string_view valueName) const {
  if (!valueIndex_.empty()) {
    const auto it = valueIndex_.find(valueName);
    return it == valueIndex_.end() ? nullptr : &values_[it->second];
  }
  for (const Value& v : values_)
    if (SameName(v.name, valueName)) return &v;
  return nullptr;
}

void Key::IndexValuesFrom(size_t first) {
  for (size_t i = first; i < values_.size(); ++i) valueIndex_.insert_or_assign(values_[i].name, i);
}

void Key::SetValue(std::string_view valueName, DWORD type, std::string data, std::string comments) {
  if (Value* v = const_cast<Value*>(FindValue(valueName))) {
    v->type = type;
    v->data = std::move(data);
    if (!comments.empty()) v->comments = std::move(comments);
    return;
  }
  values_.push_back(Value{std::string(valueName), type, std::move(data), std::move(comments)});
  if (!valueIndex_.empty()) IndexValuesFrom(values_.size() - 1);
  else if (values_.size() > kIndexFrom) IndexValuesFrom(0);
}

bool Key::RemoveValue(std::string_view valueName) {
  const Value* v = FindValue(valueName);
  if (!v) return false;
  const size_t at = static_cast<size_t>(v - values_.data());
  if (!valueIndex_.empty()) valueIndex_.erase(values_[at].name);
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(at));
  if (!valueIndex_.empty()) IndexValuesFrom(at);  // the ones behind it moved up
  return true;
}

void Key::Clear() {
  children_.clear();
  childIndex_.clear();
  values_.clear();
  valueIndex_.clear();
}

Tree::Tree() {
  for (int r = 0; r < kRootCount; ++r) roots[r].name = RootName(r);
}

Key* Tree::Find(int root, const std::vector<std::string>& path) const {
  if (root < 0 || root >= kRootCount) return nullptr;
  Key* key = const_cast<Key*>(&roots[root]);
  for (const std::string& part : path) {
    key = key->Child(part);
    if (!key) return nullptr;
  }
  return key;
}

Key* Tree::Create(int root, const std::vector<std::string>& path, bool* created) {
  Key* key = &roots[root];
  bool isNew = false;
  for (const std::string& part : path) key = key->AddChild(part, &isNew);
  if (created) *created = isNew;
  return key;
}

std::vector<std::string> SplitSubKey(std::string_view subKey) {
  std::vector<std::string> parts;
  while (!subKey.empty()) {
    size_t sep = subKey.find('\\');
    std::string_view part = subKey.substr(0, sep);
    if (!part.empty()) parts.emplace_back(part);
    if (sep == std::string_view::npos) break;
    subKey.remove_prefix(sep + 1);
  }
  return parts;
}

bool ParseKeyPath(std::string_view text, int* root, std::vector<std::string>* path, std::string* error) {
  // The names as views first: only those below the root become strings.
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    const size_t sep = text.find('\\');
    const std::string_view part = text.substr(0, sep);
    if (!part.empty()) parts.push_back(part);
    if (sep == std::string_view::npos) break;
    text.remove_prefix(sep + 1);
  }
  if (parts.empty()) {
    *error = "empty key name";
    return false;
  }
  const std::string_view first = parts.front();
  if (SameName(first, "HKEY_LOCAL_MACHINE") || SameName(first, "HKLM")) {
    *root = kLocalMachine;
  } else if (SameName(first, "HKEY_CLASSES_ROOT") || SameName(first, "HKCR")) {
    *root = kClassesRoot;
  } else {
    *error = "unknown root key '" + std::string(first) + "' (HKEY_LOCAL_MACHINE or HKEY_CLASSES_ROOT)";
    return false;
  }
  if (parts.size() - 1 > kMaxDepth) {
    *error = "key nested deeper than " + std::to_string(kMaxDepth) + " levels";
    return false;
  }
  for (size_t i = 1; i < parts.size(); ++i) {
    if (!ValidKeyName(parts[i])) {
      *error = "bad key name '" + std::string(parts[i]) + "'";
      return false;
    }
  }
  path->assign(parts.begin() + 1, parts.end());
  return true;
}

std::string JoinKeyPath(int root, const std::vector<std::string>& path) {
  std::string out = RootName(root);
  for (const std::string& p : path) out += "\\" + p;
  return out;
}

bool ValidKeyDepth(size_t depth) { return depth <= kMaxDepth; }

namespace {

// Line breaks and zeros cannot stand in a name of a .reg text.
bool HoldsLineBreakOrZero(std::string_view name, bool orBackslash) {
  for (char c : name)
    if (c == '\r' || c == '\n' || c == '\0' || (orBackslash && c == '\\')) return true;
  return false;
}

}  // namespace

bool ValidKeyName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxKeyName && !HoldsLineBreakOrZero(name, true);
}

bool ValidValueName(std::string_view name) {
  return name.size() <= kMaxValueName && !HoldsLineBreakOrZero(name, false);
}

namespace {

// Reads .reg text and hands each change to sink(Change&&) as it is read.
template <typename Sink>
bool ParseChanges(std::string_view input, const std::string& fileName, bool allowEmpty, Sink&& sink,
                  std::string* error) {
  std::string converted;
  if (input.size() >= 2 && static_cast<uint8_t>(input[0]) == 0xFF && static_cast<uint8_t>(input[1]) == 0xFE) {
    if (!Utf16ToUtf8(input.substr(2), &converted)) {
      *error = fileName + ":1: UTF-16 text with an odd number of bytes (a truncated file?)";
      return false;
    }
    input = converted;
  } else if (input.size() >= 3 && input.substr(0, 3) == "\xEF\xBB\xBF") {
    input.remove_prefix(3);
  }

  std::vector<std::string_view> lines;
  for (size_t start = 0; start <= input.size();) {
    size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    lines.push_back(input.substr(start, end - start));
    start = end + 1;
  }

  auto fail = [&](size_t index, const std::string& what) {
    *error = fileName + ":" + std::to_string(index + 1) + ": " + what;
    return false;
  };

  bool haveHeader = false;
  bool haveKey = false;
  std::string comments;  // comment lines waiting for the line they stand before
  bool keyDeleted = false;
  int root = 0;
  std::shared_ptr<const std::vector<std::string>> path;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = Trim(lines[i]);
    if (line.empty()) continue;
    if (!haveHeader) {
      if (line != kHeader && line != kOldHeader)
        return fail(i, std::string("not a registry file: the first line must be \"") + kHeader + "\"");
      haveHeader = true;
      continue;
    }
    if (line.front() == ';') {
      comments += std::string(line) + "\n";
      continue;
    }
    if (line.front() == '[') {
      if (line.back() != ']') return fail(i, "key line without a closing ']'");
      std::string_view inner = line.substr(1, line.size() - 2);
      keyDeleted = !inner.empty() && inner.front() == '-';
      if (keyDeleted) inner.remove_prefix(1);
      std::string what;
      auto parsed = std::make_shared<std::vector<std::string>>();
      if (!ParseKeyPath(inner, &root, parsed.get(), &what)) return fail(i, what);
      if (keyDeleted && parsed->empty()) return fail(i, "a root key cannot be deleted");
      path = std::move(parsed);
      sink(Change{keyDeleted ? Change::kDeleteKey : Change::kCreateKey, root, path, {}, comments});
      comments.clear();
      haveKey = true;
      continue;
    }
    if (line.front() != '"' && line.front() != '@')
      return fail(i, "unrecognised line (expected [KEY], \"name\"=data, @=data or a ; comment)");
    if (!haveKey) return fail(i, "value line outside a key");
    if (keyDeleted) return fail(i, "value line under a deleted key");

    Change change{Change::kSetValue, root, path, {}, {}};
    std::string_view rest;
    std::string what;
    if (line.front() == '@') {
      rest = line.substr(1);
    } else if (!ParseQuoted(line, &change.value.name, &rest, &what)) {
      return fail(i, what + " in the value name");
    }
    if (!ValidValueName(change.value.name)) return fail(i, "bad value name");
    rest = Trim(rest);
    if (rest.empty() || rest.front() != '=') return fail(i, "missing '=' after the value name");
    std::string_view data = Trim(rest.substr(1));
    if (data == "-") {
      change.kind = Change::kDeleteValue;
    } else if (!data.empty() && data.front() == '"') {
      std::string text;
      if (!ParseQuoted(data, &text, &rest, &what)) return fail(i, what);
      if (!Trim(rest).empty()) return fail(i, "unexpected text after the string");
      change.value.type = REG_SZ;
      change.value.data = text + '\0';
    } else if (StartsWithNoCase(data, "dword:")) {
      std::string_view digits = data.substr(6);
      if (digits.empty() || digits.size() > 8) return fail(i, "a dword needs 1 to 8 hexadecimal digits");
      uint32_t n = 0;
      for (char c : digits) {
        if (HexDigit(c) < 0) return fail(i, "a dword needs 1 to 8 hexadecimal digits");
        n = n * 16 + static_cast<uint32_t>(HexDigit(c));
      }
      change.value.type = REG_DWORD;
      for (int b = 0; b < 4; ++b) change.value.data.push_back(static_cast<char>((n >> (8 * b)) & 0xFF));
    } else if (StartsWithNoCase(data, "hex")) {
      std::string joined(data);
      size_t first = i;
      while (!joined.empty() && joined.back() == '\\') {
        joined.pop_back();
        if (++i >= lines.size()) return fail(first, "hex data continues past the end of the file");
        joined += Trim(lines[i]);
      }
      if (!ParseHex(joined, &change.value.type, &change.value.data, &what)) return fail(first, what);
      // A string always carries its terminating zero.
      if (change.value.type == REG_SZ && (change.value.data.empty() || change.value.data.back() != '\0'))
        change.value.data.push_back('\0');
    } else {
      return fail(i, "unrecognised value data (expected \"text\", dword:, hex: or -)");
    }
    change.comments = std::move(comments);
    comments.clear();
    sink(std::move(change));
  }
  if (!comments.empty()) sink(Change{Change::kTrailer, 0, {}, {}, comments});
  if (!haveHeader && !allowEmpty)
    return fail(0, std::string("not a registry file: the first line must be \"") + kHeader + "\"");
  error->clear();
  return true;
}

// Applies changes one after the other. The changes of one [KEY] section share
// its path, so the key is looked up once for all of them.
class Applier {
 public:
  explicit Applier(Tree& tree) : tree_(tree) {}
  void operator()(const Change& c) {
    static const std::vector<std::string> kNoPath;
    const std::vector<std::string>& path = c.path ? *c.path : kNoPath;
    switch (c.kind) {
      case Change::kCreateKey: {
        Key* k = KeyOf(c);
        if (!c.comments.empty()) k->comments = c.comments;
        break;
      }
      case Change::kDeleteKey: {
        lastPath_.reset();  // the keys last found may be gone
        lastParent_ = nullptr;
        if (path.empty()) break;
        std::vector<std::string> parent(path.begin(), path.end() - 1);
        if (Key* p = tree_.Find(c.root, parent)) p->RemoveChild(path.back());
        break;
      }
      case Change::kSetValue:
        KeyOf(c)->SetValue(c.value.name, c.value.type, c.value.data, c.comments);
        break;
      case Change::kDeleteValue:
        if (Key* k = tree_.Find(c.root, path)) k->RemoveValue(c.value.name);
        break;
      case Change::kTrailer:
        tree_.trailer = c.comments;
        break;
    }
  }

  // A value change whose strings may be taken.
  void SetValue(Change& c) {
    KeyOf(c)->SetValue(c.value.name, c.value.type, std::move(c.value.data), std::move(c.comments));
  }

 private:
  Key* KeyOf(const Change& c) {
    // The path is held, so its address cannot come back for another key.
    if (c.path == lastPath_) return lastKey_;
    const std::vector<std::string>& path = *c.path;
    // Keys of a file follow their siblings: start from the last key's parent
    // when the paths agree up to the last name.
    Key* parent = nullptr;
    if (lastPath_ && lastParent_ && c.root == lastRoot_ && !path.empty() && lastPath_->size() == path.size() &&
        std::equal(path.begin(), path.end() - 1, lastPath_->begin())) {
      parent = lastParent_;
    } else if (!path.empty()) {
      parent = tree_.Create(c.root, std::vector<std::string>(path.begin(), path.end() - 1));
    }
    lastKey_ = parent ? parent->AddChild(path.back()) : tree_.Create(c.root, path);
    lastParent_ = parent;
    lastRoot_ = c.root;
    lastPath_ = c.path;
    return lastKey_;
  }
  Tree& tree_;
  std::shared_ptr<const std::vector<std::string>> lastPath_;
  int lastRoot_ = 0;
  Key* lastKey_ = nullptr;
  Key* lastParent_ = nullptr;  // the parent of lastKey_, nullptr for a root
};

}  // namespace

bool ParseRegText(std::string_view input, const std::string& fileName, bool allowEmpty, std::vector<Change>* changes,
                  std::string* error) {
  changes->clear();
  const bool ok = ParseChanges(
      input, fileName, allowEmpty, [&](Change&& c) { changes->push_back(std::move(c)); }, error);
  if (!ok) changes->clear();
  return ok;
}

bool ParseRegTree(std::string_view input, const std::string& fileName, bool allowEmpty, Tree* tree,
                  std::string* error) {
  Applier apply(*tree);
  return ParseChanges(
      input, fileName, allowEmpty,
      [&](Change&& c) {
        if (c.kind == Change::kSetValue) {  // its data is not needed after: move it
          apply.SetValue(c);
        } else {
          apply(c);
        }
      },
      error);
}

void ApplyChanges(Tree& tree, const std::vector<Change>& changes) {
  Applier apply(tree);
  for (const Change& c : changes) apply(c);
}

std::string WriteRegText(const Tree& tree) {
  std::string out = std::string(kHeader) + "\n\n";
  for (int r = 0; r < kRootCount; ++r) WriteKey(out, RootName(r), tree.roots[r], true);
  return out + tree.trailer;
}

std::string WriteRegText(int root, const std::vector<std::string>& path, const Key& key) {
  std::string out = std::string(kHeader) + "\n\n";
  WriteKey(out, JoinKeyPath(root, path), key, path.empty());
  return out;
}

namespace {

// The last registry file read, parsed. It lives as long as the process and is
// not torn down at exit: freeing a tree of 50,000 keys would cost a
// command-line call more than its lookup.
struct Cache {
  std::mutex mutex;
  std::string file;
  std::shared_ptr<const Snapshot> snapshot;
};
Cache& TheCache() {
  static Cache* cache = new Cache;
  return *cache;
}

// The whole file; *exists false (and true returned) when there is none.
bool ReadAll(const std::string& file, std::string* bytes, bool* exists, Failure* failure) {
  bytes->clear();
  *exists = false;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    *failure = {CodeForErrno(errno) == ERROR_ACCESS_DENIED ? ERROR_ACCESS_DENIED : ERROR_INVALID_DATA,
                Errno(file + ": cannot open", errno)};
    return false;
  }
  *exists = true;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *failure = {ERROR_INVALID_DATA, Errno(file + ": cannot read", errno)};
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

// Parses bytes into a snapshot, reusing the cached one when the bytes are the same.
std::shared_ptr<const Snapshot> Parse(const std::string& file, std::string bytes, Failure* failure) {
  {
    std::lock_guard<std::mutex> lock(TheCache().mutex);
    const Cache& cache = TheCache();
    if (cache.snapshot && cache.file == file && cache.snapshot->bytes == bytes) return cache.snapshot;
  }
  auto snap = std::make_shared<Snapshot>();
  std::string error;
  if (!ParseRegTree(bytes, file, true, &snap->tree, &error)) {
    *failure = {ERROR_INVALID_DATA, error};
    return nullptr;
  }
  snap->bytes = std::move(bytes);
  std::lock_guard<std::mutex> lock(TheCache().mutex);
  TheCache().file = file;
  TheCache().snapshot = snap;
  return snap;
}

std::string Parent(const std::string& file) {
  size_t slash = file.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return file.substr(0, slash);
}

bool MakeDirs(const std::string& dir, Failure* failure) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    *failure = {ERROR_WRITE_FAULT, dir + ": not a folder"};
    return false;
  }
  if (dir != "/" && dir != "." && !MakeDirs(Parent(dir), failure)) return false;
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    *failure = {CodeForErrno(errno), Errno(dir + ": cannot create the folder", errno)};
    return false;
  }
  return true;
}

// Holds the writers' lock (flock on "<file>.lock") for its lifetime.
class WriterLock {
 public:
  bool Acquire(const std::string& file, Failure* failure) {
    std::string lockFile = file + ".lock";
    fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      *failure = {CodeForErrno(errno), Errno(lockFile + ": cannot open the lock file", errno)};
      return false;
    }
    auto deadline = std::chrono::steady_clock::now() + kLockTimeout;
    auto pause = std::chrono::microseconds(200);
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) {
        *failure = {ERROR_LOCK_VIOLATION, Errno(lockFile + ": cannot lock", errno)};
        return false;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        *failure = {ERROR_LOCK_VIOLATION, lockFile + ": still locked by another writer after 10 s"};
        return false;
      }
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::microseconds(10000));
    }
    return true;
  }
  ~WriterLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }

 private:
  int fd_ = -1;
};

// Writes the file whole beside the old one and renames it into place, so the
// file is either the old one or the new one, whole.
bool ReplaceFile(const std::string& file, const std::string& bytes, Failure* failure) {
  std::string what;
  const int err = ReplaceFileContent(file, bytes, &what);
  if (err == 0) return true;
  *failure = {CodeForErrno(err), what};
  return false;
}

// Temporary files left by a writer that died mid-write; only called under the lock,
// when no other writer can be using one.
void RemoveStaleTemps(const std::string& file) {
  std::string dir = Parent(file);
  std::string prefix = file.substr(file.find_last_of('/') + 1) + std::string(kReplaceTempSuffix);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
      ::unlinkat(::dirfd(d), name.c_str(), 0);
  }
  ::closedir(d);
}

}  // namespace

std::shared_ptr<const Snapshot> Load(Failure* failure) {
  std::string file = RegistryFile();
  std::string bytes;
  bool exists = false;
  if (!ReadAll(file, &bytes, &exists, failure)) return nullptr;
  return Parse(file, std::move(bytes), failure);
}

LONG Modify(const std::function<LONG(Tree&, Failure*)>& change, Failure* failure) {
  std::string file = RegistryFile();
  if (!MakeDirs(Parent(file), failure)) return failure->code;
  WriterLock lock;
  if (!lock.Acquire(file, failure)) return failure->code;
  std::string bytes;
  bool exists = false;
  if (!ReadAll(file, &bytes, &exists, failure)) return failure->code;
  auto snap = std::make_shared<Snapshot>();
  std::string error;
  if (!ParseRegTree(bytes, file, true, &snap->tree, &error)) {
    *failure = {ERROR_INVALID_DATA, error};
    return failure->code;
  }
  LONG rc = change(snap->tree, failure);
  if (rc != ERROR_SUCCESS) {
    failure->code = rc;
    return rc;
  }
  snap->bytes = WriteRegText(snap->tree);
  if (!exists || snap->bytes != bytes) {
    RemoveStaleTemps(file);
    if (!ReplaceFile(file, snap->bytes, failure)) return failure->code;
  }
  std::lock_guard<std::mutex> guard(TheCache().mutex);
  TheCache().file = file;
  TheCache().snapshot = std::move(snap);
  return ERROR_SUCCESS;
}

}  // namespace tovek::reg
