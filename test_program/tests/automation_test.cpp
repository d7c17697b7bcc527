// The start-up and the automation object "Ostrel.Application" in one process:
// the registration entries of a normal start, the class factory of an
// embedding start, and the proxies that keep the program alive.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/dispatch_helpers.h"
#include "platform/registry/registry.h"
#include "platform/testing/com_status.h"
#include "platform/testing/temp_folder.h"
#include "test_program/startup.h"
#include "test_program/tests/ostrel_rig.h"

namespace {

using ostrel::AutomationServer;
using ostrel::ProgramLock;

class StartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TOVEK_REGISTRY", folder.File("registry.reg").c_str(), 1);
    errors = std::tmpfile();
    ASSERT_NE(errors, nullptr);
  }
  void TearDown() override {
    std::fclose(errors);
    while (initialised-- > 0) CoUninitialize();
  }

  bool Start(bool embedding, AutomationServer* server, HRESULT initResult = S_OK) {
    ostrel::StartOptions options;
    options.embedding = embedding;
    options.programPath = "/opt/ostrel/bin/ostrel";
    return ostrel::StartUp(
        [&] {
          if (FAILED(initResult)) return initResult;
          ++initialised;
          return CoInitialize(nullptr);
        },
        options, ui, server, errors);
  }

  std::string Errors() {
    std::fflush(errors);
    std::rewind(errors);
    std::string text;
    for (int c; (c = std::fgetc(errors)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
  }

  // The default value of a key below HKEY_CLASSES_ROOT, or "(missing)".
  static std::string ClassesValue(const std::string& key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return "(missing)";
    char data[512] = {};
    DWORD size = sizeof data - 1;
    DWORD type = 0;
    const LONG rc = RegQueryValueExA(handle, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(handle);
    return rc == ERROR_SUCCESS ? std::string(data) : "(missing)";
  }

  // A client of this process creating the automation object by its ProgID.
  static HRESULT CreateApplication(tovek::ComPtr<IDispatch>* object) {
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(u"Ostrel.Application", &clsid);
    if (FAILED(hr)) return hr;
    return CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, object->PutVoid());
  }

  tovek::test::TempFolder folder{"ostrel-start"};
  ostrel_test::RecordingUi ui;
  std::FILE* errors = nullptr;
  int initialised = 0;
};

TEST_F(StartTest, FailedInitialisationShowsTheMessageAndEnds) {
  ProgramLock lock(true);
  AutomationServer server(lock);
  EXPECT_FALSE(Start(false, &server, E_OUTOFMEMORY));
  EXPECT_EQ(ui.BoxTexts(), std::vector<std::string>{"OLE 初始化失敗。 請確定 OLE 程式庫是正確版本。"});
  EXPECT_EQ(ClassesValue("Ostrel.Application"), "(missing)") << "nothing is registered";
  EXPECT_FALSE(server.Registered());
}

TEST_F(StartTest, NormalStartWritesTheRegistrationEntries) {
  ProgramLock lock(true);
  AutomationServer server(lock);
  ASSERT_TRUE(Start(false, &server));
  const std::string clsid = "{5B2E9C41-7D3A-4E86-A1F0-6C84D2B937E5}";
  EXPECT_EQ(ClassesValue("Ostrel.Application\\CLSID"), clsid);
  EXPECT_EQ(ClassesValue("CLSID\\" + clsid), "Ostrel.Application");
  EXPECT_EQ(ClassesValue("CLSID\\" + clsid + "\\ProgID"), "Ostrel.Application");
  EXPECT_EQ(ClassesValue("CLSID\\" + clsid + "\\LocalServer32"), "/opt/ostrel/bin/ostrel");
  EXPECT_FALSE(server.Registered()) << "the factory is registered only for an embedding start";
  EXPECT_EQ(Errors(), "");
  // Without a running server, a client gets no object (nothing starts the program for it).
  tovek::ComPtr<IDispatch> object;
  EXPECT_EQ(CreateApplication(&object), REGDB_E_CLASSNOTREG);
}

TEST_F(StartTest, RegistrationThatCannotBeWrittenIsToldAndTheProgramGoesOn) {
  // The registry file is a folder: it cannot be replaced.
  setenv("TOVEK_REGISTRY", folder.Path().c_str(), 1);
  ProgramLock lock(true);
  AutomationServer server(lock);
  EXPECT_TRUE(Start(false, &server));
  EXPECT_NE(Errors().find("Ostrel.Application is not registered: cannot write HKEY_CLASSES_ROOT\\Ostrel.Application"),
            std::string::npos)
      << Errors();
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(StartTest, ProxiesKeepTheProgramAliveUntilReleased) {
  // A normal start wrote the entries the client finds the class by.
  {
    ProgramLock first(true);
    AutomationServer firstServer(first);
    ASSERT_TRUE(Start(false, &firstServer));
  }
  ProgramLock lock(/*startedByUser=*/false);
  int ends = 0;
  lock.SetOnEnd([&] { ++ends; });
  AutomationServer server(lock);
  ASSERT_TRUE(Start(true, &server));
  ASSERT_TRUE(server.Registered()) << Errors();
  EXPECT_EQ(ClassesValue("Ostrel.Application\\CLSID"), "{5B2E9C41-7D3A-4E86-A1F0-6C84D2B937E5}");

  tovek::ComPtr<IDispatch> first, second;
  ASSERT_TRUE(tovek::test::ComOk(CreateApplication(&first)));
  ASSERT_TRUE(tovek::test::ComOk(CreateApplication(&second)));
  EXPECT_NE(first.get(), second.get()) << "one proxy per client";
  EXPECT_EQ(lock.Proxies(), 2);
  // The proxy exposes nothing.
  DISPID id = 0;
  EXPECT_EQ(tovek::GetDispId(first.get(), "Quit", &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(tovek::InvokeById(first.get(), 1, DISPATCH_METHOD), DISP_E_MEMBERNOTFOUND);

  EXPECT_FALSE(lock.RequestClose()) << "a close request only hides the dialog";
  first.Reset();
  EXPECT_EQ(ends, 0) << "the second proxy still holds the program";
  second.Reset();
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(lock.Proxies(), 0);
}

TEST_F(StartTest, ProgramLockRules) {
  struct Case {
    const char* what;
    bool startedByUser;
    bool closeFirst;  // the dialog was asked to close while the proxy lived
    bool endsOnRelease;
  };
  const Case cases[] = {
      {"user's program, dialog still open", true, false, false},
      {"user's program, dialog closed", true, true, true},
      {"embedding start, dialog still open", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramLock lock(c.startedByUser);
    bool ended = false;
    lock.SetOnEnd([&] { ended = true; });
    EXPECT_TRUE(ProgramLock(c.startedByUser).RequestClose()) << "no proxy: the dialog ends at once";
    lock.ProxyAttached();
    if (c.closeFirst) {
      EXPECT_FALSE(lock.RequestClose());
    }
    lock.ProxyDetached();
    EXPECT_EQ(ended, c.endsOnRelease);
  }
}

TEST_F(StartTest, ProxyThatOutlivesTheServerTellsNobody) {
  {
    ProgramLock first(true);
    AutomationServer firstServer(first);
    ASSERT_TRUE(Start(false, &firstServer));
  }
  tovek::ComPtr<IDispatch> proxy;
  {
    ProgramLock lock(false);
    AutomationServer server(lock);
    ASSERT_TRUE(Start(true, &server));
    ASSERT_TRUE(tovek::test::ComOk(CreateApplication(&proxy)));
    EXPECT_EQ(lock.Proxies(), 1);
  }
  // Server and lock are gone (the sanitizer build would see a use of them).
  tovek::ComPtr<IDispatch> again;
  EXPECT_EQ(CreateApplication(&again), REGDB_E_CLASSNOTREG) << "the factory was revoked";
  proxy.Reset();
}

}  // namespace
