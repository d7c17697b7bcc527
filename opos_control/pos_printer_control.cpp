// The thin OPOS POSPrinter control object.
//
// Dispatch ids: the ones OPOS hosts use for POSPrinter are kept (Open 37,
// ResultCode 22, PrintNormal 168, ...). The members they leave out follow the
// same pattern: common properties from 10, common methods from 31, printer
// properties from 50 and printer methods from 160, each group in alphabetical
// order; members the standard added later sit after their group. The control's
// own additions are numbered from 1001, the service object's callbacks from 901.
#include "opos_control/pos_printer_control.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "opos_control/opos_control.h"
#include "platform/com/dispatch_helpers.h"
#include "platform/com/exception_barrier.h"
#include "platform/opos/opos_constants.h"
#include "platform/opos/pos_printer_so.h"
#include "platform/registry/reg_key.h"

namespace tovek::opos_control {

namespace {

// Stands between a host and a device's service object and passes most calls through. Invoke finds
// the member in one static table built by Members(): methods go on through Forward, properties
// through GetProperty and PutProperty, and the service object's callbacks end in Raise. Most
// answers depend on so_, which a successful Open fills and Close or the destructor empties, and
// useOwnResult_ decides whose ResultCode the host reads. Events raised on another thread or while
// frozen wait in queues until DeliverHeld sends them on the creating thread.
constexpr char kControlObjectDescription[] = "OPOS POSPrinter thin control object";
// OPOS versions count the major number in millions and the minor in thousands: 1 * 1000000 + 5 *
// 1000 + 0 = 1005000.
constexpr LONG kControlObjectVersion = 1005000;  // 1.5.0
constexpr char kDeviceClass[] = "POSPrinter";

}  // namespace

// The module's use count. Each control adds itself in its constructor and leaves in its
// destructor, and DllCanUnloadNow asks it.
ModuleUsage g_module;

// ---- Members ---------------------------------------------------------------------

enum class PropType : uint8_t { Number, Bool, String };
// ServiceObject rows need an index and are checked against kOposProperties at compile time.
// GetProperty chooses by id and not by this value, so a new Control row also needs a case there;
// without one the read would go to the service object with index 0.
enum class Source : uint8_t { ServiceObject, Control };

// A PropRow with its index looked up. The member table refers to these by position in
// Properties(), and GetProperty and PutProperty work from them.
struct POSPrinterControl::PropertyEntry {
  std::string_view name;
  DISPID id;
  PropType type;
  bool writable;
  Source source = Source::ServiceObject;
  LONG index = 0;  // the OPOS property index (filled from kOposProperties)
};

namespace {

// The five callback ids are reached through the dispatch pointer that Open hands to OpenService.
// They share the table with the host's members, so they must stay clear of those ids.
constexpr DISPID kOwnSOData = 901;
constexpr DISPID kOwnSODirectIO = 902;
constexpr DISPID kOwnSOError = 903;
constexpr DISPID kOwnSOOutputComplete = 904;
constexpr DISPID kOwnSOStatusUpdate = 905;

// Dispatch ids of the members with a special meaning.
constexpr DISPID kIdControlObjectDescription = 14;
constexpr DISPID kIdControlObjectVersion = 15;
constexpr DISPID kIdFreezeEvents = 19;
constexpr DISPID kIdOpenResult = 20;
constexpr DISPID kIdResultCode = 22;
constexpr DISPID kIdResultCodeExtended = 23;
constexpr DISPID kIdState = 26;
constexpr DISPID kIdClose = 35;
constexpr DISPID kIdDirectIO = 36;
constexpr DISPID kIdOpen = 37;

}  // namespace

namespace {

// The compile-time form of a property, kept apart from PropertyEntry so that the static_asserts
// below can walk the table.
struct PropRow {
  std::string_view name;
  DISPID id;
  PropType type;
  bool writable;
  Source source;
};

constexpr PropType N = PropType::Number;
constexpr PropType B = PropType::Bool;
constexpr PropType T = PropType::String;
constexpr bool RW = true;
constexpr bool RO = false;
constexpr Source SO = Source::ServiceObject;
constexpr Source CO = Source::Control;

// ResultCode, ResultCodeExtended and State are marked SO although the control sometimes answers
// them itself, because they need an index for the times when the service object does. A new row
// needs an id that is used neither here nor by the methods in Members().
constexpr PropRow kPropertyRows[] = {
    // Common properties.
    {"AutoDisable", 10, B, RW, SO},
    {"BinaryConversion", 11, N, RW, SO},
    {"CheckHealthText", 12, T, RO, SO},
    {"Claimed", 13, B, RO, SO},
    {"ControlObjectDescription", kIdControlObjectDescription, T, RO, CO},
    {"ControlObjectVersion", kIdControlObjectVersion, N, RO, CO},
    {"DeviceDescription", 16, T, RO, SO},
    {"DeviceEnabled", 17, B, RW, SO},
    {"DeviceName", 18, T, RO, SO},
    {"FreezeEvents", kIdFreezeEvents, B, RW, CO},
    {"OpenResult", kIdOpenResult, N, RO, CO},
    {"OutputID", 21, N, RO, SO},
    {"ResultCode", kIdResultCode, N, RO, SO},
    {"ResultCodeExtended", kIdResultCodeExtended, N, RO, SO},
    {"ServiceObjectDescription", 24, T, RO, SO},
    {"ServiceObjectVersion", 25, N, RO, SO},
    {"State", kIdState, N, RO, SO},
    {"CapPowerReporting", 27, N, RO, SO},
    {"PowerNotify", 28, N, RW, SO},
    {"PowerState", 29, N, RO, SO},
    {"DataCount", 39, N, RO, SO},
    {"DataEventEnabled", 40, B, RW, SO},
    // Printer properties.
    {"AsyncMode", 50, B, RW, SO},
    {"CapCharacterSet", 51, N, RO, SO},
    {"CapConcurrentJrnRec", 52, B, RO, SO},
    {"CapConcurrentJrnSlp", 53, B, RO, SO},
    {"CapConcurrentRecSlp", 54, B, RO, SO},
    {"CapCoverSensor", 55, B, RO, SO},
    {"CapJrn2Color", 56, B, RO, SO},
    {"CapJrnBold", 57, B, RO, SO},
    {"CapJrnDhigh", 58, B, RO, SO},
    {"CapJrnDwide", 59, B, RO, SO},
    {"CapJrnDwideDhigh", 60, B, RO, SO},
    {"CapJrnEmptySensor", 61, B, RO, SO},
    {"CapJrnItalic", 62, B, RO, SO},
    {"CapJrnNearEndSensor", 63, B, RO, SO},
    {"CapJrnPresent", 64, B, RO, SO},
    {"CapJrnUnderline", 65, B, RO, SO},
    {"CapRec2Color", 66, B, RO, SO},
    {"CapRecBarCode", 67, B, RO, SO},
    {"CapRecBitmap", 68, B, RO, SO},
    {"CapRecBold", 69, B, RO, SO},
    {"CapRecDhigh", 70, B, RO, SO},
    {"CapRecDwide", 71, B, RO, SO},
    {"CapRecDwideDhigh", 72, B, RO, SO},
    {"CapRecEmptySensor", 73, B, RO, SO},
    {"CapRecItalic", 74, B, RO, SO},
    {"CapRecLeft90", 75, B, RO, SO},
    {"CapRecNearEndSensor", 76, B, RO, SO},
    {"CapRecPapercut", 77, B, RO, SO},
    {"CapRecPresent", 78, B, RO, SO},
    {"CapRecRight90", 79, B, RO, SO},
    {"CapRecRotate180", 80, B, RO, SO},
    {"CapRecStamp", 81, B, RO, SO},
    {"CapRecUnderline", 82, B, RO, SO},
    {"CapSlp2Color", 83, B, RO, SO},
    {"CapSlpBarCode", 84, B, RO, SO},
    {"CapSlpBitmap", 85, B, RO, SO},
    {"CapSlpBold", 86, B, RO, SO},
    {"CapSlpDhigh", 87, B, RO, SO},
    {"CapSlpDwide", 88, B, RO, SO},
    {"CapSlpDwideDhigh", 89, B, RO, SO},
    {"CapSlpEmptySensor", 90, B, RO, SO},
    {"CapSlpFullslip", 91, B, RO, SO},
    {"CapSlpItalic", 92, B, RO, SO},
    {"CapSlpLeft90", 93, B, RO, SO},
    {"CapSlpNearEndSensor", 94, B, RO, SO},
    {"CapSlpPresent", 95, B, RO, SO},
    {"CapSlpRight90", 96, B, RO, SO},
    {"CapSlpRotate180", 97, B, RO, SO},
    {"CapSlpUnderline", 98, B, RO, SO},
    {"CapTransaction", 99, B, RO, SO},
    {"CharacterSet", 100, N, RW, SO},
    {"CharacterSetList", 101, T, RO, SO},
    {"CoverOpen", 102, B, RO, SO},
    {"ErrorLevel", 103, N, RO, SO},
    {"ErrorStation", 104, N, RO, SO},
    {"ErrorString", 105, T, RO, SO},
    {"FlagWhenIdle", 106, B, RW, SO},
    {"FontTypefaceList", 107, T, RO, SO},
    {"JrnEmpty", 108, B, RO, SO},
    {"JrnLetterQuality", 109, B, RW, SO},
    {"JrnLineChars", 110, N, RW, SO},
    {"JrnLineCharsList", 111, T, RO, SO},
    {"JrnLineHeight", 112, N, RW, SO},
    {"JrnLineSpacing", 113, N, RW, SO},
    {"JrnLineWidth", 114, N, RO, SO},
    {"JrnNearEnd", 115, B, RO, SO},
    {"MapMode", 116, N, RW, SO},
    {"RecBarCodeRotationList", 117, T, RO, SO},
    {"RecEmpty", 118, B, RO, SO},
    {"RecLetterQuality", 119, B, RW, SO},
    {"RecLineChars", 120, N, RW, SO},
    {"RecLineCharsList", 121, T, RO, SO},
    {"RecLineHeight", 122, N, RW, SO},
    {"RecLineSpacing", 123, N, RW, SO},
    {"RecLinesToPaperCut", 124, N, RO, SO},
    {"RecLineWidth", 125, N, RO, SO},
    {"RecNearEnd", 126, B, RO, SO},
    {"RecSidewaysMaxChars", 127, N, RO, SO},
    {"RecSidewaysMaxLines", 128, N, RO, SO},
    {"RotateSpecial", 129, N, RW, SO},
    {"SlpBarCodeRotationList", 130, T, RO, SO},
    {"SlpEmpty", 131, B, RO, SO},
    {"SlpLetterQuality", 132, B, RW, SO},
    {"SlpLineChars", 133, N, RW, SO},
    {"SlpLineCharsList", 134, T, RO, SO},
    {"SlpLineHeight", 135, N, RW, SO},
    {"SlpLinesNearEndToEnd", 136, N, RO, SO},
    {"SlpLineSpacing", 137, N, RW, SO},
    {"SlpLineWidth", 138, N, RO, SO},
    {"SlpMaxLines", 139, N, RO, SO},
    {"SlpNearEnd", 140, B, RO, SO},
    {"SlpSidewaysMaxChars", 141, N, RO, SO},
    {"SlpSidewaysMaxLines", 142, N, RO, SO},
    {"CapJrnCartridgeSensor", 143, N, RO, SO},
    {"CapJrnColor", 144, N, RO, SO},
    {"CapRecCartridgeSensor", 145, N, RO, SO},
    {"CapRecColor", 146, N, RO, SO},
    {"CapRecMarkFeed", 147, N, RO, SO},
    {"CapSlpBothSidesPrint", 148, B, RO, SO},
    {"CapSlpCartridgeSensor", 149, N, RO, SO},
    {"CapSlpColor", 150, N, RO, SO},
    {"CartridgeNotify", 151, N, RW, SO},
    {"JrnCartridgeState", 152, N, RO, SO},
    {"JrnCurrentCartridge", 153, N, RW, SO},
    {"RecCartridgeState", 154, N, RO, SO},
    {"RecCurrentCartridge", 155, N, RW, SO},
    {"SlpCartridgeState", 156, N, RO, SO},
    {"SlpCurrentCartridge", 157, N, RW, SO},
    {"SlpPrintSide", 158, N, RO, SO},
    // The control's own.
    {"OpenResultDescription", kDispidOpenResultDescription, T, RO, CO},
};

// (Compared by name, not through FindOposProperty: sanitizer builds do not
// fold pointer comparisons in constant expressions.)
constexpr bool IsOposProperty(std::string_view name) {
  for (const OposProperty& p : kOposProperties) {
    if (p.name == name) return true;
  }
  return false;
}

// Every property of the service object is an OPOS property with an index.
constexpr bool AllIndexesKnown() {
  for (const PropRow& row : kPropertyRows) {
    // Control rows are passed over, since they need no OPOS index; OpenResultDescription, for one,
    // is the control's own addition.
    if (row.source == SO && !IsOposProperty(row.name)) return false;
  }
  return true;
}
// Without this check a mistyped name would compile, get index 0 in Properties() and make the
// control ask the service object for the wrong index.
static_assert(AllIndexesKnown(), "a property of the service object has no OPOS index");

// Every OPOS property is a member of the control.
constexpr bool AllPropertiesPresent() {
  for (const OposProperty& p : kOposProperties) {
    bool found = false;
    // Starts from the OPOS list and searches the rows, the reverse of AllIndexesKnown. Extra rows
    // of the control's own therefore pass, while a property added to kOposProperties stops the
    // build until it has a row.
    for (const PropRow& row : kPropertyRows) found = found || row.name == p.name;
    if (!found) return false;
  }
  return true;
}
static_assert(AllPropertiesPresent(), "an OPOS property is missing from the control");

const std::vector<POSPrinterControl::PropertyEntry>& Properties() {
  // Built once, at first use, even if two threads arrive together, and not changed afterwards. The
  // tags in the member table are positions in this vector, so its order must stay fixed once that
  // table exists.
  static const std::vector<POSPrinterControl::PropertyEntry> entries = [] {
    std::vector<POSPrinterControl::PropertyEntry> out;
    for (const PropRow& row : kPropertyRows) {
      // For a row of the service object the lookup cannot come back null, as AllIndexesKnown has
      // checked the name. The fallback 0 below is for the control's own rows, whose index is not
      // used.
      const OposProperty* p = row.source == SO ? FindOposProperty(row.name) : nullptr;
      out.push_back({row.name, row.id, row.type, row.writable, row.source, p != nullptr ? p->index : 0});
    }
    return out;
  }();
  return entries;
}

void SetI4(VARIANT* result, LONG value) {
  // A host may call Invoke without a place for the result; the value is then dropped while the
  // call still takes effect.
  if (result == nullptr) return;
  result->vt = VT_I4;
  result->lVal = value;
}

void SetBool(VARIANT* result, bool value) {
  if (result == nullptr) return;
  result->vt = VT_BOOL;
  // VARIANT_TRUE is -1, not 1, so a C++ bool cannot simply be assigned.
  result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

// Hands text to result (or frees it when there is none).
void SetText(VARIANT* result, BSTR text) {
  // The caller gives the string up in either case and must not free it. A null text is allowed:
  // SysFreeString ignores it, and a null BSTR counts as an empty text.
  if (result == nullptr) {
    SysFreeString(text);
    return;
  }
  result->vt = VT_BSTR;
  result->bstrVal = text;
}

// Holds a reference for the length of a call, so that a host or a service
// object that releases the control from inside an event does not pull it away
// under the running call.
class KeepAlive {
 public:
  explicit KeepAlive(IUnknown* object) : object_(object) { object_->AddRef(); }
  ~KeepAlive() { object_->Release(); }
  // A copy would release a reference that it never took.
  KeepAlive(const KeepAlive&) = delete;
  KeepAlive& operator=(const KeepAlive&) = delete;

 private:
  IUnknown* object_;
};

}  // namespace

// ---- IUnknown, IDispatch ---------------------------------------------------------------

POSPrinterControl::POSPrinterControl() { g_module.AddRef(); }

POSPrinterControl::~POSPrinterControl() {
  // Set before CloseService, because the service object may still call back while it closes. From
  // here on Raise and the loop in DeliverHeld send nothing more to the host.
  destroying_ = true;
  // A host that lets the control go while the device is open closes it.
  if (so_) {
    // CloseService expects a place for its result. The value is not looked at, as no host is left
    // to ask for it.
    LONG rc = 0;
    InvokeById(so_.get(), DISPID_CloseService, DISPATCH_METHOD, {ArgI4Ref(&rc)});
    so_.Reset();
  }
  events_.DisconnectAll();
  // Given up last: once the count reaches zero the module may be unloaded, so the service object
  // and the sinks must be released before.
  g_module.Release();
}

HRESULT POSPrinterControl::QueryInterface(REFIID riid, void** object) {
  // The casts matter: the control has several interface bases, and a void pointer must carry the
  // address of the base that was asked for. Each answer adds a reference, which the caller has to
  // release. A null object is left to the base class.
  if (object != nullptr && riid == IID_IConnectionPointContainer) {
    *object = static_cast<IConnectionPointContainer*>(this);
    AddRef();
    return S_OK;
  }
  if (object != nullptr && riid == IID_IProvideClassInfo) {
    *object = static_cast<IProvideClassInfo*>(this);
    AddRef();
    return S_OK;
  }
  return RefCountedObject::QueryInterface(riid, object);
}

HRESULT POSPrinterControl::GetClassInfo(ITypeInfo** info) {
  // g_module lies inside this DLL, so its address tells which module's type library to read.
  return ModuleTypeInfo(reinterpret_cast<const void*>(&g_module), CLSID_OPOSPOSPrinter, info);
}

HRESULT POSPrinterControl::EnumConnectionPoints(IEnumConnectionPoints** points) {
  // The list given to both connection point methods holds the single point. Another one would have
  // to be added here and in FindConnectionPoint.
  EventConnectionPoint* const all[] = {&events_};
  return EnumConnectionPointsOf(all, points);
}

HRESULT POSPrinterControl::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
  EventConnectionPoint* const all[] = {&events_};
  return FindConnectionPointIn(all, riid, point);
}

HRESULT POSPrinterControl::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = ModuleTypeInfoCount(reinterpret_cast<const void*>(&g_module));
  return S_OK;
}

