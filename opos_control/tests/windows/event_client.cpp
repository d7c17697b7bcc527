// opos_event_client: a small Windows client of the control object's events,
// as a POS application has them. It creates the control by its ProgID,
// advises a sink on the connection point of _IOPOSPOSPrinterEvents
// (FindConnectionPoint with its id), and runs a session in which the
// printer's status changes: before each of its four status checks
// (CheckHealth 1) it leaves a file ask-N in FOLDER for the test to set the
// printer's status, and waits for go-N. Each event prints a line as it arrives ("event StatusUpdateEvent 11",
// "on another thread" added if it did not come on the thread that created
// the control), each call its result; the last line says the session ended.
//   opos_event_client DEVICE FOLDER
// Exit status: 0 the session ran, 1 a call failed, 2 bad use.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "opos_control/opos_control.h"
#include "platform/com/com_ptr.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch_helpers.h"

namespace {

DWORD g_creator = 0;

class Printer final : public tovek::RefCountedObject<IDispatch, IID_IDispatch, DIID__IOPOSPOSPrinterEvents> {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return tovek::NoTypeInfoCount(count); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override { return tovek::NoTypeInfo(info); }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    const char* name = id == kDispidDataEvent             ? "DataEvent"
                       : id == kDispidDirectIOEvent       ? "DirectIOEvent"
                       : id == kDispidErrorEvent          ? "ErrorEvent"
                       : id == kDispidOutputCompleteEvent ? "OutputCompleteEvent"
                       : id == kDispidStatusUpdateEvent   ? "StatusUpdateEvent"
                                                          : "unknown";
    std::string line = std::string("event ") + name;
    for (UINT i = params != nullptr ? params->cArgs : 0; i > 0; --i) {
      const VARIANT& v = params->rgvarg[i - 1];
      line += " " + std::to_string(v.vt == (VT_BYREF | VT_I4) ? *v.plVal : v.lVal);
    }
    if (GetCurrentThreadId() != g_creator) line += " on another thread";
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return S_OK;
  }

 private:
  ~Printer() override = default;
};

IDispatch* g_control = nullptr;
bool g_failed = false;

// Calls a member by name (as a script would) and prints its result.
LONG Call(const char* name, std::vector<VARIANT> args, WORD flags = DISPATCH_METHOD) {
  tovek::Variant result;
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = tovek::GetDispId(g_control, name, &id);
  if (SUCCEEDED(hr)) hr = tovek::InvokeById(g_control, id, flags, args, &result);
  if (FAILED(hr)) {
    std::printf("%s: %s\n", name, tovek::HresultText(hr).c_str());
    g_failed = true;
    return -1;
  }
  if (flags == DISPATCH_METHOD) std::printf("%s -> %ld\n", name, static_cast<long>(result.lVal));
  if (flags == DISPATCH_PROPERTYGET) std::printf("%s = %ld\n", name, static_cast<long>(result.lVal));
  std::fflush(stdout);
  return result.lVal;
}

// Asks the test to do step n and waits (at most 20 s) until it has.
bool Step(const std::wstring& folder, int n) {
  const std::wstring ask = folder + L"\\ask-" + std::to_wstring(n);
  const std::wstring go = folder + L"\\go-" + std::to_wstring(n);
  HANDLE file = CreateFileW(ask.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  for (int i = 0; i < 1000; ++i) {
    if (GetFileAttributesW(go.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    Sleep(20);
  }
  std::printf("step %d: the test did not answer\n", n);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: opos_event_client DEVICE FOLDER\n");
    return 2;
  }
  g_creator = GetCurrentThreadId();
  if (FAILED(CoInitialize(nullptr))) return 1;
  int status = 1;
  {
    CLSID clsid{};
    tovek::ComPtr<IDispatch> control;
    tovek::ComPtr<IConnectionPointContainer> container;
    tovek::ComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    if (FAILED(CLSIDFromProgID(L"OPOS.POSPrinter", &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, control.PutVoid())) ||
        FAILED(control.As(IID_IConnectionPointContainer, &container)) ||
        FAILED(container->FindConnectionPoint(DIID__IOPOSPOSPrinterEvents, point.Put()))) {
      std::printf("the control object or its connection point is not there\n");
    } else {
      auto* printer = new Printer();
      const HRESULT advised = point->Advise(printer, &cookie);
      printer->Release();
      g_control = control.get();
      const std::wstring folder = tovek::WideFromUtf8(argv[2]);
      tovek::Bstr device{std::string_view(argv[1])};
      if (FAILED(advised)) {
        std::printf("Advise: %s\n", tovek::HresultText(advised).c_str());
      } else if (Call("Open", {tovek::ArgBstr(device.get())}) == 0) {
        Call("ClaimDevice", {tovek::ArgI4(1000)});
        Call("DeviceEnabled", {tovek::ArgBool(true)}, DISPATCH_PROPERTYPUT);
        // The printer ready, its cover opened, a status the check does not
        // map, the printer ready again.
        for (int step = 1; step <= 4; ++step) {
          if (!Step(folder, step)) {
            g_failed = true;
            break;
          }
          Call("CheckHealth", {tovek::ArgI4(1)});
          Call("ResultCode", {}, DISPATCH_PROPERTYGET);
        }
        // Asynchronous printing: its output is complete when AsyncMode goes off.
        Call("AsyncMode", {tovek::ArgBool(true)}, DISPATCH_PROPERTYPUT);
        Call("PrintNormal", {tovek::ArgI4(2), tovek::ArgBstr(tovek::Bstr("printed asynchronously\n").get())});
        Call("AsyncMode", {tovek::ArgBool(false)}, DISPATCH_PROPERTYPUT);
        Call("ReleaseDevice", {});
        Call("Close", {});
        status = g_failed ? 1 : 0;
      }
      point->Unadvise(cookie);
    }
    g_control = nullptr;
  }
  CoUninitialize();
  std::printf("opos_event_client: the session ended\n");
  return status;
}
