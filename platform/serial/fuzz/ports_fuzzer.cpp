// Fuzzes the ports file reader and the COM port name reader: any file gives
// entries for ports 1..255 only, each with a device path, and the name reader
// takes any text.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/serial/com_map.h"

namespace {

std::string PortsFile() {
  static const std::string path = [] {
    char name[] = "/tmp/tovek-ports-fuzz-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    setenv("TOVEK_PORTS", name, 1);
    return std::string(name);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = PortsFile();
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  std::string error;
  for (const auto& [port, device] : tovek::ReadComPortsFile(&error)) {
    if (port < 1 || port > 255 || device.empty()) std::abort();
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto port = tovek::ParseComPortName(text); port && (*port < 1 || *port > 255)) std::abort();
  return 0;
}