HRESULT POSPrinterControl::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  // There is one type description, so 0 is the only valid index.
  if (index != 0) return DISP_E_BADINDEX;
  return ModuleTypeInfo(reinterpret_cast<const void*>(&g_module), DIID_IOPOSPOSPrinter, info);
}

HRESULT POSPrinterControl::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  // Needs the static table and no service object, so names resolve on a closed control as well.
  return ExceptionBarrier([&] { return Members().GetIDsOfNames(riid, names, count, ids); });
}

HRESULT POSPrinterControl::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                  EXCEPINFO* exception, UINT* argumentError) {
  // Stands outside the barrier so that it is released after the call's last use of the control.
  // That release may destroy the control, so no member may be touched after it.
  KeepAlive keep(static_cast<IDispatch*>(this));
  return ExceptionBarrier([&] {
    // Events held for this thread go out before the call.
    if (std::this_thread::get_id() == owner_) DeliverHeld();
    // The lookup also picks the member by flags, so that a get and a put can share one id.
    return Members().Invoke(*this, id, riid, flags, params, result, exception, argumentError);
  });
}

// ---- Members ----------------------------------------------------------------------------

// A method that goes on to the service object's method SoMethod (one of
// IPOSPrinterSO): the control's arguments are the service object's without
// the trailing pRC, and the method's result is what pRC came back with.
template <class... P>
struct POSPrinterControl::Forwarding<HRESULT (IPOSPrinterSO::*)(P...)> {
  // Walks the service object's parameter list, moving one type at a time from Rest to Done until
  // Rest is the lone pRC or empty. For (LONG, BSTR, LONG*) Done grows from nothing to LONG and
  // then to LONG, BSTR; what is left is LONG*, which matches the first specialization below.
  template <DISPID SoId, class Done, class Rest>
  struct Split;
  // The last parameter is pRC.
  template <DISPID SoId, class... D>
  struct Split<SoId, dispatch_detail::List<D...>, dispatch_detail::List<LONG*>> {
    struct Call {
      HRESULT operator()(POSPrinterControl& c, D... args, VARIANT* result) const {
        // The arguments keep the order of the host's call, and Forward adds pRC behind them, where
        // the service object's signature has it.
        SetI4(result, c.Forward(SoId, {ToArg(args)...}, true));
        return S_OK;
      }
    };
  };
  // No pRC (ValidateData).
  template <DISPID SoId, class... D>
  struct Split<SoId, dispatch_detail::List<D...>, dispatch_detail::List<>> {
    struct Call {
      HRESULT operator()(POSPrinterControl& c, D... args, VARIANT* result) const {
        // With no pRC, a call that went through gives OPOS_SUCCESS as the method's result. What
        // the service object found has to be read from ResultCode.
        SetI4(result, c.Forward(SoId, {ToArg(args)...}, false));
        return S_OK;
      }
    };
  };
  // The step of the walk: moves H over and inherits Call from the shorter case. It also fits a
  // lone LONG*, but the specialization for pRC is more specialized and wins.
  template <DISPID SoId, class... D, class H, class... R>
  struct Split<SoId, dispatch_detail::List<D...>, dispatch_detail::List<H, R...>> : Split<SoId, dispatch_detail::List<D..., H>, dispatch_detail::List<R...>> {};

