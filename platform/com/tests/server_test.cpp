// The in-process server loader end to end: tovek-regsvr registers the test
// modules into a temporary registry, CoCreateInstance loads them with dlopen,
// calls go through IDispatch, CoFreeUnusedLibraries unloads them.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/com/com_object.h"
#include "platform/com/dispatch_helpers.h"
#include "platform/com/tests/counting_dispatch.h"
#include "platform/com/tests/test_server.h"
#include "platform/registry/registry.h"
#include "platform/testing/com_status.h"
#include "platform/testing/temp_folder.h"

extern char** environ;

namespace {

struct RegsvrRun {
  int status;
  std::string output;  // standard output and error together
};

class ComServer : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = folder_.Path();
    registry_ = dir_ + "/registry.reg";
    setenv("TOVEK_REGISTRY", registry_.c_str(), 1);
    const char* lib = std::getenv("TOVEK_LIB");
    const char* bin = std::getenv("TOVEK_BIN");
    ASSERT_NE(lib, nullptr);
    ASSERT_NE(bin, nullptr);
    server_ = std::string(lib) + "/libtovek_com_test_server.so";
    noexport_ = std::string(lib) + "/libtovek_com_test_noexport.so";
    regsvr_ = std::string(bin) + "/tovek-regsvr";
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
  }

  void TearDown() override {
    CoFreeUnusedLibraries();
    CoUninitialize();
  }

  RegsvrRun Regsvr(const std::vector<std::string>& args) {
    std::vector<char*> argv{regsvr_.data()};
    std::vector<std::string> copies(args);
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return {-1, "pipe failed"};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, regsvr_.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    RegsvrRun run{-1, ""};
    char buffer[512];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    if (rc != 0) return {-1, "cannot start " + regsvr_};
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  void Register(const std::string& module) {
    RegsvrRun run = Regsvr({"--registry", registry_, module});
    ASSERT_EQ(run.status, 0) << run.output;
  }

  IDispatch* CreateCalculator() {
    IDispatch* object = nullptr;
    HRESULT hr = CoCreateInstance(comtest::kCalculatorClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                  reinterpret_cast<void**>(&object));
    EXPECT_TRUE(tovek::test::ComOk(hr));
    return object;
  }

  static void SetClassesValue(const std::string& key, const std::string& value) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                              &handle, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(handle);
  }

  tovek::test::TempFolder folder_{"tovek-com"};
  std::string dir_, registry_, server_, noexport_, regsvr_;
};

