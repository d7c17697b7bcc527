#include "service_object/port/serial_port.h"

#include <algorithm>
#include <span>

#include "platform/serial/com_map.h"

namespace tovek::so {

namespace {
constexpr uint32_t kByteWriteBoundMs = 1000;
}  // namespace

bool SerialPort::OpenPort(int portNumber, int baudRate) {
  if (open_) return true;
  // Without a speed or a port number no device is tried: nothing opens.
  if (baudRate <= 0) return false;
  std::optional<std::string> device = ComPortDevice(portNumber);
  if (!device) return false;
  // Baud rate and 8 data bits; parity and stop bits stay as the line had them.
  if (!line_.Open(*device, static_cast<uint32_t>(baudRate), 8)) {
    openFailed_ = true;
    return false;
  }
  open_ = true;
  openFailed_ = false;
  EndCall();
  return true;
}

bool SerialPort::ClosePort() {
  if (open_) {
    line_.Close();
    open_ = false;
  }
  openFailed_ = false;
  EndCall();
  return true;
}

LONG SerialPort::WriteBytes(const BYTE* bytes, LONG count) {
  if (!open_) return 0;
  if (count <= 0 || bytes == nullptr) return 0;
  wrote_ = true;
  LONG delivered = 0;
  for (LONG i = 0; i < count; ++i) {
    // Once a byte of the call was not taken within the bound, the line has
    // stopped: the call's later bytes are dropped without a wait.
    if (StalledNow()) continue;
    if (line_.Write(std::span<const uint8_t>(bytes + i, 1), kByteWriteBoundMs)) {
      ++delivered;
    } else {
      stalled_ = true;
    }
  }
  return delivered;
}

bool SerialPort::StalledNow() {
  // Bytes a network line held back may have stood still at a wait or a read
  // of this call: they did not go, and the line is as stopped as at a write.
  if (!stalled_ && line_.OutputStalls() != stallsBefore_) stalled_ = true;
  return stalled_;
}

bool SerialPort::HandOver() {
  bool delivered = true;
  if (open_) {
    if (StalledNow()) {
      delivered = false;  // what stood still did not go; no more waits
    } else if (wrote_) {
      delivered = static_cast<bool>(line_.Flush(kByteWriteBoundMs));
    }
  }
  EndCall();
  return delivered;
}

void SerialPort::EndCall() {
  // A stalled call ends without another wait; what the line still holds
  // waits for the next call, which tries the line again.
  stalled_ = false;
  wrote_ = false;
  stallsBefore_ = line_.OutputStalls();
}

LONG SerialPort::ReadWaiting(BYTE* buffer, LONG limit) {
  if (!open_ || buffer == nullptr || limit <= 0) return 0;
  size_t waiting = line_.InputWaiting();
  if (waiting == 0) return 0;
  size_t n = std::min(waiting, static_cast<size_t>(limit));
  return static_cast<LONG>(line_.ReadWaiting(std::span<uint8_t>(buffer, n)));
}

}  // namespace tovek::so
