// CheckHealth level 3: the status read, then the error box or the dialog
// "Printer Check Health Interactive", which prints a test receipt over a port
// pair of its own, and the shared serial port opened again afterwards.
#include <string>
#include <string_view>

#include "escpos/commands.h"
#include "platform/msgbox/dialog.h"
#include "platform/msgbox/message_box.h"
#include "platform/time/tick.h"
#include "service_object/core/pos_printer_so.h"

namespace tovek::so {

namespace {

// Dialog resource 201.
constexpr int kStart = 1;
constexpr int kClose = 2;
constexpr int kReceipt = 201;
constexpr int kJournal = 202;
constexpr int kSlip = 203;
constexpr int kResult = 204;

constexpr char kBoxCaption[] = "SetupPOS";
// What the printer status means to the check.
constexpr BYTE kReady = escpos::kStatusReady;
constexpr BYTE kPaperOut = escpos::kStatusPin3Low;
constexpr BYTE kCoverOpen = escpos::kStatusOffline;

DialogRequest CheckHealthDialog() {
  using K = DialogControl::Kind;
  DialogRequest r;
  r.caption = "Printer Check Health Interactive";
  r.font = "Arial";
  r.pointSize = 9;
  r.width = 195;
  r.height = 95;
  // Labels and the group box carry id 0 because no code here refers to them. The result field
  // needs its own id, since Start writes the outcome into it.
  r.controls = {
      {kStart, K::DefaultButton, "&Start", 122, 26, 42, 12},
      {kClose, K::Button, "&Close", 122, 45, 42, 12},
      {0, K::Label, "Push the [Start] button to start the CheckHealth method!", 8, 7, 178, 8},
      {0, K::GroupBox, "Station", 13, 19, 97, 46},
      {kReceipt, K::RadioButton, "&Receipt", 26, 28, 40, 10, true, true},
      {kJournal, K::RadioButton, "&Journal", 26, 39, 39, 10, false},
      {kSlip, K::RadioButton, "&Slip", 26, 50, 28, 10, false},
      {0, K::Label, "Result", 15, 66, 22, 8},
      {kResult, K::Edit, "", 14, 75, 165, 13},
  };
  r.defaultAction = kStart;
  r.cancelAction = kClose;
  return r;
}

// The match is exact and case-sensitive. The same test decides whether the shared port is closed
// before the dialog and opened again after it, so both places must agree.
bool IsComPortName(const std::string& name) {
  return name == "COM1" || name == "COM2" || name == "COM3" || name == "COM4";
}

std::string ErrorText(LONG result, LONG extended) {
  return "Error occurred in calling the CheckHealth method:\n\nClaim(5000) = " + std::to_string(result) +
         "\nResultCodeExtended = " + std::to_string(extended);
}

// The dialog: a copy of the service object's state, then its own.
class InteractiveCheck final : public DialogHandler {
 public:
  // Copies what the dialog needs, so that its outcomes stay in this object and are not written
  // back to the service object's state. The dialog is created only when the extended code is 0, so
  // Close pressed without Start reports success with the copied text.
  InteractiveCheck(const ServiceObjectState& s, const ProcessPortState& ports)
      : portName_(ports.PortName),
        deviceName_(ports.DeviceName),
        checkText_(Utf8FromU16(s.CheckHealthText).substr(0, 255)),
        version_(s.ServiceObjectVersion),
        extended_(s.ResultCodeExtended),
        result_(s.ResultCode),
        baudRate_(ports.ComBaudRate),
        portNumber_(ports.ComPortNumber) {}

  bool OnAction(int id, DialogView& view) override {
    // Start returns false and Close returns true, after showing the last stored outcome.
    if (id == kStart) {
      Start(view);
      return false;
    }
    if (id == kClose) {
      MessageBoxRequest box;
      box.caption = kBoxCaption;
      box.buttons = MessageButtons::Ok;
      // The extended code alone picks the text. On success, checkText_ is the text copied at
      // construction or, once Start has run, its completion text.
      box.text = extended_ != 0 ? ErrorText(result_, extended_)
                                : "CheckHealth method successful.\n\nCheckHealthText = " + checkText_ +
                                      "\nResultCodeExtended = " + std::to_string(extended_);
      view.ShowMessage(box);
      return true;
    }
    return false;
  }

