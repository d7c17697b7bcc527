// kestrova-cli: the setup tool's jobs for scripts and for provisioning printers.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dataroot/data_root.h"
#include "platform/time/tick.h"
#include "setup_tool/cli/exit_codes.h"
#include "setup_tool/settings/settings_record.h"
#include "setup_tool/settings/test_pages.h"
#include "setup_tool/shell/download_protocol.h"
#include "setup_tool/shell/printer_link.h"

namespace {

using namespace kestrova;

using cli::ExitCodeFor;
using cli::kExitOk;
using cli::kExitUsage;

const char kUsage[] =
    "Usage: kestrova-cli [link and data options] COMMAND\n"
    "\n"
    "Commands:\n"
    "  settings show                 show the stored settings record (user_setting)\n"
    "  settings download [SETTINGS]  store the settings and download them to the printer\n"
    "  testpage NAME                 send a test page file: rec1 rec2 rec3 rec4 FontSize\n"
    "                                barcode bitmap codepageA codepageB cashdrawer cutter\n"
    "                                (the window's control names, e.g. test_rec1, work too)\n"
    "  selftest                      make the printer print its own test page (ESC 0x88)\n"
    "\n"
    "Link and data options:\n"
    "  --port COMn        serial port COM1..COM8 (default COM1; \"none\" = no port chosen)\n"
    "  --line TEXT        line settings, e.g. \"115200,n,8,1\" (default: the stored link speed)\n"
    "  --parallel LPTn    use the parallel link LPT1 or LPT2 instead\n"
    "  --root DIR         data root (default: $KESTROVA_HOME, else ~/.local/share/Kestrova)\n"
    "  --yes              answer OK to the confirmations\n"
    "  --help             this text\n"
    "\n"
    "Settings for \"settings download\" (a list text or its index; unset ones keep the stored value):\n"
    "  --mode \"2 inch\"|\"3 inch\"|\"Epson Emulation\"\n"
    "  --baud 9600|19200|38400|115200   new printer speed (default: the stored speed, else 115200)\n"
    "  --compound DISABLE|\"Simplified Chinese\"|\"Traditional Chinese\"|Japanese|Korean\n"
    "  --graphic-buffer 128kB|2kB|6kB|20kB\n"
    "  --density Low|Normal|Dark|Darkest\n"
    "  --cut-distance \"Save Paper\"|Normal\n"
    "  --cutter ON|OFF  --paper-end ON|OFF  --near-end ON|OFF  --door ON|OFF\n"
    "  (--mode sets the near-end sensor as the window does: \"2 inch\" OFF, else ON,\n"
    "   unless --near-end is given)\n"
    "\n"
    "KESTROVA_TIME_SCALE=N runs the tool's waits N times faster (demonstrations, tests).\n";

// The terminal as the person: messages on standard output, the progress bar
// and status on standard error.
class TerminalUi : public JobUi {
 public:
  explicit TerminalUi(bool yes) : yes_(yes), tty_(isatty(STDERR_FILENO) != 0) {}

  tovek::MessageResult Message(const std::string& text, const std::string& title,
                               tovek::MessageButtons buttons) override {
    EndBar();
    if (buttons == tovek::MessageButtons::OkCancel) {
      std::cout << title << ": " << text << std::endl;
      if (yes_) {
        std::cout << "OK (--yes)" << std::endl;
        return tovek::MessageResult::Ok;
      }
      if (isatty(STDIN_FILENO)) {
        std::cout << "[OK/Cancel] " << std::flush;
        std::string answer;
        std::getline(std::cin, answer);
        if (!answer.empty() && (answer[0] == 'o' || answer[0] == 'O' || answer[0] == 'y' || answer[0] == 'Y'))
          return tovek::MessageResult::Ok;
      } else {
        std::cout << "Cancel (not confirmed; give --yes to confirm)" << std::endl;
      }
      return tovek::MessageResult::Cancel;
    }
    std::cout << text << std::endl;
    messages_.push_back(text);
    return tovek::MessageResult::Ok;
  }
  void ProcessEvents() override {}
  void SetStatusText(const std::string& text) override {
    status_ = text;
    Draw();
  }
  void SetProgress(int value) override {
    progress_ = value;
    Draw();
  }
  void SetProgressVisible(bool visible) override {
    if (!visible) EndBar();
  }
  void EndBar() {
    if (drawn_) std::cerr << std::endl;
    drawn_ = false;
  }
  const std::vector<std::string>& Messages() const { return messages_; }

