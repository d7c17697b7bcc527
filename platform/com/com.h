// The least of COM and OLE Automation that the service object, the control
// object and the test program need: HRESULTs, GUIDs, BSTR, VARIANT, IUnknown,
// IDispatch, IClassFactory, in-process servers found through the registry
// (HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32) and loaded with dlopen, and
// class objects that a program registers for its own process.
//
// Everything stays in one process: a class that a program registers with
// CoRegisterClassObject serves that program only, and a LocalServer32 entry in
// the registry is written for completeness but never started. Activation from
// another process (starting a local server and calling its objects across the
// process boundary) is not provided.
//
// Interfaces are C++ classes with only pure virtual functions, so every module
// built by the same compiler sees the same layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/base/win_types.h"

#if defined(_WIN32)
// The system's COM and OLE Automation (ole32, oleaut32).
#include <ole2.h>
#include <oleauto.h>
#include <olectl.h>
#endif

#if !defined(_WIN32)
using HRESULT = int32_t;
#endif

// An HRESULT from its 32 bits as written in hexadecimal.
constexpr HRESULT MakeHresult(uint32_t value) { return static_cast<HRESULT>(value); }

#if !defined(_WIN32)  // on Windows: the SDK's

// The calling convention of COM methods and of a module's exports: stdcall
// on 32-bit Windows, nothing to say on Linux.
#define STDMETHODCALLTYPE
#define STDAPICALLTYPE

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHresult(0x80004001);
constexpr HRESULT E_NOINTERFACE = MakeHresult(0x80004002);
constexpr HRESULT E_POINTER = MakeHresult(0x80004003);
constexpr HRESULT E_ABORT = MakeHresult(0x80004004);
constexpr HRESULT E_FAIL = MakeHresult(0x80004005);
constexpr HRESULT E_UNEXPECTED = MakeHresult(0x8000FFFF);
constexpr HRESULT E_ACCESSDENIED = MakeHresult(0x80070005);
constexpr HRESULT E_OUTOFMEMORY = MakeHresult(0x8007000E);
constexpr HRESULT E_INVALIDARG = MakeHresult(0x80070057);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHresult(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHresult(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHresult(0x80040154);
constexpr HRESULT REGDB_E_READREGDB = MakeHresult(0x80040150);
constexpr HRESULT REGDB_E_WRITEREGDB = MakeHresult(0x80040151);
constexpr HRESULT SELFREG_E_CLASS = MakeHresult(0x80040201);
constexpr HRESULT SELFREG_E_TYPELIB = MakeHresult(0x80040200);
constexpr HRESULT CO_E_NOTINITIALIZED = MakeHresult(0x800401F0);
constexpr HRESULT CO_E_CLASSSTRING = MakeHresult(0x800401F3);
constexpr HRESULT CO_E_DLLNOTFOUND = MakeHresult(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = MakeHresult(0x800401F9);
constexpr HRESULT CO_E_OBJNOTREG = MakeHresult(0x800401FB);
constexpr HRESULT CO_E_OBJISREG = MakeHresult(0x800401FC);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeHresult(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHresult(0x80020003);
constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeHresult(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHresult(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHresult(0x80020006);
constexpr HRESULT DISP_E_NONAMEDARGS = MakeHresult(0x80020007);
constexpr HRESULT DISP_E_EXCEPTION = MakeHresult(0x80020009);
constexpr HRESULT DISP_E_BADVARTYPE = MakeHresult(0x80020008);
constexpr HRESULT DISP_E_OVERFLOW = MakeHresult(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = MakeHresult(0x8002000B);
constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHresult(0x8002000E);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = MakeHresult(0x8002000F);

// ---- GUIDs -----------------------------------------------------------------

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
  friend bool operator==(const GUID&, const GUID&) = default;
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using REFGUID = const GUID&;

extern const IID IID_NULL;
extern const IID IID_IUnknown;
extern const IID IID_IDispatch;
extern const IID IID_IClassFactory;

#endif

namespace tovek {
// Parses "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (braces optional, any case).
bool GuidFromString(std::string_view text, GUID* guid);
// Upper-case, with braces, as the registry shows it.
std::string GuidToString(const GUID& guid);
}  // namespace tovek

// ---- Texts -------------------------------------------------------------------

#if !defined(_WIN32)  // on Windows: the SDK's

using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
// A length-prefixed, zero-terminated UTF-16 string allocated by SysAllocString.
// A null BSTR is the empty text.
using BSTR = OLECHAR*;

BSTR SysAllocString(LPCOLESTR text);
BSTR SysAllocStringLen(LPCOLESTR text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);

#endif

namespace tovek {
BSTR BstrFromUtf8(std::string_view utf8);
std::string Utf8FromBstr(BSTR text);

// Text stays UTF-16 in char16_t; OLECHAR is char16_t on Linux and wchar_t (also
// UTF-16) on Windows. Text crosses to OLECHAR here and nowhere else.
static_assert(sizeof(OLECHAR) == sizeof(char16_t), "OLECHAR is a UTF-16 unit");
inline const OLECHAR* OleText(const char16_t* text) { return reinterpret_cast<const OLECHAR*>(text); }
inline OLECHAR* OleText(char16_t* text) { return reinterpret_cast<OLECHAR*>(text); }
inline const char16_t* Utf16Text(const OLECHAR* text) { return reinterpret_cast<const char16_t*>(text); }
// A BSTR's text (a null BSTR is the empty text).
inline std::u16string_view BstrText(BSTR text) {
  return text == nullptr ? std::u16string_view() : std::u16string_view(Utf16Text(text), SysStringLen(text));
}
inline BSTR BstrFromUtf16(std::u16string_view text) {
  return SysAllocStringLen(OleText(text.data()), static_cast<UINT>(text.size()));
}
}  // namespace tovek

#if !defined(_WIN32)  // on Windows: the SDK's

// ---- VARIANT -----------------------------------------------------------------

using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_NULL = 1;
constexpr VARTYPE VT_I2 = 2;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_R4 = 4;
constexpr VARTYPE VT_R8 = 5;
constexpr VARTYPE VT_BSTR = 8;
constexpr VARTYPE VT_DISPATCH = 9;
constexpr VARTYPE VT_ERROR = 10;
constexpr VARTYPE VT_BOOL = 11;
constexpr VARTYPE VT_VARIANT = 12;  // only by reference: VT_BYREF | VT_VARIANT
constexpr VARTYPE VT_UNKNOWN = 13;
constexpr VARTYPE VT_I1 = 16;
constexpr VARTYPE VT_UI1 = 17;
constexpr VARTYPE VT_UI2 = 18;
constexpr VARTYPE VT_UI4 = 19;
constexpr VARTYPE VT_I8 = 20;
constexpr VARTYPE VT_UI8 = 21;
constexpr VARTYPE VT_INT = 22;
constexpr VARTYPE VT_UINT = 23;
constexpr VARTYPE VT_BYREF = 0x4000;

class IUnknown;
class IDispatch;

struct VARIANT {
  VARTYPE vt;
  uint16_t reserved[3];
  union {
    int64_t llVal;
    uint64_t ullVal;
    LONG lVal;
    ULONG ulVal;
    int16_t iVal;
    uint16_t uiVal;
    char cVal;
    BYTE bVal;
    int intVal;
    unsigned int uintVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    HRESULT scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    int64_t* pllVal;
    uint64_t* pullVal;
    LONG* plVal;
    ULONG* pulVal;
    int16_t* piVal;
    uint16_t* puiVal;
    char* pcVal;
    BYTE* pbVal;
    int* pintVal;
    unsigned int* puintVal;
    float* pfltVal;
    double* pdblVal;
    VARIANT_BOOL* pboolVal;
    HRESULT* pscode;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    VARIANT* pvarVal;
    void* byref;  // any reference
  };
};
using VARIANTARG = VARIANT;

void VariantInit(VARIANT* v);
// Frees what the variant owns (its BSTR, its interface reference; nothing for
// by-reference values) and leaves it VT_EMPTY.
HRESULT VariantClear(VARIANT* v);
HRESULT VariantCopy(VARIANT* destination, const VARIANT* source);
// Converts source (by value, or by reference: VT_BYREF | any type above,
// VT_BYREF | VT_VARIANT) to a value of type vt in destination, which is
// cleared first and may be the source itself: numbers to each other
// (DISP_E_OVERFLOW out of range; reals rounded half to even), texts read as
// numbers ("12", " -3 ", "2.5", "1E3", "&H1F", "&O17") and as "True" /
// "False", numbers and flags as texts, VT_EMPTY as 0, false or the empty
// text, an object through its value property (DISPID_VALUE), VT_UNKNOWN to
// VT_DISPATCH through QueryInterface. What cannot be converted gives
// DISP_E_TYPEMISMATCH (VT_NULL among them); a target this layer does not
// produce DISP_E_BADVARTYPE. flags are taken for the system's signature and
// not read.
HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, USHORT flags, VARTYPE vt);

// ---- IUnknown, IDispatch, IClassFactory --------------------------------------

using DISPID = LONG;
using LCID = DWORD;
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_PROPERTYPUT = -3;

constexpr WORD DISPATCH_METHOD = 1;
constexpr WORD DISPATCH_PROPERTYGET = 2;
constexpr WORD DISPATCH_PROPERTYPUT = 4;

// Arguments in reverse order: rgvarg[cArgs - 1] is the first argument.
struct DISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  void* pfnDeferredFillIn;
  HRESULT scode;
};

class ITypeInfo;  // not provided; GetTypeInfo answers E_NOTIMPL

class IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;

 protected:
  ~IUnknown() = default;
};

class IDispatch : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) = 0;
  virtual HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* exception, UINT* argumentError) = 0;

 protected:
  ~IDispatch() = default;
};

class IClassFactory : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// ---- The COM library ---------------------------------------------------------

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_ALL = 0x17;

// How a registered class object may be used (CoRegisterClassObject).
constexpr DWORD REGCLS_SINGLEUSE = 0;     // handed out once, then no longer found
constexpr DWORD REGCLS_MULTIPLEUSE = 1;   // any number of times; a local server class serves in-process requests too
constexpr DWORD REGCLS_MULTI_SEPARATE = 2;  // any number of times, only for the contexts it was registered with

// Per thread: S_OK the first time, S_FALSE when already initialised. Each call
// wants a CoUninitialize. CoGetClassObject and CoCreateInstance on a thread that
// has not called it give CO_E_NOTINITIALIZED.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();
// Looks up HKEY_CLASSES_ROOT\<progid>\CLSID (following CurVer is not needed:
// both ProgIDs carry a CLSID key).
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
// "{...}" is read as a GUID, any other text as a ProgID.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
// A class object registered in this process for the clsid and a context of the
// request comes first. Otherwise, for an in-process request, finds
// HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32, loads that module once per
// process, asks its DllGetClassObject for the class factory.
// Failures: REGDB_E_CLASSNOTREG (no registered class object and no InprocServer32
// for the class; a local server request that no registered class object
// answers), CO_E_DLLNOTFOUND (the module does not load), CO_E_ERRORINDLL (no
// DllGetClassObject export), REGDB_E_READREGDB (the registry cannot be read), or
// what DllGetClassObject gave.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID riid, void** object);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object);
// Unloads every loaded module whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

// Registers a class object (normally an IClassFactory) for the clsid in this
// process, for the contexts given (CLSCTX_INPROC_SERVER, CLSCTX_LOCAL_SERVER)
// and the REGCLS_ use. The table holds a reference until CoRevokeClassObject
// with the cookie handed out. Failures: E_INVALIDARG (no object, no cookie slot,
// no context, an unknown use), CO_E_NOTINITIALIZED (CoInitialize not called on
// this thread), CO_E_OBJISREG (a registration for the clsid and one of the
// contexts is in force).
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* object, DWORD context, DWORD flags, DWORD* cookie);
// Ends a registration; CO_E_OBJNOTREG for a cookie that is not (or no longer) in force.
HRESULT CoRevokeClassObject(DWORD cookie);

