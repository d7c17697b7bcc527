// opos-shell: a command-line host of the OPOS POSPrinter control object, for
// people and for scripts. See Usage() for the language and the output.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>


#include <optional>

#include "opos_control/opos_control.h"
#include "opos_control/shell_command.h"
#include "platform/base/command_line.h"
#include "platform/base/terminal.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch_helpers.h"
#include "platform/msgbox/dialog.h"
#include "platform/msgbox/message_box.h"
#include "platform/registry/reg_key.h"
#include "platform/time/clock_scale.h"
#include "platform/time/tick.h"

namespace {

using tovek::ComPtr;
using tovek::opos_shell::Command;
using tovek::opos_shell::Value;

// Runs text commands against one control object and prints what comes back. main settles the
// options, the registry and the clock scale, creates the control, connects an EventPrinter to its
// events and then feeds lines from a LineFeed to a Shell until they run out. The Shell turns a
// line into an IDispatch call by name, or into a call of an export of the service object's module.
// The same LineFeed answers the service object's dialogs, so one script drives both. The exit
// status remembers whether a line failed, while later lines still run.
constexpr int kExitUsage = 1;
constexpr int kExitMalformed = 2;
constexpr int kExitNoControl = 3;

// The command language and the output, below the options in --help.
constexpr char kLanguage[] =
    "Creates the OPOS POSPrinter control object (OPOS.POSPrinter) and runs commands on\n"
    "it: those given with -e, in order, else the lines of SCRIPT, else standard input\n"
    "(also with \"-\"). One command a line:\n"
    "  METHOD ARG...       call a method, e.g.  Open KX510   ClaimDevice 1000\n"
    "                      PrintNormal 2 \"\\x1b|bCHello\\n\"   CheckHealth 1\n"
    "  get NAME            read a property, e.g.  get RecLineChars\n"
    "  set NAME VALUE      set a property, e.g.  set DeviceEnabled true\n"
    "  # ...               a comment (blank lines are ignored too)\n"
    "  kick PORT BAUD      the service object's cash drawer pulse (its export kick);\n"
    "                      prints kick -> 1 once the pulse is written and the serial\n"
    "                      port closed again\n"
    "  waitdrawer DELAY FREQUENCY DURATION PAUSE\n"
    "                      its WaitDrawer: returns once the drawer it saw open is\n"
    "                      closed, and prints the status byte it read last, e.g.\n"
    "                      waitdrawer -> 22 (0x16: the drawer is closed); 0x1E (30):\n"
    "                      offline or cover open. A drawer that nobody closes (or\n"
    "                      that never opens) keeps it waiting; a virtual printer's\n"
    "                      closes on its own with vprinter --drawer-close-ms MS\n"
    "                      (both from the module registered for TOVEKPTR.POSPrinterSO)\n"
    "Arguments are integers (12, -2, 0x1B), true/false, bare words (texts) or\n"
    "double-quoted texts with the escapes \\n \\t \\r \\\\ \\\" \\xHH \\uHHHH.\n"
    "\n"
    "Output, one line each on standard output:\n"
    "  NAME -> RESULT (ResultCode N)              after a method: its result\n"
    "  NAME -> RESULT (ResultCode N, ResultCodeExtended M)   when M is not 0\n"
    "  NAME -> VALUE                              after get\n"
    "  NAME -> VALUE (ResultCode N)               after set: the value read back\n"
    "  kick -> 1 (...), waitdrawer -> N (...)     what the drawer export gave, and\n"
    "                                             what that number means\n"
    "  event StatusUpdateEvent DATA               as each event arrives\n"
    "  event OutputCompleteEvent OUTPUTID\n"
    "  event ErrorEvent RESULTCODE EXTENDED LOCUS RESPONSE\n"
    "Values print as integers, true/false, or quoted texts. Problems go to standard\n"
    "error: a malformed command (then the next one runs), and why an Open failed.\n"
    "A message box of the service object is a line there too, answered with its\n"
    "default button: \"error: set error [OK] -> OK\". A dialog of the service object\n"
    "(CheckHealth 3) shows as \"dialog ...\" lines on standard output; the next lines\n"
    "choose its buttons (start, close) and it is closed when the lines run out.\n"
    "\n";

constexpr char kExitStatus[] =
    "Exit status: 0 all commands ran, 1 bad usage or unreadable script, 2 a command was\n"
    "malformed or not understood by the control, 3 the control object could not be created.\n";

void PrintLine(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  // Flushed after each line, so that a program reading through a pipe sees an event when it
  // happens, and the output keeps its order against the messages on standard error.
  std::fflush(stdout);
}

std::string FormatVariant(const VARIANT& v) {
  switch (v.vt) {
    case VT_I4: return std::to_string(v.lVal);
    case VT_BOOL: return v.boolVal != VARIANT_FALSE ? "true" : "false";
    case VT_BSTR:
      return tovek::opos_shell::QuoteText(
          tovek::BstrText(v.bstrVal));
    case VT_EMPTY: return "(nothing)";
    // A type without a text form here is shown by its number, so a result of VT_R8 prints as
    // (variant type 5) and the command still counts as run.
    default: return "(variant type " + std::to_string(v.vt) + ")";
  }
}

// The host's event sink, on the control's connection point: prints each
// event as it arrives.
class EventPrinter final : public tovek::EventSinkObject {
 public:
  // An id without a name is printed as its number and still answered with S_OK, so the sink
  // refuses no event. In/out arguments are read but not written, so the service object gets back
  // the values it sent.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
    std::string line = "event ";
    switch (id) {
      case kDispidDataEvent: line += "DataEvent"; break;
      case kDispidDirectIOEvent: line += "DirectIOEvent"; break;
      case kDispidErrorEvent: line += "ErrorEvent"; break;
      case kDispidOutputCompleteEvent: line += "OutputCompleteEvent"; break;
      case kDispidStatusUpdateEvent: line += "StatusUpdateEvent"; break;
      default: line += std::to_string(id); break;
    }
    // Arguments come last first.
    for (UINT i = params != nullptr ? params->cArgs : 0; i > 0; --i) {
      const VARIANT& v = params->rgvarg[i - 1];
      line += " ";
      // VT_BYREF is a flag added to the base type, so these pointer cases must be tested before
      // FormatVariant, which knows plain types. A null pointer falls through to it and prints as a
      // type number, here 16387 (0x4000 + 3), instead of being followed.
      if (v.vt == (VT_BYREF | VT_I4) && v.plVal != nullptr) {
        line += std::to_string(*v.plVal);
      } else if (v.vt == (VT_BYREF | VT_BSTR) && v.pbstrVal != nullptr) {
        line += tovek::opos_shell::QuoteText(tovek::BstrText(*v.pbstrVal));
      } else {
        line += FormatVariant(v);
      }
    }
    PrintLine(line);
    return S_OK;
  }