TEST_F(ComServer, RegisterCreateCallAndUnload) {
  RegsvrRun run = Regsvr({"--registry", registry_, server_});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "DllRegisterServer in " + server_ + " succeeded.\n");

  CLSID clsid{};
  ASSERT_TRUE(tovek::test::ComOk(CLSIDFromProgID(tovek::U16FromUtf8(comtest::kCalculatorProgId).c_str(), &clsid)));
  EXPECT_EQ(clsid, comtest::kCalculatorClsid);
  ASSERT_EQ(CLSIDFromString(u"{F774314C-E533-4D41-BE92-AC10EDC796D1}", &clsid), S_OK);
  EXPECT_EQ(clsid, comtest::kCalculatorClsid);

  IDispatch* first = CreateCalculator();
  IDispatch* second = CreateCalculator();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(tovek::LoadedModuleCount(), 1u) << "one module, loaded once";

  // By name (any case) and by id; arguments keep their order.
  tovek::Variant sum;
  ASSERT_EQ(tovek::InvokeByName(first, "aDD", {tovek::ArgI4(2), tovek::ArgI4(40)}, &sum), S_OK);
  EXPECT_EQ(sum.vt, VT_I4);
  EXPECT_EQ(sum.lVal, 42);
  LONG quotient = 0, remainder = 0;
  tovek::Variant divided;
  ASSERT_EQ(tovek::InvokeById(first, comtest::kDivide, DISPATCH_METHOD,
                              {tovek::ArgI4(17), tovek::ArgI4(5), tovek::ArgI4Ref(&quotient), tovek::ArgI4Ref(&remainder)},
                              &divided),
            S_OK);
  EXPECT_EQ(quotient, 3);
  EXPECT_EQ(remainder, 2);
  EXPECT_EQ(divided.vt, VT_BOOL);
  EXPECT_EQ(divided.boolVal, VARIANT_TRUE);

  // An in/out text: the callee frees the old one and hands back a new one.
  tovek::Bstr name("Ana");
  tovek::Bstr text("!");
  ASSERT_EQ(tovek::InvokeById(first, comtest::kGreet, DISPATCH_METHOD,
                              {tovek::ArgBstr(name.get()), tovek::ArgBstrRef(text.Out())}),
            S_OK);
  EXPECT_EQ(text.Utf8(), "Hello, Ana");  // Out() emptied the slot before the call
  BSTR slot = tovek::BstrFromUtf8("!");
  ASSERT_EQ(tovek::InvokeByName(first, "Greet", {tovek::ArgBstr(name.get()), tovek::ArgBstrRef(&slot)}), S_OK);
  EXPECT_EQ(tovek::Utf8FromBstr(slot), "Hello, Ana!");
  SysFreeString(slot);

  // The module calls back into a dispatch object of ours by name.
  comtest::CountingDispatch sink;
  ASSERT_EQ(tovek::InvokeByName(first, "Notify", {tovek::ArgDispatch(&sink), tovek::ArgI4(12)}), S_OK);
  ASSERT_EQ(tovek::InvokeByName(first, "Notify", {tovek::ArgDispatch(&sink), tovek::ArgI4(26)}), S_OK);
  EXPECT_EQ(sink.statusUpdates, (std::vector<LONG>{12, 26}));
  EXPECT_EQ(sink.References(), 1u);

  // A property put and get; each object has its own value.
  ASSERT_EQ(tovek::InvokeById(first, comtest::kValue, DISPATCH_PROPERTYPUT, {tovek::ArgI4(7)}), S_OK);
  tovek::Variant value;
  ASSERT_EQ(tovek::InvokeById(first, comtest::kValue, DISPATCH_PROPERTYGET | DISPATCH_METHOD, {}, &value), S_OK);
  EXPECT_EQ(value.lVal, 7);
  value.Clear();
  ASSERT_EQ(tovek::InvokeById(second, comtest::kValue, DISPATCH_PROPERTYGET, {}, &value), S_OK);
  EXPECT_EQ(value.lVal, 0);

  // Objects outstanding: the module stays.
  CoFreeUnusedLibraries();
  EXPECT_EQ(tovek::LoadedModuleCount(), 1u);
  first->Release();
  CoFreeUnusedLibraries();
  EXPECT_EQ(tovek::LoadedModuleCount(), 1u);
  second->Release();
  CoFreeUnusedLibraries();
  EXPECT_EQ(tovek::LoadedModuleCount(), 0u);

  // Loaded again on demand after the unload.
  IDispatch* again = CreateCalculator();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(tovek::LoadedModuleCount(), 1u);
  again->Release();
  CoFreeUnusedLibraries();
  EXPECT_EQ(tovek::LoadedModuleCount(), 0u);
}