  template <DISPID SoId>
  using Call = typename Split<SoId, dispatch_detail::List<>, dispatch_detail::List<P...>>::Call;

  // These overloads set what can be forwarded. A pointer parameter before pRC matches neither, so
  // such a row does not compile and needs a method of its own, as DirectIO has.
  static VARIANT ToArg(LONG value) { return ArgI4(value); }
  static VARIANT ToArg(BSTR text) { return ArgBstr(text); }
};

// SoMethod is never called; its type supplies the host's argument list, and the call itself goes
// out by SoId. The two must name the same method, since a wrong id with a fitting signature would
// compile and call something else.
template <auto SoMethod, DISPID SoId>
POSPrinterControl::Table::Member POSPrinterControl::ForwardRow(std::string_view name, DISPID id) {
  using Call = typename Forwarding<typename dispatch_detail::PlainMember<decltype(SoMethod)>::type>::template Call<SoId>;
  return Table::Method(name, id, Call{});
}

const POSPrinterControl::Table& POSPrinterControl::Members() {
  // One table serves all controls, so the rows hold no control: each lambda gets the one being
  // called as c.
  static const Table table = [] {
    std::vector<Table::Member> rows = {
        // Common methods.
        ForwardRow<&IPOSPrinterSO::CheckHealth, DISPID_CheckHealth>("CheckHealth", 31),
        ForwardRow<&IPOSPrinterSO::ClaimDevice, DISPID_ClaimDevice>("ClaimDevice", 32),
        ForwardRow<&IPOSPrinterSO::ClearOutput, DISPID_ClearOutput>("ClearOutput", 34),
        Table::Method("Close", kIdClose,
                      [](POSPrinterControl& c, VARIANT* result) {
                        SetI4(result, c.Close());
                        return S_OK;
                      }),
        Table::Method("DirectIO", kIdDirectIO,
                      [](POSPrinterControl& c, LONG command, InOut<LONG> data, InOut<BSTR> text, VARIANT* result) {
                        // Not a ForwardRow, because data and text travel both ways and DirectIO
                        // has to pass on the places where the host wants the answers.
                        SetI4(result, c.DirectIO(command, data, text));
                        return S_OK;
                      }),
        Table::Method("Open", kIdOpen,
                      [](POSPrinterControl& c, BSTR deviceName, VARIANT* result) {
                        SetI4(result, c.Open(Utf8FromBstr(deviceName)));
                        return S_OK;
                      }),
        ForwardRow<&IPOSPrinterSO::ReleaseDevice, DISPID_ReleaseDevice>("ReleaseDevice", 38),
        // Printer methods.
        ForwardRow<&IPOSPrinterSO::BeginInsertion, DISPID_BeginInsertion>("BeginInsertion", 160),
        ForwardRow<&IPOSPrinterSO::BeginRemoval, DISPID_BeginRemoval>("BeginRemoval", 161),
        ForwardRow<&IPOSPrinterSO::CutPaper, DISPID_CutPaper>("CutPaper", 162),
        ForwardRow<&IPOSPrinterSO::EndInsertion, DISPID_EndInsertion>("EndInsertion", 163),
        ForwardRow<&IPOSPrinterSO::EndRemoval, DISPID_EndRemoval>("EndRemoval", 164),
        ForwardRow<&IPOSPrinterSO::PrintBarCode, DISPID_PrintBarCode>("PrintBarCode", 165),
        ForwardRow<&IPOSPrinterSO::PrintBitmap, DISPID_PrintBitmap>("PrintBitmap", 166),
        ForwardRow<&IPOSPrinterSO::PrintImmediate, DISPID_PrintImmediate>("PrintImmediate", 167),
        ForwardRow<&IPOSPrinterSO::PrintNormal, DISPID_PrintNormal>("PrintNormal", 168),
        ForwardRow<&IPOSPrinterSO::PrintTwoNormal, DISPID_PrintTwoNormal>("PrintTwoNormal", 169),
        ForwardRow<&IPOSPrinterSO::RotatePrint, DISPID_RotatePrint>("RotatePrint", 170),
        ForwardRow<&IPOSPrinterSO::SetBitmap, DISPID_SetBitmap>("SetBitmap", 171),
        ForwardRow<&IPOSPrinterSO::SetLogo, DISPID_SetLogo>("SetLogo", 172),
        ForwardRow<&IPOSPrinterSO::TransactionPrint, DISPID_TransactionPrint>("TransactionPrint", 173),
        ForwardRow<&IPOSPrinterSO::ValidateData, DISPID_ValidateData>("ValidateData", 174),
        ForwardRow<&IPOSPrinterSO::ChangePrintSide, DISPID_ChangePrintSide>("ChangePrintSide", 175),
        ForwardRow<&IPOSPrinterSO::MarkFeed, DISPID_MarkFeed>("MarkFeed", 176),
        // The service object's callbacks: each raises the host's event.
        Table::Method("SOData", kOwnSOData,
                      [](POSPrinterControl& c, LONG status) {
                        // The numbers stand in values in the order of the event's parameters, and
                        // the places an event does not use stay 0. Deliver reads them back by
                        // position.
                        c.Raise({kDispidDataEvent, {status, 0, 0, 0}, {}});
                        return S_OK;
                      }),
        Table::Method("SODirectIO", kOwnSODirectIO,
                      [](POSPrinterControl& c, LONG number, InOut<LONG> data, InOut<BSTR> text) {
                        // The event gets both a copy of the text and the caller's reference.
                        // Delivered at once it uses the reference, so an answer goes back; if it
                        // has to wait, the reference is dropped and the copy remains.
                        const std::u16string_view given = BstrText(text.Value());
                        c.Raise({kDispidDirectIOEvent, {number, data.Value(), 0, 0}, std::u16string(given),
                                 data.Ref(), text.Ref()});
                        return S_OK;
                      }),
        Table::Method("SOError", kOwnSOError,
                      [](POSPrinterControl& c, LONG code, LONG extended, LONG locus, InOut<LONG> response) {
                        // The response travels twice: as values[3], which a held event falls back
                        // on, and as a reference through which the host's answer reaches the
                        // service object.
                        c.Raise({kDispidErrorEvent, {code, extended, locus, response.Value()}, {}, response.Ref()});
                        return S_OK;
                      }),
        Table::Method("SOOutputComplete", kOwnSOOutputComplete,
                      [](POSPrinterControl& c, LONG outputId) {
                        c.Raise({kDispidOutputCompleteEvent, {outputId, 0, 0, 0}, {}});
                        return S_OK;
                      }),
        Table::Method("SOStatusUpdate", kOwnSOStatusUpdate,
                      [](POSPrinterControl& c, LONG data) {
                        c.Raise({kDispidStatusUpdateEvent, {data, 0, 0, 0}, {}});
                        return S_OK;
                      }),
    };
    // Properties: a get for each, a put for the writable ones; the tag is the
    // row of Properties().
    const std::vector<PropertyEntry>& properties = Properties();
    for (size_t i = 0; i < properties.size(); ++i) {
      const PropertyEntry& p = properties[i];
      // The lambdas below capture nothing, so the tag is how they learn which property was meant.
      // It is the row's position, which stays valid because Properties() does not change.
      const auto tag = static_cast<intptr_t>(i);
      rows.push_back(Table::Get(
          p.name, p.id,
          [](POSPrinterControl& c, DispTag t, VARIANT* result) {
            return c.GetProperty(Properties()[static_cast<size_t>(t.value)], result);
          },
          tag));
      // A read-only property gets no put row, so the table finds nothing to call for a put.
      if (!p.writable) continue;
      // The separate bool row turns VARIANT_TRUE, which is -1, into the 1 that the service object
      // expects. Taken as a LONG it would arrive as -1.
      if (p.type == PropType::Bool) {
        rows.push_back(Table::Put(
            p.name, p.id,
            [](POSPrinterControl& c, DispTag t, bool value) {
              return c.PutProperty(Properties()[static_cast<size_t>(t.value)], value ? 1 : 0);
            },
            tag));
      } else {
        // Serves as the put for numbers. No text property is writable; one that became so would
        // land here and need a put row and a service call of its own.
        rows.push_back(Table::Put(
            p.name, p.id,
            [](POSPrinterControl& c, DispTag t, LONG value) {
              return c.PutProperty(Properties()[static_cast<size_t>(t.value)], value);
            },
            tag));
      }
    }
    return Table(std::move(rows));
  }();
  return table;
}

