// Where the service object's printer output goes: one byte at a time, in the
// order it is produced, never buffered. The production sink is PortWrite; the
// print pipeline's tests use a sink that records the bytes, so a translation
// is a table of inputs and bytes without a port.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>

#include "platform/base/win_types.h"
#include "service_object/port/delivery.h"

namespace tovek::so {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes one byte: false when it could not be delivered (not taken within
  // the port's bound, or written to a configured serial port whose open
  // failed); a byte dropped while a cut has closed the serial port is no
  // failure.
  virtual bool Write(BYTE byte) = 0;
  // The shared serial port as the pipeline sees it: the cut sequence closes it
  // and PrintNormal and PrintBitmap open it again (with the configured port
  // number and baud rate; opening an open port changes nothing).
  virtual void CloseSerialPort() = 0;
  virtual void OpenSerialPort() = 0;

  // Every byte is written, also after one that was not delivered; false when
  // any was not.
  bool Write(std::initializer_list<BYTE> bytes) { return Write(std::span<const BYTE>(bytes.begin(), bytes.size())); }
  bool Write(std::span<const BYTE> bytes) {
    bool delivered = true;
    for (BYTE b : bytes) delivered = Write(b) && delivered;
    return delivered;
  }
};

// The production sink: PortWrite, PortReadStatus, and the shared serial port
// of the process. It remembers the worst delivery since it was last asked, so
// that a method learns from it whether everything it sent arrived.
class PortSink final : public ByteSink {
 public:
  bool Write(BYTE byte) override;
  void CloseSerialPort() override;
  void OpenSerialPort() override;
  using ByteSink::Write;
  // The printer status over the parallel port PortName selects; a request
  // that could not be delivered counts as a byte that was not.
  BYTE ReadParallelStatus();
  // The end of a method's output (EndOfOutput): what the serial line held
  // back and could not hand over counts as a byte that was not delivered.
  void EndOfOutput();
  // The worst delivery of the bytes and status requests since the last call;
  // starts afresh.
  Delivery TakeDelivery() { return std::exchange(delivery_, Delivery::Delivered); }

 private:
  Delivery delivery_ = Delivery::Delivered;
};

}  // namespace tovek::so
