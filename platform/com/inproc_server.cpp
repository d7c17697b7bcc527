// Where the registry says a class's in-process server is, read the same way
// on both platforms: the loaders differ, the lookup does not.
#include <string>

#include "platform/com/com.h"
#include "platform/registry/reg_key.h"

namespace tovek {

Result<std::string> RegisteredServerPath(REFCLSID clsid) {
  const std::string key = "CLSID\\" + GuidToString(clsid) + "\\InprocServer32";
  RegKey server;
  std::string path;
  if (server.Open(HKEY_CLASSES_ROOT, key, KEY_READ) != ERROR_SUCCESS || server.ReadString(nullptr, &path) != ERROR_SUCCESS ||
      path.empty()) {
    return Error{{}, {}, "no module is registered under HKEY_CLASSES_ROOT\\" + key};
  }
  return path;
}

}  // namespace tovek