 private:
  // Private, so that outside code can neither delete the printer nor put it on the stack while the
  // connection point holds a reference. Its life ends with the last Release.
  ~EventPrinter() override = default;
};

// The cash drawer exports of the service object module ("kick",
// "WaitDrawer"): the module registered for kDrawerProgId, the same copy the
// control object loads, so the exports share its port state.
constexpr char16_t kDrawerProgId[] = u"TOVEKPTR.POSPrinterSO";

class DrawerExports {
 public:
  using KickFn = int (*)(int, int);
  using WaitDrawerFn = int (*)(int, int, int, int);

  // Finds the module once; a failure says why.
  tovek::Status Load() {
    // Both pointers are set together at the end, after both exports were found, so a filled kick_
    // means that waitDrawer_ is filled too. After a failure neither is set, and the next drawer
    // command tries again.
    if (kick_ != nullptr) return {};
    CLSID clsid{};
    if (const HRESULT hr = CLSIDFromProgID(tovek::OleText(kDrawerProgId), &clsid); FAILED(hr)) return tovek::ComError(hr);
    const tovek::Result<void*> kick = tovek::ServerExport(clsid, "kick");
    if (!kick) return kick.error();
    const tovek::Result<void*> waitDrawer = tovek::ServerExport(clsid, "WaitDrawer");
    if (!waitDrawer) return waitDrawer.error();
    // The exports come as untyped addresses, so these casts alone fix their signatures. The
    // compiler cannot compare them with the module's functions; a change there must be followed in
    // KickFn and WaitDrawerFn.
    kick_ = reinterpret_cast<KickFn>(*kick);
    waitDrawer_ = reinterpret_cast<WaitDrawerFn>(*waitDrawer);
    return {};
  }
  // Null until Load has succeeded, which is why RunOwn calls Load before it runs a row.
  KickFn kick() const { return kick_; }
  WaitDrawerFn waitDrawer() const { return waitDrawer_; }

