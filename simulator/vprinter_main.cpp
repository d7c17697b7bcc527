// vprinter: a virtual ESC/POS printer on a pseudo-terminal.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "escpos/download.h"
#include "platform/base/command_line.h"
#include "platform/serial/com_map.h"
#include "simulator/control.h"
#include "simulator/render/receipt_renderer.h"
#include "simulator/render/render_setup.h"
#include "simulator/serial_side.h"

using namespace tovek;
using namespace tovek::vprinter;

namespace {

const char kDescription[] =
    "A virtual ESC/POS printer on a pseudo-terminal, or with --tcp on a TCP port\n"
    "as a network printer's raw port. It prints the device path that programs\n"
    "open (tcp://HOST:PORT with --tcp) as the first line of its standard output\n"
    "and runs until SIGINT or SIGTERM (then saves its state), or until COMMAND ends.\n"
    "  vprinter [OPTIONS] [-- COMMAND [ARGS...]]\n"
    "  vprinter ctl SOCKET COMMAND...\n"
    "  vprinter render CAPTURE... --out DIR [--paper 80mm|58mm] [--state DIR]";

const char kFooter[] =
    "TCP side: one client at a time, as a network printer's raw port serves them;\n"
    "a second connection waits in the listen queue, its bytes unread, until the\n"
    "first one closes, then it is served. A closed connection is a closed port.\n"
    "Bytes are taken as they come (a network has no line rate) unless --baud paces\n"
    "them. Only the loopback interface listens unless HOST says otherwise\n"
    "(--tcp 0.0.0.0:9100 listens on every interface: anyone who can reach it prints).\n"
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
  std::cerr << "vprinter: " << message << "\n";
  return 2;
}

// A number option read as the control protocol reads numbers.
template <typename T>
CLI::Option* AddNumber(CLI::App& app, const std::string& name, T* target, long long min, long long max,
                       const std::string& help) {
  return app
      .add_option_function<std::string>(
          name,
          [target, min, max](const std::string& text) {
            long long v = 0;
            ParseNumberText(text, min, max, &v);
            *target = static_cast<T>(v);
          },
          help)
      ->check(CLI::Validator(
          [min, max](std::string& text) {
            long long v = 0;
            if (ParseNumberText(text, min, max, &v)) return std::string();
            return "bad value '" + text + "' (from " + std::to_string(min) + " to " + std::to_string(max) + ")";
          },
          ""));
}

// The receipt options both the printer and `vprinter render` take.
struct ReceiptOptions {
  std::string fontImage;
  std::string compoundFonts;
  std::string paper;  // "80mm", "58mm" or empty (the settings record's)
};

void AddReceiptOptions(CLI::App& app, ReceiptOptions& r, const std::string& group) {
  app.add_option("--paper", r.paper, "paper width (default: as the printer's settings record says; 80mm without one)")
      ->type_name("80mm|58mm")
      ->check(CLI::IsMember({"80mm", "58mm"}).description(""))
      ->group(group);
  app.add_option("--font-image", r.fontImage,
                 "the font data image the printer holds before any download (default: " + DefaultFontImagePath() +
                     ")")
      ->type_name("FILE")
      ->check(CLI::ExistingFile.description(""))
      ->group(group);
  app.add_option("--compound-fonts", r.compoundFonts,
                 "the folder of the shipped compound-word fonts ex_*.code, used before one is downloaded (default: " +
                     DefaultCompoundFontFolder() + ")")
      ->type_name("DIR")
      ->check(CLI::ExistingDirectory.description(""))
      ->group(group);
}

// The fonts of a printer that has downloaded none; a missing default image
// only costs the drawing of text (said once), a named one must be there.
bool LoadReceiptFonts(const ReceiptOptions& r, FontDefaults* fonts, std::string* error) {
  fonts->compoundFolder = r.compoundFonts.empty() ? DefaultCompoundFontFolder() : r.compoundFonts;
  const std::string path = r.fontImage.empty() ? DefaultFontImagePath() : r.fontImage;
  if (LoadFontImage(path, &fonts->fontImage, error)) return true;
  if (!r.fontImage.empty()) return false;
  std::cerr << "vprinter: " << *error << "; text is drawn only after a font download\n";
  return true;
}

int PaperMm(const ReceiptOptions& r) { return r.paper == "58mm" ? 58 : r.paper == "80mm" ? 80 : 0; }

