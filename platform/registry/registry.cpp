// The Reg* calls on the registry file. A handle names its key by path; every call
// through it looks the key up in the file's current content, so another process's
// changes are seen and a deleted key gives ERROR_KEY_DELETED.
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "platform/registry/registry_store.h"
#include "platform/base/user_folders.h"

using tovek::reg::Failure;
using tovek::reg::Key;
using tovek::reg::Tree;

struct RegistryKeyHandle {
  int root;
  std::vector<std::string> path;
  REGSAM access;
  bool predefined;
};

namespace {

RegistryKeyHandle g_localMachine{tovek::reg::kLocalMachine, {}, KEY_ALL_ACCESS, true};
RegistryKeyHandle g_classesRoot{tovek::reg::kClassesRoot, {}, KEY_ALL_ACCESS, true};

constexpr REGSAM kDelete = 0x10000;

std::mutex g_handlesMutex;
std::set<RegistryKeyHandle*>& LiveHandles() {
  static std::set<RegistryKeyHandle*> handles;
  return handles;
}

// The failure of this thread's last registry call that failed, with the code it returned.
struct LastFailure {
  LONG code;
  tovek::Error error;
};
thread_local std::optional<LastFailure> t_lastFailure;

LONG Fail(LONG code, tovek::Error error) {
  t_lastFailure = LastFailure{code, std::move(error)};
  return code;
}

// A failure of the named key or value.
LONG Fail(LONG code, std::string subject, std::string reason) {
  return Fail(code, tovek::Error{std::move(subject), {}, std::move(reason)});
}

// A call given arguments it cannot take.
LONG Misused(LONG code, const char* call, std::string reason) {
  return Fail(code, tovek::Error{{}, call, std::move(reason)});
}

// A failure of the registry file (its text names the file).
LONG Fail(const Failure& f) { return Fail(f.code, tovek::Error{{}, {}, f.text}); }

LONG Succeed() {
  t_lastFailure.reset();
  return ERROR_SUCCESS;
}

// A copy of what the handle names, or false for a handle we never gave out.
bool Resolve(HKEY key, RegistryKeyHandle* out) {
  if (key == &g_localMachine || key == &g_classesRoot) {
    *out = *key;
    return true;
  }
  std::lock_guard<std::mutex> lock(g_handlesMutex);
  if (!key || LiveHandles().count(key) == 0) return false;
  *out = *key;
  return true;
}

HKEY NewHandle(int root, std::vector<std::string> path, REGSAM access) {
  auto* h = new RegistryKeyHandle{root, std::move(path), access, false};
  std::lock_guard<std::mutex> lock(g_handlesMutex);
  LiveHandles().insert(h);
  return h;
}

std::vector<std::string> Concat(const std::vector<std::string>& base, const char* subKey) {
  std::vector<std::string> path = base;
  for (std::string& part : tovek::reg::SplitSubKey(subKey ? subKey : "")) path.push_back(std::move(part));
  return path;
}

std::string Describe(const RegistryKeyHandle& h) { return tovek::reg::JoinKeyPath(h.root, h.path); }

std::string ValueLabel(const RegistryKeyHandle& h, const char* name) {
  return Describe(h) + ": value " + (name && *name ? std::string("\"") + name + "\"" : std::string("@ (default)"));
}

LONG KeyGone(const RegistryKeyHandle& h) { return Fail(ERROR_KEY_DELETED, Describe(h), "the key has been deleted"); }

}  // namespace

extern const HKEY HKEY_CLASSES_ROOT = &g_classesRoot;
extern const HKEY HKEY_LOCAL_MACHINE = &g_localMachine;

LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD /*options*/, REGSAM access, HKEY* result) {
  if (!result) return Misused(ERROR_INVALID_PARAMETER, "RegOpenKeyExA", "no place for the handle");
  *result = nullptr;
  RegistryKeyHandle base;
  if (!Resolve(key, &base)) return Misused(ERROR_INVALID_HANDLE, "RegOpenKeyExA", "not an open key handle");
  Failure failure;
  auto snap = tovek::reg::Load(&failure);
  if (!snap) return Fail(failure);
  if (!snap->tree.Find(base.root, base.path)) return KeyGone(base);
  std::vector<std::string> path = Concat(base.path, subKey);
  if (!snap->tree.Find(base.root, path))
    return Fail(ERROR_FILE_NOT_FOUND, tovek::reg::JoinKeyPath(base.root, path), "key not found");
  *result = NewHandle(base.root, std::move(path), access);
  return Succeed();
}

