#include "setup_tool/shell/mscomm.h"

#include "platform/serial/com_map.h"

namespace kestrova {

std::string MSComm::PortName() const { return "COM" + std::to_string(commPort_); }

std::string MSComm::DevicePath() const {
  auto device = tovek::ComPortDevice(commPort_);
  return device ? *device : std::string();
}

std::string MSComm::PortAndDevice() const {
  const std::string device = line_.IsOpen() ? line_.DevicePath() : DevicePath();
  return device.empty() ? PortName() : PortName() + " (" + device + ")";
}

tovek::Error MSComm::NotOpen() const { return tovek::Error{PortName(), {}, "port is not open"}; }

tovek::Status MSComm::PortOpen(bool open) {
  if (!open) {
    line_.Close();
    return {};
  }
  if (line_.IsOpen()) return {};
  const std::string device = DevicePath();
  if (device.empty()) return tovek::Error{PortName(), {}, "no such port"};
  // The line names its device; the port names it with the device behind it.
  tovek::Status opened = line_.Open(device, settings_);
  if (!opened) return opened.error().About(PortName() + " (" + device + ")");
  return {};
}

tovek::Status MSComm::Output(std::span<const uint8_t> bytes) {
  if (!line_.IsOpen()) return NotOpen();
  tovek::Status written = line_.Write(bytes);
  if (!written) return written.error().About(PortAndDevice());
  return {};
}

size_t MSComm::OutBufferCount() const { return line_.IsOpen() ? line_.OutputPending() : 0; }

size_t MSComm::InBufferCount() const { return line_.IsOpen() ? line_.InputWaiting() : 0; }

tovek::Status MSComm::WaitOutputSent(uint32_t standstillMs, size_t* unsent) {
  *unsent = 0;
  if (!line_.IsOpen()) return NotOpen();
  tovek::Status sent = line_.WaitSent(standstillMs, unsent);
  if (!sent) return sent.error().About(PortAndDevice());
  return {};
}

size_t MSComm::WaitInput(uint32_t limitMs) { return line_.IsOpen() ? line_.WaitForInput(limitMs) : 0; }

std::vector<uint8_t> MSComm::Input() {
  std::vector<uint8_t> bytes;
  if (!line_.IsOpen()) return bytes;
  // Reads take what waits without waiting; one that fills its room may have
  // left more.
  constexpr size_t kRoom = 4096;
  for (;;) {
    const size_t old = bytes.size();
    bytes.resize(old + kRoom);
    const size_t got = line_.ReadWaiting(std::span<uint8_t>(bytes.data() + old, kRoom));
    bytes.resize(old + got);
    if (got < kRoom) break;
  }
  return bytes;
}

}  // namespace kestrova
