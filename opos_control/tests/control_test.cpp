// The control object in this process: created with CoCreateInstance from a
// registry written by the real tools, driving the real service object against
// a virtual printer on COM2.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "opos_control/opos_control.h"
#include "opos_control/tests/e2e_support.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch_helpers.h"
#include "platform/opos/opos_constants.h"
#include "platform/testing/com_status.h"
#include "platform/time/tick.h"
#include "simulator/fixture/virtual_printer.h"

namespace {

using tovek::ArgI4;
using tovek::ComPtr;
using tovek::Variant;
using Bytes = std::vector<uint8_t>;

constexpr int kComPort = 2;

// The host's sink, on the test's stack: records every event (numbers, texts
// in quotes, the thread it came on) and may act inside one.
class RecordingSink final : public tovek::OwnedObject<IDispatch, IID_IDispatch, DIID__IOPOSPOSPrinterEvents> {
 public:
  struct Event {
    DISPID id;
    std::vector<LONG> args;
    std::string text = {};  // DirectIOEvent's pString
    friend bool operator==(const Event&, const Event&) = default;
  };

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return tovek::NoTypeInfoCount(count); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override { return tovek::NoTypeInfo(info); }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
    EXPECT_EQ(flags, DISPATCH_METHOD);
    Event e{id, {}};
    for (UINT i = params->cArgs; i > 0; --i) {
      const VARIANT& v = params->rgvarg[i - 1];
      if (v.vt == (VT_BYREF | VT_BSTR)) {
        e.text = tovek::Utf8FromBstr(*v.pbstrVal);
        if (!answerText.empty()) {
          SysFreeString(*v.pbstrVal);
          *v.pbstrVal = tovek::BstrFromUtf8(answerText);
        }
        continue;
      }
      e.args.push_back(v.vt == (VT_BYREF | VT_I4) ? *v.plVal : v.lVal);
      if (v.vt == (VT_BYREF | VT_I4) && answer != 0) *v.plVal = answer;
    }
    events.push_back(e);
    threads.push_back(std::this_thread::get_id());
    if (onEvent) onEvent(e);
    return S_OK;
  }

  std::vector<Event> events;
  std::vector<std::thread::id> threads;  // where each event came
  std::function<void(const Event&)> onEvent;
  LONG answer = 0;          // non-zero: the answer to an ErrorEvent or a DirectIOEvent's data
  std::string answerText;  // not empty: the answer to a DirectIOEvent's text
};

// An object that answers neither the events' interface nor IDispatch.
class NotASink final : public tovek::OwnedObject<IClassFactory, IID_IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

class OposControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(printer.Ok()) << printer.Error();
    registry = folder.File("registry.reg");
    ASSERT_NO_FATAL_FAILURE(opos_test::PrepareRegistry(registry, kComPort));
    setenv("TOVEK_REGISTRY", registry.c_str(), 1);
    CoInitialize(nullptr);
    HRESULT hr = CoCreateInstance(CLSID_OPOSPOSPrinter, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                  control.PutVoid());
    ASSERT_TRUE(tovek::test::ComOk(hr));
    ASSERT_EQ(control.As(IID_IConnectionPointContainer, &container), S_OK);
    ASSERT_EQ(container->FindConnectionPoint(DIID__IOPOSPOSPrinterEvents, point.Put()), S_OK);
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  }
  void TearDown() override {
    point.Reset();
    container.Reset();
    control.Reset();
    CoFreeUnusedLibraries();
    CoUninitialize();
    unsetenv("TOVEK_REGISTRY");
  }

  Variant Call(DISPID id, std::initializer_list<VARIANT> args = {}) {
    Variant result;
    EXPECT_EQ(tovek::InvokeById(control.get(), id, DISPATCH_METHOD, args, &result), S_OK) << "method " << id;
    return result;
  }
  Variant Get(DISPID id) {
    Variant result;
    EXPECT_EQ(tovek::InvokeById(control.get(), id, DISPATCH_PROPERTYGET, {}, &result), S_OK) << "get " << id;
    return result;
  }
  void Put(DISPID id, const VARIANT& value) {
    EXPECT_EQ(tovek::InvokeById(control.get(), id, DISPATCH_PROPERTYPUT, {value}), S_OK) << "put " << id;
  }
  LONG CallI4(DISPID id, std::initializer_list<VARIANT> args = {}) {
    Variant r = Call(id, args);
    EXPECT_EQ(r.vt, VT_I4) << "method " << id;
    return r.lVal;
  }
  LONG ResultCode() { return Get(22).lVal; }
  LONG Open(const char* name) {
    tovek::Bstr device(name);
    return CallI4(37, {tovek::ArgBstr(device.get())});
  }

  // The service object's waits four times faster (75 ms left for the printer
  // to answer a status request). The clock outlives the printer's thread.
  tovek::ScaledClock fast{4};
  tovek::ScopedClock clock{fast};
  tovek::test::TempFolder folder;
  tovek::test::VirtualPrinter printer{tovek::test::VirtualPrinterOptions::OnComPort(kComPort)};
  std::string registry;
  RecordingSink sink;
  ComPtr<IDispatch> control;
  ComPtr<IConnectionPointContainer> container;
  ComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
};

