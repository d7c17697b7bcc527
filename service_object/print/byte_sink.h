// Where the service object's printer output goes: one byte at a time, in the
// order it is produced, never buffered. The production sink is PortWrite; the
// print pipeline's tests use a sink that records the bytes, so a translation
// is a table of inputs and bytes without a port.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "platform/base/win_types.h"

namespace tovek::so {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(BYTE byte) = 0;
  // The shared serial port as the pipeline sees it: the cut sequence closes it
  // and PrintNormal and PrintBitmap open it again (with the configured port
  // number and baud rate; opening an open port changes nothing).
  virtual void CloseSerialPort() = 0;
  virtual void OpenSerialPort() = 0;

  void Write(std::initializer_list<BYTE> bytes) {
    for (BYTE b : bytes) Write(b);
  }
  void Write(std::span<const BYTE> bytes) {
    for (BYTE b : bytes) Write(b);
  }
};

// The production sink: PortWrite, and the shared serial port of the process.
class PortSink final : public ByteSink {
 public:
  void Write(BYTE byte) override;
  void CloseSerialPort() override;
  void OpenSerialPort() override;
  using ByteSink::Write;
};

}  // namespace tovek::so
