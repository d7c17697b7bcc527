// RegKey: one open registry key, closed when it goes, and the one way to read
// a value as text.
//
//   tovek::RegKey key;
//   if (key.Open(HKEY_LOCAL_MACHINE, path, KEY_READ) == ERROR_SUCCESS) {
//     std::string port;
//     if (key.ReadString("Port", &port) == ERROR_SUCCESS) ...
//   }
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/registry/registry.h"

namespace tovek {

class RegKey {
 public:
  RegKey() = default;
  ~RegKey() { Close(); }
  RegKey(RegKey&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
  RegKey& operator=(RegKey&& other) noexcept {
    if (this != &other) {
      Close();
      key_ = std::exchange(other.key_, nullptr);
    }
    return *this;
  }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  // Opens subKey below root (closing a key held before). Returns the
  // registry's code; RegistryError(code) says what failed.
  LONG Open(HKEY root, const std::string& subKey, REGSAM access) {
    Close();
    return RegOpenKeyExA(root, subKey.c_str(), 0, access, &key_);
  }
  bool IsOpen() const { return key_ != nullptr; }
  HKEY get() const { return key_; }
  void Close() {
    if (key_ != nullptr) RegCloseKey(std::exchange(key_, nullptr));
  }

  // Reads the value `name` (nullptr or "": the default value) as text: its
  // raw bytes up to the first zero byte, whatever its type. A capacity above 0
  // is the size of the reader's buffer: a value longer than that is not read
  // (ERROR_MORE_DATA), as a fixed buffer would refuse it. *type, when given,
  // receives the value's type. Returns the registry's code; *text is changed
  // only on ERROR_SUCCESS.
  LONG ReadString(const char* name, std::string* text, DWORD* type = nullptr, DWORD capacity = 0) const {
    DWORD valueType = REG_NONE;
    DWORD size = 0;
    LONG rc = RegQueryValueExA(key_, name, nullptr, &valueType, nullptr, &size);
    if (rc != ERROR_SUCCESS) return rc;
    if (capacity > 0 && size > capacity) return ERROR_MORE_DATA;
    std::vector<BYTE> data(size);
    if (size > 0) {
      rc = RegQueryValueExA(key_, name, nullptr, &valueType, data.data(), &size);
      if (rc != ERROR_SUCCESS) return rc;
      data.resize(size);
    }
    size_t length = 0;
    while (length < data.size() && data[length] != 0) ++length;
    text->assign(reinterpret_cast<const char*>(data.data()), length);
    if (type != nullptr) *type = valueType;
    return ERROR_SUCCESS;
  }

 private:
  HKEY key_ = nullptr;
};

}  // namespace tovek