// The members an OPOS test host calls by dispatch id, with their ids.
struct HostMember {
  const char* name;
  DISPID id;
};
constexpr HostMember kHostMembers[] = {
    {"BinaryConversion", 11}, {"DeviceEnabled", 17},    {"ResultCode", 22},        {"CheckHealth", 31},
    {"ClaimDevice", 32},      {"Close", 35},            {"Open", 37},              {"ReleaseDevice", 38},
    {"AsyncMode", 50},        {"CapCoverSensor", 55},   {"CapRecBarCode", 67},     {"CapRecBitmap", 68},
    {"CapRecPapercut", 77},   {"CapRecPresent", 78},    {"CharacterSet", 100},     {"MapMode", 116},
    {"RecLetterQuality", 119}, {"RecLineChars", 120},   {"RecLinesToPaperCut", 124}, {"RecLineWidth", 125},
    {"CutPaper", 162},        {"PrintBarCode", 165},    {"PrintBitmap", 166},      {"PrintNormal", 168},
    {"SetBitmap", 171},
};

TEST_F(OposControlTest, HostMembersHaveTheirDispatchIdsByName) {
  for (const HostMember& m : kHostMembers) {
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(tovek::GetDispId(control.get(), m.name, &id), S_OK) << m.name;
    EXPECT_EQ(id, m.id) << m.name;
  }
}

TEST_F(OposControlTest, TestHostSessionByDispatchIds) {
  ASSERT_EQ(Open("KX510"), 0);
  EXPECT_EQ(ResultCode(), 0);
  EXPECT_EQ(CallI4(32, {ArgI4(100)}), 0);
  EXPECT_EQ(ResultCode(), 0);
  Put(17, tovek::ArgBool(true));  // a VARIANT_TRUE must arrive as 1: only then the enable preset applies
  EXPECT_EQ(ResultCode(), 0);
  EXPECT_EQ(Get(125).lVal, 512);
  Put(116, ArgI4(4));
  Put(119, tovek::ArgBool(true));
  for (DISPID cap : {55, 67, 68, 77, 78}) {
    Variant v = Get(cap);
    EXPECT_EQ(v.vt, VT_BOOL) << cap;
    EXPECT_EQ(v.boolVal, VARIANT_TRUE) << cap;
  }
  EXPECT_EQ(Get(120).lVal, 58);
  EXPECT_EQ(Get(124).lVal, 0);
  EXPECT_EQ(Get(125).lVal, 7200);

  Put(100, ArgI4(11));  // Kanji mode: FS &
  Put(11, ArgI4(1));
  Put(100, ArgI4(0));  // FS .
  Put(50, tovek::ArgBool(true));
  Put(50, tovek::ArgBool(false));  // the output-complete event after the wait
  EXPECT_EQ(sink.events, (std::vector<RecordingSink::Event>{{kDispidOutputCompleteEvent, {0}}}));

  // pData and pString by reference come back as the service object leaves them.
  LONG data = 7;
  tovek::Bstr text("keep");
  BSTR slot = text.Detach();
  EXPECT_EQ(CallI4(36, {ArgI4(1), tovek::ArgI4Ref(&data), tovek::ArgBstrRef(&slot)}), 0);
  EXPECT_EQ(data, 7);
  EXPECT_EQ(tovek::Utf8FromBstr(slot), "keep");
  SysFreeString(slot);

  EXPECT_EQ(CallI4(38), 0);
  Put(17, tovek::ArgBool(false));
  EXPECT_EQ(CallI4(35), 0);
  const Bytes bytes = {0x1B, 0x3D, 0x01, 0x1B, 0x40, 0x1C, 0x26, 0x1C, 0x2E, 0x1B, 0x40};
  ASSERT_TRUE(printer.WaitForBytes(bytes.size(), 2000));
  EXPECT_EQ(printer.Captured(), bytes);
}