LONG RegQueryValueExA(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataSize) {
  RegistryKeyHandle h;
  if (!Resolve(key, &h)) return Misused(ERROR_INVALID_HANDLE, "RegQueryValueExA", "not an open key handle");
  if (reserved || (data && !dataSize))
    return Fail(ERROR_INVALID_PARAMETER, ValueLabel(h, name), "bad arguments to RegQueryValueExA");
  if (!(h.access & KEY_QUERY_VALUE))
    return Fail(ERROR_ACCESS_DENIED, Describe(h), "the key was not opened for reading");
  Failure failure;
  auto snap = tovek::reg::Load(&failure);
  if (!snap) return Fail(failure);
  const Key k = snap->tree.Find(h.root, h.path);
  if (!k) return KeyGone(h);
  const std::optional<tovek::reg::Value> v = k.FindValue(name ? name : "");
  if (!v) return Fail(ERROR_FILE_NOT_FOUND, tovek::Error{{}, {}, ValueLabel(h, name) + " not found"});
  if (type) *type = v->type;
  DWORD size = static_cast<DWORD>(v->data.size());
  if (data) {
    if (*dataSize < size) {
      *dataSize = size;
      return Fail(ERROR_MORE_DATA, ValueLabel(h, name), "needs " + std::to_string(size) + " bytes");
    }
    std::memcpy(data, v->data.data(), size);
  }
  if (dataSize) *dataSize = size;
  return Succeed();
}

LONG RegCloseKey(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT) return Succeed();
  {
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    if (!key || LiveHandles().erase(key) == 0) {
      return Misused(ERROR_INVALID_HANDLE, "RegCloseKey", "not an open key handle");
    }
  }
  delete key;
  return Succeed();
}

LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD reserved, char* /*keyClass*/, DWORD options, REGSAM access,
                     void* /*securityAttributes*/, HKEY* result, DWORD* disposition) {
  if (!result) return Misused(ERROR_INVALID_PARAMETER, "RegCreateKeyExA", "no place for the handle");
  *result = nullptr;
  RegistryKeyHandle base;
  if (!Resolve(key, &base)) return Misused(ERROR_INVALID_HANDLE, "RegCreateKeyExA", "not an open key handle");
  if (!subKey || reserved != 0 || options != REG_OPTION_NON_VOLATILE)
    return Fail(ERROR_INVALID_PARAMETER, Describe(base), "bad arguments to RegCreateKeyExA");
  std::vector<std::string> path = Concat(base.path, subKey);
  if (!tovek::reg::ValidKeyDepth(path.size()))
    return Fail(ERROR_INVALID_PARAMETER, Describe(base), "keys nest at most 512 levels deep");
  for (const std::string& part : tovek::reg::SplitSubKey(subKey))
    if (!tovek::reg::ValidKeyName(part))
      return Fail(ERROR_INVALID_PARAMETER, Describe(base), "bad key name \"" + part + "\"");

  // An existing key is only opened, which needs no right to create.
  Failure failure;
  auto snap = tovek::reg::Load(&failure);
  if (!snap) return Fail(failure);
  bool exists = static_cast<bool>(snap->tree.Find(base.root, path));
  if (!exists) {
    if (!(base.access & KEY_CREATE_SUB_KEY))
      return Fail(ERROR_ACCESS_DENIED, Describe(base), "the key was not opened for creating subkeys");
    bool created = false;
    LONG rc = tovek::reg::Modify(
        [&](Tree& tree, Failure* f) {
          if (!tree.Find(base.root, base.path)) {
            *f = {ERROR_KEY_DELETED, Describe(base) + ": the key has been deleted"};
            return ERROR_KEY_DELETED;
          }
          tree.Create(base.root, path, &created);
          return ERROR_SUCCESS;
        },
        &failure);
    if (rc != ERROR_SUCCESS) return Fail(failure);
    exists = !created;
  }
  if (disposition) *disposition = exists ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *result = NewHandle(base.root, std::move(path), access);
  return Succeed();
}

LONG RegSetValueExA(HKEY key, const char* name, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize) {
  RegistryKeyHandle h;
  if (!Resolve(key, &h)) return Misused(ERROR_INVALID_HANDLE, "RegSetValueExA", "not an open key handle");
  std::string valueName = name ? name : "";
  if (reserved != 0 || (!data && dataSize > 0) || !tovek::reg::ValidValueName(valueName))
    return Fail(ERROR_INVALID_PARAMETER, ValueLabel(h, name), "bad arguments to RegSetValueExA");
  if (!(h.access & KEY_SET_VALUE))
    return Fail(ERROR_ACCESS_DENIED, Describe(h), "the key was not opened for writing");
  std::string bytes(reinterpret_cast<const char*>(data), data ? dataSize : 0);
  // A string is kept with its terminating zero, so that every reader gets one.
  if (type == REG_SZ && (bytes.empty() || bytes.back() != '\0')) bytes.push_back('\0');
  Failure failure;
  LONG rc = tovek::reg::Modify(
      [&](Tree& tree, Failure* f) {
        const Key k = tree.Find(h.root, h.path);
        if (!k) {
          *f = {ERROR_KEY_DELETED, Describe(h) + ": the key has been deleted"};
          return ERROR_KEY_DELETED;
        }
        k.SetValue(valueName, type, bytes);
        return ERROR_SUCCESS;
      },
      &failure);
  return rc == ERROR_SUCCESS ? Succeed() : Fail(failure);
}

