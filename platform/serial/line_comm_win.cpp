// A serial line on Windows: the system's serial API on "\\.\COMn", opened for
// overlapped I/O. Writes go to the driver in the background (one transfer in
// flight, its bytes copied); reads take what the driver holds at once (read
// time-outs of "return at once"); a wait for input is one overlapped read of
// a byte that ends when a byte comes, kept for the next read.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cwctype>
#include <deque>
#include <vector>

#include "platform/base/text.h"
#include "platform/serial/line_device.h"
#include "platform/time/tick.h"

namespace tovek::serial_detail {

// The system's text of an error, "the port is in use" style.
std::string SystemErrorText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = n > 0 && text ? Utf8FromWide(std::wstring_view(text, n)) : std::string();
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                              message.back() == '.'))
    message.pop_back();
  if (message.empty()) message = "error " + std::to_string(code);
  if (message.size() > 1 && message[0] >= 'A' && message[0] <= 'Z' && !(message[1] >= 'A' && message[1] <= 'Z'))
    message[0] = static_cast<char>(message[0] - 'A' + 'a');
  return message;
}

LineDevice::~LineDevice() = default;

LineDevice::Readiness LineDevice::WaitReady(bool, uint32_t ms) {
  tovek::SleepMs(std::min<uint32_t>(ms, 1));
  return kTimedOut;
}

void LineDevice::AwaitWritable(uint32_t ms) { ::Sleep(std::min<uint32_t>(ms, 1)); }

namespace {

// An event for one overlapped operation, closed with it.
class Overlapped {
 public:
  Overlapped() { ov_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  ~Overlapped() {
    if (ov_.hEvent) CloseHandle(ov_.hEvent);
  }
  Overlapped(const Overlapped&) = delete;
  Overlapped& operator=(const Overlapped&) = delete;
  OVERLAPPED* get() { return &ov_; }
  HANDLE Event() const { return ov_.hEvent; }
  void Reset() {
    ResetEvent(ov_.hEvent);
    ov_.Internal = ov_.InternalHigh = 0;
    ov_.Offset = ov_.OffsetHigh = 0;
  }

 private:
  OVERLAPPED ov_{};
};

class CommDevice final : public LineDevice {
 public:
  CommDevice(HANDLE handle, HANDLE turn) : LineDevice(-1), handle_(handle), turn_(turn) {}
  ~CommDevice() override {
    // What is still on its way goes with the port, as a close drops it.
    if (writing_ || waitingRead_) CancelIo(handle_);
    if (writing_) FinishWrite(true);
    if (waitingRead_) FinishWaitRead();
    CloseHandle(handle_);
    if (turn_) CloseHandle(turn_);
  }
  LineKind Kind() const override { return LineKind::Tty; }

  Status MakeRaw(bool keepFraming) override {
    SetupComm(handle_, 4096, 4096);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb)) return Refusal(SystemErrorText(GetLastError()));
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
    if (!keepFraming) {
      dcb.ByteSize = 8;
      dcb.Parity = NOPARITY;
      dcb.fParity = FALSE;
      dcb.StopBits = ONESTOPBIT;
    }
    if (!SetCommState(handle_, &dcb)) return Refusal(SystemErrorText(GetLastError()));
    return SetReadAtOnce();
  }

