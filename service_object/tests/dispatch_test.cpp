// IDispatch of POSPrinterSO through the real module, the object made by the
// module's class factory (no registration needed): names to dispatch ids,
// Invoke by name reaching the vtable's method, and malformed calls refused.
// The same in the Linux and the Windows build.
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cctype>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/com_ptr.h"
#include "platform/com/dispatch_helpers.h"
#include "platform/opos/opos_constants.h"
#include "service_object/core/iposprinter_so.h"
#include "service_object/tests/recorders.h"

namespace sotest {
namespace {

using tovek::ArgBstr;
using tovek::ArgBstrRef;
using tovek::ArgI4;
using tovek::ArgI4Ref;
using tovek::Bstr;

// The service object module of the build, loaded for the test: the DLL beside
// the test program on Windows, $TOVEK_LIB's on Linux.
class LoadedModule {
 public:
  // A constructor cannot use the ASSERT macros, so a failed load is kept in error_ and reported
  // later by Create.
  LoadedModule() {
#if defined(_WIN32)
    handle_ = LoadLibraryW(L"TOVEKPTR.dll");
    if (handle_ == nullptr) error_ = "LoadLibrary TOVEKPTR.dll: error " + std::to_string(GetLastError());
#else
    const char* lib = std::getenv("TOVEK_LIB");
    const std::string path = std::string(lib ? lib : ".") + "/libTOVEKPTR.so";
    // RTLD_NOW makes a missing symbol fail here, with a message, and not at the first call into
    // the module. RTLD_LOCAL keeps the module's symbols from resolving those of others.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // dlerror's text may be overwritten by the next dl call, so it is copied at once.
    if (handle_ == nullptr) error_ = dlerror();
#endif
  }
  ~LoadedModule() {
    // Nothing was loaded, so there is nothing to unload.
    if (handle_ == nullptr) return;
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
  }
  // A copy would unload the same handle a second time.
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  // A POSPrinterSO from the module's DllGetClassObject; null with *error set.
  tovek::ComPtr<IPOSPrinterSO> Create(std::string* error) const {
    // Stays null on each failing path, so callers test the pointer and read the error text only
    // then.
    tovek::ComPtr<IPOSPrinterSO> so;
    if (handle_ == nullptr) {
      *error = error_;
      return so;
    }
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
#if defined(_WIN32)
    auto get = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), "DllGetClassObject")));
#else
    auto get = reinterpret_cast<GetClassObject>(dlsym(handle_, "DllGetClassObject"));
#endif
    if (get == nullptr) {
      *error = "the module has no DllGetClassObject";
      return so;
    }
    // Held only for this call: the factory is released on return, well before the module is
    // unloaded.
    tovek::ComPtr<IClassFactory> factory;
    // The first failure is the one reported, as CreateInstance is tried only once the factory is
    // there. Its null first argument asks for an object that is not aggregated.
    HRESULT hr = get(CLSID_POSPrinterSO, IID_IClassFactory, factory.PutVoid());
    if (SUCCEEDED(hr)) hr = factory->CreateInstance(nullptr, IID_IPOSPrinterSO, so.PutVoid());
    if (FAILED(hr)) *error = "the class factory: " + tovek::HresultText(hr);
    return so;
  }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    so = module_.Create(&error);
    ASSERT_TRUE(so) << error;
  }
  // The object's code lives in the module, so its last Release must come before the unload. The
  // member order gives the same guarantee if SetUp stops early.
  void TearDown() override { so.Reset(); }

  // Catches message boxes, so that a test can assert that none came up.
  MessageRecorder messages;

 private:
  LoadedModule module_;  // outlives the object

 protected:
  tovek::ComPtr<IPOSPrinterSO> so;
};