 private:
  void Draw() {
    // Not a terminal (a log): one line per tenth.
    if (!tty_ && (progress_ == lastDrawn_ || progress_ % 10 != 0)) return;
    lastDrawn_ = progress_;
    const int filled = progress_ * 30 / 100;
    std::string bar = "[" + std::string(filled, '#') + std::string(30 - filled, ' ') + "] " +
                      std::to_string(progress_) + "%";
    if (!status_.empty()) bar += "  " + status_;
    std::cerr << (tty_ ? "\r" : "") << bar << (tty_ ? "\x1b[K" : "\n") << std::flush;
    drawn_ = tty_;
  }
  bool yes_;
  bool tty_;
  bool drawn_ = false;
  int progress_ = 0;
  int lastDrawn_ = -1;
  std::string status_;
  std::vector<std::string> messages_;
};

struct Options {
  std::optional<std::string> port, line, parallel, root;
  bool yes = false;
  std::map<std::string, std::string> settings;
  std::vector<std::string> words;
};

const char* const kSettingOptions[] = {"--mode", "--baud", "--compound", "--graphic-buffer", "--density",
                                       "--cut-distance", "--cutter", "--paper-end", "--near-end", "--door"};

bool IsSettingOption(const std::string& name) {
  for (const char* o : kSettingOptions)
    if (name == o) return true;
  return false;
}

std::string Help() { return std::string(kUsage) + "\n" + cli::ExitCodeHelp(); }

int Usage(const std::string& why) {
  std::cerr << "kestrova-cli: " << why << "\n\n" << Help();
  return kExitUsage;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
std::string Squeeze(std::string s) {  // list texts without blanks, lower case
  std::string out;
  for (char c : Lower(s))
    if (c != ' ') out += c;
  return out;
}

// A list choice given as its text (blanks and case ignored) or its index.
template <size_t N>
std::optional<int> ListChoice(const std::string& value, const std::array<const char*, N>& items) {
  for (size_t i = 0; i < N; ++i)
    if (Squeeze(items[i]) == Squeeze(value)) return static_cast<int>(i);
  char* end = nullptr;
  const long n = std::strtol(value.c_str(), &end, 10);
  if (!value.empty() && *end == '\0' && n >= 0 && n < static_cast<long>(N)) return static_cast<int>(n);
  return std::nullopt;
}

std::optional<bool> OnOff(const std::string& value) {
  const std::string v = Lower(value);
  if (v == "on" || v == "1") return true;
  if (v == "off" || v == "0") return false;
  return std::nullopt;
}

std::optional<int> BaudChoice(const std::string& value) {
  static const std::array<const char*, 4> kBauds = {"9600", "19200", "38400", "115200"};
  if (auto i = ListChoice(value, kBauds)) return i;
  if (auto i = ListChoice(value, kSbaudItems)) return i;
  return ListChoice(value, kNewBaudItems);
}

void ShowSettings(const SettingsRecord& record, const LoadedSettings& s) {
  auto item = [](const char* name, int index, const char* text) {
    std::cout << "  " << name << ": " << index << " \"" << text << "\"\n";
  };
  auto pair = [](const char* name, bool on) { std::cout << "  " << name << ": " << (on ? "ON" : "OFF") << "\n"; };
  std::cout << "Stored settings record:";
  for (uint8_t b : record.bytes) std::printf(" %02X", b), std::fflush(stdout);
  std::cout << "\n";
  if (s.link.parallel)
    std::cout << "  Link: parallel\n";
  else
    std::cout << "  Link speed (Sbaud): " << s.link.sbaudIndex << " \"" << kSbaudItems[s.link.sbaudIndex] << "\"\n";
  const SettingsPage& p = s.page;
  item("Printer Mode (--mode)", p.EEPROM_Mode, kModeItems[p.EEPROM_Mode]);
  item("Compound Word (--compound)", p.EPPROM_Compound, kCompoundItems[p.EPPROM_Compound]);
  pair("Door Sensor (--door)", p.EEPROM_Door_ON);
  pair("Paper End (--paper-end)", p.EEPROM_PaperEnd_ON);
  pair("Paper Near-End (--near-end)", p.EEPROM_NearEnd_ON);
  pair("Cutter Function (--cutter)", p.EEPROM_Cutter_ON);
  item("Cut Distance (--cut-distance)", p.EEPROM_CD, kCDItems[p.EEPROM_CD]);
  item("Printer Density (--density)", p.EEPROM_Density, kDensityItems[p.EEPROM_Density]);
  item("Graphic Buffer (--graphic-buffer)", p.EEPROM_RSBuf, kRSBufItems[p.EEPROM_RSBuf]);
}

// Applies the setting options to the page; false (message printed) on a bad value.
bool ApplySettings(const Options& o, SettingsPage& p, int& newBaud) {
  bool nearEndGiven = false;
  for (const auto& [name, value] : o.settings) {
    std::optional<int> index;
    std::optional<bool> on;
    if (name == "--mode") {
      if ((index = ListChoice(value, kModeItems))) p.EEPROM_Mode = *index;
    } else if (name == "--baud") {
      if ((index = BaudChoice(value))) newBaud = *index;
    } else if (name == "--compound") {
      if ((index = ListChoice(value, kCompoundItems))) p.EPPROM_Compound = *index;
    } else if (name == "--graphic-buffer") {
      if ((index = ListChoice(value, kRSBufItems))) p.EEPROM_RSBuf = *index;
    } else if (name == "--density") {
      if ((index = ListChoice(value, kDensityItems))) p.EEPROM_Density = *index;
    } else if (name == "--cut-distance") {
      if ((index = ListChoice(value, kCDItems))) p.EEPROM_CD = *index;
    } else if ((on = OnOff(value))) {
      if (name == "--cutter") p.EEPROM_Cutter_ON = *on;
      if (name == "--paper-end") p.EEPROM_PaperEnd_ON = *on;
      if (name == "--door") p.EEPROM_Door_ON = *on;
      if (name == "--near-end") p.EEPROM_NearEnd_ON = *on, nearEndGiven = true;
      index = 0;
    }
    if (!index) {
      std::cerr << "kestrova-cli: " << name << ": \"" << value << "\" is not one of its choices (see --help)\n";
      return false;
    }
  }
  if (o.settings.count("--mode") && !nearEndGiven) p.EEPROM_NearEnd_ON = NearEndOnForMode(p.EEPROM_Mode);
  return true;
}

int Run(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::optional<std::string>& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (a == "--help" || a == "-h") {
      std::cout << Help();
      return kExitOk;
    } else if (a == "--yes" || a == "-y") {
      o.yes = true;
    } else if (a == "--port") {
      if (!value(o.port)) return Usage("--port needs a value");
    } else if (a == "--line") {
      if (!value(o.line)) return Usage("--line needs a value");
    } else if (a == "--parallel") {
      if (!value(o.parallel)) return Usage("--parallel needs a value");
    } else if (a == "--root") {
      if (!value(o.root)) return Usage("--root needs a value");
    } else if (IsSettingOption(a)) {
      std::optional<std::string> v;
      if (!value(v)) return Usage(a + " needs a value");
      o.settings[a] = *v;
    } else if (a.rfind("--", 0) == 0) {
      return Usage("unknown option " + a);
    } else {
      o.words.push_back(a);
    }
  }
  if (o.words.empty()) return Usage("no command given");
  const std::string command = o.words[0];
  const bool settingsShow = command == "settings" && o.words.size() == 2 && o.words[1] == "show";
  const bool settingsDownload = command == "settings" && o.words.size() == 2 && o.words[1] == "download";
  const bool testpage = command == "testpage" && o.words.size() == 2;
  const bool selftest = command == "selftest" && o.words.size() == 1;
  if (!settingsShow && !settingsDownload && !testpage && !selftest) return Usage("unknown command");
  if (!o.settings.empty() && !settingsDownload) return Usage("setting options belong to \"settings download\"");
  if (o.parallel && (o.port || o.line)) return Usage("--parallel cannot go with --port or --line");

  std::unique_ptr<tovek::ScaledClock> fast;
  std::optional<tovek::ScopedClock> fastScope;
  if (const char* scale = std::getenv("KESTROVA_TIME_SCALE"); scale && std::atof(scale) > 1) {
    fast = std::make_unique<tovek::ScaledClock>(std::atof(scale));
    fastScope.emplace(*fast);
  }

  tovek::DataRoot root(o.root ? std::filesystem::path(*o.root) : std::filesystem::path());
  std::string error;
  if (!root.Prepare(tovek::DefaultSeedFolder(), &error)) {
    std::cerr << "kestrova-cli: data root " << root.Path().string() << ": " << error << "\n";
    return ExitCodeFor(FailureKind::File);
  }

  // The link selection as the window makes it: COM1 and the stored link speed.
  SettingsRecord record;
  const LoadedSettings loaded = LoadSettings(root, record);
  LinkSelection link;
  link.Sbaud = kSbaudItems[loaded.link.sbaudIndex];
  if (loaded.link.parallel && !o.port && !o.line) link.kind = LinkKind::Parallel;
  if (o.port) {
    link.kind = LinkKind::Serial;
    const std::string p = Lower(*o.port);
    if (p == "none" || p == "0" || p == "") {
      link.SPort = 0;
    } else {
      std::string digits = p.rfind("com", 0) == 0 ? p.substr(3) : p;
      while (!digits.empty() && digits[0] == ' ') digits.erase(0, 1);
      char* end = nullptr;
      const long n = std::strtol(digits.c_str(), &end, 10);
      if (digits.empty() || *end != '\0' || n < 1 || n > 8) return Usage("--port: COM1 to COM8 or none");
      link.SPort = static_cast<int>(n);
    }
  }
  if (o.line) link.Sbaud = *o.line;
  if (o.parallel) {
    const std::string p = Lower(*o.parallel);
    if (p != "lpt1" && p != "lpt2") return Usage("--parallel: LPT1 or LPT2");
    link.kind = LinkKind::Parallel;
    link.lpt = p == "lpt2" ? 1 : 0;
  }

  if (settingsShow) {
    ShowSettings(record, loaded);
    return kExitOk;
  }

  TerminalUi ui(o.yes);
  MSComm comm;
  PrinterLink printer(comm, link, ui);
  JobResult result;
  if (settingsDownload) {
    SettingsPage page = loaded.page;
    // The stored speed when user_setting holds one, else the window's
    // NewBaud start selection (an empty file would read as 9600).
    std::error_code sizeError;
    const auto stored = std::filesystem::file_size(root.Resolve(kUserSettingPath), sizeError);
    int newBaud = loaded.link.parallel ? kNewBaudStartIndex : loaded.link.sbaudIndex;
    if (sizeError || stored < 3 || record.bytes[2] >= kNewBaudItems.size()) newBaud = kNewBaudStartIndex;
    if (!ApplySettings(o, page, newBaud)) return kExitUsage;
    result = DownloadSettings(printer, root, record, page, newBaud);
    if (result.Ok()) std::cout << "Link speed now " << kSbaudItems[newBaud] << "\n";
  } else if (testpage) {
    const TestPageButton* button = FindTestPageButton(o.words[1]);
    if (!button) return Usage("unknown test page \"" + o.words[1] + "\"");
    result = SendTestPageFile(printer, root, button->file);
  } else {
    result = SendSelfTestPage(printer);
  }
  ui.EndBar();
  // A failure the person was not told of is said here.
  if (result.Failed() && result.text.empty() && result.kind != FailureKind::Cancelled)
    std::cerr << "kestrova-cli: " << cli::MeaningOf(result.kind) << "\n";
  return ExitCodeFor(result.kind);
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
