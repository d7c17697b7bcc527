// vprinter: a virtual ESC/POS printer on a pseudo-terminal.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "escpos/download.h"
#include "platform/base/command_line.h"
#include "platform/serial/com_map.h"
#include "platform/serial/com_port_loan.h"
#include "platform/time/clock_scale.h"
#include "simulator/control.h"
#include "simulator/render/receipt_renderer.h"
#include "simulator/render/render_setup.h"
#include "simulator/serial_side.h"
#include "simulator/web/live_server.h"
#include "simulator/web/live_view.h"

// An option row names only the fields it uses (designated initializers);
// gcc would warn about every field left to its default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace tovek;
using namespace tovek::vprinter;

namespace {

// RunPrinter keeps the promise about the first line of standard output: it writes the device path
// there, flushed, and says everything else on standard error, so a script can read the path from a
// pipe. A change to that order has to change this text as well.
const char kDescription[] =
    "A virtual ESC/POS printer on a pseudo-terminal, or with --tcp on a TCP port\n"
    "as a network printer's raw port. It prints the device path that programs\n"
    "open (tcp://HOST:PORT with --tcp) as the first line of its standard output\n"
    "and runs until SIGINT or SIGTERM (then saves its state), or until COMMAND ends.\n"
    "With --web it also serves a web page of the receipts as they are printed.\n"
    "  vprinter [OPTIONS] [-- COMMAND [ARGS...]]\n"
    "  vprinter ctl SOCKET COMMAND...\n"
    "  vprinter render CAPTURE... --out DIR [--paper 80mm|58mm] [--state DIR] [--profile kx510|generic]";

// main joins the list from ControlHelp() directly to the end of this text, so the last paragraph
// has to stay the heading of that list, with its line break.
const char kFooter[] =
    "TCP side: one client at a time, as a network printer's raw port serves them;\n"
    "a second connection waits in the listen queue, its bytes unread, until the\n"
    "first one closes, then it is served. A closed connection is a closed port.\n"
    "Bytes are taken as they come (a network has no line rate) unless --baud paces\n"
    "them. Only the loopback interface listens unless HOST says otherwise\n"
    "(--tcp 0.0.0.0:9100 listens on every interface: anyone who can reach it prints).\n"
    "\n"
    "Live view (--web PORT): a web page at http://127.0.0.1:PORT/ that shows each\n"
    "receipt as it is cut, newest first, beside the lines the printer logged for it\n"
    "(unknown and not drawn commands marked), with a link to its PNG file; it updates\n"
    "itself (server-sent events). The address is said on standard error and is in\n"
    "a COMMAND's TOVEK_VPRINTER_WEB. Like --tcp it listens on the loopback interface\n"
    "only unless HOST says otherwise (--web 0.0.0.0:8080: anyone who can reach it\n"
    "sees the receipts). It works beside --tcp or the pseudo-terminal and --render,\n"
    "and keeps the last --web-keep receipts in memory.\n"
    "\n"
    "Parallel side: the parallel register layer loads the same printer as a plugin:\n"
    "  TOVEK_PARPORT=plugin TOVEK_PARPORT_PLUGIN=<build>/lib/libtovek_vprinter_parallel.so\n"
    "  TOVEK_PARPORT_CONFIG=\"state=DIR;capture=FILE;log=FILE;control=SOCKET;status=0x16;\n"
    "                        run=0x16,0x1E;off;busy=N;id=BYTE;key=TEXT;\n"
    "                        programming-ms=MS;drawer-close-ms=MS\"\n"
    "  (run: the bytes of every status read; off: switched off; busy: status reads\n"
    "  that show BUSY after each byte; LPT2 adds .lpt2 to the names)\n"
    "\n"
    "Numbers are decimal or 0x-prefixed hexadecimal. Exit codes: 0 done (or the\n"
    "COMMAND's own code), 1 a control command refused, 2 a bad option or a start failure.\n"
    "\n"
    "Control commands (vprinter ctl SOCKET \"status 0x1E\"):\n";

// A failure once the options are read: the printer cannot start.
int Fail(const std::string& message) {
  // Returns the code instead of calling exit, so that callers write return Fail(...) and the
  // destructors of everything they have built so far still run. The 2 is the start failure of the
  // footer's exit codes.
  std::cerr << "vprinter: " << message << "\n";
  return 2;
}

// --- the options, as tables ---

// How an option takes what it is given.
enum class Takes : uint8_t {
  kText,      // a text, into a string
  kTexts,     // texts, into a list (an argument of many words)
  kTextCall,  // a text, handed to a function
  kNumber,    // a number as the control protocol reads numbers, within [min, max]
  kFlag,      // a flag, into a bool
  kFlagCall,  // a flag that calls a function
  // ParseSizeText reads it: 500K is 500 * 1024 = 512000 bytes.
  kSize,      // a number of bytes, with K, M or G for 1024, 1024^2 or 1024^3 of them, within [min, max]
};

// Checks that CLI11 runs on the given text while it parses, so a bad value ends as a usage error
// before anything starts. AddCheck turns each value into a validator, and a new one needs its case
// there.
enum class Check : uint8_t { kNone, kExistingFile, kExistingDirectory, kPaper, kKey, kProfile, kDoubleByte };

// One option of the command line (or argument of a subcommand), its value a
// member of Owner.
template <typename Owner>
struct OptionRow {
  // CLI11 tells an option from a positional argument by the leading dashes, so SOCKET and COMMAND
  // are filled by position.
  const char* name;  // "--baud", or an argument's name ("SOCKET")
  const char* typeName = nullptr;
  const char* help = "";
  // A function rather than a text, so that a default such as the font image path is worked out
  // when AddOptions builds the help and not while the tables are initialized.
  std::string (*defaultText)() = nullptr;  // shown after the help: " (default: ...)"
  // Chooses which accessor below AddOptions uses. That accessor has to be set in the row: the
  // others stay null, and AddOptions does not test the one it needs before using it.
  Takes takes = Takes::kText;
  // The accessors are plain function pointers, so the rows can use lambdas without captures. They
  // return a reference into the Owner, which CLI11 writes to while it parses; the Owner must
  // therefore stay in place until the parse is over.
  std::string& (*text)(Owner&) = nullptr;
  std::vector<std::string>& (*texts)(Owner&) = nullptr;
  void (*textCall)(Owner&, const std::string&) = nullptr;
  // Called only with a value already found within [min, max]. The rows cast it to narrower types,
  // so max has to fit the target: 255 for a uint8_t, 0xFFFFFFFF for a uint32_t.
  void (*number)(Owner&, long long) = nullptr;  // also for kSize
  // A number or size row that leaves both out accepts nothing but 0.
  long long min = 0, max = 0;
  bool& (*flag)(Owner&) = nullptr;
  void (*flagCall)(Owner&) = nullptr;
  Check check = Check::kNone;
  bool required = false;
  // Looked up by name while the rows are added, so this row has to stand after the row it names.
  const char* excludes = nullptr;  // an option added before it
  const char* group = nullptr;     // nullptr: the group the rows are added in
};

// A number-valued option read by parse; message says what a bad value should
// have been.
CLI::Option* AddParsedNumber(CLI::App& app, const std::string& name, std::function<void(long long)> set, long long min,
                             long long max, const std::string& help,
                             bool (*parse)(const std::string&, long long, long long, long long*),
                             std::string (*message)(const std::string&, long long, long long)) {
  // The option is taken as a string so that parse alone decides what a number looks like, not
  // CLI11's own conversion. The text is parsed twice: CLI11 first runs the validator below, whose
  // message becomes the usage error, and calls the function with the same text only if that
  // passes.
  return app
      .add_option_function<std::string>(
          name,
          [set = std::move(set), min, max, parse](const std::string& text) {
            // The result of parse can be ignored here, because the validator has already accepted
            // this text with the same bounds.
            long long v = 0;
            parse(text, min, max, &v);
            set(v);
          },
          help)
      ->check(CLI::Validator(
          [min, max, parse, message](std::string& text) {
            // This value is thrown away; only the verdict counts. CLI11 takes an empty result as
            // accepted and any other text as the reason for refusing.
            long long v = 0;
            if (parse(text, min, max, &v)) return std::string();
            return message(text, min, max);
          },
          ""));
}

// A number option read as the control protocol reads numbers.
CLI::Option* AddNumber(CLI::App& app, const std::string& name, std::function<void(long long)> set, long long min,
                       long long max, const std::string& help) {
  // The lambda captures nothing, which lets it pass as a plain function pointer; the bounds reach
  // it as lo and hi. For --baud 0 it says: bad value '0' (from 1 to 4000000).
  return AddParsedNumber(app, name, std::move(set), min, max, help, ParseNumberText,
                         [](const std::string& text, long long lo, long long hi) {
                           return "bad value '" + text + "' (from " + std::to_string(lo) + " to " +
                                  std::to_string(hi) + ")";
                         });
}

// "4096", "500K", "200M", "1G".
bool ParseSizeText(const std::string& text, long long min, long long max, long long* out) {
  // Accepts decimal digits and at most one unit letter, in either case; a sign, a space or a
  // fraction is refused. *out is written only on success.
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  // Twelve digits at most keep std::stoll far from overflow, so a larger number has to be written
  // with a unit. One character may follow the digits: for 10KB, digits is 2 and the length 4, more
  // than 3, so it is refused.
  if (digits == 0 || digits > 12 || text.size() > digits + 1) return false;
  long long v = std::stoll(text.substr(0, digits));
  if (text.size() > digits) {
    const char unit = static_cast<char>(std::toupper(static_cast<unsigned char>(text[digits])));
    const int shift = unit == 'K' ? 10 : unit == 'M' ? 20 : unit == 'G' ? 30 : -1;
    // Compared before the shift, so that the multiplication cannot overflow. With a max of
    // INT64_MAX and the unit G the limit is INT64_MAX >> 30 = 8589934591. The limit rounds down:
    // with a max of 1500, 1K (1024) passes, since 1500 >> 10 is 1, and 2K does not.
    if (shift < 0 || v > (max >> shift)) return false;
    v <<= shift;
  }
  // The test above covers only values with a unit and only max. This one holds min for both forms,
  // and max for plain byte counts.
  if (v < min || v > max) return false;
  *out = v;
  return true;
}

// A size option: bytes, or K, M, G of them.
CLI::Option* AddSize(CLI::App& app, const std::string& name, std::function<void(long long)> set, long long min,
                     long long max, const std::string& help) {
  // The bounds in the message are in bytes, even when the value was given with a unit.
  return AddParsedNumber(app, name, std::move(set), min, max, help, ParseSizeText,
                         [](const std::string& text, long long lo, long long hi) {
                           return "bad size '" + text + "' (bytes, or K, M, G of them; from " + std::to_string(lo) +
                                  " to " + std::to_string(hi) + " bytes)";
                         });
}

// description() returns a copy of the validator with its help text replaced, so CLI11's shared
// ExistingFile and ExistingDirectory objects stay as they are, and the row's own typeName and help
// explain the value.
void AddCheck(CLI::Option* option, Check check) {
  // There is no default case, so the compiler can warn about a Check value that has none.
  switch (check) {
    case Check::kNone: return;
    case Check::kExistingFile: option->check(CLI::ExistingFile.description("")); return;
    case Check::kExistingDirectory: option->check(CLI::ExistingDirectory.description("")); return;
    case Check::kPaper: option->check(CLI::IsMember({"80mm", "58mm"}).description("")); return;
    // These names, like the double-byte ones below, have to match what ProfileNamed and
    // DoubleByteSetNamed know. A name listed only here would pass the check and then quietly run
    // as the fallback in ProfileChosen.
    case Check::kProfile: option->check(CLI::IsMember({"kx510", "generic"}).description("")); return;
    case Check::kDoubleByte:
      option->check(CLI::IsMember({"gb18030", "big5", "shift_jis", "ks_c_5601"}).description(""));
      return;
    case Check::kKey:
      option->check(CLI::Validator(
          [](std::string& key) {
            // size() counts bytes, so a character outside ASCII counts as more than one. The
            // message spells the length out as 10 and has to change together with
            // kProgrammingKeyLength.
            return key.size() == escpos::kProgrammingKeyLength ? std::string() : std::string("needs 10 characters");
          },
          ""));
      return;
  }
}

// Makes one CLI11 option per row, in table order, which is also the order of the help. The lambdas
// capture owner by reference, so it has to outlive the parse; main keeps the owners as locals for
// that. Callers name Owner explicitly, because a template cannot deduce a span's element type from
// an array.
template <typename Owner>
void AddOptions(CLI::App& app, std::span<const OptionRow<Owner>> rows, Owner& owner, const std::string& group = {}) {
  for (const OptionRow<Owner>& row : rows) {
    const std::string help =
        row.defaultText ? std::string(row.help) + " (default: " + row.defaultText() + ")" : std::string(row.help);
    // Every case of the switch sets it, and the lines after the switch use it without a test, so a
    // new Takes value must set it too.
    CLI::Option* option = nullptr;
    switch (row.takes) {
      case Takes::kText: option = app.add_option(row.name, row.text(owner), help); break;
      case Takes::kTexts: option = app.add_option(row.name, row.texts(owner), help); break;
      case Takes::kTextCall:
        // The lambda copies the row's function pointer and does not refer to the row itself; only
        // owner is held by reference.
        option = app.add_option_function<std::string>(
            row.name, [&owner, set = row.textCall](const std::string& text) { set(owner, text); }, help);
        break;
      case Takes::kNumber:
        option = AddNumber(app, row.name, [&owner, set = row.number](long long v) { set(owner, v); }, row.min, row.max,
                           help);
        break;
      case Takes::kSize:
        option = AddSize(app, row.name, [&owner, set = row.number](long long v) { set(owner, v); }, row.min, row.max,
                         help);
        break;
      case Takes::kFlag: option = app.add_flag(row.name, row.flag(owner), help); break;
      case Takes::kFlagCall:
        // CLI11 passes the number of times the flag was given, which these flags have no use for.
        option = app.add_flag_function(row.name, [&owner, call = row.flagCall](int64_t) { call(owner); }, help);
        break;
    }
    // Without a typeName, CLI11 shows its own name for the type.
    if (row.typeName) option->type_name(row.typeName);
    AddCheck(option, row.check);
    if (row.required) option->required();
    // get_option throws for a name not yet added to this app; --link stands before --tcp in its
    // table for that reason. CLI11 applies the exclusion both ways, so the order on the command
    // line does not matter.
    if (row.excludes) option->excludes(app.get_option(row.excludes));
    // The row's group wins over the caller's. The receipt rows name none, so the same table
    // appears under Receipts for render and under State and records for the printer. With neither,
    // the option stays in CLI11's default group.
    const std::string in = row.group ? std::string(row.group) : group;
    if (!in.empty()) option->group(in);
  }
}

// The receipt options both the printer and `vprinter render` take.
struct ReceiptOptions {
  // Empty means that the option was not given: LoadReceiptFonts then takes the default path and
  // treats a failure to load it more mildly.
  std::string fontImage;
  std::string compoundFonts;
  std::string paper;  // "80mm", "58mm" or empty (the settings record's)
  // The help shows the default from the row's defaultText, not from here, so the two have to
  // change together; the same goes for doubleByte.
  std::string profile = "kx510";
  std::string doubleByte = "gb18030";