int RunCtl(const std::string& socket, const std::vector<std::string>& words) {
  std::string command;
  for (const std::string& w : words) command += (command.empty() ? "" : " ") + w;
  std::string reply, error;
  if (!SendControlCommand(socket, command, &reply, &error)) return Fail(error);
  std::cout << reply;
  return reply.rfind("error:", 0) == 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  PrinterEngine::Options eo;
  eo.logMemoryLines = 1000;  // for `vprinter ctl SOCKET log N`
  SerialPrinter::Options so;
  int comPort = 0;
  std::string controlPath;

  CommandLine cli("vprinter", kDescription);
  CLI::App& app = cli.App();
  app.footer(std::string(kFooter) + kControlHelp);

  std::string ctlSocket;
  std::vector<std::string> ctlWords;
  CLI::App* ctl = app.add_subcommand("ctl", "send one control command to a running printer and print its reply");
  ctl->add_option("SOCKET", ctlSocket, "the printer's control socket (--control)")->required();
  ctl->add_option("COMMAND", ctlWords, "the control command and its arguments (see below)")->required();

  OfflineRender offline;
  ReceiptOptions offlineReceipts;
  CLI::App* render = app.add_subcommand(
      "render", "render captured printer bytes (a capture file of this printer, another program's output or a real "
                "printer's line) into receipt-0001.png, receipt-0002.png, ... one a cut, and list what was not drawn");
  render->add_option("CAPTURE", offline.captures, "the byte streams, in order")
      ->required()
      ->type_name("FILE")
      ->check(CLI::ExistingFile.description(""));
  render->add_option("--out", offline.outFolder, "the folder of the PNG files (made if missing)")
      ->required()
      ->type_name("DIR");
  render->add_option("--state", offline.stateFolder,
                     "a printer's state folder (settings record, font image, compound font, NV images); read only")
      ->type_name("DIR")
      ->check(CLI::ExistingDirectory.description(""));
  render->add_option("--log", offline.logPath, "the printer's log of the capture (default: DIR/render.log)")
      ->type_name("FILE");
  AddReceiptOptions(*render, offlineReceipts, "Receipts");

  ReceiptOptions receipts;
  std::string renderFolder;

  const std::string serial = "Serial side", records = "State and records", behaviour = "Behaviour",
                    faults = "Faults";
  CLI::Option* link =
      app.add_option("--link", so.linkPath, "also make a symbolic link PATH to the device")->type_name("PATH")->group(serial);
  app.add_option_function<std::string>(
         "--tcp",
         [&so](const std::string& text) {
           so.tcpListen = text.find(':') == std::string::npos ? "127.0.0.1:" + text : text;
         },
         "listen on TCP instead of a pseudo-terminal: PORT (on 127.0.0.1) or HOST:PORT (0.0.0.0:PORT: every "
         "interface; port 0: any free one)")
      ->type_name("[HOST:]PORT")
      ->excludes(link)
      ->group(serial);
  AddNumber(app, "--com", &comPort, 1, 255,
            "point COM<N> at the device: with a COMMAND, through TOVEK_COM<N> in the COMMAND's environment only; "
            "without one, in the user's ports file (TOVEK_PORTS, else ~/.config/tovek/ports), restored at exit")
      ->type_name("N")
      ->group(serial);
  AddNumber(app, "--baud", &so.baud, 1, 4000000,
            "take in and answer bytes at the rate of a UART at RATE (8N1, ten bit times a byte); default: as fast "
            "as they come")
      ->type_name("RATE")
      ->group(serial);

  app.add_option("--state", eo.stateFolder,
                 "keep the settings record, font image, firmware image, compound font, NV images and drawer state "
                 "in DIR")
      ->type_name("DIR")
      ->group(records);
  app.add_option("--capture", eo.capturePath, "write every byte received, in order, to FILE")
      ->type_name("FILE")
      ->group(records);
  app.add_option("--log", eo.logPath, "write one readable line per command to FILE")->type_name("FILE")->group(records);
  app.add_option("--control", controlPath, "serve the control protocol on a Unix socket")
      ->type_name("SOCKET")
      ->group(records);
  app.add_option("--render", renderFolder,
                 "draw every receipt: receipt-0001.png, ... in DIR, one a cut, the page in progress at the end "
                 "(and at the control command render); 1 pixel a dot")
      ->type_name("DIR")
      ->group(records);
  AddReceiptOptions(app, receipts, records);

  AddNumber(app, "--status", &eo.settings.status, 0, 255, "answer to DLE EOT 1 (default 0x16; 0x12, 0x1E ...)")
      ->type_name("BYTE")
      ->group(behaviour);
  AddNumber(app, "--id", &eo.settings.printerId, 0, 255, "answer to GS I 1 (default 0x20)")
      ->type_name("BYTE")
      ->group(behaviour);
  app.add_option("--key", eo.settings.key, "programming key, 10 characters (default: the toolkit's)")
      ->type_name("TEXT")
      ->check(CLI::Validator(
          [](std::string& key) {
            return key.size() == escpos::kProgrammingKeyLength ? std::string() : std::string("needs 10 characters");
          },
          ""))
      ->group(behaviour);
  AddNumber(app, "--wrong-key-answer", &eo.settings.wrongKeyAnswer, 0, 255,
            "answer to an entry with a wrong key (default 0x55)")
      ->type_name("BYTE")
      ->group(behaviour);
  AddNumber(app, "--programming-ms", &eo.settings.programmingMs, 0, 0xFFFFFFFFLL,
            "flash programming time after a font or firmware image (default 3000)")
      ->type_name("MS")
      ->group(behaviour);
  AddNumber(app, "--drawer-close-ms", &eo.settings.drawerCloseMs, 0, 0xFFFFFFFFLL,
            "an opened drawer closes after MS (default 0: on command)")
      ->type_name("MS")
      ->group(behaviour);
  app.add_flag("--malfunction", eo.settings.malfunction,
               "firmware lost: send 0xAA unasked when the port opens and take a firmware image without the entry "
               "command")
      ->group(behaviour);
  app.add_flag("--silent", eo.settings.silent, "answer nothing at all")->group(behaviour);
  bool noProcessId = false;
  app.add_flag("--no-process-id", noProcessId, "do not answer GS ( H with a process-id response")->group(behaviour);
  app.add_flag("--init-clears-bit-image", eo.settings.initClearsBitImage,
               "ESC @ also clears the downloaded bit image (GS *); by default it is kept")
      ->group(behaviour);

  AddNumber(app, "--silent-after", &eo.faults.silentAfterAnswers, 0, INT64_MAX, "answer nothing after N answers")
      ->type_name("N")
      ->group(faults);
  AddNumber(app, "--wrong-at", &eo.faults.wrongAnswerAt, 1, INT64_MAX, "answer number N (from 1) is a wrong byte")
      ->type_name("N")
      ->group(faults);
  AddNumber(app, "--wrong-byte", &eo.faults.wrongByte, 0, 255, "the wrong byte (default 0x55)")
      ->type_name("BYTE")
      ->group(faults);
  AddNumber(app, "--delay-ms", &eo.faults.answerDelayMs, 0, 0xFFFFFFFFLL, "delay every answer by D ms")
      ->type_name("D")
      ->group(faults);
  AddNumber(app, "--drop-after", &eo.faults.dropLinkAfterBytes, 0, INT64_MAX,
            "close the pseudo-terminal (over TCP: the connection and the listener) after N received bytes")
      ->type_name("N")
      ->group(faults);
  app.add_flag("--programming-forever", eo.faults.programmingNeverEnds, "never finish programming")->group(faults);
  app.add_flag_function(
         "--never-accept", [&so](int64_t) { so.tcpAccept = SerialPrinter::Options::Accept::Never; },
         "with --tcp: listen, but accept no connection (its queue stays full: a connection attempt never completes)")
      ->group(faults);

  // What follows "--" is the COMMAND to run.
  int optionArgs = 1;
  while (optionArgs < argc && std::string(argv[optionArgs]) != "--") ++optionArgs;
  std::vector<std::string> commandWords(argv + std::min(optionArgs + 1, argc), argv + argc);
  if (argc >= 2 && std::string(argv[1]) == "ctl") commandWords.clear();
  if (argc >= 2 && std::string(argv[1]) == "ctl") optionArgs = argc;  // a control command may hold "--"
  if (argc >= 2 && std::string(argv[1]) == "render") optionArgs = argc, commandWords.clear();
  if (auto status = cli.Parse(optionArgs, argv)) return *status;
  if (ctl->parsed()) return RunCtl(ctlSocket, ctlWords);
  std::string error;
  if (render->parsed()) {
    if (!LoadReceiptFonts(offlineReceipts, &offline.fonts, &error)) return Fail(error);
    offline.paperMm = PaperMm(offlineReceipts);
    return RenderCaptures(offline, std::cout, std::cerr);
  }
  if (so.tcpAccept != SerialPrinter::Options::Accept::Serve && so.tcpListen.empty()) {
    return cli.BadUse("--never-accept needs --tcp");
  }
  eo.settings.answerProcessId = !noProcessId;
  FontDefaults fonts;
  if (!LoadReceiptFonts(receipts, &fonts, &error)) return Fail(error);
  eo.defaultFontImage = fonts.fontImage;

  // SIGINT and SIGTERM end the printer; every thread leaves them to sigwait.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGCHLD);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  PrinterEngine engine(eo);
  if (!engine.StartError().empty()) return Fail(engine.StartError());
  std::optional<PngFolderSink> sink;
  std::optional<ReceiptRenderer> renderer;
  if (!renderFolder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(renderFolder, ec);
    if (ec) return Fail("cannot create " + renderFolder + ": " + ec.message());
    sink.emplace(renderFolder);
    RenderOptions ro;
    ro.fonts = fonts;
    ro.paperMm = PaperMm(receipts);
    renderer.emplace(ro, *sink);
    engine.SetPageObserver(&*renderer);
  }
  SerialPrinter serialPrinter(engine, so);
  if (!serialPrinter.Start(&error)) return Fail(error);
  ControlServer control(engine, nullptr);
  if (!controlPath.empty() && !control.Start(controlPath, &error)) return Fail(error);

  std::optional<std::string> previousEntry;
  bool wroteEntry = false;
  if (comPort > 0 && commandWords.empty()) {
    auto entries = ReadComPortsFile();
    if (entries.count(comPort)) previousEntry = entries[comPort];
    if (!WriteComPortEntry(comPort, serialPrinter.DevicePath(), &error)) {
      return Fail("cannot write COM" + std::to_string(comPort) + " to " + ComPortsFile() + ": " + error);
    }
    wroteEntry = true;
    std::cerr << "vprinter: COM" << comPort << " -> " << serialPrinter.DevicePath() << " in " << ComPortsFile()
              << "\n";
  }

  std::cout << serialPrinter.DevicePath() << std::endl;
  std::cerr << "vprinter: ready on " << serialPrinter.DevicePath()
            << (so.linkPath.empty() ? "" : " (link " + so.linkPath + ")") << "\n";

  pid_t child = -1;
  if (!commandWords.empty()) {
    child = fork();
    if (child == 0) {
      pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
      if (comPort > 0) {
        setenv(("TOVEK_COM" + std::to_string(comPort)).c_str(), serialPrinter.DevicePath().c_str(), 1);
      }
      setenv("TOVEK_VPRINTER_DEVICE", serialPrinter.DevicePath().c_str(), 1);
      std::vector<char*> command;
      for (std::string& w : commandWords) command.push_back(w.data());
      command.push_back(nullptr);
      execvp(command[0], command.data());
      std::cerr << "vprinter: cannot run " << command[0] << ": " << std::strerror(errno) << "\n";
      _exit(127);
    }
    if (child < 0) return Fail(std::string("cannot start the command: ") + std::strerror(errno));
  }

  int exitCode = 0;
  for (;;) {
    int sig = 0;
    sigwait(&signals, &sig);
    if (sig == SIGCHLD) {
      int status = 0;
      if (child > 0 && waitpid(child, &status, WNOHANG) == child) {
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      continue;
    }
    if (child > 0) {
      kill(child, sig);
      int status = 0;
      waitpid(child, &status, 0);
    }
    break;
  }

  control.Stop();
  serialPrinter.Stop();
  if (renderer) {
    engine.FlushPage();
    engine.SetPageObserver(nullptr);
    for (const std::string& path : sink->Written()) std::cerr << "vprinter: rendered " << path << "\n";
  }
  engine.FlushLog();
  if (!engine.Save(&error)) std::cerr << "vprinter: " << error << "\n";
  if (wroteEntry) WriteComPortEntry(comPort, previousEntry.value_or(""), &error);
  return exitCode;
}
