// The control object wrapper and its event sink.
#include "test_program/opos_pos_printer.h"

#include <utility>

#include "platform/com/com_object.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch_helpers.h"
#include "platform/opos/opos_constants.h"

namespace ostrel {

// The sink the control object calls with the events. It lives as long as the
// control holds it; the wrapper detaches it when it goes, so that a posted
// event that runs later finds nobody to tell and is dropped.
class EventSink final : public tovek::EventSinkObject {
 public:
  EventSink(PrinterEvents* events, EventThread* thread) : events_(events), thread_(thread) {}

  void Detach() { events_ = nullptr; }

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return Table().GetIDsOfNames(riid, names, count, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* argError) override {
    return Table().Invoke(*this, id, riid, flags, params, result, exception, argError);
  }

 private:
  ~EventSink() override = default;

  // Runs the handler later on the window's thread, if the wrapper is still there.
  void Post(std::function<void(PrinterEvents&)> handler) {
    if (events_ == nullptr || thread_ == nullptr) return;
    tovek::ComPtr<EventSink> self(this);
    thread_->Post([self, handler = std::move(handler)] {
      if (self->events_ != nullptr) handler(*self->events_);
    });
  }

  HRESULT OnErrorEvent(LONG resultCode, LONG resultCodeExtended, LONG errorLocus, tovek::InOut<LONG> errorResponse) {
    if (events_ == nullptr || thread_ == nullptr) return S_OK;
    LONG given = errorResponse.Value();
    LONG* response = errorResponse.Ref() != nullptr ? errorResponse.Ref() : &given;
    tovek::ComPtr<EventSink> keep(this);
    thread_->Send([&] {
      if (events_ != nullptr) events_->ErrorEvent(resultCode, resultCodeExtended, errorLocus, response);
    });
    return S_OK;
  }
  HRESULT OnOutputCompleteEvent(LONG outputId) {
    Post([outputId](PrinterEvents& events) { events.OutputCompleteEvent(outputId); });
    return S_OK;
  }
  HRESULT OnStatusUpdateEvent(LONG data) {
    Post([data](PrinterEvents& events) { events.StatusUpdateEvent(data); });
    return S_OK;
  }

  using Members = tovek::DispatchTable<EventSink>;
  static const Members& Table() {
    static const Members table = {
        Members::Method<&EventSink::OnErrorEvent>("ErrorEvent", kEventError),
        Members::Method<&EventSink::OnOutputCompleteEvent>("OutputCompleteEvent", kEventOutputComplete),
        Members::Method<&EventSink::OnStatusUpdateEvent>("StatusUpdateEvent", kEventStatusUpdate),
    };
    return table;
  }

  PrinterEvents* events_;
  EventThread* thread_;
};

namespace {

// Owns the text of one argument for the length of a call.
class Text {
 public:
  explicit Text(std::string_view bytes) : text_(WidenBytes(bytes)) {}
  VARIANT Arg() const { return tovek::ArgBstr(text_.get()); }

