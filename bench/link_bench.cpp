/*
 * Runs a virtual printer inside the benchmark's own process and measures how bytes reach it. The
 * constructor chains a temporary folder, a capture file, a printer engine that taps into the
 * capture, and a serial side that feeds the engine. Counts and contents are then read from the
 * capture, while times come from the serial side's record. The bare write loop sends through the
 * printer's device path and uses the same counts and times, so its figures compare directly with
 * those of other senders.
 */
#include "bench/link_bench.h"

#include <fcntl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/serial/serial_line.h"
#include "platform/time/tick.h"
#include "simulator/serial_side.h"

namespace tovek::bench {

int64_t MonotonicMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double ThreadCpuMicros() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// For example, 10,000 bytes at 115200 baud and 10 bits each give 10000 * 10 * 1000 / 115200, about
// 868 ms. A baud of 0 means an unpaced line, so it yields 0 instead of a division by zero.
double LineTimeMs(size_t bytes, uint32_t baud, unsigned bitsPerByte) {
  return baud == 0 ? 0 : static_cast<double>(bytes) * bitsPerByte * 1000.0 / baud;
}

// The first step that fails records its text in error_ and ends the setup, leaving later members
// null; the accessors that test serial_ or engine_ rely on this.
PacedPrinter::PacedPrinter(uint32_t baud, vprinter::PrinterSettings settings, bool tcp) : baud_(baud) {
  std::string base = std::filesystem::temp_directory_path().string() + "/tovek-bench-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so base holds the real folder name afterwards.
  if (!::mkdtemp(base.data())) {
    error_ = "cannot create a temporary folder: " + std::string(std::strerror(errno));
    return;
  }
  folder_ = base;
  vprinter::PrinterEngine::Options options;
  options.stateFolder = folder_ + "/state";
  if (tovek::Status opened = capture_.OpenFile(folder_ + "/capture.bin"); !opened) {
    error_ = opened.error().Text();
    return;
  }
  options.tap = &capture_;
  options.logPath = folder_ + "/printer.log";
  options.settings = settings;
  engine_ = std::make_unique<vprinter::PrinterEngine>(options);
  if (engine_->StartError()) {
    error_ = engine_->StartError()->Text();
    return;
  }
  vprinter::SerialPrinter::Options serialOptions;
  serialOptions.baud = baud;
  if (tcp) serialOptions.tcpListen = "127.0.0.1:0";
  serial_ = std::make_unique<vprinter::SerialPrinter>(*engine_, serialOptions);
  if (tovek::Status started = serial_->Start(); !started) error_ = started.error().Text();
}

PacedPrinter::~PacedPrinter() {
  if (!envName_.empty()) {
    if (savedEnv_) ::setenv(envName_.c_str(), savedEnv_->c_str(), 1);
    else ::unsetenv(envName_.c_str());
  }
  // The serial side refers to the engine, so it is stopped and destroyed first; the folder goes
  // once both are gone.
  if (serial_) serial_->Stop();
  serial_.reset();
  engine_.reset();
  if (!folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
}

const std::string& PacedPrinter::DevicePath() const {
  static const std::string none;
  return serial_ ? serial_->DevicePath() : none;
}

void PacedPrinter::MapComPort(int port) {
  envName_ = "TOVEK_COM" + std::to_string(port);
  // The old value is copied before setenv, which may invalidate the pointer getenv returned. With
  // no old value savedEnv_ stays empty, and the destructor unsets the variable.
  if (const char* old = std::getenv(envName_.c_str())) savedEnv_ = old;
  ::setenv(envName_.c_str(), DevicePath().c_str(), 1);
}

size_t PacedPrinter::Received() { return static_cast<size_t>(capture_.Count()); }

bool PacedPrinter::WaitForBytes(size_t count, uint32_t timeoutMs) {
  BeforeWait();  // a wait of the calling thread: its network lines hand over what they hold
  const int64_t end = MonotonicMicros() + int64_t{timeoutMs} * 1000;
  while (Received() < count) {
    if (MonotonicMicros() >= end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

uint64_t PacedPrinter::Reads() const { return serial_ ? serial_->Reads() : 0; }

int64_t PacedPrinter::LastByteMicros() const {
  // The printer's record is on the platform clock: the real monotonic clock here.
  const uint64_t taken = serial_ ? serial_->LastTakenUs() : 0;
  return taken == 0 ? -1 : static_cast<int64_t>(taken);
}

int64_t PacedPrinter::TakenAt(size_t count, uint32_t timeoutMs) {
  return WaitForBytes(count, timeoutMs) ? LastByteMicros() : -1;
}

std::vector<uint8_t> PacedPrinter::TakenFrom(size_t n) {
  if (!engine_) return {};
  const std::vector<uint8_t> all = capture_.Bytes();
  // Clamping n keeps the start within the capture: with 10 bytes taken, n = 12 gives an empty
  // result.
  return std::vector<uint8_t>(all.begin() + static_cast<long>(std::min(n, all.size())), all.end());
}

WriteLoopCost BareWriteLoop(PacedPrinter& printer, const tovek::LineSettings& settings, size_t bytes) {
  WriteLoopCost cost;
  // The line set up as the toolkit sets it (raw, the speed asked for), then
  // used blocking: a full line puts the writer to sleep in the kernel.
  SerialLine line;
  if (!line.Open(printer.DevicePath(), settings)) return cost;
  const int fd = line.Fd();
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Bytes taken earlier must not count: with 500 already there and 10,000 to send, the wait below
  // is for 10,500.
  const size_t before = printer.Received();
  const int64_t start = MonotonicMicros();
  const double cpu = ThreadCpuMicros();
  for (size_t i = 0; i < bytes; ++i) {
    const uint8_t byte = static_cast<uint8_t>('A' + i % 26);
    // Only an interrupted write is retried; another error returns with cost.bytes still 0.
    while (::write(fd, &byte, 1) != 1) {
      if (errno != EINTR) return cost;
    }
  }
  // Read before the wait, so that its polling adds nothing to the writer's processor time.
  cost.cpuUsPerByte = (ThreadCpuMicros() - cpu) / static_cast<double>(bytes ? bytes : 1);
  printer.WaitForBytes(before + bytes);
  cost.bytes = bytes;
  cost.deliveredMs = static_cast<double>(printer.LastByteMicros() - start) / 1000.0;
  return cost;
}

}  // namespace tovek::bench