TEST_F(OposControlTest, BothModulesUnloadOnceTheHostLetsGo) {
  ASSERT_EQ(Open("KX510"), 0);
  CallI4(31, {ArgI4(1)});
  EXPECT_EQ(sink.events, (std::vector<RecordingSink::Event>{{kDispidStatusUpdateEvent, {12}},
                                                            {kDispidStatusUpdateEvent, {26}}}));
  EXPECT_EQ(CallI4(35), 0);
  EXPECT_EQ(tovek::LoadedModuleCount(), 2u);  // the control and the service object
  CoFreeUnusedLibraries();
  EXPECT_EQ(tovek::LoadedModuleCount(), 1u);  // the control is still held
  point.Reset();  // the point and the container hold the control too
  container.Reset();
  control.Reset();
  EXPECT_EQ(sink.References(), 1u);  // the control let the sink go
  CoFreeUnusedLibraries();
  EXPECT_EQ(tovek::LoadedModuleCount(), 0u);
}

TEST_F(OposControlTest, OpenOnAnOpenControlIsRefusedAndTheSessionGoesOn) {
  ASSERT_EQ(Open("KX510"), 0);
  EXPECT_EQ(Open("KX510"), OPOS_E_ILLEGAL);
  EXPECT_EQ(ResultCode(), OPOS_E_ILLEGAL);
  EXPECT_EQ(Get(20).lVal, 301);  // OpenResult: already open
  // The first session is still there; the next forwarded call reports the
  // service object's codes again. ValidateData has no result parameter of its own.
  tovek::Bstr data("\x1b|bC");
  EXPECT_EQ(CallI4(174, {ArgI4(2), tovek::ArgBstr(data.get())}), 0);
  EXPECT_EQ(ResultCode(), 0);
  EXPECT_EQ(tovek::Utf8FromBstr(Get(18).bstrVal), "KX510");  // DeviceName
  EXPECT_EQ(CallI4(35), 0);
  EXPECT_EQ(Get(26).lVal, OPOS_S_CLOSED);
}

TEST_F(OposControlTest, ReleasingAnOpenControlClosesTheDevice) {
  ASSERT_EQ(Open("KX510"), 0);
  point.Reset();
  container.Reset();
  control.Reset();
  ASSERT_TRUE(printer.WaitForBytes(2, 2000));
  EXPECT_EQ(printer.Captured(), (Bytes{0x1B, 0x40}));
  CoFreeUnusedLibraries();
  EXPECT_EQ(tovek::LoadedModuleCount(), 0u);
}

