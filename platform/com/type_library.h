// The type library a module carries: its registration, and the type
// information its objects hand out (IDispatch::GetTypeInfo,
// IProvideClassInfo::GetClassInfo).
//
// On Windows each module embeds the type library that widl builds from its
// IDL (its TYPELIB resource 1): registering it goes through oleaut32, which
// writes HKEY_CLASSES_ROOT\TypeLib\{libid}\<version> with the module's bitness
// (win32 or win64) and the keys of the interfaces it describes. The Linux
// build has no type libraries: registration writes the same keys naming the
// module ("linux"), and no type information is handed out.
#pragma once

#include <string>
#include <vector>

#include "platform/com/com.h"

namespace tovek {

struct TypeLibrary {
  GUID libid;
  WORD major = 1;
  WORD minor = 0;
  std::string help;  // the library's helpstring: the value of its version key
  std::string name;  // the library's name
  struct Interface {
    IID iid;
    std::string name;
  };
  std::vector<Interface> interfaces;  // what the Linux build names (Windows reads them from the library)
};

// SELFREG_E_TYPELIB when it cannot be registered (on Windows also when the
// module carries another library than `library` names).
HRESULT RegisterTypeLibrary(const TypeLibrary& library, const std::string& modulePath);
// Removes what RegisterTypeLibrary wrote; a library that is not registered is fine.
HRESULT UnregisterTypeLibrary(const TypeLibrary& library);

// The type information of `guid` (an interface or the class) in the library
// of the module that contains addressInModule: 1 and the information on
// Windows; 0 and E_NOTIMPL on Linux, or when the module carries none.
UINT ModuleTypeInfoCount(const void* addressInModule);
HRESULT ModuleTypeInfo(const void* addressInModule, REFGUID guid, ITypeInfo** info);

}  // namespace tovek