  // The check on the options has already limited both names, so the value_or fallbacks, which
  // equal the defaults above, only matter if the checks and the name lookups drift apart.
  PrinterProfile ProfileChosen() const {
    return {ProfileNamed(profile).value_or(Profile::kKx510),
            DoubleByteSetNamed(doubleByte).value_or(DoubleByteSetId::kGb18030)};
  }
};

using ReceiptRow = OptionRow<ReceiptOptions>;
// Each text lambda returns a member of ReceiptOptions, so the same rows fill PrinterRun::receipts
// and OfflineRun::receipts. Designated initializers must follow the order of OptionRow's members,
// or the row does not compile.
const ReceiptRow kReceiptOptions[] = {
    {.name = "--profile", .typeName = "kx510|generic",
     .help = "what the printer holds: kx510 the code pages of its font data image, its compound-word font and the "
             "ESC/POS commands it knows; generic every standard ESC t table iconv maps, UTF-8, the GB18030, Big5, "
             "Shift_JIS and KS C 5601 double-byte sets and the other dialects' commands encoders send, drawn from "
             "Debian's Terminus, DejaVu and WenQuanYi fonts",
     .defaultText = [] { return std::string("kx510"); },
     .text = [](ReceiptOptions& r) -> std::string& { return r.profile; }, .check = Check::kProfile},
    {.name = "--double-byte", .typeName = "SET",
     .help = "with --profile generic: the double-byte set of Kanji mode when neither FS C nor ESC R's country "
             "(8 Japan, 13 Korea, 15 China) chooses one: gb18030, big5, shift_jis or ks_c_5601",
     .defaultText = [] { return std::string("gb18030"); },
     .text = [](ReceiptOptions& r) -> std::string& { return r.doubleByte; }, .check = Check::kDoubleByte},
    {.name = "--paper", .typeName = "80mm|58mm",
     .help = "paper width (default: as the printer's settings record says; 80mm without one)",
     .text = [](ReceiptOptions& r) -> std::string& { return r.paper; }, .check = Check::kPaper},
    {.name = "--font-image", .typeName = "FILE", .help = "the font data image the printer holds before any download",
     .defaultText = DefaultFontImagePath, .text = [](ReceiptOptions& r) -> std::string& { return r.fontImage; },
     .check = Check::kExistingFile},
    {.name = "--compound-fonts", .typeName = "DIR",
     .help = "the folder of the shipped compound-word fonts ex_*.code, used before one is downloaded",
     .defaultText = DefaultCompoundFontFolder,
     .text = [](ReceiptOptions& r) -> std::string& { return r.compoundFonts; },
     .check = Check::kExistingDirectory},
};

// vprinter ctl SOCKET COMMAND...
struct CtlRun {
  std::string socket;
  // RunCtl joins them with spaces into a single command.
  std::vector<std::string> words;
};

const OptionRow<CtlRun> kCtlOptions[] = {
    {.name = "SOCKET", .help = "the printer's control socket (--control)",
     .text = [](CtlRun& r) -> std::string& { return r.socket; }, .required = true},
    {.name = "COMMAND", .help = "the control command and its arguments (see below)", .takes = Takes::kTexts,
     .texts = [](CtlRun& r) -> std::vector<std::string>& { return r.words; }, .required = true},
};

// vprinter render CAPTURE... --out DIR
struct OfflineRun {
  // The options fill only part of it; main adds the fonts, the paper width and the profile from
  // receipts after the parse.
  OfflineRender job;
  ReceiptOptions receipts;
};

// The two limits have a min of 0, so the casts to uint64_t never see a negative number. The 1G
// shown as the default of --max-bytes is a text of its own and has to follow a change of
// WriteBound's default.
const OptionRow<OfflineRun> kRenderOptions[] = {
    {.name = "CAPTURE", .typeName = "FILE", .help = "the byte streams, in order", .takes = Takes::kTexts,
     .texts = [](OfflineRun& r) -> std::vector<std::string>& { return r.job.captures; },
     .check = Check::kExistingFile, .required = true},
    {.name = "--out", .typeName = "DIR", .help = "the folder of the PNG files (made if missing)",
     .text = [](OfflineRun& r) -> std::string& { return r.job.outFolder; }, .required = true},
    {.name = "--state", .typeName = "DIR",
     .help = "a printer's state folder (settings record, font image, compound font, NV images); read only",
     .text = [](OfflineRun& r) -> std::string& { return r.job.stateFolder; }, .check = Check::kExistingDirectory},
    {.name = "--log", .typeName = "FILE", .help = "the printer's log of the capture (default: DIR/render.log)",
     .text = [](OfflineRun& r) -> std::string& { return r.job.logPath; }},
    {.name = "--max-receipts", .typeName = "N", .help = "write at most N receipts",
     .defaultText = [] { return std::to_string(WriteBound::kDefaultReceipts); }, .takes = Takes::kNumber,
     .number = [](OfflineRun& r, long long v) { r.job.bound.receipts = static_cast<uint64_t>(v); }, .min = 0,
     .max = INT64_MAX},
    {.name = "--max-bytes", .typeName = "SIZE", .help = "write at most SIZE bytes of files (K, M, G: of 1024, ...)",
     .defaultText = [] { return std::string("1G"); }, .takes = Takes::kSize,
     .number = [](OfflineRun& r, long long v) { r.job.bound.bytes = static_cast<uint64_t>(v); }, .min = 0,
     .max = INT64_MAX},
};

// The printer as its options set it up.
struct PrinterRun {
  PrinterEngine::Options engine;
  SerialPrinter::Options line;
  // 0 means no COM port; the option itself starts at 1.
  int comPort = 0;
  // Empty here, as in renderFolder and webListen, means the option was not given, and RunPrinter
  // leaves that part out.
  std::string controlPath;
  std::string renderFolder;
  WriteBound renderBound;
  std::string webListen;  // HOST:PORT of the live view
  // A long long because the parser delivers one; the row keeps it from 1 to 1000, so the cast to
  // size_t in RunPrinter loses nothing.
  long long webKeep = 50;
  ReceiptOptions receipts;
  // The reverse of the engine's answerProcessId, since giving a flag can only set its bool to
  // true; RunPrinter turns it round.
  bool noProcessId = false;
};

using PrinterRow = OptionRow<PrinterRun>;
// The rows and main share these names, because CLI11 groups options by equal text: another
// spelling would open a second group in the help.
constexpr char kSerial[] = "Serial side", kRecords[] = "State and records", kLive[] = "Live view",
               kBehaviour[] = "Behaviour", kFaults[] = "Faults";

// The printer's options up to the receipt options, which follow in kRecords.
const PrinterRow kLineAndRecordOptions[] = {
    {.name = "--link", .typeName = "PATH", .help = "also make a symbolic link PATH to the device",
     .text = [](PrinterRun& r) -> std::string& { return r.line.linkPath; }, .group = kSerial},
    {.name = "--tcp", .typeName = "[HOST:]PORT",
     .help = "listen on TCP instead of a pseudo-terminal: PORT (on 127.0.0.1) or HOST:PORT (0.0.0.0:PORT: every "
             "interface; port 0: any free one)",
     .takes = Takes::kTextCall,
     .textCall = [](PrinterRun& r, const std::string& text) {
       r.line.tcpListen = text.find(':') == std::string::npos ? "127.0.0.1:" + text : text;
     },
     .excludes = "--link", .group = kSerial},
    {.name = "--com", .typeName = "N",
     .help = "point COM<N> at the device: with a COMMAND, through TOVEK_COM<N> in the COMMAND's environment only; "
             "without one, in the user's ports file (TOVEK_PORTS, else ~/.config/tovek/ports), restored at exit (after a "
             "kill, at the next start of a printer or of tovek-ports)",
     .takes = Takes::kNumber, .number = [](PrinterRun& r, long long v) { r.comPort = static_cast<int>(v); },
     .min = 1, .max = 255, .group = kSerial},
    {.name = "--baud", .typeName = "RATE",
     .help = "take in and answer bytes at the rate of a UART at RATE (8N1, ten bit times a byte); default: as fast "
             "as they come",
     .takes = Takes::kNumber, .number = [](PrinterRun& r, long long v) { r.line.baud = static_cast<uint32_t>(v); },
     .min = 1, .max = 4000000, .group = kSerial},
    {.name = "--state", .typeName = "DIR",
     .help = "keep the settings record, font image, firmware image, compound font, NV images and drawer state in DIR",
     .text = [](PrinterRun& r) -> std::string& { return r.engine.stateFolder; }, .group = kRecords},
    {.name = "--capture", .typeName = "FILE", .help = "write every byte received, in order, to FILE",
     .text = [](PrinterRun& r) -> std::string& { return r.engine.capturePath; }, .group = kRecords},
    {.name = "--log", .typeName = "FILE", .help = "write one readable line per command to FILE",
     .text = [](PrinterRun& r) -> std::string& { return r.engine.logPath; }, .group = kRecords},
    {.name = "--control", .typeName = "SOCKET", .help = "serve the control protocol on a Unix socket",
     .text = [](PrinterRun& r) -> std::string& { return r.controlPath; }, .group = kRecords},
    {.name = "--render", .typeName = "DIR",
     .help = "draw every receipt: receipt-0001.png, ... in DIR, one a cut, the page in progress at the end (and at "
             "the control command render); 1 pixel a dot",
     .text = [](PrinterRun& r) -> std::string& { return r.renderFolder; }, .group = kRecords},
    {.name = "--render-max-receipts", .typeName = "N", .help = "with --render: write at most N receipts",
     .defaultText = [] { return std::to_string(WriteBound::kDefaultReceipts); }, .takes = Takes::kNumber,
     .number = [](PrinterRun& r, long long v) { r.renderBound.receipts = static_cast<uint64_t>(v); }, .min = 0,
     .max = INT64_MAX, .group = kRecords},
    {.name = "--render-max-bytes", .typeName = "SIZE",
     .help = "with --render: write at most SIZE bytes of files (K, M, G: of 1024, ...)",
     .defaultText = [] { return std::string("1G"); }, .takes = Takes::kSize,
     .number = [](PrinterRun& r, long long v) { r.renderBound.bytes = static_cast<uint64_t>(v); }, .min = 0,
     .max = INT64_MAX, .group = kRecords},
    {.name = "--web", .typeName = "[HOST:]PORT",
     .help = "serve the live view, a web page of the receipts as they are printed: PORT (on 127.0.0.1) or HOST:PORT "
             "(0.0.0.0:PORT: every interface; port 0: any free one); its address is said on standard error",
     .takes = Takes::kTextCall,
     .textCall = [](PrinterRun& r, const std::string& text) {
       // The same rule as for --tcp. A text here is also what makes RunPrinter build the live view
       // at all.
       r.webListen = text.find(':') == std::string::npos ? "127.0.0.1:" + text : text;
     },
     .group = kLive},
    {.name = "--web-keep", .typeName = "N", .help = "receipts the live view keeps in memory, the newest (default 50)",
     .takes = Takes::kNumber, .number = [](PrinterRun& r, long long v) { r.webKeep = v; }, .min = 1, .max = 1000,
     .group = kLive},
};

// A table of its own so that main can add the receipt options between the two. That --never-accept
// needs --tcp is not expressed in the rows; main checks it after the parse.
const PrinterRow kBehaviourAndFaultOptions[] = {
    {.name = "--status", .typeName = "BYTE", .help = "answer to DLE EOT 1 (default 0x16; 0x12, 0x1E ...)",
     .takes = Takes::kNumber,
     .number = [](PrinterRun& r, long long v) { r.engine.settings.status = static_cast<uint8_t>(v); }, .min = 0,
     .max = 255, .group = kBehaviour},
    {.name = "--id", .typeName = "BYTE", .help = "answer to GS I 1 (default 0x20)", .takes = Takes::kNumber,
     .number = [](PrinterRun& r, long long v) { r.engine.settings.printerId = static_cast<uint8_t>(v); }, .min = 0,
     .max = 255, .group = kBehaviour},
    {.name = "--key", .typeName = "TEXT", .help = "programming key, 10 characters (default: the toolkit's)",
     .text = [](PrinterRun& r) -> std::string& { return r.engine.settings.key; }, .check = Check::kKey,
     .group = kBehaviour},
    {.name = "--wrong-key-answer", .typeName = "BYTE", .help = "answer to an entry with a wrong key (default 0x55)",
     .takes = Takes::kNumber,
     .number = [](PrinterRun& r, long long v) { r.engine.settings.wrongKeyAnswer = static_cast<uint8_t>(v); },
     .min = 0, .max = 255, .group = kBehaviour},
    {.name = "--programming-ms", .typeName = "MS",
     .help = "flash programming time after a font or firmware image (default 3000)", .takes = Takes::kNumber,
     .number = [](PrinterRun& r, long long v) { r.engine.settings.programmingMs = static_cast<uint32_t>(v); },
     .min = 0, .max = 0xFFFFFFFFLL, .group = kBehaviour},
    {.name = "--drawer-close-ms", .typeName = "MS", .help = "an opened drawer closes after MS (default 0: on command)",
     .takes = Takes::kNumber,
     .number = [](PrinterRun& r, long long v) { r.engine.settings.drawerCloseMs = static_cast<uint32_t>(v); },
     .min = 0, .max = 0xFFFFFFFFLL, .group = kBehaviour},
    {.name = "--malfunction",
     .help = "firmware lost: send 0xAA unasked when the port opens and take a firmware image without the entry "
             "command",
     .takes = Takes::kFlag, .flag = [](PrinterRun& r) -> bool& { return r.engine.settings.malfunction; },
     .group = kBehaviour},
    {.name = "--silent", .help = "answer nothing at all", .takes = Takes::kFlag,
     .flag = [](PrinterRun& r) -> bool& { return r.engine.settings.silent; }, .group = kBehaviour},
    {.name = "--no-process-id", .help = "do not answer GS ( H with a process-id response", .takes = Takes::kFlag,
     .flag = [](PrinterRun& r) -> bool& { return r.noProcessId; }, .group = kBehaviour},
    {.name = "--init-clears-bit-image", .help = "ESC @ also clears the downloaded bit image (GS *); by default it is kept",
     .takes = Takes::kFlag, .flag = [](PrinterRun& r) -> bool& { return r.engine.settings.initClearsBitImage; },
     .group = kBehaviour},
    {.name = "--silent-after", .typeName = "N", .help = "answer nothing after N answers", .takes = Takes::kNumber,
     .number = [](PrinterRun& r, long long v) { r.engine.faults.silentAfterAnswers = v; }, .min = 0,
     .max = INT64_MAX, .group = kFaults},
    {.name = "--wrong-at", .typeName = "N", .help = "answer number N (from 1) is a wrong byte", .takes = Takes::kNumber,
     .number = [](PrinterRun& r, long long v) { r.engine.faults.wrongAnswerAt = v; }, .min = 1, .max = INT64_MAX,
     .group = kFaults},
    {.name = "--wrong-byte", .typeName = "BYTE", .help = "the wrong byte (default 0x55)", .takes = Takes::kNumber,
     .number = [](PrinterRun& r, long long v) { r.engine.faults.wrongByte = static_cast<uint8_t>(v); }, .min = 0,
     .max = 255, .group = kFaults},
    {.name = "--delay-ms", .typeName = "D", .help = "delay every answer by D ms", .takes = Takes::kNumber,
     .number = [](PrinterRun& r, long long v) { r.engine.faults.answerDelayMs = static_cast<uint32_t>(v); },
     .min = 0, .max = 0xFFFFFFFFLL, .group = kFaults},
    {.name = "--drop-after", .typeName = "N",
     .help = "close the pseudo-terminal (over TCP: the connection and the listener) after N received bytes",
     .takes = Takes::kNumber, .number = [](PrinterRun& r, long long v) { r.engine.faults.dropLinkAfterBytes = v; },
     .min = 0, .max = INT64_MAX, .group = kFaults},
    {.name = "--programming-forever", .help = "never finish programming", .takes = Takes::kFlag,
     .flag = [](PrinterRun& r) -> bool& { return r.engine.faults.programmingNeverEnds; }, .group = kFaults},
    {.name = "--never-accept",
     .help = "with --tcp: listen, but accept no connection (its queue stays full: a connection attempt never "
             "completes)",
     .takes = Takes::kFlagCall,
     .flagCall = [](PrinterRun& r) { r.line.tcpAccept = SerialPrinter::Options::Accept::Never; }, .group = kFaults},
};

// The fonts of a printer that has downloaded none; a missing default image
// only costs the drawing of text (said once), a named one must be there.
Status LoadReceiptFonts(const ReceiptOptions& r, FontDefaults* fonts) {
  // The folder is only noted here and not opened; the result of this function depends on the font
  // image alone.
  fonts->compoundFolder = r.compoundFonts.empty() ? DefaultCompoundFontFolder() : r.compoundFonts;
  const std::string path = r.fontImage.empty() ? DefaultFontImagePath() : r.fontImage;
  Status loaded = LoadFontImage(path, &fonts->fontImage);
  // Leaves on success, and also on failure when the user named the image. Only a default image
  // that did not load reaches the warning, after which the empty Status reports success and
  // fontImage stays without a loaded image.
  if (loaded || !r.fontImage.empty()) return loaded;
  std::cerr << "vprinter: " << loaded.error().Text() << "; text is drawn only after a font download\n";
  return {};
}

// 0 stands for no choice on the command line, which leaves the width to the settings record.
int PaperMm(const ReceiptOptions& r) { return r.paper == "58mm" ? 58 : r.paper == "80mm" ? 80 : 0; }

int RunCtl(const std::string& socket, const std::vector<std::string>& words) {
  std::string command;
  // One space goes between the words, so ctl SOCKET status 0x1E and ctl SOCKET "status 0x1E" send
  // the same command.
  for (const std::string& w : words) command += (command.empty() ? "" : " ") + w;
  const Result<std::string> reply = SendControlCommand(socket, command);
  if (!reply) return Fail(reply.error().Text());
  std::cout << *reply;
  // A refusal is also a reply: it goes to standard output like any other, and only its error:
  // prefix turns the exit code into 1. A command that got no reply has already returned 2 above.
  return reply->rfind("error:", 0) == 0 ? 1 : 0;
}

// --- running the printer ---

// COM<port> in the user's ports file leads to the device while the printer
// runs; the entry it replaced comes back at the end.
class PortsFileEntry {
 public:
  // port_ is set only once Write has succeeded, so a run that lent nothing, or failed to, gives
  // nothing back. A destructor cannot return a failure, so it is only reported.
  ~PortsFileEntry() {
    if (port_ <= 0) return;
    if (Status returned = ReturnComPort(port_, device_); !returned)
      std::cerr << "vprinter: " << returned.error().Text() << "\n";
  }
  // Lends COM<port> to this run (com_port_loan.h): it comes back when the run
  // ends, and after a kill at the next start of a printer or tovek-ports.
  Status Write(int port, const std::string& device) {
    // The members are set after the loan has succeeded; set earlier, they would make the
    // destructor return a port that was never lent.
    if (Status lent = LendComPort(port, device, "vprinter"); !lent) return lent;
    port_ = port;
    device_ = device;
    std::cerr << "vprinter: COM" << port << " -> " << device << " in " << ComPortsFile() << "\n";
    return {};
  }

