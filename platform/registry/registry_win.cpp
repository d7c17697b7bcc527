// The registry on Windows: the Reg* calls are the system's (advapi32); this
// file gives what the toolkit adds on top, importing and exporting .reg text
// with the same parser and writer as the Linux build.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"

namespace tovek {
namespace {

thread_local std::string t_lastError;

HKEY RootKey(int root) { return root == reg::kClassesRoot ? HKEY_CLASSES_ROOT : HKEY_LOCAL_MACHINE; }

std::string JoinSubKey(const std::vector<std::string>& path) {
  std::string subKey;
  for (const std::string& part : path) subKey += (subKey.empty() ? "" : "\\") + part;
  return subKey;
}

// "error 5: Access is denied." from the system's own text.
std::string SystemText(LONG code) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = n > 0 && text ? std::string(text, n) : std::string();
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  return "error " + std::to_string(code) + (message.empty() ? "" : ": " + message);
}

bool Fail(const std::string& what, std::string* error) {
  t_lastError = what;
  if (error) *error = what;
  return false;
}

LONG ApplyChange(const reg::Change& change) {
  const HKEY root = RootKey(change.root);
  const std::string subKey = change.path ? JoinSubKey(*change.path) : std::string();
  switch (change.kind) {
    case reg::Change::kCreateKey: {
      HKEY key = nullptr;
      const LONG rc = RegCreateKeyExA(root, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                                      &key, nullptr);
      if (rc == ERROR_SUCCESS) RegCloseKey(key);
      return rc;
    }
    case reg::Change::kDeleteKey: {
      const LONG rc = RegDeleteTreeA(root, subKey.c_str());
      if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return rc;
      return RegDeleteKeyA(root, subKey.c_str()) == ERROR_ACCESS_DENIED ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
    }
    case reg::Change::kSetValue:
    case reg::Change::kDeleteValue: {
      HKEY key = nullptr;
      LONG rc = RegCreateKeyExA(root, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                                nullptr);
      if (rc != ERROR_SUCCESS) return rc;
      const reg::Value& v = change.value;
      if (change.kind == reg::Change::kSetValue) {
        rc = RegSetValueExA(key, v.name.c_str(), 0, v.type, reinterpret_cast<const BYTE*>(v.data.data()),
                            static_cast<DWORD>(v.data.size()));
      } else {
        rc = RegDeleteValueA(key, v.name.c_str());
        if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
      }
      RegCloseKey(key);
      return rc;
    }
    case reg::Change::kTrailer:
      return ERROR_SUCCESS;
  }
  return ERROR_INVALID_PARAMETER;
}

// Reads key and (when `below`) everything below it into the tree's key at `into`.
LONG ReadKey(HKEY key, reg::Key* into, size_t depth, bool below = true) {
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
    into->SetValue(std::string(name.data(), nameSize), type,
                   std::string(reinterpret_cast<const char*>(data.data()), dataSize));
  }
  for (DWORD i = 0;; ++i) {
    DWORD nameSize = 256;
    char child[256];
    LONG rc = RegEnumKeyExA(key, i, child, &nameSize, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) return rc;
    if (!below) {
      into->AddChild(std::string(child, nameSize));
      continue;
    }
    HKEY sub = nullptr;
    rc = RegOpenKeyExA(key, child, 0, KEY_READ, &sub);
    if (rc != ERROR_SUCCESS) return rc;
    rc = ReadKey(sub, into->AddChild(std::string(child, nameSize)), depth + 1);
    RegCloseKey(sub);
    if (rc != ERROR_SUCCESS) return rc;
  }
  return ERROR_SUCCESS;
}

}  // namespace

std::string RegistryFile() { return "the system registry"; }

bool UseRegistryFile(const std::string&) { return false; }

std::string RegistryLastError() { return t_lastError; }

bool RegistryImport(const std::string& regFile, std::string* error) {
  t_lastError.clear();
  std::ifstream in(std::filesystem::u8path(regFile), std::ios::binary);
  if (!in) return Fail(regFile + ": cannot be read", error);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string why;
  std::vector<reg::Change> changes;
  if (!reg::ParseRegText(text, regFile, false, &changes, &why)) return Fail(why, error);
  for (const reg::Change& change : changes) {
    const LONG rc = ApplyChange(change);
    if (rc != ERROR_SUCCESS) {
      const std::string key = change.path ? reg::JoinKeyPath(change.root, *change.path) : reg::RootName(change.root);
      return Fail(key + ": " + SystemText(rc), error);
    }
  }
  return true;
}

bool RegistryListKey(const std::string& keyPath, std::string* text, std::string* error) {
  t_lastError.clear();
  int root = 0;
  std::vector<std::string> path;
  std::string why;
  if (!reg::ParseKeyPath(keyPath, &root, &path, &why)) return Fail(why, error);
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExA(RootKey(root), JoinSubKey(path).c_str(), 0, KEY_READ, &key);
  reg::Key listed;
  if (rc == ERROR_SUCCESS) {
    rc = ReadKey(key, &listed, 0, false);
    RegCloseKey(key);
  }
  if (rc == ERROR_FILE_NOT_FOUND) return Fail(keyPath + ": key not found", error);
  if (rc != ERROR_SUCCESS) return Fail(keyPath + ": " + SystemText(rc), error);
  const std::string full = reg::JoinKeyPath(root, path);
  std::string out = "[" + full + "]\n";
  for (const auto& v : listed.Values()) out += reg::WriteValueLine(v);
  for (const auto& child : listed.Children()) out += full + "\\" + child->name + "\n";
  *text = std::move(out);
  return true;
}

bool RegistryExport(const std::string& keyPath, std::string* text, std::string* error) {
  t_lastError.clear();
  reg::Tree tree;
  std::vector<int> roots;
  std::vector<std::string> path;
  int root = 0;
  if (keyPath.empty()) {
    roots = {reg::kLocalMachine, reg::kClassesRoot};
  } else {
    std::string why;
    if (!reg::ParseKeyPath(keyPath, &root, &path, &why)) return Fail(why, error);
    roots = {root};
  }
  for (const int r : roots) {
    HKEY key = nullptr;
    const std::string subKey = JoinSubKey(path);
    LONG rc = RegOpenKeyExA(RootKey(r), subKey.c_str(), 0, KEY_READ, &key);
    if (rc == ERROR_SUCCESS) {
      rc = ReadKey(key, tree.Create(r, path), 0);
      RegCloseKey(key);
    }
    if (rc != ERROR_SUCCESS) return Fail(reg::JoinKeyPath(r, path) + ": " + SystemText(rc), error);
  }
  *text = keyPath.empty() ? reg::WriteRegText(tree) : reg::WriteRegText(root, path, *tree.Find(root, path));
  return true;
}

}  // namespace tovek