 private:
  // Reads the status over the dialog's own port, stores the outcome, and prints the test receipt
  // if the extended code is 0. The serial port is opened and closed within one call, so each press
  // of Start begins with a fresh open.
  void Start(DialogView& view) {
    if (portName_ == "LPT1" || portName_ == "LPT2") {
      const BYTE status = parallel_.ReadStatus(Port()).status;
      if (status == kReady) {
        Results(OPOS_SUCCESS, 0);
      } else if (status == kCoverOpen) {
        Results(OPOS_E_ILLEGAL, OPOS_EPTR_COVER_OPEN);
      }
    } else if (IsComPortName(portName_)) {
      // This opens the same port number as the shared serial port, which InteractiveCheckHealth
      // has closed before running the dialog.
      serial_.OpenPort(portNumber_, baudRate_);
      for (BYTE b : escpos::TransmitStatus(escpos::kPrinterStatus)) serial_.WriteBytes(&b, 1);
      BYTE status = 0;
      // Gives the printer 300 ms on the current clock to answer. The free SleepMs also runs the
      // pre-wait hook, which lets a line hand over bytes it holds back, so the request has to be
      // written before this call.
      tovek::SleepMs(300);
      serial_.ReadWaiting(&status, 1);
      if (status == kReady) {
        Results(OPOS_SUCCESS, 0);
      } else if (status == kPaperOut) {
        Results(OPOS_E_ILLEGAL, OPOS_EPTR_REC_EMPTY);
        view.SetText(kResult, "OPOS_E_ILLEGAL, OPOS_EPTR_REC_EMPTY");
      } else if (status == kCoverOpen) {
        Results(OPOS_E_ILLEGAL, OPOS_EPTR_COVER_OPEN);
        view.SetText(kResult, "OPOS_E_ILLEGAL, OPOS_EPTR_COVER_OPEN");
      }
    }
    // A cover-open or paper-out result stored above has a non-zero extended code, so no receipt is
    // sent and the error stays in the result field.
    if (extended_ == 0) {
      Write("Interactive Check!\n");
      Write("XXXXX OPOS \n");
      Write("ServiceObjectVersion = " + std::to_string(version_) + "\n");
      Write("DeviceName = " + deviceName_ + "\n");
      Write(escpos::Cut(escpos::kFeedAndCut, 0));  // feed to the cutter and cut
      view.SetText(kResult, "OPOS_SUCCESS");
    }
    // Frees the device on every path, also when nothing was printed, so that the shared port can
    // be opened again after the dialog.
    serial_.ClosePort();
    checkText_ = "Interactive Check : Complete";
  }

  // Sets both codes together, since Close prints them as a pair and the extended one also decides
  // whether Start prints.
  void Results(LONG result, LONG extended) {
    result_ = result;
    extended_ = extended;
  }

  // Every name other than LPT1 maps to the second port, so callers must first check that the name
  // is one of the two parallel ones. Start and WriteByte both do.
  Lpt Port() const { return portName_ == "LPT1" ? Lpt::Lpt1 : Lpt::Lpt2; }

  // The dialog's port write: one byte at a time to its own parallel port, or
  // to its own serial port for any other name (dropped while it is closed).
  void Write(std::string_view text) {
    // A string view made from a literal leaves out the terminating zero, so only the visible text
    // and line feeds reach the printer.
    for (char c : text) WriteByte(static_cast<BYTE>(c));
  }
  void Write(const escpos::Sequence& command) {
    for (BYTE b : command) WriteByte(b);
  }
  void WriteByte(BYTE b) {
    if (portName_ == "LPT1" || portName_ == "LPT2") {
      parallel_.WriteBytes(Port(), &b, 1);
    } else {
      serial_.WriteBytes(&b, 1);
    }
  }

  std::string portName_;
  std::string deviceName_;
  std::string checkText_;
  LONG version_;
  LONG extended_;
  LONG result_;
  int baudRate_;
  int portNumber_;
  SerialPort serial_;
  ParallelPort parallel_;
};

}  // namespace

// Checks the status over the shared port and stores the codes in the service object's state, then
// shows the dialog or the error box. For a serial port the order is request, wait, read, close,
// dialog or box, open again.
void POSPrinterSO::InteractiveCheckHealth() {
  ProcessPortState& ports = SharedPorts();
  ServiceObjectState& s = state_;
  if (ports.PortName == "LPT1" || ports.PortName == "LPT2") {
    const BYTE status = out_.ReadParallelStatus();
    if (status == kReady) {
      s.ResultCode = OPOS_SUCCESS;
      s.ResultCodeExtended = 0;
    } else if (status == kCoverOpen) {
      s.ResultCode = OPOS_E_ILLEGAL;
      s.ResultCodeExtended = OPOS_EPTR_COVER_OPEN;
    }
  } else if (IsComPortName(ports.PortName)) {
    out_.Write(escpos::TransmitStatus(escpos::kPrinterStatus));
    BYTE status = 0;
    // The request goes out through out_ but the answer is read from the shared serial port
    // directly, so the pause must lie between them.
    tovek::SleepMs(300);
    ports.serialPort.ReadWaiting(&status, 1);
    if (status == kReady) {
      s.ResultCode = OPOS_SUCCESS;
      s.ResultCodeExtended = 0;
    } else if (status == kCoverOpen) {
      s.ResultCode = OPOS_E_ILLEGAL;
      s.ResultCodeExtended = OPOS_EPTR_COVER_OPEN;
    }
    ports.serialPort.ClosePort();  // the dialog opens the device on its own
  }

  // The shared serial port is already closed here whichever branch follows, so neither branch may
  // use it.
  if (s.ResultCodeExtended == 0) {
    // Built after the status read, so the dialog starts from the codes just stored.
    InteractiveCheck check(s, ports);
    RunDialog(CheckHealthDialog(), check);
  } else {
    MessageBoxRequest box;
    box.caption = kBoxCaption;
    box.icon = MessageIcon::Information;
    box.buttons = MessageButtons::Ok;
    box.text = ErrorText(s.ResultCode, s.ResultCodeExtended);
    ShowMessageBox(box);
  }

  // Pairs with the close above and uses the same name test, so parallel ports skip it. It must
  // come after RunDialog, because the dialog opens the same port for itself. The error box path
  // needs it too, as the port was closed there as well.
  if (IsComPortName(ports.PortName)) ports.serialPort.OpenPort(ports.ComPortNumber, ports.ComBaudRate);
}

}  // namespace tovek::so
