/*
 * Turns one text line into a call on the printer engine or its parallel side and a text reply.
 * RunControlCommand splits the line at whitespace, looks the first word up in kControlCommands and
 * hands that row's handler a ControlCall with copies of the engine's settings and faults. Handlers
 * change a copy and write it back whole once the arguments have parsed, or call the engine
 * directly. The help text is joined from the same table, so a new row is both runnable and
 * documented.
 */
#include "simulator/control.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sstream>
#include <vector>

#include "escpos/download.h"

namespace tovek::vprinter {

// Takes the base from the prefix and accepts the number only if strtoll used up the whole text.
// "0x1E" is read as "1E" in base 16 and gives 30; "010" stays in base 10 and gives 10; "12ab"
// stops at 'a' and is refused. *out is written only on success.
bool ParseNumberText(const std::string& text, long long min, long long max, long long* out) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  // strtoll would skip leading blanks and take a plus sign, so the first character is checked
  // here. The cast is needed because isxdigit is undefined for most negative char values.
  if (digits.empty() || !(std::isxdigit(static_cast<unsigned char>(digits[0])) || digits[0] == '-')) return false;
  // Without this, "0x-5" would reach strtoll as "-5" and come out negative.
  if (hex && digits[0] == '-') return false;
  char* end = nullptr;
  // On overflow strtoll returns LLONG_MAX or LLONG_MIN, which ParseNumber's full range would let
  // through; only errno tells, and strtoll does not clear it itself.
  errno = 0;
  long long v = std::strtoll(digits.c_str(), &end, hex ? 16 : 10);
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  *out = v;
  return true;
}

bool ParseByteText(const std::string& text, uint8_t* out) {
  long long v;
  // The range is checked before the cast, so 256 and -1 are refused instead of wrapping to 0 and
  // 255.
  if (!ParseNumberText(text, 0, 255, &v)) return false;
  *out = static_cast<uint8_t>(v);
  return true;
}

namespace {

constexpr char kOk[] = "ok\n";
constexpr char kExpectedByte[] = "expected a byte value such as 0x16";

bool ParseNumber(const std::string& text, long long* out) {
  return ParseNumberText(text, LLONG_MIN, LLONG_MAX, out);
}

bool ParseOnOff(const std::string& text, bool* out) {
  // The assignment binds tighter than the comma: the value is stored, then true is returned
  // because the word was understood, even when the stored value is false.
  if (text == "on" || text == "1" || text == "true") return *out = true, true;
  if (text == "off" || text == "0" || text == "false") return *out = false, true;
  return false;
}

// One control command as its handler sees it: the printer, its words, and
// the settings and faults as they were when it came.
struct ControlCall {
  // Members are initialised in this order, so engine must stay ahead of settings and faults, whose
  // initialisers read it.
  PrinterEngine& engine;
  ParallelPrinter* parallel;
  const std::vector<std::string>& words;
  PrinterSettings settings = engine.Settings();
  PrinterFaults faults = engine.Faults();

  // A missing word reads as empty, which the number and on/off parsers refuse, so most handlers
  // need no separate count check.
  std::string Arg(size_t i) const { return i < words.size() ? words[i] : std::string(); }
  std::string Bad(const std::string& what) const { return "error: " + words[0] + ": " + what + "\n"; }

