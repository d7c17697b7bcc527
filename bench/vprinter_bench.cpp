// The virtual printer against its physical limits, on the real clock:
//   - pacing: a bare write loop on the program's side of the line puts 1 KB
//     and 64 KB into a printer paced at 9600, 19200 and 115200 baud; the time
//     from the first write to the printer's own record of its last byte is
//     held against the line time (10 bits a byte);
//   - the answer to a status request at each rate, against four byte times
//     (three in, one out), reported only;
//   - memory: the resident size of the vprinter program before and after a
//     655,351-byte page of 0x01 bytes, against a bound of 4 MB.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/report.h"
#include "escpos/commands.h"
#include "platform/testing/temp_folder.h"
#include "simulator/printer_engine.h"
#include "simulator/serial_side.h"

namespace {

using namespace tovek::vprinter;
namespace fs = std::filesystem;

uint64_t NowUs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

int OpenRaw(const std::string& device) {
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  termios tio{};
  ::tcgetattr(fd, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(fd, TCSANOW, &tio);
  return fd;
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Microseconds from the first write to the printer taking the last byte.
double Delivery(uint32_t baud, size_t size) {
  PrinterEngine::Options options;
  options.logMemoryLines = 0;
  PrinterEngine engine(options);
  SerialPrinter::Options line;
  line.baud = baud;
  SerialPrinter printer(engine, line);
  if (tovek::Status started = printer.Start(); !started) {
    std::fprintf(stderr, "vprinter_bench: %s\n", started.error().Text().c_str());
    return -1;
  }
  const int fd = OpenRaw(printer.DevicePath());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the printer has seen the port open
  const std::vector<uint8_t> page(size, 'A');
  const uint64_t start = NowUs();
  WriteAll(fd, page);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(size * 20 / baud + 10);
  while (engine.ReceivedCount() < size && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const double us = engine.ReceivedCount() == size ? static_cast<double>(printer.LastTakenUs() - start) : -1;
  ::close(fd);
  printer.Stop();
  return us;
}

// Microseconds from a status request's first byte to its answer, averaged.
double StatusRoundTrip(uint32_t baud) {
  PrinterEngine engine({});
  SerialPrinter::Options line;
  line.baud = baud;
  SerialPrinter printer(engine, line);
  if (!printer.Start()) return -1;
  const int fd = OpenRaw(printer.DevicePath());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  constexpr escpos::Sequence kRequest = escpos::TransmitStatus(escpos::kPrinterStatus);
  const std::vector<uint8_t> request(kRequest.begin(), kRequest.end());
  constexpr int kRounds = 20;
  double total = 0;
  for (int i = 0; i < kRounds; ++i) {
    const uint64_t start = NowUs();
    WriteAll(fd, request);
    uint8_t answer = 0;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0 || ::read(fd, &answer, 1) != 1) return -1;
    total += static_cast<double>(NowUs() - start);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the line goes idle between requests
  }
  ::close(fd);
  printer.Stop();
  return total / kRounds;
}

long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// The vprinter program's resident growth over one large page, in MB.
double ResidentGrowthMb(const fs::path& program, const fs::path& dir, std::string* note) {
  const fs::path capture = dir / "capture.bin", log = dir / "printer.log";
  int out[2];
  if (::pipe(out) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 2);
    ::execl(program.c_str(), program.c_str(), "--capture", capture.c_str(), "--log", log.c_str(),
            static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(out[1]);
  std::string device;
  for (char c; ::read(out[0], &c, 1) == 1 && c != '\n';) device += c;
  ::close(out[0]);
  const int fd = OpenRaw(device);
  if (fd < 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const long before = ResidentKb(pid);
  const std::vector<uint8_t> page(655351, 0x01);
  WriteAll(fd, page);
  std::error_code ec;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (fs::file_size(capture, ec) < page.size() && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const long after = ResidentKb(pid);
  *note = "VmRSS " + std::to_string(before) + " -> " + std::to_string(after) + " kB; capture " +
          std::to_string(fs::file_size(capture, ec)) + " bytes, log " + std::to_string(fs::file_size(log, ec)) +
          " bytes";
  ::close(fd);
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  return (after - before) / 1024.0;
}

}  // namespace

int main(int, char** argv) {
  bool met = true;
  tovek::bench::PrintHeader("Virtual printer: pacing, answers and memory");
  for (uint32_t baud : {9600u, 19200u, 115200u}) {
    for (size_t size : {size_t{1024}, size_t{65536}}) {
      const double lineMs = size * 10.0 * 1000.0 / baud;
      const double ms = Delivery(baud, size) / 1000.0;
      const double ratio = ms / lineMs;
      const bool inBand = ratio >= 0.98;
      met &= inBand;
      met &= tovek::bench::Print({"delivery of " + std::to_string(size / 1024) + " KB at " + std::to_string(baud),
                                  ms, lineMs, "ms", 1.02,
                                  std::string("bare write loop; lower bound 0.98 ") + (inBand ? "ok" : "MISS")});
    }
  }
  for (uint32_t baud : {9600u, 19200u, 115200u}) {
    const double limitMs = 4 * 10.0 * 1000.0 / baud;
    tovek::bench::Print({"status request answered at " + std::to_string(baud), StatusRoundTrip(baud) / 1000.0,
                         limitMs, "ms", 0, "three bytes in, one out; reported only"});
  }
  tovek::test::TempFolder dir("vprinter-bench");
  const fs::path program = fs::absolute(fs::path(argv[0])).parent_path().parent_path() / "bin" / "vprinter";
  std::string note;
  const double growth = ResidentGrowthMb(program, dir.Path(), &note);
  met &= tovek::bench::Print({"vprinter resident growth, 655,351-byte page", growth, 4.0, "MB", 1.0, note});
  return met ? 0 : 1;
}