// Makes the control the source of ResultCode until a later call reaches the service object and
// sets useOwnResult_ back to false. Returning the code lets callers set it and return it in one
// statement.
LONG POSPrinterControl::OwnResult(LONG code) {
  useOwnResult_ = true;
  resultCode_ = code;
  resultCodeExtended_ = 0;
  return code;
}

LONG POSPrinterControl::Forward(DISPID soId, std::initializer_list<VARIANT> args, bool withResult) {
  // A closed control answers here without a call, and the host finds the same code in both the
  // result and ResultCode.
  if (!so_) return OwnResult(OPOS_E_CLOSED);
  ComPtr<IDispatch> so = so_;  // stays alive even if an event handler closes the device
  std::vector<VARIANT> call(args);
  LONG rc = OPOS_SUCCESS;
  // Added last, because pRC is the last parameter. It points at rc on this stack, which is valid
  // for the length of the call.
  if (withResult) call.push_back(ArgI4Ref(&rc));
  HRESULT hr = InvokeById(so.get(), soId, DISPATCH_METHOD, call);
  // A failed HRESULT means that the call itself did not work, so rc says nothing and the control
  // reports OPOS_E_FAILURE. An error of the device arrives as S_OK with its code in rc.
  if (FAILED(hr)) return OwnResult(OPOS_E_FAILURE);
  // The service object has answered, whether with success or an error, so ResultCode and
  // ResultCodeExtended are read from it again.
  useOwnResult_ = false;
  return rc;
}