  std::string SetSettings() {
    engine.SetSettings(settings);
    return kOk;
  }
  std::string SettingByte(uint8_t PrinterSettings::*field) {
    uint8_t byte = 0;
    if (!ParseByteText(Arg(1), &byte)) return Bad(kExpectedByte);
    settings.*field = byte;
    return SetSettings();
  }
  std::string SettingMs(uint32_t PrinterSettings::*field) {
    long long n = 0;
    // The upper bound is the largest uint32_t, 4294967295, so the cast below loses nothing.
    if (!ParseNumber(Arg(1), &n) || n < 0 || n > 0xFFFFFFFFLL) return Bad("expected milliseconds");
    settings.*field = static_cast<uint32_t>(n);
    return SetSettings();
  }
  std::string SettingOnOff(bool PrinterSettings::*field) {
    bool on = false;
    if (!ParseOnOff(Arg(1), &on)) return Bad("expected on or off");
    settings.*field = on;
    return SetSettings();
  }
  // A fault's count: a number from -1 (off) on.
  bool FaultCount(int64_t* out) const {
    long long n = 0;
    if (!ParseNumber(Arg(2), &n) || n < -1) return false;
    *out = n;
    return true;
  }
};

using ControlHandler = std::string (*)(ControlCall& call);

// The faults of "fault KIND ...": what sets each; false for a bad value.
struct FaultKind {
  const char* name;
  bool (*set)(ControlCall& call, std::string* error);
};

const FaultKind kFaultKinds[] = {
    {"clear",
     [](ControlCall& c, std::string*) {
       c.faults = PrinterFaults{};
       return true;
     }},
    {"programming-forever",
     [](ControlCall& c, std::string* error) {
       if (ParseOnOff(c.Arg(2), &c.faults.programmingNeverEnds)) return true;
       *error = "expected on or off";
       return false;
     }},
    {"silent-after",
     [](ControlCall& c, std::string* error) {
       if (c.FaultCount(&c.faults.silentAfterAnswers)) return true;
       *error = "expected a number";
       return false;
     }},
    {"wrong-at",
     [](ControlCall& c, std::string* error) {
       // "fault wrong-at 3 zz" puts 3 into the copy before the byte fails, but the false return
       // keeps Fault from passing the copy on, so the engine's faults stay as they were.
       if (!c.FaultCount(&c.faults.wrongAnswerAt)) {
         *error = "expected a number";
         return false;
       }
       // The byte is optional; without it wrongByte keeps the value it has in the engine's present
       // faults.
       if (c.words.size() > 3 && !ParseByteText(c.Arg(3), &c.faults.wrongByte)) {
         *error = "expected a byte value";
         return false;
       }
       return true;
     }},
    {"delay",
     [](ControlCall& c, std::string* error) {
       long long n = 0;
       if (!ParseNumber(c.Arg(2), &n) || n < 0 || n > 0xFFFFFFFFLL) {
         *error = "expected a number";
         return false;
       }
       c.faults.answerDelayMs = static_cast<uint32_t>(n);
       return true;
     }},
    {"drop-after",
     [](ControlCall& c, std::string* error) {
       if (c.FaultCount(&c.faults.dropLinkAfterBytes)) return true;
       *error = "expected a number";
       return false;
     }},
};

std::string Fault(ControlCall& c) {
  const std::string kind = c.Arg(1);
  for (const FaultKind& row : kFaultKinds) {
    if (kind != row.name) continue;
    std::string error;
    if (!row.set(c, &error)) return c.Bad(error);
    // Reached only after the row accepted its values. The copy began as the engine's faults, so a
    // new fault joins those already set; clear is the row that resets them all.
    c.engine.SetFaults(c.faults);
    return kOk;
  }
  return c.Bad("unknown fault '" + kind + "'");
}

// parallel off|on, parallel run BYTE...|none|engine.
std::string Parallel(ControlCall& c) {
  if (!c.parallel) return c.Bad("this printer has no parallel side");
  if (c.Arg(1) == "off" || c.Arg(1) == "on") {
    c.parallel->SetSwitchedOff(c.Arg(1) == "off");
    return kOk;
  }
  if (c.Arg(1) != "run") return c.Bad("expected off, on or run");
  if (c.Arg(2) == "engine") {
    // Not the same request as none: engine passes no run at all, while none passes a run with no
    // bytes in it.
    c.parallel->SetStatusRun(std::nullopt);
    return kOk;
  }
  std::vector<uint8_t> run;
  if (c.Arg(2) != "none") {
    for (size_t i = 2; i < c.words.size(); ++i) {
      uint8_t byte = 0;
      if (!ParseByteText(c.words[i], &byte)) return c.Bad("expected byte values");
      run.push_back(byte);
    }
    // A bare "parallel run" ends here: the loop from index 2 finds no words, and the command is
    // refused rather than taken for none.
    if (run.empty()) return c.Bad("expected byte values, none or engine");
  }
  c.parallel->SetStatusRun(run);
  return kOk;
}

std::string Log(ControlCall& c) {
  long long count = 20;
  if (c.words.size() > 1 && (!ParseNumber(c.Arg(1), &count) || count < 0)) return c.Bad("expected a line count");
  const std::vector<std::string> lines = c.engine.LogLines();
  // With 50 lines and a count of 20 this starts at 30. The comparison comes first because the
  // sizes are unsigned, and 10 - 20 would wrap to a huge index.
  const size_t from = lines.size() > static_cast<size_t>(count) ? lines.size() - static_cast<size_t>(count) : 0;
  std::string out;
  for (size_t i = from; i < lines.size(); ++i) out += lines[i] + "\n";
  return out;
}

struct ControlCommand {
  const char* name;
  const char* help;  // its lines of the help text
  ControlHandler run;
};

// The control commands, in the order of the help text.
const ControlCommand kControlCommands[] = {
    {"status", "status BYTE                 answer to DLE EOT 1 (0x16 ready, 0x12, 0x1E cover open)\n",
     [](ControlCall& c) {
       uint8_t byte = 0;
       if (!ParseByteText(c.Arg(1), &byte)) return c.Bad(kExpectedByte);
       c.engine.SetStatus(byte);
       // Spelled as std::string because Bad returns one, and the returns of a lambda without a
       // declared type must agree.
       return std::string(kOk);
     }},
    {"id", "id BYTE                     answer to GS I 1\n",
     [](ControlCall& c) { return c.SettingByte(&PrinterSettings::printerId); }},
    {"wrong-key-answer", "wrong-key-answer BYTE       answer to an entry command with a wrong key\n",
     [](ControlCall& c) { return c.SettingByte(&PrinterSettings::wrongKeyAnswer); }},
    {"key", "key TEXT                    programming key (10 bytes)\n",
     [](ControlCall& c) {
       if (c.Arg(1).size() != escpos::kProgrammingKeyLength) return c.Bad("the key is 10 characters");
       c.settings.key = c.Arg(1);
       return c.SetSettings();
     }},
    {"drawer", "drawer open|close           open or close the cash drawer\n",
     [](ControlCall& c) {
       if (c.Arg(1) != "open" && c.Arg(1) != "close") return c.Bad("expected open or close");
       c.engine.SetDrawerOpen(c.Arg(1) == "open");
       return std::string(kOk);
     }},
    {"drawer-close-ms", "drawer-close-ms MS          an opened drawer closes after MS (0: only on command)\n",
     [](ControlCall& c) { return c.SettingMs(&PrinterSettings::drawerCloseMs); }},
    {"silent", "silent on|off               answer nothing at all\n",
     [](ControlCall& c) { return c.SettingOnOff(&PrinterSettings::silent); }},
    {"malfunction", "malfunction on|off          firmware lost: 0xAA unasked when the port opens\n",
     [](ControlCall& c) { return c.SettingOnOff(&PrinterSettings::malfunction); }},
    {"programming-ms", "programming-ms MS           flash programming time after a font or firmware image\n",
     [](ControlCall& c) { return c.SettingMs(&PrinterSettings::programmingMs); }},
    {"fault",
     "fault silent-after N        answer nothing after N answers (-1: off)\n"
     "fault wrong-at N [BYTE]     answer N (from 1) is BYTE instead (0: off)\n"
     "fault delay MS              every answer leaves MS later\n"
     "fault drop-after N          close the link after N received bytes (-1: off)\n"
     "fault programming-forever on|off\n"
     "fault clear                 no faults\n",
     Fault},
    {"parallel",
     "parallel off|on             parallel printer switched off / on\n"
     "parallel run BYTE...|none|engine   bytes of each parallel status read\n",
     Parallel},
    {"dump", "dump                        settings, faults and stored state\n",
     [](ControlCall& c) { return c.engine.Dump(); }},
    {"log", "log [N]                     the last N log lines (default 20)\n", Log},
    {"save", "save                        write the state folder now\n",
     [](ControlCall& c) {
       const Status saved = c.engine.Save();
       return saved ? std::string(kOk) : "error: " + saved.error().Text() + "\n";
     }},
    {"render", "render                      write out the page in progress (vprinter --render DIR)\n",
     [](ControlCall& c) {
       const auto reply = c.engine.FlushPage();
       if (!reply) return c.Bad("this printer renders no pages (start it with --render DIR)");
       return *reply + "\n";
     }},
    {"help", "help                        this text\n", [](ControlCall&) { return ControlHelp(); }},
};

}  // namespace

const std::string& ControlHelp() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid; the language runs this initialisation once even if threads meet here.
  static const std::string help = [] {
    std::string text;
    for (const ControlCommand& command : kControlCommands) text += command.help;
    return text;
  }();
  return help;
}

std::string RunControlCommand(PrinterEngine& engine, ParallelPrinter* parallel, const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  // A line of blanks also yields no words, and the lookup and Bad both need words[0] to exist.
  if (words.empty()) return "error: empty command\n";
  for (const ControlCommand& command : kControlCommands) {
    if (words[0] != command.name) continue;
    ControlCall call{engine, parallel, words};
    return command.run(call);
  }
  return "error: unknown command '" + words[0] + "' (try help)\n";
}

}  // namespace tovek::vprinter
