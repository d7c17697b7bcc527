// Type libraries of the Linux build: none is built, so registration writes
// the keys that name the module and no type information is handed out.
#include <string>

#include "platform/com/inproc_server.h"
#include "platform/com/type_library.h"

namespace tovek {

namespace {

std::string Directory(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string LibraryKey(const TypeLibrary& library) { return "TypeLib\\" + GuidToString(library.libid); }

std::string VersionText(const TypeLibrary& library) {
  return std::to_string(library.major) + "." + std::to_string(library.minor);
}

}  // namespace

HRESULT RegisterTypeLibrary(const TypeLibrary& library, const std::string& modulePath) {
  const std::string versionKey = LibraryKey(library) + "\\" + VersionText(library);
  const std::string libid = GuidToString(library.libid);
  std::vector<ClassesRootValue> values = {
      {versionKey, "", library.help},
      {versionKey, "Name", library.name},
      {versionKey + "\\0\\linux", "", modulePath},
      {versionKey + "\\FLAGS", "", "0"},
      {versionKey + "\\HELPDIR", "", Directory(modulePath)},
  };
  for (const TypeLibrary::Interface& i : library.interfaces) {
    const std::string key = "Interface\\" + GuidToString(i.iid);
    values.push_back({key, "", i.name});
    values.push_back({key + "\\TypeLib", "", libid});
    values.push_back({key + "\\TypeLib", "Version", VersionText(library)});
  }
  return WriteClassesRootValues(values) ? SELFREG_E_TYPELIB : S_OK;
}

HRESULT UnregisterTypeLibrary(const TypeLibrary& library) {
  std::vector<std::string> keys = {LibraryKey(library)};
  for (const TypeLibrary::Interface& i : library.interfaces) keys.push_back("Interface\\" + GuidToString(i.iid));
  return DeleteClassesRootKeys(keys) == S_OK ? S_OK : SELFREG_E_TYPELIB;
}

UINT ModuleTypeInfoCount(const void*) { return 0; }

HRESULT ModuleTypeInfo(const void*, REFGUID, ITypeInfo** info) {
  if (info != nullptr) *info = nullptr;
  return E_NOTIMPL;
}

}  // namespace tovek