LONG POSPrinterControl::DirectIO(LONG command, InOut<LONG> data, InOut<BSTR> text) {
  if (!so_) return OwnResult(OPOS_E_CLOSED);
  // pData and pString may come by reference (the host then sees what the
  // service object leaves there) or by value.
  LONG dataValue = data.Value();
  // With a by-value argument the service object writes to the local, and its answer ends with this
  // call; with a reference it writes straight into the host's variable.
  LONG* dataSlot = data.Ref() != nullptr ? data.Ref() : &dataValue;
  Bstr textCopy;
  BSTR* textSlot = text.Ref();
  // The service object may replace the string it is given, so a by-value text is copied first and
  // the host's own string stays untouched. SysStringLen gives the true length, so zeros inside the
  // text survive; for a null text it is 0.
  if (textSlot == nullptr) {
    textSlot = textCopy.Out();
    *textSlot = SysAllocStringLen(text.Value(), SysStringLen(text.Value()));
  }
  ComPtr<IDispatch> so = so_;
  LONG rc = OPOS_SUCCESS;
  HRESULT hr = InvokeById(so.get(), DISPID_DirectIO, DISPATCH_METHOD,
                          {ArgI4(command), ArgI4Ref(dataSlot), ArgBstrRef(textSlot), ArgI4Ref(&rc)});
  if (FAILED(hr)) return OwnResult(OPOS_E_FAILURE);
  useOwnResult_ = false;
  return rc;
}