 private:
  KickFn kick_ = nullptr;
  WaitDrawerFn waitDrawer_ = nullptr;
};

// What the status byte WaitDrawer returns says (the answer to DLE EOT 1).
std::string DrawerStatusMeaning(int status) {
  // The mask leaves two hex digits, so "0x16" and its terminator fit with room to spare. The
  // switch looks at the whole int instead: -1 is shown as 0xFF but takes the default text.
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(status) & 0xFFu);
  std::string meaning;
  switch (status) {
    case 0x16: meaning = "the drawer is closed"; break;
    case 0x12: meaning = "the drawer is open"; break;
    case 0x1E: meaning = "the printer is offline or its cover is open"; break;
    case 0x00: meaning = "no status came from the printer"; break;
    default: meaning = "not the drawer-open status 0x12"; break;
  }
  return std::string(hex) + ": " + meaning;
}

// Commands of the shell itself, beside the control's members: a row each.
struct OwnCommand {
  const char* name;   // compared without regard to case
  const char* usage;  // the integer arguments
  size_t arguments;
  // A plain function pointer, so the lambdas in the table cannot capture; the exports and numbers
  // come in as arguments. The rows index args without a test and rely on RunOwn having checked
  // that it holds exactly the stated count.
  int (*run)(const DrawerExports& drawer, const std::vector<int32_t>& args);
  std::string (*meaning)(int result);  // what the returned number says
};

// For a method call Run searches these rows before it asks the control, so a row hides a control
// member of the same name. get and set commands do not look here.
const OwnCommand kOwnCommands[] = {
    {"kick", "kick PORT BAUD", 2,
     [](const DrawerExports& d, const std::vector<int32_t>& a) { return d.kick()(a[0], a[1]); },
     [](int result) -> std::string {
       return result == 1 ? "the pulse is written, the serial port closed again" : "the export failed";
     }},
    {"waitdrawer", "waitdrawer DELAY FREQUENCY DURATION PAUSE", 4,
     [](const DrawerExports& d, const std::vector<int32_t>& a) { return d.waitDrawer()(a[0], a[1], a[2], a[3]); },
     DrawerStatusMeaning},
};

class Shell {
 public:
  explicit Shell(IDispatch* control) : control_(control) {}

