// The registry on Windows: the Reg* calls are the system's (advapi32); this
// file gives what the toolkit adds on top, importing and exporting .reg text
// with the same reader and writer as the Linux build.
//
// An import reads, for every key a section of the text names, what the
// system's registry holds there into a tree, applies the text to that tree
// with the reader (so [-KEY] and "name"=- delete as they do on Linux), and
// writes each named key back whole.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"

namespace tovek {
namespace {

HKEY RootKey(int root) { return root == reg::kClassesRoot ? HKEY_CLASSES_ROOT : HKEY_LOCAL_MACHINE; }

std::string JoinSubKey(const std::vector<std::string>& path) {
  std::string subKey;
  for (const std::string& part : path) subKey += (subKey.empty() ? "" : "\\") + part;
  return subKey;
}

// "error 5: Access is denied" from the system's own text.
std::string SystemText(LONG code) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = n > 0 && text ? std::string(text, n) : std::string();
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                              message.back() == '.'))
    message.pop_back();
  return "error " + std::to_string(code) + (message.empty() ? "" : ": " + message);
}

// Reads the system's key and everything below it into `into`.
LONG ReadKey(HKEY key, reg::Key into, size_t depth) {
  if (!reg::ValidKeyDepth(depth)) return ERROR_INVALID_DATA;
  std::vector<char> name(16384);
  std::vector<BYTE> data;
  for (DWORD i = 0;; ++i) {
    DWORD nameSize = static_cast<DWORD>(name.size());
    DWORD type = 0, dataSize = 0;
    LONG rc = RegEnumValueA(key, i, name.data(), &nameSize, nullptr, &type, nullptr, &dataSize);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) return rc;
    data.resize(dataSize);
    nameSize = static_cast<DWORD>(name.size());
    rc = RegEnumValueA(key, i, name.data(), &nameSize, nullptr, &type, data.data(), &dataSize);
    if (rc != ERROR_SUCCESS) return rc;
    into.SetValue(std::string_view(name.data(), nameSize), type,
                  std::string_view(reinterpret_cast<const char*>(data.data()), dataSize));
  }
  for (DWORD i = 0;; ++i) {
    char child[256];
    DWORD nameSize = sizeof child;
    LONG rc = RegEnumKeyExA(key, i, child, &nameSize, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) return rc;
    HKEY sub = nullptr;
    rc = RegOpenKeyExA(key, child, 0, KEY_READ, &sub);
    if (rc != ERROR_SUCCESS) return rc;
    rc = ReadKey(sub, into.AddChild(std::string_view(child, nameSize)), depth + 1);
    RegCloseKey(sub);
    if (rc != ERROR_SUCCESS) return rc;
  }
  return ERROR_SUCCESS;
}

// Reads root\path of the system's registry into the tree; a missing key reads as none.
LONG ReadInto(reg::Tree& tree, int root, const std::vector<std::string>& path) {
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExA(RootKey(root), JoinSubKey(path).c_str(), 0, KEY_READ, &key);
  if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (rc != ERROR_SUCCESS) return rc;
  rc = ReadKey(key, tree.Create(root, path), 0);
  RegCloseKey(key);
  return rc;
}

// Writes the tree's key and everything below it as the system's key `subKey`.
LONG WriteKey(HKEY root, const std::string& subKey, reg::Key key) {
  HKEY h = nullptr;
  LONG rc = RegCreateKeyExA(root, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &h,
                            nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  for (const reg::Value& v : key.Values()) {
    rc = RegSetValueExA(h, std::string(v.name).c_str(), 0, v.type, reinterpret_cast<const BYTE*>(v.data.data()),
                        static_cast<DWORD>(v.data.size()));
    if (rc != ERROR_SUCCESS) break;
  }
  RegCloseKey(h);
  if (rc != ERROR_SUCCESS) return rc;
  for (reg::Key child : key.Children()) {
    rc = WriteKey(root, subKey + "\\" + std::string(child.Name()), child);
    if (rc != ERROR_SUCCESS) return rc;
  }
  return ERROR_SUCCESS;
}

// The keys the sections of a .reg text name ("[KEY]" and "[-KEY]"), in order.
std::vector<std::pair<int, std::vector<std::string>>> SectionKeys(const std::string& text) {
  std::vector<std::pair<int, std::vector<std::string>>> keys;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      std::string_view name = line.substr(1, line.size() - 2);
      if (!name.empty() && name.front() == '-') name.remove_prefix(1);
      int root = 0;
      std::vector<std::string> path;
      std::string ignored;
      if (reg::ParseKeyPath(name, &root, &path, &ignored) && !path.empty()) keys.emplace_back(root, std::move(path));
    }
    at = end + 1;
  }
  return keys;
}

}  // namespace