// Sets the three things a host can ask after a failed Open: OpenResult, its description and
// ResultCode. Open calls it before so_ is filled, so the control stays closed, and a service
// object already created is released when Open's local pointer goes.
LONG POSPrinterControl::FailOpen(LONG resultCode, LONG openResult, std::string description) {
  openResult_ = openResult;
  openResultDescription_ = std::move(description);
  return OwnResult(resultCode);
}

LONG POSPrinterControl::Open(const std::string& deviceName) {
  if (so_) {
    // Only the running session's codes change; the open device stays as it is.
    openResult_ = OPOS_OR_ALREADYOPEN;
    openResultDescription_ = "the control is already open";
    return OwnResult(OPOS_E_ILLEGAL);
  }
  // Clears what an earlier Open left, so that after a success OpenResult is 0 and the description
  // empty.
  openResult_ = 0;
  openResultDescription_.clear();
  const std::string keyPath = std::string(kOposPOSPrinterDeviceKey) + "\\" + deviceName;
  const std::string shownKey = "HKEY_LOCAL_MACHINE\\" + keyPath;
  // Without this check the path would end in a backslash and name no device key at all.
  if (deviceName.empty()) return FailOpen(OPOS_E_NOEXIST, OPOS_OR_REGBADNAME, "no device name was given");
  // A name is one key: "KX510\\Other" must not reach a key below the device.
  if (deviceName.find_first_of(std::string_view("\\\0", 2)) != std::string::npos) {
    return FailOpen(OPOS_E_NOEXIST, OPOS_OR_REGBADNAME, "device name \"" + deviceName + "\" is not a single key name");
  }

  RegKey key;
  LONG rc = key.Open(HKEY_LOCAL_MACHINE, keyPath, KEY_READ);
  if (rc == ERROR_FILE_NOT_FOUND) {
    return FailOpen(OPOS_E_NOEXIST, OPOS_OR_REGBADNAME,
                    "device \"" + deviceName + "\" is not configured (no registry key " + shownKey + ")");
  }
  // Any other error, such as refused access, says nothing about whether the device exists, so it
  // becomes OPOS_E_FAILURE and not OPOS_E_NOEXIST.
  if (rc != ERROR_SUCCESS) {
    return FailOpen(OPOS_E_FAILURE, OPOS_OR_REGBADNAME, "cannot read " + shownKey + ": " + RegistryError(rc).Text());
  }
  DWORD type = REG_NONE;
  std::string progId;
  rc = key.ReadString(nullptr, &progId, &type);
  key.Close();
  // The default value must be a plain, non-empty string. A REG_EXPAND_SZ value is refused like a
  // missing one, since nothing here expands variables.
  if (rc != ERROR_SUCCESS || type != REG_SZ || progId.empty()) {
    return FailOpen(OPOS_E_NOSERVICE, OPOS_OR_REGPROGID,
                    "device \"" + deviceName + "\" names no service object (the default value of " + shownKey +
                        " should be its ProgID)");
  }

  std::u16string wideProgId = U16FromUtf8(progId);
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(tovek::OleText(wideProgId.c_str()), &clsid);
  if (FAILED(hr)) {
    return FailOpen(OPOS_E_NOSERVICE, OPOS_OR_REGPROGID,
                    "service object \"" + progId + "\" of device \"" + deviceName + "\": " + ComError(hr).Text());
  }
  ComPtr<IDispatch> so;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, so.PutVoid());
  // A success code without an object counts as a failure too, because the pointer is used right
  // below.
  if (FAILED(hr) || !so) {
    return FailOpen(OPOS_E_NOSERVICE, OPOS_OR_CREATE,
                    "service object \"" + progId + "\" could not be created: " + ComError(hr).Text());
  }

  Bstr deviceClass(std::string_view{kDeviceClass});
  Bstr name(deviceName);
  LONG openRc = OPOS_SUCCESS;
  // so_ is still empty while OpenService runs, so methods called on the control meanwhile answer
  // OPOS_E_CLOSED. Events that the service object raises already go out, as Raise does not look at
  // so_.
  hr = InvokeById(so.get(), DISPID_OpenService, DISPATCH_METHOD,
                  {ArgBstr(deviceClass.get()), ArgBstr(name.get()), ArgDispatch(this), ArgI4Ref(&openRc)});
  if (FAILED(hr)) {
    return FailOpen(OPOS_E_NOSERVICE, OPOS_OR_BADIF,
                    "service object \"" + progId + "\" did not take OpenService: " + HresultText(hr));
  }
  // The service object was reached and said no, so its own code becomes ResultCode; OpenResult
  // tells the host that it came from OpenService.
  if (openRc != OPOS_SUCCESS) {
    return FailOpen(openRc, OPOS_OR_FAILEDOPEN,
                    "OpenService of \"" + progId + "\" reported " + std::to_string(openRc));
  }
  // Reached when all steps have succeeded: from here the control counts as open, and ResultCode is
  // read from the service object.
  so_ = std::move(so);
  soProgId_ = progId;
  useOwnResult_ = false;
  return OPOS_SUCCESS;
}

