// vprinter: a virtual ESC/POS printer on a pseudo-terminal.
#include <getopt.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/programming_key.h"
#include "platform/serial/com_map.h"
#include "simulator/control.h"
#include "simulator/serial_side.h"

using namespace tovek;
using namespace tovek::vprinter;

namespace {

const char kUsage[] =
    "Usage: vprinter [OPTIONS] [-- COMMAND [ARGS...]]\n"
    "       vprinter ctl SOCKET COMMAND...\n"
    "\n"
    "A virtual ESC/POS printer on a pseudo-terminal. It prints the device path\n"
    "that programs open as the first line of its standard output and runs until\n"
    "SIGINT or SIGTERM (then saves its state), or until COMMAND ends.\n"
    "\n"
    "Serial side:\n"
    "  --link PATH            also make a symbolic link PATH to the device\n"
    "  --com N                point COM<N> at the device: with a COMMAND, through\n"
    "                         TOVEK_COM<N> in the COMMAND's environment only; without\n"
    "                         one, in the user's ports file (TOVEK_PORTS, else\n"
    "                         ~/.config/tovek/ports), restored at exit\n"
    "  --baud RATE            consume bytes no faster than a UART at RATE (8N1, ten\n"
    "                         bit times a byte); default: as fast as they come\n"
    "\n"
    "State and records:\n"
    "  --state DIR            keep the settings record, font image, firmware image,\n"
    "                         compound font, NV logos and drawer state in DIR\n"
    "  --capture FILE         write every byte received, in order, to FILE\n"
    "  --log FILE             write one readable line per command to FILE\n"
    "  --control SOCKET       serve the control protocol on a Unix socket\n"
    "\n"
    "Behaviour:\n"
    "  --status BYTE          answer to DLE EOT 1 (default 0x16; 0x12, 0x1E ...)\n"
    "  --id BYTE              answer to GS I 1 (default 0x20)\n"
    "  --key TEXT             programming key, 10 characters (default: the toolkit's)\n"
    "  --wrong-key-answer BYTE  answer to an entry with a wrong key (default 0x55)\n"
    "  --programming-ms MS    flash programming time after a font or firmware image\n"
    "                         (default 3000)\n"
    "  --drawer-close-ms MS   an opened drawer closes after MS (default 0: on command)\n"
    "  --malfunction          firmware lost: send 0xAA unasked when the port opens and\n"
    "                         take a firmware image without the entry command\n"
    "  --silent               answer nothing at all\n"
    "  --no-process-id        do not answer GS ( H with a process-id response\n"
    "\n"
    "Faults:\n"
    "  --silent-after N       answer nothing after N answers\n"
    "  --wrong-at N           answer number N (from 1) is a wrong byte\n"
    "  --wrong-byte BYTE      the wrong byte (default 0x55)\n"
    "  --delay-ms D           delay every answer by D ms\n"
    "  --drop-after N         close the pseudo-terminal after N received bytes\n"
    "  --programming-forever  never finish programming\n"
    "\n"
    "  -h, --help             this text\n"
    "\n"
    "Parallel side: the parallel register layer loads the same printer as a plugin:\n"
    "  TOVEK_PARPORT=plugin TOVEK_PARPORT_PLUGIN=<build>/lib/libtovek_vprinter_parallel.so\n"
    "  TOVEK_PARPORT_CONFIG=\"state=DIR;capture=FILE;log=FILE;control=SOCKET;status=0x16;\n"
    "                        run=0x16,0x1E;off;busy=N;id=BYTE;key=TEXT;\n"
    "                        programming-ms=MS;drawer-close-ms=MS\"\n"
    "  (run: the bytes of every status read; off: switched off; busy: status reads\n"
    "  that show BUSY after each byte; LPT2 adds .lpt2 to the names)\n"
    "\n"
    "Control commands (vprinter ctl SOCKET \"status 0x1E\"):\n";

bool ParseNumber(const char* text, long long min, long long max, long long* out) {
  return ParseNumberText(text, min, max, out);
}

int Fail(const std::string& message) {
  std::cerr << "vprinter: " << message << "\n";
  return 2;
}

int RunCtl(int argc, char** argv) {
  if (argc < 4) return Fail("usage: vprinter ctl SOCKET COMMAND...");
  std::string command;
  for (int i = 3; i < argc; ++i) command += (i > 3 ? " " : "") + std::string(argv[i]);
  std::string reply, error;
  if (!SendControlCommand(argv[2], command, &reply, &error)) return Fail(error);
  std::cout << reply;
  return reply.rfind("error:", 0) == 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "ctl") return RunCtl(argc, argv);

  enum {
    kLink = 1000, kCom, kBaud, kState, kCapture, kLog, kControl, kStatus, kId, kKey, kWrongKey,
    kProgrammingMs, kDrawerClose, kMalfunction, kSilent, kNoProcessId, kSilentAfter, kWrongAt,
    kWrongByte, kDelay, kDropAfter, kForever
  };
  static const option longOptions[] = {
      {"link", required_argument, nullptr, kLink},
      {"com", required_argument, nullptr, kCom},
      {"baud", required_argument, nullptr, kBaud},
      {"state", required_argument, nullptr, kState},
      {"capture", required_argument, nullptr, kCapture},
      {"log", required_argument, nullptr, kLog},
      {"control", required_argument, nullptr, kControl},
      {"status", required_argument, nullptr, kStatus},
      {"id", required_argument, nullptr, kId},
      {"key", required_argument, nullptr, kKey},
      {"wrong-key-answer", required_argument, nullptr, kWrongKey},
      {"programming-ms", required_argument, nullptr, kProgrammingMs},
      {"drawer-close-ms", required_argument, nullptr, kDrawerClose},
      {"malfunction", no_argument, nullptr, kMalfunction},
      {"silent", no_argument, nullptr, kSilent},
      {"no-process-id", no_argument, nullptr, kNoProcessId},
      {"silent-after", required_argument, nullptr, kSilentAfter},
      {"wrong-at", required_argument, nullptr, kWrongAt},
      {"wrong-byte", required_argument, nullptr, kWrongByte},
      {"delay-ms", required_argument, nullptr, kDelay},
      {"drop-after", required_argument, nullptr, kDropAfter},
      {"programming-forever", no_argument, nullptr, kForever},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };

