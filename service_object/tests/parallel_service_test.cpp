// The service object printing on LPT1 / LPT2 (the simulated parallel printer
// attached in-process): where output goes and what the status check reports.
#include <gtest/gtest.h>

#include "platform/opos/opos_constants.h"
#include "service_object/port/printer_parallel_port.h"
#include "service_object/tests/so_harness.h"
#include "simulator/fixture/virtual_printer.h"

namespace sotest {
namespace {

using tovek::ArgI4;

class ParallelServiceTest : public ServiceObjectFixture {};

TEST_F(ParallelServiceTest, StatusCheckOnParallelPortMapsTheAnswer) {
  struct Case {
    int lpt;
    std::optional<uint8_t> status;  // nullopt: switched off
    LONG result, resultCode, extended;
    std::vector<LONG> events;
  };
  // Before each check: ResultCode 106 (RecLineChars 61), ResultCodeExtended as
  // the previous case left it (0 after OpenService). A switched-off printer
  // reads as cover open once the waits end, and the request it never took
  // makes the call report a time-out.
  const Case cases[] = {
      {1, 0x12, OPOS_SUCCESS, OPOS_E_ILLEGAL, 0, {}},
      {1, 0x16, OPOS_SUCCESS, OPOS_SUCCESS, 0, {PTR_SUE_COVER_OK, PTR_SUE_REC_PAPEROK}},
      {1, 0x1E, OPOS_SUCCESS, OPOS_E_ILLEGAL, OPOS_EPTR_COVER_OPEN, {PTR_SUE_COVER_OPEN}},
      {2, 0x16, OPOS_SUCCESS, OPOS_SUCCESS, 0, {PTR_SUE_COVER_OK, PTR_SUE_REC_PAPEROK}},
      {2, 0x12, OPOS_SUCCESS, OPOS_E_ILLEGAL, 0, {}},
      {1, std::nullopt, OPOS_E_TIMEOUT, OPOS_E_TIMEOUT, OPOS_EPTR_COVER_OPEN, {PTR_SUE_COVER_OPEN}},
      {2, 0x16, OPOS_SUCCESS, OPOS_SUCCESS, 0, {PTR_SUE_COVER_OK, PTR_SUE_REC_PAPEROK}},
      {2, std::nullopt, OPOS_E_TIMEOUT, OPOS_E_TIMEOUT, OPOS_EPTR_COVER_OPEN, {PTR_SUE_COVER_OPEN}},
  };
  tovek::test::VirtualParallelPrinter lpt1(1), lpt2(2);
  tovek::test::VirtualParallelPrinter* printers[2] = {&lpt1, &lpt2};
  env.ConfigureDevice("LPT1DEV", "LPT1", std::nullopt, std::nullopt);
  env.ConfigureDevice("LPT2DEV", "LPT2", std::nullopt, std::nullopt);
  ServiceObject so;
  for (const Case& c : cases) {
    SCOPED_TRACE("LPT" + std::to_string(c.lpt) + " status " + (c.status ? std::to_string(*c.status) : "off"));
    tovek::test::VirtualParallelPrinter& printer = *printers[c.lpt - 1];
    ASSERT_TRUE(Opened(so, c.lpt == 1 ? "LPT1DEV" : "LPT2DEV"));
    so.SetNumber(PIDXPtr_RecLineChars, 61);
    printer.SetSwitchedOff(!c.status);
    if (c.status) printer.SetStatus(*c.status);
    const size_t sentBefore = printer.Captured().size();
    control.events.clear();
    EXPECT_EQ(so.Call(DISPID_CheckHealth, {ArgI4(OPOS_CH_INTERNAL)}), c.result);
    std::vector<uint8_t> sent = printer.Captured();
    sent.erase(sent.begin(), sent.begin() + static_cast<long>(sentBefore));
    EXPECT_EQ(Hex(sent), c.status ? "10 04 01" : "");
    EXPECT_EQ(so.GetNumber(PIDX_ResultCode), c.resultCode);
    EXPECT_EQ(so.GetNumber(PIDX_ResultCodeExtended), c.extended);
    std::vector<LONG> values;
    for (const auto& e : control.events) values.push_back(e.value);
    EXPECT_EQ(values, c.events);
    printer.SetSwitchedOff(false);
  }
}

// A printer that stays busy past the port's bound loses the method's bytes:
// a method with a result parameter says so with OPOS_E_TIMEOUT, in its result
// and in ResultCode, and the next call that delivers reports afresh.
TEST_F(ParallelServiceTest, BytesLostToABusyPrinterMakeTheMethodReportATimeOut) {
  tovek::test::VirtualParallelPrinter lpt1(1);
  ServiceObject so;
  ASSERT_TRUE(OpenKX510(so, "LPT1", std::nullopt, std::nullopt));

  lpt1.SetSwitchedOff(true);  // BUSY never clears
  const uint64_t before = clock.NowMs();
  EXPECT_EQ(so.Call(DISPID_ClaimDevice, {ArgI4(1000)}), OPOS_E_TIMEOUT);
  // One bound for the first byte, the claim's own second, nothing more.
  EXPECT_LE(clock.NowMs() - before, 1000u + tovek::so::ParallelPort::kBusyBoundMs + 50);
  EXPECT_EQ(so.GetNumber(PIDX_ResultCode), OPOS_E_TIMEOUT);
  EXPECT_EQ(so.GetNumber(PIDX_Claimed), 1);
  // A method without a result parameter stays silent, and leaves ResultCode.
  so.SetNumber(PIDXPtr_CharacterSet, 11);
  EXPECT_EQ(so.GetNumber(PIDX_ResultCode), OPOS_E_TIMEOUT);
  EXPECT_TRUE(lpt1.Captured().empty());

  lpt1.SetSwitchedOff(false);
  EXPECT_EQ(so.Call(DISPID_ClaimDevice, {ArgI4(1000)}), OPOS_SUCCESS);
  EXPECT_EQ(so.GetNumber(PIDX_ResultCode), OPOS_SUCCESS);
  EXPECT_EQ(Hex(lpt1.Captured()), "1B 3D 01 1B 40");

  lpt1.SetSwitchedOff(true);
  EXPECT_EQ(so.Call(DISPID_CloseService, {}), OPOS_E_TIMEOUT);
  EXPECT_EQ(so.GetNumber(PIDX_ResultCode), OPOS_E_TIMEOUT);
  lpt1.SetSwitchedOff(false);
  EXPECT_EQ(so.Call(DISPID_ReleaseDevice, {}), OPOS_SUCCESS);
  EXPECT_EQ(so.GetNumber(PIDX_ResultCode), OPOS_SUCCESS);
  EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(ParallelServiceTest, ParallelDeviceLeavesTheSerialPortAlone) {
  ComPrinter& com1 = ServedPrinter(1);
  ComPrinter& com2 = ServedPrinter(2);
  tovek::test::VirtualParallelPrinter lpt1(1);
  env.ConfigureDevice("SERIAL", std::nullopt, "2", "9600");
  ServiceObject so;
  // First a device on ComPort 2, then the parallel one: ComPortNumber stays 2.
  ASSERT_TRUE(Opened(so, "SERIAL"));
  ASSERT_TRUE(OpenKX510(so, "LPT1", std::nullopt, "9600"));
  EXPECT_EQ(so.GetString(PIDX_DeviceName), "KX510");
  EXPECT_EQ(so.Call(DISPID_ClaimDevice, {ArgI4(1000)}), OPOS_SUCCESS);
  so.SetNumber(PIDXPtr_CharacterSet, 11);
  EXPECT_EQ(Hex(lpt1.Captured()), "1B 3D 01 1B 40 1C 26");
  EXPECT_EQ(Hex(com1.Take()), "");
  // ClaimDevice opened COM2 for the kept port number, but output follows PortName.
  EXPECT_EQ(Hex(com2.Take()), "");
  EXPECT_EQ(so.Call(DISPID_CloseService, {}), OPOS_SUCCESS);
  EXPECT_EQ(Hex(lpt1.Captured()), "1B 3D 01 1B 40 1C 26 1B 40");
}

}  // namespace
}  // namespace sotest