  Status Configure(const LineSettings& settings) override {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb)) return Refusal(SystemErrorText(GetLastError()));
    static constexpr BYTE kParity[] = {NOPARITY, EVENPARITY, ODDPARITY, MARKPARITY, SPACEPARITY};
    dcb.Parity = kParity[static_cast<int>(settings.parity)];
    dcb.fParity = settings.parity != Parity::None;
    dcb.StopBits = settings.stopBits == StopBits::One ? ONESTOPBIT
                   : settings.stopBits == StopBits::Two ? TWOSTOPBITS : ONE5STOPBITS;
    return Apply(dcb, settings.baud, settings.dataBits);
  }

  Status ConfigureBaud(uint32_t baud, int dataBits) override {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb)) return Refusal(SystemErrorText(GetLastError()));
    return Apply(dcb, baud, dataBits);  // parity and stop bits as they were
  }

  std::optional<uint32_t> BaudInForce() const override {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb)) return std::nullopt;
    return static_cast<uint32_t>(dcb.BaudRate);
  }

  std::ptrdiff_t WriteSome(const uint8_t* bytes, size_t count) override {
    if (writing_ && !FinishWrite(false)) return 0;  // the transfer in flight still runs
    if (!failure_.empty()) {
      errno = EIO;
      return -1;
    }
    outgoing_.assign(bytes, bytes + std::min<size_t>(count, 4096));
    writeOv_.Reset();
    DWORD written = 0;
    if (WriteFile(handle_, outgoing_.data(), static_cast<DWORD>(outgoing_.size()), &written, writeOv_.get())) {
      return static_cast<std::ptrdiff_t>(written);
    }
    const DWORD err = GetLastError();
    if (err != ERROR_IO_PENDING) {
      failure_ = "write failed: " + SystemErrorText(err);
      errno = EIO;
      return -1;
    }
    writing_ = true;  // the driver has the bytes
    return static_cast<std::ptrdiff_t>(outgoing_.size());
  }

  // Waits for the transfer in flight in real time (the thread that sends held bytes).
  void AwaitWritable(uint32_t ms) override {
    if (writing_) WaitForSingleObject(writeOv_.Event(), ms);
  }

  size_t OutputPending() const override {
    DWORD errors = 0;
    COMSTAT stat{};
    const size_t queued = ClearCommError(handle_, &errors, &stat) ? stat.cbOutQue : 0;
    return queued + (writing_ ? outgoing_.size() : 0);
  }

  size_t Unsent() override {
    if (writing_) FinishWrite(false);
    return OutputPending();
  }

  void AwaitSent(size_t, uint32_t maxMs) override {
    if (writing_) {
      WaitOn(WaitTarget{writeOv_.Event()}, maxMs);
      FinishWrite(false);
    } else {
      tovek::SleepMs(std::min<uint32_t>(maxMs, 1));
    }
  }

  Readiness WaitReady(bool forOutput, uint32_t ms) override {
    if (forOutput) {
      if (!writing_) return kReady;
      const short ready = WaitOn(WaitTarget{writeOv_.Event()}, ms);
      FinishWrite(false);
      return ready ? kReady : kTimedOut;
    }
    if (!readAhead_.empty() || InputWaiting() > 0) return kReady;
    if (!StartWaitRead()) return kGone;
    const short ready = WaitOn(WaitTarget{waitOv_.Event()}, ms);
    if (!ready) CancelIo(handle_);
    FinishWaitRead();
    if (!failure_.empty()) return kGone;
    return readAhead_.empty() ? kTimedOut : kReady;
  }

  size_t InputWaiting() override {
    DWORD errors = 0;
    COMSTAT stat{};
    const size_t queued = ClearCommError(handle_, &errors, &stat) ? stat.cbInQue : 0;
    return readAhead_.size() + queued;
  }

  size_t Read(std::span<uint8_t> buffer) override {
    size_t n = 0;
    while (n < buffer.size() && !readAhead_.empty()) {
      buffer[n++] = readAhead_.front();
      readAhead_.pop_front();
    }
    if (n == buffer.size()) return n;
    // Only what the driver holds: a read for more than that may wait for it
    // (Wine's comm driver does, whatever the timeouts say).
    DWORD errors = 0;
    COMSTAT stat{};
    const size_t queued = ClearCommError(handle_, &errors, &stat) ? stat.cbInQue : 0;
    if (queued == 0) return n;
    Overlapped ov;
    DWORD got = 0;
    BOOL ok = ReadFile(handle_, buffer.data() + n, static_cast<DWORD>(std::min(buffer.size() - n, queued)), &got,
                      ov.get());
    if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(handle_, ov.get(), &got, TRUE);
    return n + (ok ? got : 0);
  }

 private:
  // Reads return at once with what the driver holds.
  Status SetReadAtOnce() {
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = 0;
    t.ReadTotalTimeoutConstant = 0;
    t.WriteTotalTimeoutMultiplier = 0;
    t.WriteTotalTimeoutConstant = 0;
    if (!SetCommTimeouts(handle_, &t)) return Refusal(SystemErrorText(GetLastError()));
    return {};
  }

  // A read of one byte that waits for it (ended by CancelIo when the wait
  // is over on the platform clock).
  bool StartWaitRead() {
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = MAXDWORD;
    t.ReadTotalTimeoutConstant = MAXDWORD - 1;
    if (!SetCommTimeouts(handle_, &t)) return false;
    waitOv_.Reset();
    DWORD got = 0;
    waitingRead_ = true;
    if (ReadFile(handle_, &waitByte_, 1, &got, waitOv_.get()) || GetLastError() == ERROR_IO_PENDING) return true;
    waitingRead_ = false;
    (void)SetReadAtOnce();
    return false;
  }

  // Ends the read of a byte (cancelled or not): a byte it got is kept.
  void FinishWaitRead() {
    DWORD got = 0;
    if (GetOverlappedResult(handle_, waitOv_.get(), &got, TRUE) && got == 1) readAhead_.push_back(waitByte_);
    waitingRead_ = false;
    (void)SetReadAtOnce();
  }

  // True when the transfer in flight has ended (wait: until it does).
  bool FinishWrite(bool wait) {
    DWORD written = 0;
    if (!GetOverlappedResult(handle_, writeOv_.get(), &written, wait ? TRUE : FALSE)) {
      const DWORD err = GetLastError();
      if (err == ERROR_IO_INCOMPLETE) return false;
      if (err != ERROR_OPERATION_ABORTED) failure_ = "write failed: " + SystemErrorText(err);
    }
    writing_ = false;
    outgoing_.clear();
    return true;
  }

  Status Apply(DCB& dcb, uint32_t baud, int dataBits) {
    if (Status speed = CheckLineSpeed(baud, dataBits); !speed) return speed;
    dcb.BaudRate = baud;
    dcb.ByteSize = static_cast<BYTE>(dataBits);
    if (!SetCommState(handle_, &dcb)) return Refusal(SystemErrorText(GetLastError()));
    return {};
  }

  HANDLE handle_;
  HANDLE turn_;  // the port's name among this machine's lines, held while open
  Overlapped writeOv_;
  Overlapped waitOv_;
  std::vector<uint8_t> outgoing_;
  bool writing_ = false;
  bool waitingRead_ = false;
  uint8_t waitByte_ = 0;
  std::deque<uint8_t> readAhead_;
  std::string failure_;
};

}  // namespace