  // Runs one line; false when it was malformed or the control refused it.
  bool Run(const std::string& where, const std::string& line) {
    // The whole line is parsed before anything is called, so a malformed command leaves the
    // control as it was.
    const tovek::Result<Command> parsed = tovek::opos_shell::ParseCommand(line);
    if (!parsed) return Fail(where, parsed.error().Text());
    const Command& command = *parsed;
    if (command.kind == Command::Kind::None) return true;
    if (command.kind == Command::Kind::Call) {
      for (const OwnCommand& own : kOwnCommands) {
        if (SameName(command.name, own.name)) return RunOwn(where, own, command);
      }
    }
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(tovek::GetDispId(control_, command.name, &id))) {
      return Fail(where, "the control has no member " + command.name);
    }
    std::vector<tovek::Variant> args;
    for (const Value& value : command.args) args.push_back(ToVariant(value));
    // Copies the bare VARIANT structures for InvokeById. The texts still belong to args, so call
    // must not clear them and must not be used after args is gone.
    std::vector<VARIANT> call(args.begin(), args.end());
    switch (command.kind) {
      case Command::Kind::Call: {
        tovek::Variant result;
        // A failed HRESULT means that the control refused the call, and the line counts as failed.
        // An OPOS error is an ordinary result: a method on a closed control returns 101, which is
        // printed, and the line counts as run.
        HRESULT hr = tovek::InvokeById(control_, id, DISPATCH_METHOD, call, &result);
        if (FAILED(hr)) return Refused(where, command.name, hr);
        PrintLine(command.name + " -> " + FormatVariant(result) + ResultCodes());
        // The number alone does not tell which step of Open failed, so the control's own words
        // follow on standard error. They are read at once because the next Open replaces them.
        if (SameName(command.name, "Open") && result.vt == VT_I4 && result.lVal != 0) ExplainOpen();
        return true;
      }
      case Command::Kind::Get: {
        tovek::Variant result;
        HRESULT hr = tovek::InvokeById(control_, id, DISPATCH_PROPERTYGET, {}, &result);
        if (FAILED(hr)) return Refused(where, command.name, hr);
        PrintLine(command.name + " -> " + FormatVariant(result));
        return true;
      }
      case Command::Kind::Set: {
        HRESULT hr = tovek::InvokeById(control_, id, DISPATCH_PROPERTYPUT, call);
        if (FAILED(hr)) return Refused(where, command.name, hr);
        // The codes are taken before the value is read back, because a read can change them: if it
        // failed, the control would put its own OPOS_E_FAILURE in place of the put's outcome.
        std::string codes = ResultCodes();
        tovek::Variant value;
        // Reads the property again because the service object may have kept something other than
        // the value it was given; the line printed shows what is in force now.
        tovek::InvokeById(control_, id, DISPATCH_PROPERTYGET, {}, &value);
        PrintLine(command.name + " -> " + FormatVariant(value) + codes);
        return true;
      }
      case Command::Kind::None:
        break;
    }
    return true;
  }

 private:
  bool RunOwn(const std::string& where, const OwnCommand& own, const Command& command) {
    // Collecting stops at the first argument that is not an integer, and both counts are then
    // compared. "kick 1 abc" gives one number where two are needed; "kick 1 9600 abc" gives two
    // numbers but three arguments, which only the second comparison catches.
    std::vector<int32_t> args;
    for (const Value& value : command.args) {
      if (value.kind != Value::Kind::Integer) break;
      args.push_back(value.number);
    }
    if (args.size() != own.arguments || command.args.size() != own.arguments) {
      return Fail(where, std::string("usage: ") + own.usage + " (integers)");
    }
    // The module is looked up at the first drawer command, so scripts without one run even where
    // no such module is registered.
    if (const tovek::Status loaded = drawer_.Load(); !loaded) {
      return Fail(where, loaded.error().Within(own.name).Text());
    }
    const int result = own.run(drawer_, args);
    PrintLine(std::string(own.name) + " -> " + std::to_string(result) + " (" + own.meaning(result) + ")");
    return true;
  }

  static bool SameName(const std::string& a, const char* b) {
    std::string lower;
    // tolower is defined for the values of unsigned char and EOF, so a char, which may be
    // negative, is cast first.
    for (char c : a) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    std::string other;
    for (const char* p = b; *p != '\0'; ++p) other.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*p))));
    return lower == other;
  }

  static tovek::Variant ToVariant(const Value& value) {
    switch (value.kind) {
      case Value::Kind::Integer: return tovek::Variant::I4(value.number);
      case Value::Kind::Bool: return tovek::Variant::Bool(value.flag);
      case Value::Kind::Text: {
        // The string allocated here passes to the returned Variant, which Run keeps in args until
        // the call is over.
        tovek::Variant v;
        v.vt = VT_BSTR;
        v.bstrVal = tovek::BstrFromUtf16(value.text);
        return v;
      }
    }
    return {};
  }

  // Gives 0 both for a property that is 0 and for one that is missing, fails or is not VT_I4, so
  // that reporting a command does not itself produce an error.
  LONG ReadNumber(const char* name) {
    tovek::Variant v;
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(tovek::GetDispId(control_, name, &id))) return 0;
    if (FAILED(tovek::InvokeById(control_, id, DISPATCH_PROPERTYGET, {}, &v)) || v.vt != VT_I4) return 0;
    return v.lVal;
  }

  // The text starts with a space so that callers can append it directly. ResultCode 114 with
  // ResultCodeExtended 203 gives " (ResultCode 114, ResultCodeExtended 203)"; with an extended
  // code of 0 it is " (ResultCode 114)".
  std::string ResultCodes() {
    LONG rc = ReadNumber("ResultCode");
    LONG extended = ReadNumber("ResultCodeExtended");
    std::string text = " (ResultCode " + std::to_string(rc);
    if (extended != 0) text += ", ResultCodeExtended " + std::to_string(extended);
    return text + ")";
  }

  void ExplainOpen() {
    tovek::Variant why;
    DISPID id = DISPID_UNKNOWN;
    if (SUCCEEDED(tovek::GetDispId(control_, "OpenResultDescription", &id)) &&
        SUCCEEDED(tovek::InvokeById(control_, id, DISPATCH_PROPERTYGET, {}, &why)) && why.vt == VT_BSTR) {
      std::fprintf(stderr, "opos-shell: Open failed (OpenResult %d): %s\n", static_cast<int>(ReadNumber("OpenResult")),
                   tovek::Utf8FromBstr(why.bstrVal).c_str());
    }
  }

  static bool Fail(const std::string& where, const std::string& message) {
    std::fprintf(stderr, "opos-shell: %s: %s\n", where.c_str(), message.c_str());
    return false;
  }

  static bool Refused(const std::string& where, const std::string& name, HRESULT hr) {
    std::string why;
    // These three errors usually come from the way the command was typed, so they are put into
    // words, with the system's text in brackets. Other errors are shown by the system's text
    // alone.
    if (hr == DISP_E_MEMBERNOTFOUND) {
      why = "not a method, or a property that cannot be used so";
    } else if (hr == DISP_E_BADPARAMCOUNT) {
      why = "wrong number of arguments";
    } else if (hr == DISP_E_TYPEMISMATCH) {
      why = "an argument has the wrong type";
    } else {
      return Fail(where, name + ": " + tovek::HresultText(hr));
    }
    return Fail(where, name + ": " + why + " (" + tovek::HresultText(hr) + ")");
  }

  // Borrowed without a reference: main's ComPtr must hold the control for as long as lines are
  // run.
  IDispatch* control_;
  DrawerExports drawer_;
};

