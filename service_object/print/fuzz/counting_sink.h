// The sink of the print pipeline's fuzz targets: counts what would be sent.
#pragma once

#include <cstddef>

#include "service_object/print/byte_sink.h"

namespace tovek::so {

class CountingSink final : public ByteSink {
 public:
  using ByteSink::Write;
  bool Write(BYTE) override {
    ++bytes;
    return true;
  }
  void CloseSerialPort() override {}
  void OpenSerialPort() override {}
  size_t bytes = 0;
};

}  // namespace tovek::so