std::string RegistryFile() { return "the system registry"; }

bool UseRegistryFile(const std::string&) { return false; }

// The Reg* calls are the system's: a code's own text is all there is to say.
Error RegistryError(LONG code) { return Error{{}, {}, SystemText(code)}; }

Status RegistryImport(const std::string& regFile) {
  std::ifstream in(std::filesystem::u8path(regFile), std::ios::binary);
  if (!in) return Error{regFile, {}, "cannot open"};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Each key named and the keys below it as the system holds them now; a
  // key inside another named one comes with it.
  auto keys = SectionKeys(text);
  std::sort(keys.begin(), keys.end());
  std::vector<std::pair<int, std::vector<std::string>>> outermost;
  for (const auto& key : keys) {
    const bool inside = std::any_of(outermost.begin(), outermost.end(), [&](const auto& o) {
      return o.first == key.first && o.second.size() <= key.second.size() &&
             std::equal(o.second.begin(), o.second.end(), key.second.begin(),
                        [](const std::string& a, const std::string& b) { return reg::SameName(a, b); });
    });
    if (!inside) outermost.push_back(key);
  }
  reg::Tree tree;
  for (const auto& [root, path] : outermost) {
    if (const LONG rc = ReadInto(tree, root, path); rc != ERROR_SUCCESS)
      return Error{reg::JoinKeyPath(root, path), {}, SystemText(rc)};
  }
  reg::ReadOptions options;
  options.keepTrailer = false;
  std::string why;
  if (!reg::ParseRegTree(text, regFile, options, &tree, &why)) return Error{{}, {}, why};
  for (const auto& [root, path] : outermost) {
    const std::string subKey = JoinSubKey(path);
    LONG rc = RegDeleteTreeA(RootKey(root), subKey.c_str());
    if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) rc = RegDeleteKeyA(RootKey(root), subKey.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return Error{reg::JoinKeyPath(root, path), {}, SystemText(rc)};
    if (const reg::Key key = tree.Find(root, path)) {
      rc = WriteKey(RootKey(root), subKey, key);
      if (rc != ERROR_SUCCESS) return Error{reg::JoinKeyPath(root, path), {}, SystemText(rc)};
    }
  }
  return {};
}

Result<std::string> RegistryExport(const std::string& keyPath) {
  reg::Tree tree;
  if (keyPath.empty()) {
    for (const int root : {reg::kLocalMachine, reg::kClassesRoot}) {
      if (const LONG rc = ReadInto(tree, root, {}); rc != ERROR_SUCCESS)
        return Error{std::string(reg::RootName(root)), {}, SystemText(rc)};
    }
    return reg::WriteRegText(tree);
  }
  int root = 0;
  std::vector<std::string> path;
  std::string why;
  if (!reg::ParseKeyPath(keyPath, &root, &path, &why)) return Error{keyPath, {}, why};
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExA(RootKey(root), JoinSubKey(path).c_str(), 0, KEY_READ, &key);
  if (rc == ERROR_FILE_NOT_FOUND) return Error{reg::JoinKeyPath(root, path), {}, "key not found"};
  if (rc == ERROR_SUCCESS) {
    rc = ReadKey(key, tree.Create(root, path), 0);
    RegCloseKey(key);
  }
  if (rc != ERROR_SUCCESS) return Error{reg::JoinKeyPath(root, path), {}, SystemText(rc)};
  return reg::WriteRegText(root, path, tree.Find(root, path));
}

}  // namespace tovek