 private:
  tovek::Bstr text_;
};

}  // namespace

std::u16string WidenBytes(std::string_view bytes) {
  std::u16string wide;
  wide.reserve(bytes.size());
  for (char c : bytes) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return wide;
}

COPOSPOSPrinter::COPOSPOSPrinter() = default;

COPOSPOSPrinter::~COPOSPOSPrinter() {
  if (sink_ != nullptr) {
    sink_->Detach();
    events_.Disconnect();
    sink_->Release();
  }
}

tovek::Status COPOSPOSPrinter::Create(PrinterEvents* events, EventThread* thread) {
  if (control_) return {};
  HRESULT hr = CoCreateInstance(kPOSPrinterControlClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                control_.PutVoid());
  if (FAILED(hr) || !control_) {
    control_.Reset();
    return tovek::Error{
        {},
        "the OPOS POSPrinter control object " + tovek::GuidToString(kPOSPrinterControlClsid) + " could not be created",
        tovek::ComError(hr).Text()};
  }
  sink_ = new EventSink(events, thread);
  // The events come through the control's connection point (the first it
  // lists), whose interface the sink answers; the control works without them.
  hr = events_.Find(control_.get());
  if (SUCCEEDED(hr)) {
    sink_->AnswerAs(events_.Events());
    (void)events_.Advise(sink_);
  }
  return {};
}

bool COPOSPOSPrinter::Call(DISPID id, WORD flags, std::initializer_list<VARIANT> args, VARIANT* result) {
  HRESULT hr = control_ ? tovek::InvokeById(control_.get(), id, flags, args, result) : E_POINTER;
  return SUCCEEDED(hr);
}

LONG COPOSPOSPrinter::Method(DISPID id, std::initializer_list<VARIANT> args) {
  tovek::Variant result;
  if (!Call(id, DISPATCH_METHOD, args, &result)) return OPOS_E_FAILURE;
  return result.vt == VT_I4 ? result.lVal : OPOS_E_FAILURE;
}

LONG COPOSPOSPrinter::GetNumber(DISPID id) {
  tovek::Variant result;
  if (!Call(id, DISPATCH_PROPERTYGET, {}, &result)) return 0;
  if (result.vt == VT_BOOL) return result.boolVal != VARIANT_FALSE ? 1 : 0;
  return result.vt == VT_I4 ? result.lVal : 0;
}

bool COPOSPOSPrinter::GetBool(DISPID id) {
  tovek::Variant result;
  if (!Call(id, DISPATCH_PROPERTYGET, {}, &result)) return false;
  if (result.vt == VT_BOOL) return result.boolVal != VARIANT_FALSE;
  return result.vt == VT_I4 && result.lVal != 0;
}

void COPOSPOSPrinter::PutNumber(DISPID id, LONG value) {
  Call(id, DISPATCH_PROPERTYPUT, {tovek::ArgI4(value)}, nullptr);
}

void COPOSPOSPrinter::PutBool(DISPID id, bool value) {
  Call(id, DISPATCH_PROPERTYPUT, {tovek::ArgBool(value)}, nullptr);
}

LONG COPOSPOSPrinter::Open(std::string_view deviceName) {
  Text name(deviceName);
  return Method(kDispOpen, {name.Arg()});
}
LONG COPOSPOSPrinter::Close() { return Method(kDispClose); }
LONG COPOSPOSPrinter::ClaimDevice(LONG timeout) { return Method(kDispClaimDevice, {tovek::ArgI4(timeout)}); }
LONG COPOSPOSPrinter::ReleaseDevice() { return Method(kDispReleaseDevice); }
LONG COPOSPOSPrinter::CheckHealth(LONG level) { return Method(kDispCheckHealth, {tovek::ArgI4(level)}); }
LONG COPOSPOSPrinter::CutPaper(LONG percentage) { return Method(kDispCutPaper, {tovek::ArgI4(percentage)}); }

LONG COPOSPOSPrinter::PrintBarCode(LONG station, std::string_view data, LONG symbology, LONG height, LONG width,
                                   LONG alignment, LONG textPosition) {
  Text text(data);
  return Method(kDispPrintBarCode, {tovek::ArgI4(station), text.Arg(), tovek::ArgI4(symbology), tovek::ArgI4(height),
                                    tovek::ArgI4(width), tovek::ArgI4(alignment), tovek::ArgI4(textPosition)});
}

LONG COPOSPOSPrinter::PrintBitmap(LONG station, std::string_view fileName, LONG width, LONG alignment) {
  Text file(fileName);
  return Method(kDispPrintBitmap, {tovek::ArgI4(station), file.Arg(), tovek::ArgI4(width), tovek::ArgI4(alignment)});
}

LONG COPOSPOSPrinter::PrintNormal(LONG station, std::string_view data) {
  Text text(data);
  return Method(kDispPrintNormal, {tovek::ArgI4(station), text.Arg()});
}

LONG COPOSPOSPrinter::SetBitmap(LONG bitmapNumber, LONG station, std::string_view fileName, LONG width,
                                LONG alignment) {
  Text file(fileName);
  return Method(kDispSetBitmap, {tovek::ArgI4(bitmapNumber), tovek::ArgI4(station), file.Arg(), tovek::ArgI4(width),
                                 tovek::ArgI4(alignment)});
}

LONG COPOSPOSPrinter::GetResultCode() {
  tovek::Variant result;
  if (!Call(kDispResultCode, DISPATCH_PROPERTYGET, {}, &result) || result.vt != VT_I4) return OPOS_E_FAILURE;
  return result.lVal;
}
bool COPOSPOSPrinter::GetCapCoverSensor() { return GetBool(kDispCapCoverSensor); }
bool COPOSPOSPrinter::GetCapRecBarCode() { return GetBool(kDispCapRecBarCode); }
bool COPOSPOSPrinter::GetCapRecBitmap() { return GetBool(kDispCapRecBitmap); }
bool COPOSPOSPrinter::GetCapRecPapercut() { return GetBool(kDispCapRecPapercut); }
bool COPOSPOSPrinter::GetCapRecPresent() { return GetBool(kDispCapRecPresent); }
LONG COPOSPOSPrinter::GetRecLineChars() { return GetNumber(kDispRecLineChars); }
LONG COPOSPOSPrinter::GetRecLinesToPaperCut() { return GetNumber(kDispRecLinesToPaperCut); }
LONG COPOSPOSPrinter::GetRecLineWidth() { return GetNumber(kDispRecLineWidth); }
void COPOSPOSPrinter::SetBinaryConversion(LONG value) { PutNumber(kDispBinaryConversion, value); }
void COPOSPOSPrinter::SetDeviceEnabled(bool value) { PutBool(kDispDeviceEnabled, value); }
void COPOSPOSPrinter::SetAsyncMode(bool value) { PutBool(kDispAsyncMode, value); }
void COPOSPOSPrinter::SetCharacterSet(LONG value) { PutNumber(kDispCharacterSet, value); }
void COPOSPOSPrinter::SetMapMode(LONG value) { PutNumber(kDispMapMode, value); }
void COPOSPOSPrinter::SetRecLetterQuality(bool value) { PutBool(kDispRecLetterQuality, value); }

}  // namespace ostrel