TEST_F(OposControlTest, ClosingFromInsideAnEventLeavesTheRunningCallIntact) {
  ASSERT_EQ(Open("KX510"), 0);
  sink.onEvent = [this](const RecordingSink::Event& e) {
    if (e.args == std::vector<LONG>{12}) {
      EXPECT_EQ(CallI4(35), 0);
    }
  };
  EXPECT_EQ(CallI4(31, {ArgI4(1)}), 0);
  // The second event still arrives: the service object finishes its check.
  EXPECT_EQ(sink.events.size(), 2u);
  EXPECT_EQ(CallI4(32, {ArgI4(0)}), 101);  // closed now
  point.Reset();
  container.Reset();
  control.Reset();
  CoFreeUnusedLibraries();
  EXPECT_EQ(tovek::LoadedModuleCount(), 0u);
}

TEST_F(OposControlTest, ServiceObjectErrorBecomesErrorEventWithTheHostsResponse) {
  sink.answer = OPOS_ER_CLEAR;
  LONG response = 11;  // OPOS_ER_RETRY
  Variant r;
  HRESULT hr = tovek::InvokeByName(control.get(), "SOError", {ArgI4(111), ArgI4(0), ArgI4(1), tovek::ArgI4Ref(&response)});
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(sink.events, (std::vector<RecordingSink::Event>{{kDispidErrorEvent, {111, 0, 1, 11}}}));
  EXPECT_EQ(response, OPOS_ER_CLEAR);

  // While frozen it is held, and the service object keeps its own response.
  Put(19, tovek::ArgBool(true));
  response = 11;
  EXPECT_EQ(tovek::InvokeByName(control.get(), "SOError", {ArgI4(106), ArgI4(201), ArgI4(1), tovek::ArgI4Ref(&response)}),
            S_OK);
  EXPECT_EQ(sink.events.size(), 1u);
  EXPECT_EQ(response, 11);
  Put(19, tovek::ArgBool(false));
  ASSERT_EQ(sink.events.size(), 2u);
  EXPECT_EQ(sink.events[1], (RecordingSink::Event{kDispidErrorEvent, {106, 201, 1, 11}}));
}

