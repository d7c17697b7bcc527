// The type libraries of the two modules as a Windows host reads them
// (oleaut32's LoadTypeLibEx on the module's embedded TYPELIB resource), held
// to the live objects: every member's name and dispatch id is what the
// object's GetIDsOfNames answers, parameter counts are what its Invoke takes,
// read-only properties refuse a put, and the classes name their interfaces
// (the control's default source is its event dispinterface). Registration
// of each module registers its library where a host finds it (LoadRegTypeLib,
// the class's TypeLib key), and unregistration removes it.
#include <windows.h>

#include <oleauto.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "opos_control/opos_control.h"
#include "platform/com/com_ptr.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch_helpers.h"
#include "platform/opos/opos_constants.h"
#include "platform/opos/pos_printer_so.h"
#include "service_object/core/iposprinter_so.h"

namespace {

using tovek::ComPtr;

// A module beside the test program and an object of its class, made through
// its own DllGetClassObject (no registration needed).
struct Module {
  HMODULE handle = nullptr;
  std::wstring path;
  ComPtr<IDispatch> object;

  Module(const wchar_t* name, const CLSID& clsid) {
    handle = LoadLibraryW(name);
    if (handle == nullptr) return;
    std::wstring buffer(MAX_PATH, L'\0');
    buffer.resize(GetModuleFileNameW(handle, buffer.data(), static_cast<DWORD>(buffer.size())));
    path = buffer;
    auto get = reinterpret_cast<DllGetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(handle, "DllGetClassObject")));
    ComPtr<IClassFactory> factory;
    if (get == nullptr || FAILED(get(clsid, IID_IClassFactory, factory.PutVoid()))) return;
    factory->CreateInstance(nullptr, IID_IDispatch, object.PutVoid());
  }
  ComPtr<ITypeLib> Library() const {
    ComPtr<ITypeLib> library;
    EXPECT_EQ(LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.Put()), S_OK);
    return library;
  }
};

std::string Name(ITypeInfo* info, MEMBERID id) {
  BSTR name = nullptr;
  if (FAILED(info->GetDocumentation(id, &name, nullptr, nullptr, nullptr))) return "";
  std::string text = tovek::Utf8FromBstr(name);
  SysFreeString(name);
  return text;
}

struct Member {
  std::string name;
  MEMBERID id;
  bool property;
  bool readOnly;
  UINT parameters;  // a method's, without a [retval]
  VARTYPE type;     // a property's
};

// The members a host sees, inherited IUnknown / IDispatch slots left out.
std::vector<Member> Members(ITypeInfo* info) {
  std::vector<Member> out;
  TYPEATTR* attributes = nullptr;
  if (FAILED(info->GetTypeAttr(&attributes))) return out;
  for (UINT i = 0; i < attributes->cVars; ++i) {
    VARDESC* v = nullptr;
    if (FAILED(info->GetVarDesc(i, &v))) continue;
    out.push_back({Name(info, v->memid), v->memid, true, (v->wVarFlags & VARFLAG_FREADONLY) != 0, 0,
                   v->elemdescVar.tdesc.vt});
    info->ReleaseVarDesc(v);
  }
  for (UINT i = 0; i < attributes->cFuncs; ++i) {
    FUNCDESC* f = nullptr;
    if (FAILED(info->GetFuncDesc(i, &f))) continue;
    if ((f->wFuncFlags & FUNCFLAG_FRESTRICTED) == 0) {
      UINT parameters = 0;
      for (SHORT p = 0; p < f->cParams; ++p) {
        if ((f->lprgelemdescParam[p].paramdesc.wParamFlags & PARAMFLAG_FRETVAL) == 0) ++parameters;
      }
      out.push_back({Name(info, f->memid), f->memid, false, false, parameters, VT_EMPTY});
    }
    info->ReleaseFuncDesc(f);
  }
  info->ReleaseTypeAttr(attributes);
  return out;
}

ComPtr<ITypeInfo> TypeOf(ITypeLib* library, const GUID& guid, TYPEKIND kind, WORD* flags = nullptr) {
  ComPtr<ITypeInfo> info;
  EXPECT_EQ(library->GetTypeInfoOfGuid(guid, info.Put()), S_OK) << tovek::GuidToString(guid);
  if (!info) return info;
  TYPEATTR* attributes = nullptr;
  EXPECT_EQ(info->GetTypeAttr(&attributes), S_OK);
  if (attributes != nullptr) {
    EXPECT_EQ(attributes->typekind, kind) << tovek::GuidToString(guid);
    if (flags != nullptr) *flags = attributes->wTypeFlags;
    info->ReleaseTypeAttr(attributes);
  }
  return info;
}

