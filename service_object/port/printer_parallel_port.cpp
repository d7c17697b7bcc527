/*
 * Drives the printer port by direct register access: output bytes become strobed writes, and the
 * nibbles the printer sends back become one status byte. A port is three consecutive registers,
 * and the control changes made here read the register first so that the other lines keep their
 * level. Sending and status polling share one stall flag per port, because the status request goes
 * out through the ordinary write.
 */
#include "service_object/port/printer_parallel_port.h"

#include "escpos/commands.h"
#include "platform/parallel/handshake.h"
#include "platform/parallel/parallel_port.h"

namespace tovek::so {

namespace {

constexpr BYTE kStatusAck = 0x40;
constexpr BYTE kStatusNibble2 = 0x20;
constexpr BYTE kStatusNibble1 = 0x10;
constexpr BYTE kStatusNibble0 = 0x08;  // also: 0 after a byte means another follows

constexpr BYTE kControlStrobe = 0x01;
constexpr BYTE kControlAutoFeed = 0x02;  // the host's busy line in the reverse transfer
constexpr BYTE kControlInit = 0x04;
constexpr BYTE kControlSelectIn = 0x08;

struct Registers {
  uint16_t data, status, control;
};

Registers RegistersOf(Lpt port) {
  uint16_t base = port == Lpt::Lpt1 ? kLpt1Base : kLpt2Base;
  return {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2)};
}

BYTE ReadReg(uint16_t address) { return static_cast<BYTE>(Inp32(address) & 0xFF); }

void ModifyControl(const Registers& r, BYTE clearMask, BYTE setMask) {
  BYTE value = ReadReg(r.control);
  value = static_cast<BYTE>((value & ~clearMask) | setMask);
  Out32(r.control, value);
}

// The nibble carried by status bits 3, 4, 5 and inverted 7.
BYTE NibbleOf(BYTE s) {
  // Bit 7 counts as a one when it is clear: status 0xB0 gives 0x6, and 0x88 gives 0x1.
  BYTE n = 0;
  if (s & kStatusNibble0) n |= 0x1;
  if (s & kStatusNibble1) n |= 0x2;
  if (s & kStatusNibble2) n |= 0x4;
  if (!(s & kStatusNotBusy)) n |= 0x8;
  return n;
}

bool IsStatusAnswer(BYTE b) {
  return b == escpos::kStatusReady || b == escpos::kStatusPin3Low || b == escpos::kStatusOffline;
}

}  // namespace

bool ParallelPort::WriteBytes(Lpt port, const BYTE* bytes, LONG count) {
  if (count <= 0 || bytes == nullptr) return true;
  Registers r = RegistersOf(port);
  bool& stalled = stalled_[Index(port)];
  bool allSent = true;
  for (LONG i = 0; i < count; ++i) {
    Out32(r.data, bytes[i]);
    // A stalled port gets one look at BUSY, no wait.
    if (!WaitUntilNotBusy(r.data, stalled ? 0 : kBusyBoundMs)) {
      allSent = false;  // not strobed: the printer never became ready
      // Outlives the call, so later calls do not wait either: three bytes to a switched-off
      // printer cost 2000 + 0 + 0 ms, and the next call costs nothing until BUSY clears.
      stalled = true;
      continue;
    }
    stalled = false;
    Strobe(r.data);
  }
  return allSent;
}

StatusAnswer ParallelPort::ReadStatus(Lpt port) {
  // A printer that cannot be reached reads as offline.
  static constexpr escpos::Sequence kRequest = escpos::TransmitStatus(escpos::kPrinterStatus);
  if (!WriteBytes(port, kRequest.data(), static_cast<LONG>(kRequest.size()))) return {escpos::kStatusOffline, false};

  Registers r = RegistersOf(port);
  // Has to be on the data lines before the strobe pulse below, which presents it to the printer.
  Out32(r.data, 0x00);
  ModifyControl(r, kControlAutoFeed | kControlInit | kControlSelectIn, kControlAutoFeed | kControlInit);
  ModifyControl(r, 0, kControlStrobe);
  ModifyControl(r, kControlStrobe | kControlAutoFeed, 0);

  BYTE received[4] = {0, 0, 0, 0};
  for (int stored = 0; stored < 4;) {
    ModifyControl(r, 0, kControlAutoFeed);
    BYTE low = NibbleOf(ReadReg(r.status));
    ModifyControl(r, kControlAutoFeed, 0);
    ModifyControl(r, 0, kControlAutoFeed);
    BYTE high = NibbleOf(ReadReg(r.status));
    ModifyControl(r, kControlAutoFeed, 0);
    // The low nibble comes first: 0x6 and then 0x1 make 0x16.
    received[stored++] = static_cast<BYTE>((high << 4) | low);
    // Tested after storing, so at least one byte is taken; unfilled slots stay 0, which is no
    // status answer.
    if (ReadReg(r.status) & kStatusNibble0) break;  // no further byte
  }

  ModifyControl(r, 0, kControlSelectIn);
  // Neither wait's result is checked, so a printer that never moves ACK costs at most 2 x 1000 ms
  // and the bytes already received still count.
  WaitForStatus(r.data, kStatusAck, 0, kAckBoundMs);
  ModifyControl(r, 0, kControlAutoFeed);
  WaitForStatus(r.data, kStatusAck, kStatusAck, kAckBoundMs);
  ModifyControl(r, kControlAutoFeed, 0);

  if (port == Lpt::Lpt1) {
    const BYTE first = received[0];
    return {(first == escpos::kStatusReady || first == escpos::kStatusPin3Low) ? first : escpos::kStatusOffline, true};
  }
  BYTE result = escpos::kStatusOffline;
  // The last match wins: 0x12, 0x16, 0, 0 gives 0x16 here, where LPT1 would answer 0x12.
  for (BYTE b : received) {
    if (IsStatusAnswer(b)) result = b;
  }
  return {result, true};
}

}  // namespace tovek::so
