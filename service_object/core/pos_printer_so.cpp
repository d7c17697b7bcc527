/*
 * Opens, claims, checks and closes the printer and answers its numbered properties. OpenService
 * reads the device's registry key into the process-wide port state and fills this object's own
 * state_; ClaimDevice then resets the printer, and CloseService resets it again and clears the
 * capabilities. Methods with a result parameter run their body through Reporting, which can
 * replace the result when bytes were not delivered, while the property methods use Silent. Status
 * results go to the control object as events through the dispatch pointer that OpenService stored,
 * so no event is sent before that.
 */
#include "service_object/core/pos_printer_so.h"

#include <string_view>

#include "escpos/commands.h"
#include "platform/msgbox/message_box.h"
#include "platform/opos/opos_constants.h"
#include "platform/registry/reg_key.h"
#include "platform/time/tick.h"
#include "service_object/port/port_state.h"

namespace tovek::so {

namespace {

constexpr char kDeviceKeyPrefix[] = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\";
constexpr char kApplicationTitle[] = "TOVEKPTR";
constexpr LCID kLocaleSystemDefault = 0x0800;
constexpr LCID kLocaleUserDefault = 0x0400;
constexpr size_t kValueBufferSize = 1024;

// Reads a registry value of any type as zero-terminated text, with the
// 1024-byte buffer on offer: a longer value is not read.
bool ReadValueText(const RegKey& key, const char* name, std::string* text) {
  // False covers a missing value as well as one that is too long, so callers keep what they had
  // before.
  return key.ReadString(name, text, nullptr, kValueBufferSize) == ERROR_SUCCESS;
}

// Matches the whole text exactly, without trimming. Anything else becomes 19200: "19200" itself
// does, and so does "4800".
int BaudRateOf(const std::string& text) {
  if (text == "9600") return 9600;
  if (text == "14400") return 14400;
  if (text == "38400") return 38400;
  if (text == "115200") return 115200;
  if (text == "57600") return 57600;
  return 19200;
}

// The exact match, upper case included, is what lets OpenService take the fourth character as the
// port digit.
bool IsComPortName(const std::string& name) {
  return name == "COM1" || name == "COM2" || name == "COM3" || name == "COM4";
}

// The sixteen capability flags that OpenService sets and CloseService clears.
void SetDeviceCapabilities(ServiceObjectState& s, Flag value) {
  // A capability added here is set and cleared together with the others; one set only in
  // OpenService would survive CloseService.
  for (Flag* cap :
       {&s.CapCoverSensor, &s.CapRecBarCode, &s.CapRecBitmap, &s.CapRecBold, &s.CapRecDhigh, &s.CapRecDwide,
        &s.CapRecDwideDhigh, &s.CapRecEmptySensor, &s.CapRecLeft90, &s.CapRecNearEndSensor, &s.CapRecPapercut,
        &s.CapRecPresent, &s.CapRecRight90, &s.CapRecRotate180, &s.CapRecUnderline, &s.CapTransaction}) {
    *cap = value;
  }
}

}  // namespace

ModuleUsage g_module;

// Counting in the constructor and destructor keeps the module loaded for as long as any printer
// object lives, whoever created it.
POSPrinterSO::POSPrinterSO() { g_module.AddRef(); }
POSPrinterSO::~POSPrinterSO() { g_module.Release(); }

// ---- Lifecycle ----------------------------------------------------------------

HRESULT POSPrinterSO::OpenService(BSTR /*DeviceClass*/, BSTR DeviceName, IDispatch* pDispatch, LONG* pRC) {
  // The body has two parts: first the device key fills the port settings, then fixed defaults fill
  // the state, whether or not the key could be opened. Only the second part concerns this object
  // alone; the port settings are shared by the process.
  return Reporting(pRC, [&] {
    ProcessPortState& ports = SharedPorts();
    ServiceObjectState& s = state_;
    s.ControlDispatch = pDispatch;
    ports.DeviceName = Utf8FromBstr(DeviceName);

    // The key is only read, so read access is all that is asked for.
    std::string keyPath = std::string(kDeviceKeyPrefix) + ports.DeviceName;
    RegKey key;
    // A key that cannot be opened does not end the method: the error is put in ResultCode and the
    // defaults below are still applied.
    if (key.Open(HKEY_LOCAL_MACHINE, keyPath, KEY_READ) != ERROR_SUCCESS) {
      encoder_.UseCodePage("");
      s.ResultCode = OPOS_E_ILLEGAL;
      s.ResultCodeExtended = OPOS_EPTR_COVER_OPEN;
    } else {
      std::string text;
      // Must come before "Port", because opening the port uses this rate. Without the value, the
      // rate already in the shared state stays.
      if (ReadValueText(key, "BaudRate", &text)) ports.ComBaudRate = BaudRateOf(text);
      if (ReadValueText(key, "Port", &text)) {
        ports.PortName = text;
        if (IsComPortName(text)) {
          // The digit's character code is turned into its number: "COM3" has '3' at index 3, which
          // gives 3.
          ports.ComPortNumber = text[3] - '0';
          ports.serialPort.OpenPort(ports.ComPortNumber, ports.ComBaudRate);
        }
      }
      // Read after "Port", so it takes precedence for name and number: "2" sets ComPortNumber to
      // 2. A text other than a single digit from 1 to 4 replaces the name but leaves the number
      // alone.
      if (ReadValueText(key, "ComPort", &text)) {
        ports.PortName = text;
        if (text.size() == 1 && text[0] >= '1' && text[0] <= '4') ports.ComPortNumber = text[0] - '0';
      }
      // Needs the key still open, and DeviceName already set for its warning text.
      UseCodePage(key);
      s.ResultCode = OPOS_SUCCESS;
      s.ResultCodeExtended = 0;
      key.Close();
    }

    s.BinaryConversion = OPOS_BC_NONE;
    s.State = OPOS_S_IDLE;
    s.DeviceEnabled = 1;
    s.PowerNotify = OPOS_PN_DISABLED;
    s.PowerState = OPOS_PS_UNKNOWN;
    s.ServiceObjectVersion = 1005101;
    s.DeviceDescription = u"KX510";
    s.CapCharacterSet = PTR_CCS_ASCII;
    SetDeviceCapabilities(s, 1);
    s.CapRecColor = PTR_COLOR_PRIMARY;
    s.CartridgeNotify = 0;
    s.MapMode = PTR_MM_DOTS;
    s.RotateSpecial = PTR_RP_NORMAL;
    s.CheckHealthText = u"Interactive Check : Canceled";
    s.RecBarCodeRotationList = u"Normal, Right90, Left90, Rotate180";
    s.CharacterSetList = u"255,437,850,852,858,860,863,865,866,998,999,1252";
    return OPOS_SUCCESS;
  });
}

void POSPrinterSO::UseCodePage(const RegKey& deviceKey) {
  std::string codePage;
  // A missing value counts as an empty one; the clear makes sure that a failed read leaves no text
  // behind.
  if (!ReadValueText(deviceKey, "CodePage", &codePage)) codePage.clear();
  // The encoder returns true when it accepts the name. Otherwise a message box holds up
  // OpenService until the user closes it, and opening then goes on.
  if (encoder_.UseCodePage(codePage)) return;
  ShowMessageBox("The code page \"" + codePage + "\" of device " + SharedPorts().DeviceName +
                     " is not known: print text goes out as the bytes of its characters up to U+00FF.",
                 kApplicationTitle, MessageButtons::Ok, MessageIcon::Warning);
}

// Built anew for each use, because ComPortNumber can change with any OpenService in the process.
PrintContext POSPrinterSO::Context() { return PrintContext{out_, state_, SharedPorts().ComPortNumber}; }

HRESULT POSPrinterSO::CloseService(LONG* pRC) {
  return Reporting(pRC, [&] {
    ServiceObjectState& s = state_;
    // The reset has to go out before ClosePort below, while the port is still open.
    out_.Write(escpos::Initialize());
    s.BinaryConversion = OPOS_BC_NONE;
    s.State = OPOS_S_CLOSED;
    s.PowerState = OPOS_PS_UNKNOWN;
    // Only the property tells that the service is closed; the method itself returns success. If
    // the reset was not delivered, Reporting overwrites both with the delivery failure.
    s.ResultCode = OPOS_E_CLOSED;
    s.CapCharacterSet = 0;
    SetDeviceCapabilities(s, 0);
    s.CapRecColor = 0;
    s.MapMode = 0;
    s.RotateSpecial = 0;
    // The serial port belongs to the process, not to this object, so closing it here ends its use
    // by other printer objects too.
    SharedPorts().serialPort.ClosePort();
    return OPOS_SUCCESS;
  });
}

HRESULT POSPrinterSO::ClaimDevice(LONG /*Timeout*/, LONG* pRC) {
  return Reporting(pRC, [&] {
    const int port = SharedPorts().ComPortNumber;
    // Only ports 1 and 2 are opened at this point; with any other number the claim goes straight
    // to writing.
    if (port == 1 || port == 2) out_.OpenSerialPort();
    out_.Write(escpos::SelectPeripheral(escpos::kPrinterSelected));
    // Gives the printer a second between being selected and being reset. The calling thread is
    // blocked meanwhile.
    tovek::SleepMs(1000);
    out_.Write(escpos::Initialize());
    state_.Claimed = 1;
    return OPOS_SUCCESS;
  });
}

HRESULT POSPrinterSO::ReleaseDevice(LONG* pRC) {
  // Drops the claim flag only: nothing is sent to the printer, and the port stays open until
  // CloseService.
  return Reporting(pRC, [&] {
    state_.Claimed = 0;
    return OPOS_SUCCESS;
  });
}

// ---- Status and events -----------------------------------------------------------

HRESULT POSPrinterSO::CheckHealth(LONG Level, LONG* pRC) {
  // A level other than these two runs no check and still reports success.
  return Reporting(pRC, [&] {
    if (Level == OPOS_CH_INTERNAL) {
      StatusCheck();
    } else if (Level == OPOS_CH_INTERACTIVE) {
      InteractiveCheckHealth();
    }
    return OPOS_SUCCESS;
  });
}

// Gets one status byte by a way that depends on the port name, then turns it into result codes and
// events. With a name that is neither LPT1, LPT2 nor COM1 to COM4 it leaves everything as it was.
void POSPrinterSO::StatusCheck() {
  ProcessPortState& ports = SharedPorts();
  BYTE status = 0;
  if (ports.PortName == "LPT1" || ports.PortName == "LPT2") {
    status = out_.ReadParallelStatus();
  } else if (IsComPortName(ports.PortName)) {
    // A serial printer answers only when asked, so the request goes out first and the answer gets
    // 300 ms to arrive. The status starts at 0, so a read that brings no byte leaves a known
    // value.
    out_.Write(escpos::TransmitStatus(escpos::kPrinterStatus));
    status = 0;
    tovek::SleepMs(300);
    ports.serialPort.ReadWaiting(&status, 1);
  } else {
    return;
  }
  // Only the two known values change the result codes. For any other byte the earlier codes stay
  // and no event is sent.
  if (status == escpos::kStatusReady) {
    state_.ResultCode = OPOS_SUCCESS;
    state_.ResultCodeExtended = 0;
    FireEvent(u"SOStatusUpdate", PTR_SUE_COVER_OK);
    FireEvent(u"SOStatusUpdate", PTR_SUE_REC_PAPEROK);
  } else if (status == escpos::kStatusOffline) {
    state_.ResultCode = OPOS_E_ILLEGAL;
    state_.ResultCodeExtended = OPOS_EPTR_COVER_OPEN;
    FireEvent(u"SOStatusUpdate", PTR_SUE_COVER_OPEN);
  }
}

// Late-bound call in two steps: the name is turned into a dispatch id, then that id is invoked.
// The id is looked up each time, so nothing is kept between events.
void POSPrinterSO::FireEvent(const char16_t* name, LONG value) {
  IDispatch* control = state_.ControlDispatch;
  if (control == nullptr) return;
  // GetIDsOfNames takes pointers to writable text, so the constant name is copied. The copy must
  // live until that call returns.
  std::u16string nameCopy(name);
  LPOLESTR names[1] = {tovek::OleText(nameCopy.data())};
  DISPID id = DISPID_UNKNOWN;
  if (FAILED(control->GetIDsOfNames(IID_NULL, names, 1, kLocaleSystemDefault, &id))) return;
  VARIANT argument;
  VariantInit(&argument);
  argument.vt = VT_I4;
  argument.lVal = value;
  // One positional argument and no named ones.
  DISPPARAMS params{&argument, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  // The returned HRESULT is not looked at, so an event the control object rejects does not disturb
  // the method that sent it.
  control->Invoke(id, IID_NULL, kLocaleUserDefault, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
  VariantClear(&argument);
  // A handler may return a string or an object, which has to be freed here because nobody else
  // sees the result.
  VariantClear(&result);
}

HRESULT POSPrinterSO::COFreezeEvents(VARIANT_BOOL /*Freeze*/, LONG* pRC) {
  return Reporting(pRC, [] { return OPOS_SUCCESS; });
}

HRESULT POSPrinterSO::ClearOutput(LONG* pRC) {
  // Even an empty body has an effect through Reporting: it writes nothing, so nothing can fail,
  // and a ResultCode left by an earlier delivery failure goes back to OPOS_SUCCESS.
  return Reporting(pRC, [] { return OPOS_SUCCESS; });
}

HRESULT POSPrinterSO::DirectIO(LONG /*Command*/, LONG* /*pData*/, BSTR* /*pString*/, LONG* pRC) {
  return Reporting(pRC, [] { return OPOS_SUCCESS; });
}

// ---- Properties -----------------------------------------------------------------

HRESULT POSPrinterSO::GetPropertyNumber(LONG PropIndex, LONG* pNumber) {
  return Silent([&] {
    if (pNumber == nullptr) return;
    switch (PropIndex) {
#define TOVEK_SO_GET_LONG(index, member) \
  case index:                            \
    *pNumber = state_.member;            \
    break;
#define TOVEK_SO_GET_FLAG(index, member)         \
  case index:                                    \
    *pNumber = static_cast<LONG>(state_.member); \
    break;
      // The property list expands to one case per entry. LONG members are copied as they are, flag
      // members are converted; a new property is added to the list, not here.
      TOVEK_SO_NUMBER_PROPERTIES(TOVEK_SO_GET_LONG, TOVEK_SO_GET_FLAG)
#undef TOVEK_SO_GET_LONG
#undef TOVEK_SO_GET_FLAG
      default: break;  // not answered: the caller's value stays
    }
  });
}

namespace {
// Keeps the low 16 bits only: 65537 (0x10001) becomes 1 and 65536 becomes 0.
Flag Low16(LONG number) { return static_cast<Flag>(static_cast<uint16_t>(static_cast<uint32_t>(number) & 0xFFFF)); }
// Cuts to 16 bits in the same way but returns a LONG: 65578 (0x1002A) becomes 42.
LONG Widened16(LONG number) { return static_cast<LONG>(Low16(number)); }
}  // namespace

// Overwrites the line metrics and the character set, so values that an application set earlier are
// lost when it enables the device; it has to set its own afterwards.
void POSPrinterSO::ApplyEnablePreset() {
  ServiceObjectState& s = state_;
  s.CharacterSet = 437;
  s.RecLineChars = 58;
  s.RecLineHeight = 24;
  s.RecLineSpacing = 30;
  s.RecLinesToPaperCut = 0;
  s.RecLineWidth = 512;
  s.RecSidewaysMaxChars = 56;
  s.RecSidewaysMaxLines = 17;
  s.SlpLineChars = 42;
  s.SlpLineHeight = 24;
  s.SlpLineSpacing = 30;
  s.SlpLineWidth = 512;
}

void POSPrinterSO::ApplyMapModePreset(LONG mode) {
  struct Preset {
    LONG recLineHeight, recLineWidth;
    bool slip;
    LONG slpLineChars, slpLineWidth;
  };
  static constexpr Preset kPresets[] = {
      {10, 576, true, 42, 512},    // dots
      {24, 4082, true, 30, 4096},  // twips
      {24, 2835, true, 30, 2845},  // English, 0.001 inch
      {99, 7200, false, 0, 0},     // metric, 0.01 mm: slip metrics untouched
  };
  // Guards the table index below. An unknown mode leaves all metrics as they are, although
  // SetPropertyNumber has already stored it in MapMode.
  if (mode < PTR_MM_DOTS || mode > PTR_MM_METRIC) return;
  // The rows must follow the order of the mode constants: PTR_MM_DOTS gives index 0 and so the
  // first row.
  const Preset& p = kPresets[mode - PTR_MM_DOTS];
  ServiceObjectState& s = state_;
  s.CharacterSet = 998;
  s.RecLineChars = 58;
  s.RecLineHeight = p.recLineHeight;
  s.RecLineSpacing = 30;
  s.RecLineWidth = p.recLineWidth;
  // For the metric mode the four slip values keep what an earlier preset or the application gave
  // them.
  if (p.slip) {
    s.SlpLineChars = p.slpLineChars;
    s.SlpLineHeight = 24;
    s.SlpLineSpacing = 30;
    s.SlpLineWidth = p.slpLineWidth;
  }
}

// Values are stored by index, and some also trigger presets, printer commands or an event. The
// body runs through Silent, so a failed delivery is not reported here, and the next Reporting call
// discards it before its own body starts.
HRESULT POSPrinterSO::SetPropertyNumber(LONG PropIndex, LONG Number) {
  return Silent([&] {
    ServiceObjectState& s = state_;
    switch (PropIndex) {
      case PIDX_Claimed: s.Claimed = Low16(Number); break;
      case PIDX_DeviceEnabled:
        s.DeviceEnabled = Low16(Number);
        s.ResultCode = OPOS_SUCCESS;
        // Only the value 1 after narrowing loads the preset. ResultCode is set to success for any
        // value, disabling included.
        if (s.DeviceEnabled == 1) ApplyEnablePreset();
        break;
      case PIDX_FreezeEvents: s.FreezeEvents = Low16(Number); break;
      case PIDX_BinaryConversion: s.BinaryConversion = Number; break;
      case PIDX_PowerNotify: s.PowerNotify = Number; break;
      case PIDXPtr_AsyncMode:
        s.AsyncMode = Low16(Number);
        // Runs on every assignment of 0, even if the mode was 0 already, so each one blocks for a
        // second and sends an event.
        if (s.AsyncMode == 0) {
          // Output is synchronous: report the (already finished) output as complete.
          tovek::SleepMs(1000);
          FireEvent(u"SOOutputComplete", 0);
        }
        break;
      case PIDXPtr_CharacterSet:
        s.CharacterSet = Number;
        // The mode command goes out at once, and any set other than Kanji switches the Kanji mode
        // off.
        if (Number == PTR_CCS_KANJI) {
          out_.Write(escpos::KanjiModeOn());
        } else {
          out_.Write(escpos::KanjiModeOff());
        }
        break;
      case PIDXPtr_FlagWhenIdle: s.FlagWhenIdle = Low16(Number); break;
      case PIDXPtr_JrnLetterQuality: s.JrnLetterQuality = Low16(Number); break;
      case PIDXPtr_JrnLineChars: s.JrnLineChars = Widened16(Number); break;
      case PIDXPtr_JrnLineHeight: s.JrnLineHeight = Widened16(Number); break;
      case PIDXPtr_JrnLineSpacing: s.JrnLineSpacing = Widened16(Number); break;
      case PIDXPtr_MapMode:
        s.MapMode = Number;
        ApplyMapModePreset(Number);
        break;
      case PIDXPtr_RecLetterQuality: s.RecLetterQuality = Low16(Number); break;
      case PIDXPtr_RecLineChars:
        s.RecLineChars = Number;
        // The value is stored before the check: 60 is accepted, while 61 remains in RecLineChars
        // and is flagged through ResultCode and a message box.
        if (Number >= 0 && Number <= 60) {
          s.ResultCode = OPOS_SUCCESS;
        } else {
          ShowMessageBox("RecLineChars is out of range", kApplicationTitle, MessageButtons::Ok);
          s.ResultCode = OPOS_E_ILLEGAL;
        }
        break;
      case PIDXPtr_RecLineHeight: s.RecLineHeight = Number; break;
      case PIDXPtr_RecLineSpacing: s.RecLineSpacing = Number; break;
      case PIDXPtr_SlpLetterQuality: s.SlpLetterQuality = Low16(Number); break;
      case PIDXPtr_SlpLineChars: s.SlpLineChars = Number; break;
      case PIDXPtr_SlpLineHeight: s.SlpLineHeight = Number; break;
      case PIDXPtr_SlpLineSpacing: s.SlpLineSpacing = Number; break;
      case PIDXPtr_RotateSpecial: s.RotateSpecial = Number; break;
      case PIDXPtr_CartridgeNotify: s.CartridgeNotify = Number; break;
      case PIDXPtr_JrnCurrentCartridge: s.JrnCurrentCartridge = Widened16(Number); break;
      case PIDXPtr_RecCurrentCartridge: s.RecCurrentCartridge = Number; break;
      case PIDXPtr_SlpCurrentCartridge: s.SlpCurrentCartridge = Number; break;
      // An unknown index changes no state, but the call does not return until the user closes the
      // box.
      default: ShowMessageBox("set error", "error", MessageButtons::Ok); break;
    }
  });
}

HRESULT POSPrinterSO::GetPropertyString(LONG PropIndex, BSTR* pString) {
  // An unknown index yields an empty text, unlike GetPropertyNumber, which leaves the caller's
  // value alone. The new BSTR is the caller's to free, and the one that pString pointed to before
  // is not freed in this method.
  return Silent([&] {
    if (pString == nullptr) return;
    const ServiceObjectState& s = state_;
    std::u16string text;
    switch (PropIndex) {
      case PIDX_CheckHealthText: text = s.CheckHealthText; break;
      case PIDX_DeviceDescription: text = s.DeviceDescription; break;
      case PIDX_DeviceName: text = U16FromUtf8(SharedPorts().DeviceName); break;
      case PIDX_ServiceObjectDescription: text = s.ServiceObjectDescription; break;
      case PIDXPtr_CharacterSetList: text = s.CharacterSetList; break;
      case PIDXPtr_JrnLineCharsList: text = s.JrnLineCharsList; break;
      case PIDXPtr_RecLineCharsList: text = u"32,36,40,42,58"; break;
      case PIDXPtr_SlpLineCharsList: text = s.SlpLineCharsList; break;
      case PIDXPtr_ErrorString: text = s.ErrorString; break;
      case PIDXPtr_FontTypefaceList: text = s.FontTypefaceList; break;
      case PIDXPtr_RecBarCodeRotationList: text = s.RecBarCodeRotationList; break;
      case PIDXPtr_SlpBarCodeRotationList: text = s.SlpBarCodeRotationList; break;
      default: break;
    }
    *pString = tovek::BstrFromUtf16(text);
  });
}

// Accepts any index and text and stores nothing, so it needs neither the barrier nor the
// end-of-output step.
HRESULT POSPrinterSO::SetPropertyString(LONG /*PropIndex*/, BSTR /*String*/) { return S_OK; }

}  // namespace tovek::so