// The interfaces a class names, with their flags.
std::vector<std::pair<GUID, int>> ImplementedBy(ITypeInfo* coclass) {
  std::vector<std::pair<GUID, int>> out;
  TYPEATTR* attributes = nullptr;
  if (FAILED(coclass->GetTypeAttr(&attributes))) return out;
  for (UINT i = 0; i < attributes->cImplTypes; ++i) {
    HREFTYPE ref = 0;
    INT flags = 0;
    ComPtr<ITypeInfo> implemented;
    TYPEATTR* implementedAttributes = nullptr;
    if (SUCCEEDED(coclass->GetRefTypeOfImplType(i, &ref)) && SUCCEEDED(coclass->GetImplTypeFlags(i, &flags)) &&
        SUCCEEDED(coclass->GetRefTypeInfo(ref, implemented.Put())) &&
        SUCCEEDED(implemented->GetTypeAttr(&implementedAttributes))) {
      out.push_back({implementedAttributes->guid, flags});
      implemented->ReleaseTypeAttr(implementedAttributes);
    }
  }
  coclass->ReleaseTypeAttr(attributes);
  return out;
}

// Each member as the object answers it: its id by name, one argument too
// few and one too many refused (the count), a put of a read-only property
// refused. Nothing is called. `resultSlot`: the service object takes its
// [retval] as a by-reference slot too, and its trailing results may be left
// out, so only the count past them is held.
void HoldMembersToTheObject(const std::vector<Member>& members, IDispatch* object, UINT resultSlot = 0) {
  for (const Member& m : members) {
    SCOPED_TRACE(m.name);
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(tovek::GetDispId(object, m.name, &id), S_OK);
    EXPECT_EQ(id, m.id);
    if (m.property) {
      const VARIANT value = tovek::ArgI4(0);
      const HRESULT put = tovek::InvokeById(object, m.id, DISPATCH_PROPERTYPUT, {value});
      EXPECT_EQ(put == DISP_E_MEMBERNOTFOUND, m.readOnly) << tovek::HresultText(put);
    } else {
      std::vector<VARIANT> tooMany(m.parameters + resultSlot + 1, tovek::ArgI4(0));
      EXPECT_EQ(tovek::InvokeById(object, m.id, DISPATCH_METHOD, tooMany), DISP_E_BADPARAMCOUNT);
      if (m.parameters > 0 && resultSlot == 0) {
        std::vector<VARIANT> tooFew(m.parameters - 1, tovek::ArgI4(0));
        EXPECT_EQ(tovek::InvokeById(object, m.id, DISPATCH_METHOD, tooFew), DISP_E_BADPARAMCOUNT);
      }
    }
  }
}