LONG POSPrinterControl::Close() {
  if (!so_) return OwnResult(OPOS_E_CLOSED);
  // Taken out of so_ before the call, so that a handler running during CloseService finds the
  // control closed and a Close from inside it does not call the service object a second time.
  ComPtr<IDispatch> so = std::move(so_);
  LONG rc = OPOS_SUCCESS;
  HRESULT hr = InvokeById(so.get(), DISPID_CloseService, DISPATCH_METHOD, {ArgI4Ref(&rc)});
  so.Reset();
  soProgId_.clear();
  // Nothing is left to ask for ResultCode, so the outcome is kept as the control's own. Even when
  // CloseService fails, the control is closed and can be opened again.
  return OwnResult(FAILED(hr) ? OPOS_E_FAILURE : rc);
}

// ---- Properties ------------------------------------------------------------------------------

bool POSPrinterControl::SoNumber(LONG index, LONG* value) {
  // Callers make sure that so_ is filled. The local reference keeps the service object alive if
  // the call leads back to the host and the host closes the control.
  ComPtr<IDispatch> so = so_;
  *value = 0;  // an index the service object does not answer reads as 0
  return SUCCEEDED(InvokeById(so.get(), DISPID_GetPropertyNumber, DISPATCH_METHOD, {ArgI4(index), ArgI4Ref(value)}));
}

bool POSPrinterControl::SoText(LONG index, BSTR* text) {
  ComPtr<IDispatch> so = so_;
  *text = nullptr;
  if (SUCCEEDED(InvokeById(so.get(), DISPID_GetPropertyString, DISPATCH_METHOD, {ArgI4(index), ArgBstrRef(text)}))) {
    return true;
  }
  // A call that failed may still have left a string behind; it is freed so that the caller gets
  // null and nothing to release.
  SysFreeString(*text);
  *text = nullptr;
  return false;
}

HRESULT POSPrinterControl::GetProperty(const PropertyEntry& property, VARIANT* result) {
  // Picks out what the control answers itself. A break leads on to the service object, as for
  // ResultCode once a call has reached it and for State while the control is open.
  switch (property.id) {
    case kIdControlObjectDescription:
      SetText(result, BstrFromUtf8(kControlObjectDescription));
      return S_OK;
    case kIdControlObjectVersion:
      SetI4(result, kControlObjectVersion);
      return S_OK;
    case kIdOpenResult:
      SetI4(result, openResult_);
      return S_OK;
    case kDispidOpenResultDescription:
      SetText(result, BstrFromUtf8(openResultDescription_));
      return S_OK;
    case kIdFreezeEvents:
      SetBool(result, freezeEvents_);
      return S_OK;
    case kIdResultCode:
    case kIdResultCodeExtended:
      // Both conditions are needed: the flag covers a call that the control answered itself while
      // open, and so_ covers a handler that closed the control during a call which then cleared
      // the flag.
      if (useOwnResult_ || !so_) {
        SetI4(result, property.id == kIdResultCode ? resultCode_ : resultCodeExtended_);
        return S_OK;
      }
      break;
    case kIdState:
      // State is how a host asks whether the control is closed, so this read is answered without
      // setting ResultCode to OPOS_E_CLOSED.
      if (!so_) {
        SetI4(result, OPOS_S_CLOSED);
        return S_OK;
      }
      break;
    default:
      break;
  }

  if (!so_) {
    // The Invoke still succeeds, and the host gets an empty value of the property's own type. That
    // the control was closed shows in ResultCode: reading RecLineChars then gives 0, and
    // ResultCode reads 101.
    OwnResult(OPOS_E_CLOSED);
    if (property.type == PropType::String) SetText(result, nullptr);
    else if (property.type == PropType::Bool) SetBool(result, false);
    else SetI4(result, 0);
    return S_OK;
  }
  if (property.type == PropType::String) {
    BSTR text = nullptr;
    // On failure text is null, so the host gets an empty string and OPOS_E_FAILURE as ResultCode.
    // A read that succeeds leaves useOwnResult_ as it was, unlike a successful put.
    if (!SoText(property.index, &text)) OwnResult(OPOS_E_FAILURE);
    SetText(result, text);
    return S_OK;
  }
  LONG value = 0;
  if (!SoNumber(property.index, &value)) OwnResult(OPOS_E_FAILURE);
  // The service object gives booleans as numbers, and any value other than 0 counts as true.
  if (property.type == PropType::Bool) SetBool(result, value != 0);
  else SetI4(result, value);
  return S_OK;
}