TEST_F(DispatchTest, NamesMapToDispatchIdsInInterfaceOrder) {
  // The position in this list is the expected id, counted from 1: OpenService is 1, ClaimDevice 3
  // and COFreezeEvents 29. A name moved or inserted shifts the ids of those behind it, which would
  // break clients that keep the numbers.
  static const char* const kNames[] = {
      "OpenService",      "CloseService",      "ClaimDevice",       "ReleaseDevice",     "CheckHealth",
      "ClearOutput",      "DirectIO",          "BeginInsertion",    "BeginRemoval",      "ChangePrintSide",
      "CutPaper",         "EndInsertion",      "EndRemoval",        "MarkFeed",          "PrintBarCode",
      "PrintBitmap",      "PrintImmediate",    "PrintNormal",       "PrintTwoNormal",    "RotatePrint",
      "SetBitmap",        "SetLogo",           "TransactionPrint",  "ValidateData",      "GetPropertyNumber",
      "SetPropertyNumber", "GetPropertyString", "SetPropertyString", "COFreezeEvents"};
  DISPID expected = 1;
  for (const char* name : kNames) {
    DISPID id = 0;
    EXPECT_EQ(tovek::GetDispId(so.get(), name, &id), S_OK) << name;
    EXPECT_EQ(id, expected) << name;
    std::string lower(name);
    // tolower is undefined for negative values, which a plain char can hold, hence the cast.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Names are matched without regard to case, as IDispatch clients expect.
    EXPECT_EQ(tovek::GetDispId(so.get(), lower, &id), S_OK) << lower;
    EXPECT_EQ(id, expected) << lower;
    ++expected;
  }
  DISPID id = 0;
  // One letter more than a real name: a match on the beginning is not enough, and the id comes
  // back as DISPID_UNKNOWN.
  EXPECT_EQ(tovek::GetDispId(so.get(), "PrintNormals", &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);
}

TEST_F(DispatchTest, InvokeByNameReachesTheSameMethodAsTheVtable) {
  Bstr viaVtable;
  ASSERT_EQ(so->GetPropertyString(PIDXPtr_RecLineCharsList, viaVtable.Out()), S_OK);
  Bstr viaName;
  tovek::Variant result;
  // The text comes back twice, through the by-reference argument and through the result variant,
  // and both must equal the vtable's answer.
  ASSERT_EQ(tovek::InvokeByName(so.get(), "GetPropertyString",
                                {ArgI4(PIDXPtr_RecLineCharsList), ArgBstrRef(viaName.Out())}, &result),
            S_OK);
  EXPECT_EQ(viaVtable.Utf8(), "32,36,40,42,58");
  EXPECT_EQ(viaName.Utf8(), viaVtable.Utf8());
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(tovek::Utf8FromBstr(result.bstrVal), viaVtable.Utf8());

  // A result parameter left out is answered through the result variant.
  tovek::Variant number;
  // Only the index is passed. The missing last argument is no error here, since the caller gave a
  // result variant to take the value.
  ASSERT_EQ(tovek::InvokeByName(so.get(), "GetPropertyNumber", {ArgI4(PIDX_State)}, &number), S_OK);
  ASSERT_EQ(number.vt, VT_I4);
  // The object was created but OpenService was not called.
  EXPECT_EQ(number.lVal, OPOS_S_CLOSED);
}

TEST_F(DispatchTest, InvokeRejectsMalformedCalls) {
  VARIANT null;  // VT_NULL converts to no number or text
  VariantInit(&null);
  null.vt = VT_NULL;
  // The VARIANTs in the table only point to rc and text, so both must outlive the loop.
  LONG rc = 0;
  Bstr text("x");
  struct Case {
    const char* what;
    DISPID id;
    std::vector<VARIANT> args;
    HRESULT expected;
    // The index counts in the order of DISPPARAMS, where the last argument comes first. In
    // ClaimDevice(text, &rc) the text is therefore 1 and pRC is 0; in PrintNormal(2, null, &rc)
    // the null in the middle is 1.
    UINT argError;  // checked for DISP_E_TYPEMISMATCH
  };
  // Id 30 is one past the last method, 29, and 0 one before the first. ReleaseDevice takes only
  // pRC, so a second argument is too many.
  const Case cases[] = {
      {"unknown id", 30, {}, DISP_E_MEMBERNOTFOUND, 0},
      {"id 0", 0, {}, DISP_E_MEMBERNOTFOUND, 0},
      {"too few", DISPID_ClaimDevice, {}, DISP_E_BADPARAMCOUNT, 0},
      {"too many", DISPID_ReleaseDevice, {ArgI4Ref(&rc), ArgI4(1)}, DISP_E_BADPARAMCOUNT, 0},
      {"text for a number", DISPID_ClaimDevice, {ArgBstr(text.get()), ArgI4Ref(&rc)}, DISP_E_TYPEMISMATCH, 1},
      {"pRC by value", DISPID_ClaimDevice, {ArgI4(1), ArgI4(0)}, DISP_E_TYPEMISMATCH, 0},
      {"null for a text", DISPID_PrintNormal, {ArgI4(2), null, ArgI4Ref(&rc)}, DISP_E_TYPEMISMATCH, 1},
  };
  for (const Case& c : cases) {
    // 99 is an index no case expects, so a call that leaves it unset fails the comparison.
    UINT argError = 99;
    // The result pointer is null, so an argument left out has no variant to be answered through.
    HRESULT hr = tovek::InvokeById(so.get(), c.id, DISPATCH_METHOD,
                                   std::span<const VARIANT>(c.args.data(), c.args.size()), nullptr, &argError);
    EXPECT_EQ(hr, c.expected) << c.what << ": " << tovek::HresultText(hr);
    if (c.expected == DISP_E_TYPEMISMATCH) {
      EXPECT_EQ(argError, c.argError) << c.what;
    }
  }
  // A refused call reports by HRESULT alone and puts up no message box.
  EXPECT_TRUE(messages.boxes.empty());
}

}  // namespace
}  // namespace sotest