// The one connection point: found by its interface and listed, advised by
// any number of sinks in turn, each of which gets every event in the order
// they were advised until it is unadvised; what cannot be a sink is refused.
TEST_F(OposControlTest, HostsConnectThroughTheConnectionPointOfTheEvents) {
  IID events{};
  ASSERT_EQ(point->GetConnectionInterface(&events), S_OK);
  EXPECT_EQ(events, DIID__IOPOSPOSPrinterEvents);
  ComPtr<IConnectionPointContainer> back;
  ASSERT_EQ(point->GetConnectionPointContainer(back.Put()), S_OK);
  EXPECT_EQ(back.get(), container.get());
  ComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(container->EnumConnectionPoints(points.Put()), S_OK);
  ComPtr<IConnectionPoint> listed[2];
  ULONG fetched = 0;
  EXPECT_EQ(points->Next(1, listed[0].Put(), &fetched), S_OK);
  EXPECT_EQ(listed[0].get(), point.get());
  EXPECT_EQ(points->Next(1, listed[1].Put(), &fetched), S_FALSE) << "one point only";
  EXPECT_EQ(fetched, 0u);
  ComPtr<IConnectionPoint> other;
  EXPECT_EQ(container->FindConnectionPoint(IID_IDispatch, other.Put()), CONNECT_E_NOCONNECTION);
  EXPECT_FALSE(other);

  NotASink stranger;
  DWORD refused = 77;
  EXPECT_EQ(point->Advise(&stranger, &refused), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(refused, 0u);
  EXPECT_EQ(point->Advise(nullptr, &refused), E_POINTER);
  EXPECT_EQ(point->Unadvise(cookie + 100), CONNECT_E_NOCONNECTION);

  RecordingSink second;
  DWORD secondCookie = 0;
  ASSERT_EQ(point->Advise(&second, &secondCookie), S_OK);
  EXPECT_NE(secondCookie, cookie);
  ComPtr<IEnumConnections> connections;
  ASSERT_EQ(point->EnumConnections(connections.Put()), S_OK);
  CONNECTDATA data[3] = {};
  EXPECT_EQ(connections->Next(3, data, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(data[0].dwCookie, cookie);
  EXPECT_EQ(data[1].dwCookie, secondCookie);
  for (ULONG i = 0; i < fetched; ++i) data[i].pUnk->Release();
  connections.Reset();

  std::vector<std::string> order;
  sink.onEvent = [&](const RecordingSink::Event&) { order.push_back("first"); };
  second.onEvent = [&](const RecordingSink::Event&) { order.push_back("second"); };
  ASSERT_EQ(tovek::InvokeByName(control.get(), "SOStatusUpdate", {ArgI4(PTR_SUE_COVER_OPEN)}), S_OK);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(second.events, (std::vector<RecordingSink::Event>{{kDispidStatusUpdateEvent, {PTR_SUE_COVER_OPEN}}}));

  ASSERT_EQ(point->Unadvise(secondCookie), S_OK);
  EXPECT_EQ(second.References(), 1u) << "an unadvised sink is let go";
  EXPECT_EQ(point->Unadvise(secondCookie), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(tovek::InvokeByName(control.get(), "SOOutputComplete", {ArgI4(0)}), S_OK);
  EXPECT_EQ(second.events.size(), 1u);
  EXPECT_EQ(sink.events.back(), (RecordingSink::Event{kDispidOutputCompleteEvent, {0}}));
}

// DataEvent and DirectIOEvent come as the service object raises them; the
// host's answers to a DirectIOEvent go back to the service object.
TEST_F(OposControlTest, DataAndDirectIOEventsReachTheHost) {
  ASSERT_EQ(tovek::InvokeByName(control.get(), "SOData", {ArgI4(7)}), S_OK);
  EXPECT_EQ(sink.events, (std::vector<RecordingSink::Event>{{kDispidDataEvent, {7}}}));
  sink.answer = 99;
  sink.answerText = "answered";
  LONG data = 5;
  tovek::Bstr text("asked");
  ASSERT_EQ(tovek::InvokeByName(control.get(), "SODirectIO",
                                {ArgI4(3), tovek::ArgI4Ref(&data), tovek::ArgBstrRef(text.Slot())}),
            S_OK);
  EXPECT_EQ(sink.events.back(), (RecordingSink::Event{kDispidDirectIOEvent, {3, 5}, "asked"}));
  EXPECT_EQ(data, 99);
  EXPECT_EQ(text.Utf8(), "answered");
  // Given by value, the service object has nothing to get back.
  tovek::Bstr plain("by value");
  ASSERT_EQ(tovek::InvokeByName(control.get(), "SODirectIO", {ArgI4(4), ArgI4(6), tovek::ArgBstr(plain.get())}), S_OK);
  EXPECT_EQ(sink.events.back(), (RecordingSink::Event{kDispidDirectIOEvent, {4, 6}, "by value"}));
}

// An event raised on a thread other than the one that created the control
// waits for that thread: it is delivered there, in order, at its next call.
TEST_F(OposControlTest, EventsRaisedElsewhereReachTheHostOnItsOwnThread) {
  std::thread elsewhere([this] {
    EXPECT_EQ(tovek::InvokeByName(control.get(), "SOStatusUpdate", {ArgI4(PTR_SUE_COVER_OPEN)}), S_OK);
    EXPECT_EQ(tovek::InvokeByName(control.get(), "SOStatusUpdate", {ArgI4(PTR_SUE_COVER_OK)}), S_OK);
  });
  elsewhere.join();
  EXPECT_TRUE(sink.events.empty()) << "nothing reaches the host on another thread";
  EXPECT_EQ(ResultCode(), OPOS_E_CLOSED);  // the host's next call
  EXPECT_EQ(sink.events, (std::vector<RecordingSink::Event>{{kDispidStatusUpdateEvent, {PTR_SUE_COVER_OPEN}},
                                                            {kDispidStatusUpdateEvent, {PTR_SUE_COVER_OK}}}));
  EXPECT_EQ(sink.threads, (std::vector<std::thread::id>(2, std::this_thread::get_id())));
}

}  // namespace
