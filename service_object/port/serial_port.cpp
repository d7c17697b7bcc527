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
  return true;
}

bool SerialPort::ClosePort() {
  if (open_) {
    line_.Close();
    open_ = false;
  }
  openFailed_ = false;
  return true;
}

LONG SerialPort::WriteBytes(const BYTE* bytes, LONG count) {
  if (count <= 0 || bytes == nullptr) return 0;
  if (!open_) {
    if (openFailed_) withoutPort_ += static_cast<uint64_t>(count);
    return 0;
  }
  for (LONG i = 0; i < count; ++i) {
    // A byte that is not taken within the bound is dropped; the next follows.
    if (line_.Write(std::span<const uint8_t>(bytes + i, 1), kByteWriteBoundMs) != 1) ++undelivered_;
  }
  return count;
}

void SerialPort::HandOver() {
  size_t unsent = 0;
  if (open_ && !line_.Flush(kByteWriteBoundMs, &unsent)) undelivered_ += std::max<size_t>(unsent, 1);
}

LONG SerialPort::ReadWaiting(BYTE* buffer, LONG limit) {
  if (!open_ || buffer == nullptr || limit <= 0) return 0;
  size_t waiting = line_.InputWaiting();
  if (waiting == 0) return 0;
  size_t n = std::min(waiting, static_cast<size_t>(limit));
  return static_cast<LONG>(line_.ReadWaiting(std::span<uint8_t>(buffer, n)));
}

}  // namespace tovek::so