LONG RegDeleteTreeA(HKEY key, const char* subKey) {
  RegistryKeyHandle h;
  if (!Resolve(key, &h)) return Misused(ERROR_INVALID_HANDLE, "RegDeleteTreeA", "not an open key handle");
  if (!(h.access & (KEY_SET_VALUE | kDelete)))
    return Fail(ERROR_ACCESS_DENIED, Describe(h), "the key was not opened for writing");
  std::vector<std::string> path = Concat(h.path, subKey);
  Failure failure;
  LONG rc = tovek::reg::Modify(
      [&](Tree& tree, Failure* f) {
        if (!tree.Find(h.root, h.path)) {
          *f = {ERROR_KEY_DELETED, Describe(h) + ": the key has been deleted"};
          return ERROR_KEY_DELETED;
        }
        const Key target = tree.Find(h.root, path);
        if (!target) {
          *f = {ERROR_FILE_NOT_FOUND, tovek::reg::JoinKeyPath(h.root, path) + ": key not found"};
          return ERROR_FILE_NOT_FOUND;
        }
        if (path.size() == h.path.size()) {  // no subkey: empty the key itself
          target.Clear();
        } else {
          std::vector<std::string> parent(path.begin(), path.end() - 1);
          tree.Find(h.root, parent).RemoveChild(path.back());
        }
        return ERROR_SUCCESS;
      },
      &failure);
  return rc == ERROR_SUCCESS ? Succeed() : Fail(failure);
}

LONG RegDeleteValueA(HKEY key, const char* name) {
  RegistryKeyHandle h;
  if (!Resolve(key, &h)) return Misused(ERROR_INVALID_HANDLE, "RegDeleteValueA", "not an open key handle");
  if (!(h.access & KEY_SET_VALUE))
    return Fail(ERROR_ACCESS_DENIED, Describe(h), "the key was not opened for writing");
  std::string valueName = name ? name : "";
  Failure failure;
  LONG rc = tovek::reg::Modify(
      [&](Tree& tree, Failure* f) {
        const Key k = tree.Find(h.root, h.path);
        if (!k) {
          *f = {ERROR_KEY_DELETED, Describe(h) + ": the key has been deleted"};
          return ERROR_KEY_DELETED;
        }
        if (!k.RemoveValue(valueName)) {
          *f = {ERROR_FILE_NOT_FOUND, ValueLabel(h, name) + " not found"};
          return ERROR_FILE_NOT_FOUND;
        }
        return ERROR_SUCCESS;
      },
      &failure);
  return rc == ERROR_SUCCESS ? Succeed() : Fail(failure);
}

namespace tovek {

std::string RegistryFile() {
  if (const char* env = EnvText("TOVEK_REGISTRY")) return env;
  return ToolkitConfigFolder() + "/registry.reg";
}

bool UseRegistryFile(const std::string& file) { return ::setenv("TOVEK_REGISTRY", file.c_str(), 1) == 0; }

Error RegistryError(LONG code) {
  if (t_lastFailure && t_lastFailure->code == code) return t_lastFailure->error;
  return Error{{}, {}, "error " + std::to_string(code)};
}

Status RegistryImport(const std::string& regFile) {
  const int fd = ::open(regFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{regFile, "cannot open", std::strerror(errno)};
  // The file is read straight into the registry's tree under the writers'
  // lock; a fault in it leaves the registry as it was.
  Failure failure;
  struct stat st {};
  const size_t size = ::fstat(fd, &st) == 0 ? static_cast<size_t>(std::max<off_t>(st.st_size, 0)) : 0;
  LONG rc = reg::Modify(
      [&](Tree& tree, Failure* f) {
        tree.ReserveFor(size);
        reg::ReadOptions options;
        options.keepTrailer = false;  // comments at its end stay out of the registry's own end
        if (!reg::ParseRegFile(fd, regFile, options, &tree, &f->text)) return ERROR_INVALID_DATA;
        return ERROR_SUCCESS;
      },
      &failure);
  ::close(fd);
  if (rc != ERROR_SUCCESS) return Error{{}, {}, failure.text};
  return {};
}

Result<std::string> RegistryExport(const std::string& keyPath) {
  Failure failure;
  auto snap = reg::Load(&failure);
  if (!snap) return Error{{}, {}, failure.text};
  if (keyPath.empty()) return reg::WriteRegText(snap->tree);
  int root = 0;
  std::vector<std::string> path;
  std::string what;
  if (!reg::ParseKeyPath(keyPath, &root, &path, &what)) return Error{keyPath, {}, what};
  // The key is written with its names as stored.
  Key k = snap->tree.Root(root);
  std::vector<std::string> stored;
  for (const std::string& part : path) {
    k = k.Child(part);
    if (!k) return Error{reg::JoinKeyPath(root, path), {}, "key not found"};
    stored.emplace_back(k.Name());
  }
  return reg::WriteRegText(root, stored, k);
}

}  // namespace tovek