 private:
  int port_ = 0;
  std::string device_;
};

// Ports lent by printers that have ended come back.
void SettleLentPorts() {
  std::vector<std::string> returned;
  // A failure here is only a warning and the printer starts anyway. The lines in returned are
  // printed in either case.
  if (Status settled = SettleComPortLoans(&returned); !settled)
    std::cerr << "vprinter: warning: " << settled.error().Text() << "\n";
  for (const std::string& line : returned) std::cerr << "vprinter: " << line << "\n";
}

// The COMMAND after "--", with COM<port> and TOVEK_VPRINTER_DEVICE leading
// to the printer in its environment (and TOVEK_VPRINTER_WEB to its live view).
pid_t StartCommand(std::vector<std::string> words, int comPort, const std::string& device, const std::string& web,
                   const sigset_t& signals) {
  // The parent goes back at once with the child's pid, or with -1 when fork failed, which
  // RunPrinter tests. Everything below runs in the child alone.
  const pid_t child = fork();
  if (child != 0) return child;
  // The signal mask survives both fork and exec. Without this the COMMAND would start with SIGINT
  // and SIGTERM blocked, and the signal that WaitForTheEnd passes on would not end it.
  pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  // Set after the fork, so only the COMMAND sees it: with --com 3 it finds the device in
  // TOVEK_COM3, and the user's ports file is not touched.
  if (comPort > 0) setenv(("TOVEK_COM" + std::to_string(comPort)).c_str(), device.c_str(), 1);
  setenv("TOVEK_VPRINTER_DEVICE", device.c_str(), 1);
  if (!web.empty()) setenv("TOVEK_VPRINTER_WEB", web.c_str(), 1);
  std::vector<char*> command;
  // words is the function's own copy, so data() gives the writable pointers execvp asks for, and
  // they stay valid until the program is replaced. The list has to end with a null pointer.
  for (std::string& w : words) command.push_back(w.data());
  command.push_back(nullptr);
  execvp(command[0], command.data());
  std::cerr << "vprinter: cannot run " << command[0] << ": " << std::strerror(errno) << "\n";
  // Reached only when execvp failed. _exit skips the destructors and exit handlers of the printer
  // that the child has inherited a copy of. 127 is the shell's code for a command that was not
  // found, and it becomes vprinter's own exit code through WaitForTheEnd.
  _exit(127);
}

// Until SIGINT or SIGTERM (passed on to the COMMAND), or the COMMAND's end:
// the exit code.
int WaitForTheEnd(const sigset_t& signals, pid_t child) {
  for (;;) {
    int sig = 0;
    // sigwait needs these signals blocked in every thread, otherwise one could be delivered to a
    // thread instead; RunPrinter blocks them before it starts anything.
    sigwait(&signals, &sig);
    if (sig == SIGCHLD) {
      int status = 0;
      // The test of child comes first because waitpid(-1) would take any child. WNOHANG returns 0
      // when the COMMAND has not ended, for instance when it was only stopped, and the loop waits
      // on.
      if (child > 0 && waitpid(child, &status, WNOHANG) == child) {
        // A COMMAND killed by a signal gives 128 plus its number, as in a shell: SIGKILL, 9,
        // becomes 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      continue;
    }
    if (child > 0) {
      // The COMMAND gets the same signal, and the printer keeps serving it until it has ended; the
      // wait has no time limit. Its status is not used: a run ended by a signal returns 0.
      kill(child, sig);
      int status = 0;
      waitpid(child, &status, 0);
    }
    return 0;
  }
}

// Builds the parts from the inside out (sinks, engine, renderer, device, control socket, web
// page), announces the device, waits, and then stops them in an order that still lets the last
// page and the state get out. The parts point at each other and are destroyed in reverse, so the
// order of the declarations matters.
int RunPrinter(PrinterRun& run, std::vector<std::string> commandWords) {
  run.engine.logMemoryLines = 1000;  // for `vprinter ctl SOCKET log N`
  run.engine.settings.answerProcessId = !run.noProcessId;
  FontDefaults fonts;
  if (Status loaded = LoadReceiptFonts(run.receipts, &fonts); !loaded) return Fail(loaded.error().Text());
  run.engine.defaultFontImage = fonts.fontImage;
  run.engine.profile = run.receipts.ProfileChosen();

  // SIGINT and SIGTERM end the printer; every thread leaves them to sigwait.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGCHLD);
  // Has to come before anything that may start a thread, because a new thread inherits the mask of
  // its creator. A COMMAND that ends before the wait begins is not missed either: its SIGCHLD
  // stays pending until sigwait takes it.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // The receipts go to the --render folder, to the live view (which hands
  // them on to the folder first), or to both.
  std::optional<PngFolderSink> files;
  if (!run.renderFolder.empty()) {
    std::error_code ec;
    // A folder that already exists is not an error.
    std::filesystem::create_directories(run.renderFolder, ec);
    if (ec) return Fail("cannot create " + run.renderFolder + ": " + ec.message());
    files.emplace(run.renderFolder, run.renderBound);
  }
  std::optional<LiveView> live;
  ReceiptSink* sink = files ? &*files : nullptr;
  if (!run.webListen.empty()) {
    LiveView::Options limits;
    limits.keep = static_cast<size_t>(run.webKeep);
    // With --render and --web together a receipt goes from the renderer to live and from there to
    // files; with only one of them, that one is the renderer's sink.
    live.emplace(limits, files ? &*files : nullptr);
    sink = &*live;
    // The engine is built from run.engine just below, so the listener has to be in the options by
    // then.
    run.engine.logListener = &*live;
  }
  PrinterEngine engine(run.engine);
  // A constructor cannot return a Status, so the engine keeps its failure to be asked for here.
  if (engine.StartError()) return Fail(engine.StartError()->Text());
  std::optional<ReceiptRenderer> renderer;
  // Without --render and --web there is no sink, and no page is drawn at all.
  if (sink) {
    RenderOptions ro;
    ro.fonts = fonts;
    ro.paperMm = PaperMm(run.receipts);
    renderer.emplace(ro, *sink);
    // Set before the device opens, so that the renderer sees the printer's work from the first
    // byte.
    engine.SetPageObserver(&*renderer);
  }
  SerialPrinter serialPrinter(engine, run.line);
  // The device path is read only after this, since with a pseudo-terminal or port 0 the name is
  // not known before the start.
  if (Status started = serialPrinter.Start(); !started) return Fail(started.error().Text());
  ControlServer control(engine, nullptr);
  if (!run.controlPath.empty()) {
    if (Status listening = control.Start(run.controlPath); !listening) return Fail(listening.error().Text());
  }
  const std::string& device = serialPrinter.DevicePath();
  std::optional<LiveServer> web;
  if (live) {
    web.emplace(*live, device);
    std::string error;
    if (!web->Start(run.webListen, &error)) return Fail(error);
  }
  // Runs at every start, with or without --com, and before this run lends a port of its own.
  SettleLentPorts();
  PortsFileEntry entry;
  // With a COMMAND the port travels in its environment instead, so the user's ports file stays as
  // it was.
  if (run.comPort > 0 && commandWords.empty()) {
    if (Status lent = entry.Write(run.comPort, device); !lent)
      return Fail(
          lent.error().Within("cannot write COM" + std::to_string(run.comPort) + " to " + ComPortsFile()).Text());
  }

  // std::endl flushes, which matters on a pipe, where a program waiting for this line would
  // otherwise get nothing while the printer runs. It comes after the device has started, so a
  // reader can open the path at once.
  std::cout << device << std::endl;
  std::cerr << "vprinter: ready on " << device << (run.line.linkPath.empty() ? "" : " (link " + run.line.linkPath + ")")
            << "\n";
  if (web) std::cerr << "vprinter: live view on " << web->Address() << "\n";
  pid_t child = -1;
  if (!commandWords.empty()) {
    child = StartCommand(std::move(commandWords), run.comPort, device, web ? web->Address() : std::string(), signals);
    if (child < 0) return Fail(std::string("cannot start the command: ") + std::strerror(errno));
  }
  const int exitCode = WaitForTheEnd(signals, child);

  // The two inputs stop first, so that no command or byte comes in while the last page is drawn
  // and the state is saved.
  control.Stop();
  serialPrinter.Stop();
  if (renderer) {
    // Brings out the page still in progress, as a cut would. The observer has to be set still, and
    // the sinks and the web server running, for that page to reach them.
    engine.FlushPage();
    // The renderer is declared after the engine and so destroyed before it; the engine must not
    // keep a pointer to it.
    engine.SetPageObserver(nullptr);
    if (files) {
      for (const std::string& path : files->Written()) std::cerr << "vprinter: rendered " << path << "\n";
    }
  }
  // The server goes before the view it reads from, and both go after the last page has been handed
  // on.
  if (web) web->Stop();
  if (live) live->Stop();
  engine.FlushLog();
  // A failed save is reported but leaves the exit code as it is, which may be the COMMAND's own.
  if (Status saved = engine.Save(); !saved) std::cerr << "vprinter: " << saved.error().Text() << "\n";
  return exitCode;
}

}  // namespace

// Sets up the options of all three uses (printer, ctl and render) on one parser, cuts off the
// COMMAND, parses, and then hands over to RunCtl, RenderCaptures or RunPrinter.
int main(int argc, char** argv) {
  CommandLine cli("vprinter", kDescription);
  CLI::App& app = cli.App();
  app.footer(std::string(kFooter) + ControlHelp() + "\n" + tovek::kClockScaleHelp);

  CtlRun ctl;
  CLI::App* ctlApp = app.add_subcommand("ctl", "send one control command to a running printer and print its reply");
  AddOptions<CtlRun>(*ctlApp, kCtlOptions, ctl);
  OfflineRun offline;
  CLI::App* renderApp = app.add_subcommand(
      "render", "render captured printer bytes (a capture file of this printer, another program's output or a real "
                "printer's line) into receipt-0001.png, receipt-0002.png, ... one a cut, and list what was not drawn");
  AddOptions<OfflineRun>(*renderApp, kRenderOptions, offline);
  AddOptions<ReceiptOptions>(*renderApp, kReceiptOptions, offline.receipts, "Receipts");
  PrinterRun run;
  AddOptions<PrinterRun>(app, kLineAndRecordOptions, run);
  AddOptions<ReceiptOptions>(app, kReceiptOptions, run.receipts, kRecords);
  AddOptions<PrinterRun>(app, kBehaviourAndFaultOptions, run);

  // What follows "--" is the COMMAND to run; a control command may hold "--".
  int optionArgs = 1;
  while (optionArgs < argc && std::string(argv[optionArgs]) != "--") ++optionArgs;
  // For vprinter --com 1 -- app x, argc is 6 and optionArgs stops at 3, so the words are app and
  // x. Without a -- optionArgs equals argc, and std::min keeps the start from passing the end,
  // which gives an empty list. Only the first -- divides; later ones belong to the COMMAND.
  std::vector<std::string> commandWords(argv + std::min(optionArgs + 1, argc), argv + argc);
  const std::string first = argc >= 2 ? argv[1] : "";
  // Only the first argument is looked at, so ctl and render get the whole line only when they
  // stand directly after the program's name.
  if (first == "ctl" || first == "render") optionArgs = argc, commandWords.clear();
  // A value means that the run ends here with that exit code; without one the options are filled
  // in and the program goes on.
  if (auto status = cli.Parse(optionArgs, argv)) return *status;
  // Comes before the clock scale is read, so a bad scale in the environment does not keep a
  // control command from being sent.
  if (ctlApp->parsed()) return RunCtl(ctl.socket, ctl.words);
  // The printer's own waits (programming, delays, the drawer) follow the
  // scale as the programs it serves do.
  const tovek::ClockScaleFromEnvironment clockScale;
  if (!clockScale.Error().empty()) return cli.BadUse(clockScale.Error());
  if (renderApp->parsed()) {
    if (Status loaded = LoadReceiptFonts(offline.receipts, &offline.job.fonts); !loaded) {
      return Fail(loaded.error().Text());
    }
    // receipts holds the texts as given; the job gets the width and the profile worked out from
    // them, just as RunPrinter does it for the live printer.
    offline.job.paperMm = PaperMm(offline.receipts);
    offline.job.profile = offline.receipts.ProfileChosen();
    return RenderCaptures(offline.job, std::cout, std::cerr);
  }
  // Tested on the parsed result because the rows have no way to say that one option needs another.
  // Accept::Serve is the mode when --never-accept was not given.
  if (run.line.tcpAccept != SerialPrinter::Options::Accept::Serve && run.line.tcpListen.empty()) {
    return cli.BadUse("--never-accept needs --tcp");
  }
  // An empty list means no COMMAND: the printer then runs until a signal, and --com goes to the
  // ports file.
  return RunPrinter(run, std::move(commandWords));
}