TEST(ControlTypeLibrary, EveryMemberIsTheObjectsAndTheEventsAreItsSource) {
  Module control(L"OPOSPOSPrinter.dll", CLSID_OPOSPOSPrinter);
  ASSERT_TRUE(control.object) << "OPOSPOSPrinter.dll beside the test";
  ComPtr<ITypeLib> library = control.Library();
  ASSERT_TRUE(library);
  TLIBATTR* attributes = nullptr;
  ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
  EXPECT_EQ(attributes->guid, LIBID_OPOSPOSPrinterLib);
  EXPECT_EQ(attributes->wMajorVerNum, 1);
  library->ReleaseTLibAttr(attributes);

  ComPtr<ITypeInfo> dispatch = TypeOf(library.get(), DIID_IOPOSPOSPrinter, TKIND_DISPATCH);
  ASSERT_TRUE(dispatch);
  const std::vector<Member> members = Members(dispatch.get());
  HoldMembersToTheObject(members, control.object.get());
  std::set<std::string> names;
  for (const Member& m : members) names.insert(m.name);
  for (const OposProperty& p : kOposProperties) EXPECT_TRUE(names.count(std::string(p.name))) << p.name;
  for (const char* method : {"Open", "Close", "ClaimDevice", "ReleaseDevice", "CheckHealth", "DirectIO",
                             "PrintNormal", "PrintBarCode", "PrintBitmap", "SetBitmap", "CutPaper"}) {
    EXPECT_TRUE(names.count(method)) << method;
  }
  for (const Member& m : members) {
    if (!m.property) continue;
    SCOPED_TRACE(m.name);
    EXPECT_TRUE(m.type == VT_I4 || m.type == VT_BOOL || m.type == VT_BSTR) << m.type;
    tovek::Variant value;  // a closed control reads 0, false or an empty text: of the property's type
    ASSERT_EQ(tovek::InvokeById(control.object.get(), m.id, DISPATCH_PROPERTYGET, {}, &value), S_OK);
    EXPECT_EQ(value.vt, m.type);
  }

  // The object hands out the same information.
  ComPtr<ITypeInfo> handed;
  ASSERT_EQ(control.object->GetTypeInfo(0, 0, handed.Put()), S_OK);
  TYPEATTR* handedAttributes = nullptr;
  ASSERT_EQ(handed->GetTypeAttr(&handedAttributes), S_OK);
  EXPECT_EQ(handedAttributes->guid, DIID_IOPOSPOSPrinter);
  handed->ReleaseTypeAttr(handedAttributes);

  ComPtr<ITypeInfo> events = TypeOf(library.get(), DIID__IOPOSPOSPrinterEvents, TKIND_DISPATCH);
  ASSERT_TRUE(events);
  std::vector<std::pair<std::string, MEMBERID>> eventIds;
  for (const Member& m : Members(events.get())) eventIds.push_back({m.name, m.id});
  EXPECT_EQ(eventIds, (std::vector<std::pair<std::string, MEMBERID>>{{"DataEvent", kDispidDataEvent},
                                                                      {"DirectIOEvent", kDispidDirectIOEvent},
                                                                      {"ErrorEvent", kDispidErrorEvent},
                                                                      {"OutputCompleteEvent", kDispidOutputCompleteEvent},
                                                                      {"StatusUpdateEvent", kDispidStatusUpdateEvent}}));

  ComPtr<ITypeInfo> coclass = TypeOf(library.get(), CLSID_OPOSPOSPrinter, TKIND_COCLASS);
  ASSERT_TRUE(coclass);
  EXPECT_EQ(ImplementedBy(coclass.get()),
            (std::vector<std::pair<GUID, int>>{{DIID_IOPOSPOSPrinter, IMPLTYPEFLAG_FDEFAULT},
                                               {DIID__IOPOSPOSPrinterEvents,
                                                IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}}));
  // A host that asks the object for its class finds the same.
  ComPtr<IProvideClassInfo> provider;
  ASSERT_EQ(control.object.As(IID_IProvideClassInfo, &provider), S_OK);
  ComPtr<ITypeInfo> classInfo;
  ASSERT_EQ(provider->GetClassInfo(classInfo.Put()), S_OK);
  EXPECT_EQ(ImplementedBy(classInfo.get()), ImplementedBy(coclass.get()));
}