// The lines to run: the -e commands, or a script's or standard input's lines.
// A dialog that the service object shows takes its lines from here too.
class LineFeed {
 public:
  explicit LineFeed(std::vector<std::string> commands) : commands_(std::move(commands)) {}
  LineFeed(std::istream& in, std::string name, bool prompt) : in_(&in), name_(std::move(name)), prompt_(prompt) {}

  // The next line and where it comes from; nothing at the end.
  std::optional<std::string> Next(std::string* where, const char* prompt) {
    // Counted before reading, so that the first line is number 1 and sits at index 0. With two -e
    // commands the third call makes this 3, which is above the size and ends the feed. Lines taken
    // by a dialog are counted too, so the positions shown keep matching the script.
    ++number_;
    if (in_ == nullptr) {
      if (number_ > commands_.size()) return std::nullopt;
      *where = "-e " + std::to_string(number_);
      return commands_[number_ - 1];
    }
    if (prompt_) {
      std::fputs(prompt, stdout);
      std::fflush(stdout);
    }
    std::string line;
    if (!std::getline(*in_, line)) return std::nullopt;
    *where = name_ + ":" + std::to_string(number_);
    return line;
  }

 private:
  std::vector<std::string> commands_;
  // Null means that the lines come from commands_. Otherwise the stream is borrowed and must
  // outlive the feed; main passes its own file or std::cin.
  std::istream* in_ = nullptr;
  std::string name_;
  bool prompt_ = false;
  size_t number_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  tovek::CommandLine cli("opos-shell", "opos-shell: a command-line host of the OPOS POSPrinter control object");
  CLI::App& app = cli.App();
  app.footer(std::string(kLanguage) + "Environment: " + tovek::kClockScaleHelp + "\n" + kExitStatus);
  std::string registry;
  std::vector<std::string> commands;
  std::string script;
  app.add_option("--registry", registry, "use FILE as the registry (sets TOVEK_REGISTRY)")->type_name("FILE");
  // An option that fills a vector would also take the words after its first value;
  // allow_extra_args(false) limits each -e to one command.
  CLI::Option* commandOption =
      app.add_option("-e", commands, "run COMMAND (repeatable)")->type_name("COMMAND")->allow_extra_args(false);
  app.add_option("SCRIPT", script, "the script to run; - (or none) for standard input")
      ->type_name("")
      ->excludes(commandOption);
  // Bad use keeps this program's exit status 1.
  if (std::optional<int> status = cli.Parse(argc, argv)) return *status == 0 ? 0 : kExitUsage;
  // Asks whether the option was given, not whether the text is empty, so that an empty file name
  // is refused instead of being taken for no option.
  if (app.count("--registry") > 0) {
    if (registry.empty()) {
      cli.BadUse("--registry needs a file name");
      return kExitUsage;
    }
    // Must come before the control is created, since both the class lookup and the control's Open
    // read the registry.
    if (!tovek::UseRegistryFile(registry)) {
      cli.BadUse("--registry: this system's registry has no file");
      return kExitUsage;
    }
  }
  // The script is opened before COM is started, so an unreadable one ends the program with status
  // 1 before any device is touched.
  std::ifstream file;
  if (!script.empty() && script != "-") {
    file.open(script);
    if (!file) {
      std::fprintf(stderr, "opos-shell: cannot read %s\n", script.c_str());
      return kExitUsage;
    }
  }