void POSPrinterControl::SetFreezeEvents(bool freeze) {
  // Changed before the service object is told, so that events it raises during COFreezeEvents
  // already follow the new setting.
  freezeEvents_ = freeze;
  if (so_) {
    ComPtr<IDispatch> so = so_;
    LONG rc = OPOS_SUCCESS;
    // rc is not looked at: once the call has gone through, ResultCode is read from the service
    // object, which knows how it ended.
    if (SUCCEEDED(InvokeById(so.get(), DISPID_COFreezeEvents, DISPATCH_METHOD, {ArgBool(freeze), ArgI4Ref(&rc)}))) {
      useOwnResult_ = false;
    } else {
      OwnResult(OPOS_E_FAILURE);
    }
  } else {
    // FreezeEvents may be set on a closed control, so this counts as a success and not as
    // OPOS_E_CLOSED.
    OwnResult(OPOS_SUCCESS);
  }
  // Unfrozen: what was held goes out in order (a handler may freeze again).
  DeliverHeld();
}

// A boolean property's value comes as 1 or 0 (VARIANT_TRUE is -1), as the
// service object takes it.
HRESULT POSPrinterControl::PutProperty(const PropertyEntry& property, LONG value) {
  // Handled before the closed check, because this is the one writable property that belongs to the
  // control itself.
  if (property.id == kIdFreezeEvents) {
    SetFreezeEvents(value != 0);
    return S_OK;
  }
  if (!so_) {
    // The put is dropped and Invoke reports success; the host learns of it from ResultCode.
    OwnResult(OPOS_E_CLOSED);
    return S_OK;
  }
  ComPtr<IDispatch> so = so_;
  // One service call carries both numbers and booleans, with the property told apart by its index
  // alone.
  HRESULT hr = InvokeById(so.get(), DISPID_SetPropertyNumber, DISPATCH_METHOD, {ArgI4(property.index), ArgI4(value)});
  if (FAILED(hr)) {
    OwnResult(OPOS_E_FAILURE);
  } else {
    useOwnResult_ = false;
  }
  return S_OK;
}

// ---- Events ------------------------------------------------------------------------------------

void POSPrinterControl::Raise(Event event) {
  // The service object may raise events from inside the CloseService call of the destructor, when
  // no reference to the control may be handed out any more.
  if (destroying_) return;
  if (std::this_thread::get_id() != owner_) {
    // Not the host's thread: a copy waits for the host's next call.
    event.number = nullptr;
    // number and string point into the caller's variables, which may be gone once the raising call
    // returns. The copies in values and text are what a waiting event is delivered with.
    event.string = nullptr;
    std::lock_guard<std::mutex> lock(foreignLock_);
    // Moving the event into the queue is all that happens under the lock; the raising thread does
    // not wait for the host to handle it.
    foreignEvents_.push_back(std::move(event));
    return;
  }
  DeliverHeld();  // what came before goes first
  if (freezeEvents_) {
    // As for another thread's event, the references are dropped, because the service object's call
    // returns before the host sees the event.
    event.number = nullptr;
    event.string = nullptr;
    heldEvents_.push_back(std::move(event));
    return;
  }
  Deliver(std::move(event));
}

void POSPrinterControl::DeliverHeld() {
  {
    // The lock covers the move to heldEvents_ and is released before any handler runs. Otherwise a
    // handler that leads back here on the same thread would lock the mutex twice, and other
    // threads could not raise events while a handler runs.
    std::lock_guard<std::mutex> lock(foreignLock_);
    while (!foreignEvents_.empty()) {
      // Goes behind what is already held, so events held earlier keep their place in front of
      // those collected now.
      heldEvents_.push_back(std::move(foreignEvents_.front()));
      foreignEvents_.pop_front();
    }
  }
  // A handler may freeze again, or raise and hold more.
  while (!freezeEvents_ && !heldEvents_.empty() && !destroying_) {
    Event event = std::move(heldEvents_.front());
    // Removed before delivery, because a handler that calls the control enters DeliverHeld again;
    // an event still in the queue would then be sent twice.
    heldEvents_.pop_front();
    Deliver(std::move(event));
  }
}

void POSPrinterControl::Deliver(Event event) {
  if (!events_.Connected()) return;  // nobody listens: the event is dropped
  // Picks the event's in/out number: ErrorResponse is the fourth value of an error event and pData
  // the second of a DirectIO event. SOError(111, 0, 1, 11) gives values[3] = 11, and SODirectIO(5,
  // 42, ...) gives values[1] = 42. Other events do not use it.
  LONG number = event.values[event.id == kDispidErrorEvent ? 3 : 1];
  // An event delivered at once lets the host write into the service object's variable. Without
  // that reference the host writes to the local, and the answer ends with this function.
  LONG* numberSlot = event.number != nullptr ? event.number : &number;
  switch (event.id) {
    case kDispidErrorEvent: {
      const VARIANT args[] = {ArgI4(event.values[0]), ArgI4(event.values[1]), ArgI4(event.values[2]),
                              ArgI4Ref(numberSlot)};
      events_.Fire(event.id, args);
      return;
    }
    case kDispidDirectIOEvent: {
      // A held event's text is a copy of its own, which the host may replace.
      Bstr copy(std::u16string_view(event.text));
      BSTR* textSlot = event.string;
      // The caller's slot is preferred, so that a text the host puts there gets back to the
      // service object. The copy serves held events and texts that were passed by value.
      if (textSlot == nullptr) textSlot = copy.Slot();
      const VARIANT args[] = {ArgI4(event.values[0]), ArgI4Ref(numberSlot), ArgBstrRef(textSlot)};
      events_.Fire(event.id, args);
      return;
    }
    default: {
      // The data, output-complete and status events each carry a single number, which is
      // values[0].
      const VARIANT args[] = {ArgI4(event.values[0])};
      events_.Fire(event.id, args);
      return;
    }
  }
}

}  // namespace tovek::opos_control
