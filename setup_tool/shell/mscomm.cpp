#include "setup_tool/shell/mscomm.h"

#include "platform/serial/com_map.h"

namespace kestrova {

std::string MSComm::PortName() const { return "COM" + std::to_string(commPort_); }

std::string MSComm::DevicePath() const {
  auto device = tovek::ComPortDevice(commPort_);
  return device ? *device : std::string();
}

bool MSComm::PortOpen(bool open) {
  if (!open) {
    line_.Close();
    return true;
  }
  if (line_.IsOpen()) return true;
  error_.clear();
  const std::string device = DevicePath();
  if (device.empty()) {
    error_ = PortName() + ": no such port";
    return false;
  }
  if (!line_.Open(device, settings_)) {
    error_ = LineFailure("could not open");
    return false;
  }
  return true;
}

// "COMn (device): reason": the line names its device before its reason, so
// only the reason after that path is kept.
std::string MSComm::LineFailure(const std::string& fallback) const {
  const std::string& device = line_.DevicePath();
  std::string why = line_.LastError();
  const std::string prefix = device + ": ";
  if (why.rfind(prefix, 0) == 0) why = why.substr(prefix.size());
  return PortName() + " (" + device + "): " + (why.empty() ? fallback : why);
}

bool MSComm::Output(std::span<const uint8_t> bytes) {
  if (!line_.IsOpen()) {
    error_ = PortName() + ": port is not open";
    return false;
  }
  if (line_.Write(bytes) != bytes.size()) {
    error_ = LineFailure("write failed");
    return false;
  }
  return true;
}

size_t MSComm::OutBufferCount() const { return line_.IsOpen() ? line_.OutputPending() : 0; }

size_t MSComm::InBufferCount() const { return line_.IsOpen() ? line_.InputWaiting() : 0; }

bool MSComm::WaitOutputSent(uint32_t standstillMs, size_t* unsent) {
  *unsent = 0;
  if (!line_.IsOpen()) {
    error_ = PortName() + ": port is not open";
    return false;
  }
  if (line_.WaitSent(standstillMs, unsent)) return true;
  error_ = LineFailure("output not sent");
  return false;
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