#endif

namespace tovek {
// Why a COM library call of this thread failed with hr: what it was about
// ("class {..} is not registered", "cannot load libfoo.so for class {..}: ...")
// when it was the thread's last call to fail, else the code's text
// (HresultText). On Windows, whose COM library says what failed by its
// HRESULT alone, always the code's text.
Error ComError(HRESULT hr);
// Text for an HRESULT ("REGDB_E_CLASSNOTREG (0x80040154)").
std::string HresultText(HRESULT hr);
// The path of the shared library that contains the given address (for
// DllRegisterServer's InprocServer32 value).
std::string ModulePathOf(const void* addressInModule);
// The running program's file (for a LocalServer32 value); empty when unknown.
std::string ProgramPath();
// A plain export of the in-process server registered for the class (the
// module CoCreateInstance loads for it, loaded now if it is not yet, and kept
// for the life of the process), or why it cannot be had.
Result<void*> ServerExport(REFCLSID clsid, const char* name);
// The path of the in-process server the registry names for the class.
Result<std::string> RegisteredServerPath(REFCLSID clsid);
#if !defined(_WIN32)
// Number of modules loaded by CoGetClassObject and still loaded (the Linux
// build's own loader; Windows does not tell).
size_t LoadedModuleCount();
#endif
}  // namespace tovek

// The exports of an in-process server, with C linkage.
extern "C" {
using DllGetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using DllCanUnloadNowFn = HRESULT(STDAPICALLTYPE*)();
using DllRegisterServerFn = HRESULT(STDAPICALLTYPE*)();
using DllUnregisterServerFn = HRESULT(STDAPICALLTYPE*)();
}