// Every rate the driver takes is set as it is: Windows has no table of them.
bool IsStandardBaudRate(uint32_t baud) {
  static constexpr uint32_t kRates[] = {110,   300,   600,   1200,   2400,   4800,   9600,  14400,
                                        19200, 38400, 57600, 115200, 128000, 256000};
  return std::find(std::begin(kRates), std::end(kRates), baud) != std::end(kRates);
}

OpenedDevice OpenTty(const std::string& path) {
  // The system keeps a port to one opener; the lines of this machine also
  // take turns on a name of the port, which holds where a port driver lets a
  // second opener in.
  std::wstring turnName = L"Local\\tovek-line-";
  for (const wchar_t c : WideFromUtf8(path)) turnName += c == L'\\' ? L'_' : static_cast<wchar_t>(towlower(c));
  const HANDLE turn = CreateMutexW(nullptr, FALSE, turnName.c_str());
  if (turn != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(turn);
    return Refusal("in use by another program");
  }
  const HANDLE handle = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (turn) CloseHandle(turn);
    return Refusal(err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION ? "in use by another program"
                   : err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? "no such device"
                                                                                  : SystemErrorText(err));
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(handle, &dcb)) {
    CloseHandle(handle);
    if (turn) CloseHandle(turn);
    return Refusal("not a serial line");
  }
  return OpenedDevice(std::make_unique<CommDevice>(handle, turn));
}

OpenedDevice OpenUsbPrinter(const std::string&) {
  return Refusal("USB printer lines of the usblp driver are Linux devices");
}

}  // namespace tovek::serial_detail