TEST(ServiceObjectTypeLibrary, IPOSPrinterSOIsADualInterfaceWithItsIds) {
  Module so(L"TOVEKPTR.dll", CLSID_POSPrinterSO);
  ASSERT_TRUE(so.object) << "TOVEKPTR.dll beside the test";
  ComPtr<ITypeLib> library = so.Library();
  ASSERT_TRUE(library);
  TLIBATTR* attributes = nullptr;
  ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
  EXPECT_EQ(attributes->guid, LIBID_TOVEKPTRLib);
  library->ReleaseTLibAttr(attributes);

  WORD flags = 0;
  ComPtr<ITypeInfo> dispatch = TypeOf(library.get(), IID_IPOSPrinterSO, TKIND_DISPATCH, &flags);
  ASSERT_TRUE(dispatch);
  EXPECT_NE(flags & TYPEFLAG_FDUAL, 0) << "a dispatch interface, also callable through its vtable";
  std::vector<Member> members = Members(dispatch.get());
  std::vector<Member> own;
  for (const Member& m : members) {
    if (m.id >= DISPID_OpenService && m.id <= DISPID_COFreezeEvents) own.push_back(m);
  }
  ASSERT_EQ(own.size(), 29u) << "the ids 1 to 29, one method each";
  std::set<MEMBERID> ids;
  for (const Member& m : own) ids.insert(m.id);
  EXPECT_EQ(ids.size(), 29u);
  HoldMembersToTheObject(own, so.object.get(), 1);

  ComPtr<ITypeInfo> coclass = TypeOf(library.get(), CLSID_POSPrinterSO, TKIND_COCLASS);
  ASSERT_TRUE(coclass);
  EXPECT_EQ(ImplementedBy(coclass.get()),
            (std::vector<std::pair<GUID, int>>{{IID_IPOSPrinterSO, IMPLTYPEFLAG_FDEFAULT},
                                               {DIID__IPOSPrinterSOEvents,
                                                IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}}));
  ComPtr<ITypeInfo> handed;
  ASSERT_EQ(so.object->GetTypeInfo(0, 0, handed.Put()), S_OK);
  UINT count = 0;
  EXPECT_EQ(so.object->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
}

// What a host finds in the registry once a module is registered: the class
// names its library, the library's path is the module, the registered library
// answers an interface's member names with the object's ids; after
// unregistration neither the class nor the library is there. The module is
// registered again at the end, as the other tests of the build find it.
struct RegisteredModule {
  const char* name;
  const wchar_t* file;
  CLSID clsid;
  GUID libid;
  IID iid;  // an interface of the library and members of it with their ids
  std::vector<std::pair<std::string, MEMBERID>> members;
};

void PrintTo(const RegisteredModule& m, std::ostream* out) { *out << m.name; }

class Registration : public testing::TestWithParam<RegisteredModule> {};

std::wstring RegistryText(const std::wstring& key) {
  wchar_t value[512] = {};
  DWORD size = sizeof(value);
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) {
    return L"";
  }
  return value;
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

TEST_P(Registration, RegistersTheModulesTypeLibraryAndUnregistrationRemovesIt) {
  const RegisteredModule& m = GetParam();
  Module module(m.file, m.clsid);
  ASSERT_NE(module.handle, nullptr) << m.name << " beside the test";
  using Export = HRESULT(STDAPICALLTYPE*)();
  auto exported = [&](const char* name) {
    return reinterpret_cast<Export>(reinterpret_cast<void*>(GetProcAddress(module.handle, name)));
  };
  const Export registerServer = exported("DllRegisterServer");
  const Export unregisterServer = exported("DllUnregisterServer");
  ASSERT_NE(registerServer, nullptr);
  ASSERT_NE(unregisterServer, nullptr);
  const std::wstring classKey = L"CLSID\\" + tovek::WideFromUtf8(tovek::GuidToString(m.clsid));
  const std::wstring libid = tovek::WideFromUtf8(tovek::GuidToString(m.libid));

  ASSERT_EQ(registerServer(), S_OK);
  EXPECT_EQ(Lower(RegistryText(classKey + L"\\TypeLib")), Lower(libid));
  ComPtr<ITypeLib> library;
  ASSERT_EQ(LoadRegTypeLib(m.libid, 1, 0, LOCALE_NEUTRAL, library.Put()), S_OK);
  BSTR path = nullptr;
  ASSERT_EQ(QueryPathOfRegTypeLib(m.libid, 1, 0, LOCALE_NEUTRAL, &path), S_OK);
  EXPECT_EQ(Lower(std::wstring(path, SysStringLen(path))), Lower(module.path));
  SysFreeString(path);
  ComPtr<ITypeInfo> info;
  ASSERT_EQ(library->GetTypeInfoOfGuid(m.iid, info.Put()), S_OK);
  for (const auto& [name, id] : m.members) {
    tovek::Bstr text{std::string_view(name)};
    LPOLESTR names[] = {text.get()};
    MEMBERID found = MEMBERID_NIL;
    EXPECT_EQ(info->GetIDsOfNames(names, 1, &found), S_OK) << name;
    EXPECT_EQ(found, id) << name;
  }
  info.Reset();
  library.Reset();

  ASSERT_EQ(unregisterServer(), S_OK);
  EXPECT_EQ(RegistryText(classKey + L"\\InprocServer32"), L"");
  EXPECT_EQ(LoadRegTypeLib(m.libid, 1, 0, LOCALE_NEUTRAL, library.Put()), TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(unregisterServer(), S_OK) << "a module that is not registered unregisters fine";
  EXPECT_EQ(registerServer(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Modules, Registration,
    testing::Values(RegisteredModule{"control", L"OPOSPOSPrinter.dll", CLSID_OPOSPOSPrinter, LIBID_OPOSPOSPrinterLib,
                                     DIID__IOPOSPOSPrinterEvents,
                                     {{"StatusUpdateEvent", kDispidStatusUpdateEvent},
                                      {"OutputCompleteEvent", kDispidOutputCompleteEvent}}},
                    RegisteredModule{"service_object", L"TOVEKPTR.dll", CLSID_POSPrinterSO, LIBID_TOVEKPTRLib,
                                     IID_IPOSPrinterSO,
                                     {{"OpenService", DISPID_OpenService}, {"COFreezeEvents", DISPID_COFreezeEvents}}}),
    [](const testing::TestParamInfo<RegisteredModule>& info) { return std::string(info.param.name); });

}  // namespace