  const tovek::ClockScaleFromEnvironment clockScale;
  if (!clockScale.Error().empty()) {
    std::fprintf(stderr, "opos-shell: %s\n", clockScale.Error().c_str());
    return kExitUsage;
  }

  // The service object's message boxes become lines on standard error,
  // answered at once. Linking the box layer here also keeps it loaded while
  // the modules that use it come and go.
  tovek::SetMessagePresenter(tovek::PresentOnStandardError);

  // Puts this thread into a single-threaded apartment, which matches the control's ThreadingModel
  // of Apartment: the control is created and called directly on this thread.
  CoInitialize(nullptr);
  ComPtr<IDispatch> control;
  HRESULT hr = CoCreateInstance(CLSID_OPOSPOSPrinter, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, control.PutVoid());
  if (FAILED(hr) || !control) {
    std::fprintf(stderr, "opos-shell: cannot create the OPOS POSPrinter control object %s: %s\n",
                 tovek::GuidToString(CLSID_OPOSPOSPrinter).c_str(), tovek::ComError(hr).Text().c_str());
    CoUninitialize();
    return kExitNoControl;
  }
  // Events through the control's connection point; a control without one
  // works without events.
  tovek::EventConnection events;
  if (SUCCEEDED(events.Find(control.get()))) {
    // AnswerAs comes before Advise, so that the sink knows the events' interface id when it is
    // asked for it. Advise gives the connection its own reference; Release then drops the one from
    // new, and the printer lives as long as it is connected.
    auto* printer = new EventPrinter();
    printer->AnswerAs(events.Events());
    events.Advise(printer);
    printer->Release();
  }

  std::unique_ptr<LineFeed> feed;
  if (!commands.empty()) {
    feed = std::make_unique<LineFeed>(commands);
  } else {
    // The cast gives both branches the type std::istream&, so the conditional yields a reference
    // to the chosen stream.
    std::istream& in = file.is_open() ? static_cast<std::istream&>(file) : std::cin;
    // Prompts appear when a terminal is at both ends. With either side redirected they would mix
    // with output that a script reads.
    const bool prompt = !file.is_open() && tovek::IsTerminal(stdin) && tovek::IsTerminal(stdout);
    feed = std::make_unique<LineFeed>(in, file.is_open() ? script : "stdin", prompt);
  }
  // A dialog of the service object runs here: its text on standard output,
  // its buttons chosen by the next lines ("start", "close"); it is closed
  // when the lines run out.
  tovek::SetDialogPresenter(tovek::TerminalDialogPresenter(
      [&feed]() {
        // The lambda refers to feed itself, so feed must exist until the last call into the
        // service object. Resetting the control explicitly below makes sure of that order.
        std::string where;
        return feed->Next(&where, "dialog> ");
      },
      stdout));

  Shell shell(control.get());
  bool allGood = true;
  std::string where;
  while (std::optional<std::string> line = feed->Next(&where, "opos> ")) {
    // Run stands on the left so that it is called for each line. The other way round, the first
    // failure would short-circuit the expression and later commands would be skipped.
    allGood = shell.Run(where, *line) && allGood;
  }

  // Disconnects while the control still exists to be told.
  events.Disconnect();
  control.Reset();  // closes the device if a script left it open
  // Comes after the control is released, because a module with live objects does not agree to be
  // unloaded. The release must also precede CoUninitialize, after which the control's code may no
  // longer be loaded.
  CoFreeUnusedLibraries();
  CoUninitialize();
  return allGood ? 0 : kExitMalformed;
}