TEST_F(ComServer, LockServerKeepsTheModuleLoaded) {
  Register(server_);
  IClassFactory* factory = nullptr;
  ASSERT_TRUE(tovek::test::ComOk(CoGetClassObject(comtest::kCalculatorClsid, CLSCTX_INPROC_SERVER, nullptr,
                                                  IID_IClassFactory, reinterpret_cast<void**>(&factory))));
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  factory->Release();
  CoFreeUnusedLibraries();
  EXPECT_EQ(tovek::LoadedModuleCount(), 1u) << "a locked module must stay loaded";

  ASSERT_EQ(CoGetClassObject(comtest::kCalculatorClsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  IUnknown* aggregate = nullptr;
  EXPECT_EQ(factory->CreateInstance(factory, IID_IUnknown, reinterpret_cast<void**>(&aggregate)),
            CLASS_E_NOAGGREGATION);
  ASSERT_EQ(factory->LockServer(FALSE), S_OK);
  factory->Release();
  CoFreeUnusedLibraries();
  EXPECT_EQ(tovek::LoadedModuleCount(), 0u);
}

TEST_F(ComServer, ThreadsShareOneLoadedModule) {
  Register(server_);
  std::vector<std::thread> threads;
  std::vector<HRESULT> results(4, E_FAIL);
  for (size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([&, t] {
      CoInitialize(nullptr);
      HRESULT hr = S_OK;
      for (int i = 0; i < 20 && SUCCEEDED(hr); ++i) {
        IDispatch* calc = nullptr;
        hr = CoCreateInstance(comtest::kCalculatorClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                              reinterpret_cast<void**>(&calc));
        if (SUCCEEDED(hr)) {
          tovek::Variant sum;
          hr = tovek::InvokeById(calc, comtest::kAdd, DISPATCH_METHOD, {tovek::ArgI4(i), tovek::ArgI4(1)}, &sum);
          if (SUCCEEDED(hr) && sum.lVal != i + 1) hr = E_UNEXPECTED;
          calc->Release();
        }
      }
      results[t] = hr;
      CoUninitialize();
    });
  }
  for (std::thread& t : threads) t.join();
  for (HRESULT hr : results) EXPECT_EQ(hr, S_OK) << tovek::HresultText(hr);
  EXPECT_EQ(tovek::LoadedModuleCount(), 1u);
  CoFreeUnusedLibraries();
  EXPECT_EQ(tovek::LoadedModuleCount(), 0u);
}

TEST_F(ComServer, InvokeChecksMembersCountsAndTypes) {
  Register(server_);
  IDispatch* calc = CreateCalculator();
  ASSERT_NE(calc, nullptr);
  LONG slot = 99;
  tovek::Bstr text("x");
  tovek::Bstr greeting;  // an out slot of its own: Out() frees what it held
  VARIANT null;  // VT_NULL converts to no number, text or object
  VariantInit(&null);
  null.vt = VT_NULL;
  struct Case {
    const char* what;
    DISPID id;
    WORD flags;
    std::vector<VARIANT> args;  // first argument first
    HRESULT expected;
    UINT argError;  // for DISP_E_TYPEMISMATCH: the rgvarg index
  };
  const Case cases[] = {
      {"unknown id", 99, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND, 0},
      {"too few", comtest::kAdd, DISPATCH_METHOD, {tovek::ArgI4(1)}, DISP_E_BADPARAMCOUNT, 0},
      {"too many", comtest::kAdd, DISPATCH_METHOD, {tovek::ArgI4(1), tovek::ArgI4(2), tovek::ArgI4(3)},
       DISP_E_BADPARAMCOUNT, 0},
      {"text for a number", comtest::kAdd, DISPATCH_METHOD, {tovek::ArgBstr(text.get()), tovek::ArgI4(2)},
       DISP_E_TYPEMISMATCH, 1},
      {"value for an out slot", comtest::kDivide, DISPATCH_METHOD,
       {tovek::ArgI4(1), tovek::ArgI4(2), tovek::ArgI4(3), tovek::ArgI4Ref(&slot)}, DISP_E_TYPEMISMATCH, 1},
      {"null out slot", comtest::kDivide, DISPATCH_METHOD,
       {tovek::ArgI4(1), tovek::ArgI4(2), tovek::ArgI4Ref(&slot), tovek::ArgI4Ref(nullptr)}, DISP_E_TYPEMISMATCH, 0},
      {"null for a text", comtest::kGreet, DISPATCH_METHOD, {null, tovek::ArgBstrRef(greeting.Out())},
       DISP_E_TYPEMISMATCH, 1},
      {"number for an object", comtest::kNotify, DISPATCH_METHOD, {tovek::ArgI4(1), tovek::ArgI4(2)},
       DISP_E_TYPEMISMATCH, 1},
      {"property called as a method", comtest::kValue, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND, 0},
      {"method put as a property", comtest::kAdd, DISPATCH_PROPERTYPUT, {tovek::ArgI4(1)}, DISP_E_MEMBERNOTFOUND, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UINT argError = 1234;
    tovek::Variant result;
    EXPECT_EQ(tovek::InvokeById(calc, c.id, c.flags, c.args, &result, &argError), c.expected)
        << tovek::HresultText(c.expected);
    if (c.expected == DISP_E_TYPEMISMATCH) {
      EXPECT_EQ(argError, c.argError);
    }
    EXPECT_EQ(result.vt, VT_EMPTY);
  }
  EXPECT_EQ(slot, 99) << "a rejected call must not write its out slots";

  // Accepted conversions: a number for a flag, a flag for a number.
  tovek::Variant flag;
  ASSERT_EQ(tovek::InvokeById(calc, comtest::kFlag, DISPATCH_METHOD, {tovek::ArgI4(5)}, &flag), S_OK);
  EXPECT_EQ(flag.boolVal, VARIANT_TRUE);
  tovek::Variant sum;
  ASSERT_EQ(tovek::InvokeById(calc, comtest::kAdd, DISPATCH_METHOD, {tovek::ArgBool(true), tovek::ArgI4(3)}, &sum),
            S_OK);
  EXPECT_EQ(sum.lVal, 2);  // VARIANT_TRUE is -1

  // Names: unknown members and parameter names.
  DISPID id = 0;
  EXPECT_EQ(tovek::GetDispId(calc, "Subtract", &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);
  EXPECT_EQ(tovek::InvokeByName(calc, "Subtract", {}), DISP_E_UNKNOWNNAME);
  std::u16string member = u"Add", parameter = u"a";
  LPOLESTR names[] = {member.data(), parameter.data()};
  DISPID ids[2] = {0, 0};
  EXPECT_EQ(calc->GetIDsOfNames(IID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], comtest::kAdd);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
  EXPECT_EQ(calc->GetIDsOfNames(IID_IDispatch, names, 1, 0, ids), DISP_E_UNKNOWNINTERFACE);

  // Named arguments other than a put's value, and a malformed DISPPARAMS.
  VARIANT args[2] = {tovek::ArgI4(1), tovek::ArgI4(2)};
  DISPID named[1] = {0};
  DISPPARAMS params{args, named, 2, 1};
  EXPECT_EQ(calc->Invoke(comtest::kAdd, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
            DISP_E_NONAMEDARGS);
  DISPPARAMS noArray{nullptr, nullptr, 2, 0};
  EXPECT_EQ(calc->Invoke(comtest::kAdd, IID_NULL, 0, DISPATCH_METHOD, &noArray, nullptr, nullptr, nullptr),
            E_INVALIDARG);
  EXPECT_EQ(calc->Invoke(comtest::kValue, IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, nullptr, nullptr, nullptr),
            S_OK)
      << "no DISPPARAMS and no result is a call with no arguments";
  EXPECT_EQ(tovek::InvokeByName(nullptr, "Add", {}), E_POINTER);
  calc->Release();
}

TEST_F(ComServer, ResultsMayBeLeftOutAndComeBackAsTheInvokeResult) {
  Register(server_);
  IDispatch* calc = CreateCalculator();
  ASSERT_NE(calc, nullptr);
  LONG negated = 0;
  tovek::Variant result;
  ASSERT_EQ(tovek::InvokeById(calc, comtest::kNegate, DISPATCH_METHOD, {tovek::ArgI4(5), tovek::ArgI4Ref(&negated)},
                              &result),
            S_OK);
  EXPECT_EQ(negated, -5);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, -5);
  result.Clear();
  ASSERT_EQ(tovek::InvokeById(calc, comtest::kNegate, DISPATCH_METHOD, {tovek::ArgI4(8)}, &result), S_OK);
  EXPECT_EQ(result.lVal, -8);
  // Both results of Divide left out: its own VT_BOOL answer stays the result.
  result.Clear();
  ASSERT_EQ(tovek::InvokeById(calc, comtest::kDivide, DISPATCH_METHOD, {tovek::ArgI4(9), tovek::ArgI4(3)}, &result),
            S_OK);
  EXPECT_EQ(result.vt, VT_BOOL);
  // A text result left out is handed back as a copy (the module frees its own).
  tovek::Bstr name("Bo");
  tovek::Variant greeting;
  ASSERT_EQ(tovek::InvokeById(calc, comtest::kGreet, DISPATCH_METHOD, {tovek::ArgBstr(name.get())}, &greeting), S_OK);
  ASSERT_EQ(greeting.vt, VT_BSTR);
  EXPECT_EQ(tovek::Utf8FromBstr(greeting.bstrVal), "Hello, Bo");
  // Required arguments cannot be left out.
  EXPECT_EQ(tovek::InvokeById(calc, comtest::kNegate, DISPATCH_METHOD, {}), DISP_E_BADPARAMCOUNT);
  calc->Release();
}

TEST_F(ComServer, AnExceptionInAMethodBecomesAnHresultAndTheHostGoesOn) {
  Register(server_);
  IDispatch* calc = CreateCalculator();
  ASSERT_NE(calc, nullptr);
  EXPECT_EQ(tovek::InvokeById(calc, comtest::kExhaust, DISPATCH_METHOD, {tovek::ArgI4(1)}), E_OUTOFMEMORY);
  VARIANT noArgs[1];
  DISPPARAMS params{noArgs, nullptr, 0, 0};
  EXCEPINFO info{};
  EXPECT_EQ(calc->Invoke(comtest::kBreak, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &info, nullptr),
            DISP_E_EXCEPTION);
  EXPECT_EQ(info.scode, E_UNEXPECTED);
  EXPECT_FALSE(tovek::Utf8FromBstr(info.bstrDescription).empty());
  SysFreeString(info.bstrDescription);
  // The object and its module are as sound as before.
  tovek::Variant sum;
  ASSERT_EQ(tovek::InvokeByName(calc, "Add", {tovek::ArgI4(20), tovek::ArgI4(22)}, &sum), S_OK);
  EXPECT_EQ(sum.lVal, 42);
  calc->Release();
  CoFreeUnusedLibraries();
  EXPECT_EQ(tovek::LoadedModuleCount(), 0u);
}

TEST_F(ComServer, EachFailureHasItsCodeAndMessage) {
  const std::string missing = dir_ + "/absent.so";
  const CLSID unknown = {0x9C047F6C, 0x38A4, 0x45E7, {0xB1, 0xFD, 0x58, 0xA7, 0x1F, 0x9D, 0x57, 0x46}};
  const std::string unknownText = tovek::GuidToString(unknown);
  auto create = [](const CLSID& clsid) {
    IUnknown* object = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object));
    EXPECT_EQ(object, nullptr);
    return hr;
  };
  auto progId = [](const char* name) {
    CLSID clsid{};
    return CLSIDFromProgID(tovek::U16FromUtf8(name).c_str(), &clsid);
  };
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::function<HRESULT()> call;
    HRESULT expected;
    std::vector<std::string> message;  // parts the message must name
  };
  const Case cases[] = {
      {"class not registered", [] {}, [&] { return create(unknown); }, REGDB_E_CLASSNOTREG,
       {unknownText, "not registered"}},
      {"module file missing", [&] { SetClassesValue("CLSID\\" + unknownText + "\\InprocServer32", missing); },
       [&] { return create(unknown); }, CO_E_DLLNOTFOUND, {missing, unknownText}},
      {"no DllGetClassObject", [&] { Register(noexport_); }, [&] { return create(comtest::kNoExportClsid); },
       CO_E_ERRORINDLL, {noexport_, "DllGetClassObject"}},
      {"module does not serve the class",
       [&] { SetClassesValue("CLSID\\" + unknownText + "\\InprocServer32", server_); },
       [&] { return create(unknown); }, CLASS_E_CLASSNOTAVAILABLE, {"DllGetClassObject", server_, unknownText}},
      {"empty module path", [&] { SetClassesValue("CLSID\\" + unknownText + "\\InprocServer32", ""); },
       [&] { return create(unknown); }, REGDB_E_CLASSNOTREG, {unknownText, "empty"}},
      {"ProgID not registered", [] {}, [&] { return progId("TovekTest.Nothing"); }, CO_E_CLASSSTRING,
       {"TovekTest.Nothing"}},
      {"ProgID with a malformed CLSID", [] { SetClassesValue("TovekTest.Broken\\CLSID", "{not-a-guid}"); },
       [&] { return progId("TovekTest.Broken"); }, CO_E_CLASSSTRING, {"TovekTest.Broken", "{not-a-guid}"}},
      {"empty ProgID", [] {}, [&] { return progId(""); }, CO_E_CLASSSTRING, {"ProgID"}},
      {"malformed CLSID text", [] {},
       [] {
         CLSID clsid{};
         return CLSIDFromString(u"{F774314C-E533}", &clsid);
       },
       CO_E_CLASSSTRING, {"{F774314C-E533}"}},
      {"thread without CoInitialize", [] {},
       [&] {
         HRESULT hr = S_OK;
         std::string message;
         std::thread([&] {
           hr = create(comtest::kCalculatorClsid);
           message = tovek::ComError(hr).Text();
         }).join();
         EXPECT_NE(message.find("CoInitialize"), std::string::npos) << message;
         return hr;
       },
       CO_E_NOTINITIALIZED, {}},
      {"registry file unreadable",
       [&] {
         FILE* f = std::fopen(registry_.c_str(), "w");
         ASSERT_NE(f, nullptr);
         std::fputs("not a registry\n", f);
         std::fclose(f);
       },
       [&] { return create(unknown); }, REGDB_E_READREGDB, {"InprocServer32", "not a registry file"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    HRESULT hr = c.call();
    std::string message = tovek::ComError(hr).Text();
    EXPECT_EQ(hr, c.expected) << tovek::HresultText(hr) << ": " << message;
    for (const std::string& part : c.message) EXPECT_NE(message.find(part), std::string::npos) << message;
  }
  EXPECT_EQ(tovek::LoadedModuleCount(), 1u) << "the test server stays loaded until freed; the other was closed";
  CoFreeUnusedLibraries();
  EXPECT_EQ(tovek::LoadedModuleCount(), 0u);
  // A success clears the message.
  std::filesystem::remove(registry_);
  Register(server_);
  const HRESULT found = progId(comtest::kCalculatorProgId);
  ASSERT_EQ(found, S_OK);
  EXPECT_EQ(tovek::ComError(found).Text(), tovek::HresultText(S_OK)) << "nothing recorded after a success";
}

TEST_F(ComServer, RegsvrCommandLine) {
  const std::string other = dir_ + "/other.reg";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string output;  // expected part of the output; "" with status 0 means no output at all
  };
  const Case cases[] = {
      {{}, 1, "usage: tovek-regsvr"},
      {{"--registry"}, 1, "--registry needs a file name"},
      {{"--registry=", server_}, 1, "--registry needs a file name"},
      {{"-x", server_}, 1, "unknown option -x"},
      {{server_, noexport_}, 1, "only one module"},
      {{"--registry", registry_, dir_ + "/absent.so"}, 3, "The module \"" + dir_ + "/absent.so\" failed to load"},
      {{"--registry", registry_, "-u", noexport_}, 4, "entry point DllUnregisterServer was not found"},
      {{"-s", "--registry", other, server_}, 0, ""},
      {{"--registry", dir_, server_}, 5,
       "The call to DllRegisterServer in " + server_ + " failed with error code SELFREG_E_CLASS (0x80040201)."},
      {{"--registry=" + registry_, server_}, 0, "DllRegisterServer in " + server_ + " succeeded.\n"},
      {{"-u", "--registry", registry_, server_}, 0, "DllUnregisterServer in " + server_ + " succeeded.\n"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    RegsvrRun run = Regsvr(c.args);
    EXPECT_EQ(run.status, c.status) << run.output;
    if (c.status == 0 && c.output.empty()) {
      EXPECT_EQ(run.output, "");
    } else if (c.status == 0) {
      EXPECT_EQ(run.output, c.output);
    } else {
      EXPECT_NE(run.output.find(c.output), std::string::npos) << run.output;
    }
  }
  // The last two registered and unregistered in registry_: the class is gone there.
  CLSID clsid{};
  const std::u16string name = tovek::U16FromUtf8(comtest::kCalculatorProgId);
  EXPECT_EQ(CLSIDFromProgID(name.c_str(), &clsid), CO_E_CLASSSTRING);
  IUnknown* object = nullptr;
  EXPECT_EQ(CoCreateInstance(comtest::kCalculatorClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&object)),
            REGDB_E_CLASSNOTREG);
  // The silent run wrote to the file --registry named.
  setenv("TOVEK_REGISTRY", other.c_str(), 1);
  EXPECT_TRUE(tovek::test::ComOk(CLSIDFromProgID(name.c_str(), &clsid)));
  EXPECT_EQ(clsid, comtest::kCalculatorClsid);
}

// ---- Class objects registered in the process ---------------------------------------

// A class factory of the test's own that hands out one dispatch object and
// counts what it did.
class LocalFactory final : public tovek::OwnedObject<IClassFactory, IID_IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID riid, void** object) override {
    ++created;
    return product.QueryInterface(riid, object);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

  int created = 0;
  comtest::CountingDispatch product;
};

const CLSID kLocalOnlyClsid = {0x3D0B6E51, 0x7C2A, 0x4F18, {0x9A, 0x64, 0x21, 0xE5, 0x0C, 0x7B, 0xD3, 0x58}};

HRESULT CreateIn(const CLSID& clsid, DWORD context, IDispatch** object) {
  return CoCreateInstance(clsid, nullptr, context, IID_IDispatch, reinterpret_cast<void**>(object));
}

TEST_F(ComServer, RegisteredClassObjectComesBeforeTheRegistry) {
  Register(server_);
  LocalFactory factory;
  DWORD cookie = 0;
  ASSERT_TRUE(tovek::test::ComOk(
      CoRegisterClassObject(comtest::kCalculatorClsid, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie)));
  EXPECT_NE(cookie, 0u);
  EXPECT_EQ(factory.References(), 2u) << "the table holds a reference";

  IDispatch* object = nullptr;
  ASSERT_TRUE(tovek::test::ComOk(CreateIn(comtest::kCalculatorClsid, CLSCTX_INPROC_SERVER, &object)));
  EXPECT_EQ(object, &factory.product);
  EXPECT_EQ(factory.created, 1);
  EXPECT_EQ(tovek::LoadedModuleCount(), 0u) << "the registered module was not needed";
  object->Release();
  EXPECT_EQ(factory.References(), 2u) << "the factory is not kept beyond the call";

  ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
  EXPECT_EQ(factory.References(), 1u);
  EXPECT_EQ(factory.product.References(), 1u);
  // Revoked: the registry's server answers again.
  object = CreateCalculator();
  ASSERT_NE(object, nullptr);
  EXPECT_NE(object, &factory.product);
  EXPECT_EQ(tovek::LoadedModuleCount(), 1u);
  object->Release();
}

TEST_F(ComServer, RegisteredClassObjectAnswersItsContextsAndUses) {
  struct Request {
    DWORD context;
    HRESULT expected;
  };
  struct Case {
    const char* what;
    DWORD context;
    DWORD flags;
    std::vector<Request> requests;  // in order
  };
  const DWORD inproc = CLSCTX_INPROC_SERVER, local = CLSCTX_LOCAL_SERVER;
  const Case cases[] = {
      {"local server, multiple use: its own process too", local, REGCLS_MULTIPLEUSE,
       {{inproc, S_OK}, {local, S_OK}, {CLSCTX_ALL, S_OK}, {local, S_OK}}},
      {"local server, separate: local requests only", local, REGCLS_MULTI_SEPARATE,
       {{inproc, REGDB_E_CLASSNOTREG}, {local, S_OK}, {local, S_OK}}},
      {"in-process, separate: no local requests", inproc, REGCLS_MULTI_SEPARATE,
       {{local, REGDB_E_CLASSNOTREG}, {inproc, S_OK}}},
      {"single use: handed out once", local, REGCLS_SINGLEUSE, {{local, S_OK}, {local, REGDB_E_CLASSNOTREG}}},
      {"both contexts", inproc | local, REGCLS_MULTI_SEPARATE, {{inproc, S_OK}, {local, S_OK}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LocalFactory factory;
    DWORD cookie = 0;
    ASSERT_TRUE(tovek::test::ComOk(CoRegisterClassObject(kLocalOnlyClsid, &factory, c.context, c.flags, &cookie)));
    int served = 0;
    for (const Request& r : c.requests) {
      IDispatch* object = nullptr;
      HRESULT hr = CreateIn(kLocalOnlyClsid, r.context, &object);
      EXPECT_EQ(hr, r.expected) << "context " << r.context << ": " << tovek::ComError(hr).Text();
      if (SUCCEEDED(hr)) {
        ++served;
        EXPECT_EQ(object, &factory.product);
        object->Release();
      } else {
        EXPECT_EQ(object, nullptr);
        const std::string message = tovek::ComError(hr).Text();
        EXPECT_NE(message.find(tovek::GuidToString(kLocalOnlyClsid)), std::string::npos) << message;
      }
    }
    EXPECT_EQ(factory.created, served);
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(factory.References(), 1u);
  }
  // Nothing registered: a local request names the missing mechanism.
  IDispatch* object = nullptr;
  EXPECT_EQ(CreateIn(kLocalOnlyClsid, CLSCTX_LOCAL_SERVER, &object), REGDB_E_CLASSNOTREG);
  const std::string why = tovek::ComError(REGDB_E_CLASSNOTREG).Text();
  EXPECT_NE(why.find("another process"), std::string::npos) << why;
}

TEST_F(ComServer, ClassRegistrationFailures) {
  LocalFactory factory;
  DWORD cookie = 77;
  EXPECT_EQ(CoRegisterClassObject(kLocalOnlyClsid, nullptr, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie),
            E_INVALIDARG);
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(CoRegisterClassObject(kLocalOnlyClsid, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, nullptr),
            E_INVALIDARG);
  EXPECT_EQ(CoRegisterClassObject(kLocalOnlyClsid, &factory, 0, REGCLS_MULTIPLEUSE, &cookie), E_INVALIDARG);
  EXPECT_EQ(CoRegisterClassObject(kLocalOnlyClsid, &factory, CLSCTX_LOCAL_SERVER, 7, &cookie), E_INVALIDARG);
  HRESULT otherThread = S_OK;
  std::thread([&] {
    DWORD c = 0;
    otherThread = CoRegisterClassObject(kLocalOnlyClsid, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &c);
  }).join();
  EXPECT_EQ(otherThread, CO_E_NOTINITIALIZED);
  EXPECT_EQ(factory.References(), 1u) << "a refused registration takes no reference";

  ASSERT_EQ(CoRegisterClassObject(kLocalOnlyClsid, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  DWORD second = 0;
  EXPECT_EQ(CoRegisterClassObject(kLocalOnlyClsid, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTI_SEPARATE, &second),
            CO_E_OBJISREG)
      << "multiple use of a local server covers in-process requests already";
  const std::string why = tovek::ComError(CO_E_OBJISREG).Text();
  EXPECT_NE(why.find(std::to_string(cookie)), std::string::npos) << why;
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
  EXPECT_EQ(CoRevokeClassObject(0), CO_E_OBJNOTREG);
  EXPECT_EQ(factory.References(), 1u);

  // A registered object that is no class factory.
  comtest::CountingDispatch notAFactory;
  ASSERT_EQ(CoRegisterClassObject(kLocalOnlyClsid, &notAFactory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  IDispatch* object = nullptr;
  EXPECT_EQ(CreateIn(kLocalOnlyClsid, CLSCTX_INPROC_SERVER, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  const std::string noFactory = tovek::ComError(E_NOINTERFACE).Text();
  EXPECT_NE(noFactory.find("does not give the interface"), std::string::npos) << noFactory;
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  EXPECT_EQ(notAFactory.References(), 1u);
}

}  // namespace