  PrinterEngine::Options eo;
  SerialPrinter::Options so;
  int comPort = 0;
  std::string controlPath;
  long long v = 0;
  int opt;
  while ((opt = getopt_long(argc, argv, "+h", longOptions, nullptr)) != -1) {
    auto number = [&](long long min, long long max) {
      if (!ParseNumber(optarg, min, max, &v)) {
        std::exit(Fail(std::string("bad value '") + optarg + "' for --" + longOptions[opt - kLink].name));
      }
      return v;
    };
    switch (opt) {
      case 'h':
        std::cout << kUsage << kControlHelp;
        return 0;
      case kLink: so.linkPath = optarg; break;
      case kCom: comPort = static_cast<int>(number(1, 255)); break;
      case kBaud: so.baud = static_cast<uint32_t>(number(1, 4000000)); break;
      case kState: eo.stateFolder = optarg; break;
      case kCapture: eo.capturePath = optarg; break;
      case kLog: eo.logPath = optarg; break;
      case kControl: controlPath = optarg; break;
      case kStatus: eo.settings.status = static_cast<uint8_t>(number(0, 255)); break;
      case kId: eo.settings.printerId = static_cast<uint8_t>(number(0, 255)); break;
      case kKey:
        if (std::strlen(optarg) != kProgrammingKeyLength) return Fail("--key needs 10 characters");
        eo.settings.key = optarg;
        break;
      case kWrongKey: eo.settings.wrongKeyAnswer = static_cast<uint8_t>(number(0, 255)); break;
      case kProgrammingMs: eo.settings.programmingMs = static_cast<uint32_t>(number(0, 0xFFFFFFFF)); break;
      case kDrawerClose: eo.settings.drawerCloseMs = static_cast<uint32_t>(number(0, 0xFFFFFFFF)); break;
      case kMalfunction: eo.settings.malfunction = true; break;
      case kSilent: eo.settings.silent = true; break;
      case kNoProcessId: eo.settings.answerProcessId = false; break;
      case kSilentAfter: eo.faults.silentAfterAnswers = number(0, INT64_MAX); break;
      case kWrongAt: eo.faults.wrongAnswerAt = number(1, INT64_MAX); break;
      case kWrongByte: eo.faults.wrongByte = static_cast<uint8_t>(number(0, 255)); break;
      case kDelay: eo.faults.answerDelayMs = static_cast<uint32_t>(number(0, 0xFFFFFFFF)); break;
      case kDropAfter: eo.faults.dropLinkAfterBytes = number(0, INT64_MAX); break;
      case kForever: eo.faults.programmingNeverEnds = true; break;
      default:
        std::cerr << "Try 'vprinter --help'.\n";
        return 2;
    }
  }
  std::vector<char*> command(argv + optind, argv + argc);

  // SIGINT and SIGTERM end the printer; every thread leaves them to sigwait.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGCHLD);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  PrinterEngine engine(eo);
  if (!engine.StartError().empty()) return Fail(engine.StartError());
  SerialPrinter serial(engine, so);
  std::string error;
  if (!serial.Start(&error)) return Fail(error);
  ControlServer control(engine, nullptr);
  if (!controlPath.empty() && !control.Start(controlPath, &error)) return Fail(error);

  std::optional<std::string> previousEntry;
  bool wroteEntry = false;
  if (comPort > 0 && command.empty()) {
    auto entries = ReadComPortsFile();
    if (entries.count(comPort)) previousEntry = entries[comPort];
    if (!WriteComPortEntry(comPort, serial.DevicePath(), &error)) {
      return Fail("cannot write COM" + std::to_string(comPort) + " to " + ComPortsFile() + ": " + error);
    }
    wroteEntry = true;
    std::cerr << "vprinter: COM" << comPort << " -> " << serial.DevicePath() << " in " << ComPortsFile() << "\n";
  }

  std::cout << serial.DevicePath() << std::endl;
  std::cerr << "vprinter: ready on " << serial.DevicePath()
            << (so.linkPath.empty() ? "" : " (link " + so.linkPath + ")") << "\n";

  pid_t child = -1;
  if (!command.empty()) {
    child = fork();
    if (child == 0) {
      pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
      if (comPort > 0) {
        setenv(("TOVEK_COM" + std::to_string(comPort)).c_str(), serial.DevicePath().c_str(), 1);
      }
      setenv("TOVEK_VPRINTER_DEVICE", serial.DevicePath().c_str(), 1);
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
  serial.Stop();
  engine.FlushLog();
  if (!engine.Save(&error)) std::cerr << "vprinter: " << error << "\n";
  if (wroteEntry) WriteComPortEntry(comPort, previousEntry.value_or(""), &error);
  return exitCode;
}
