// The whole path as an installer and a control object take it: tovek-regsvr
// registers the module, tovek-reg imports KX510.reg, the device prints on COM1
// mapped to the virtual printer, and the service object is driven through
// IDispatch by name, created from its ProgID.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/opos/opos_constants.h"
#include "platform/testing/com_status.h"
#include "service_object/tests/so_harness.h"
#include "simulator/fixture/virtual_printer.h"

// POSIX leaves this declaration to the program. Passing it on gives the started tools the
// environment of the test process.
extern char** environ;

namespace sotest {
namespace {

using tovek::ArgBstr;
using tovek::ArgDispatch;
using tovek::ArgI4;
using tovek::ArgI4Ref;
using tovek::Bstr;

// An unset variable reads as empty, since a std::string must not be built from a null pointer.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Runs a program to its end and returns its exit code, or -1 if it could not be started or did not
// exit normally. The arguments come by value because argv needs writable strings; args must not
// change once the pointers are taken.
int RunProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // args[0] has to be a path, as posix_spawn does not search PATH.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A program killed by a signal has no exit code; -1 lies outside the 0 to 255 a real one can
  // take.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class EndToEndTest : public ::testing::TestWithParam<tovek::test::PrinterLine> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(printer.Ok()) << printer.Error();
    // The class must be registered before the ProgID lookup below, and the device's settings
    // imported before a test opens it.
    ASSERT_EQ(RunProgram({Env("TOVEK_BIN") + "/tovek-regsvr", "-s", env.ModulePath()}), 0);
    ASSERT_EQ(RunProgram({Env("TOVEK_BIN") + "/tovek-reg", "import", Env("TOVEK_SOURCE") + "/service_object/KX510.reg"}),
              0);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"TOVEKPTR.POSPrinterSO", &clsid), S_OK);
    ASSERT_EQ(clsid, CLSID_POSPrinterSO);
    void* object = nullptr;
    ASSERT_TRUE(tovek::test::ComOk(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, &object)));
    // Set only after creation succeeded, so that after a failed SetUp TearDown finds null and
    // releases nothing.
    so = static_cast<IDispatch*>(object);
  }
  void TearDown() override {
    if (so) so->Release();
  }

  // Calls a method by name with pRC added as the last argument, so tests pass only the others. rc
  // starts at -1, which shows up if the method never writes it.
  LONG Method(const char* name, std::vector<VARIANT> args) {
    LONG rc = -1;
    args.push_back(ArgI4Ref(&rc));
    EXPECT_EQ(tovek::InvokeByName(so, name, std::span<const VARIANT>(args.data(), args.size())), S_OK) << name;
    return rc;
  }
  LONG Get(LONG index) {
    // A value no test expects, so a read that writes nothing fails its comparison.
    LONG value = -777;
    EXPECT_EQ(tovek::InvokeByName(so, "GetPropertyNumber", {ArgI4(index), ArgI4Ref(&value)}), S_OK);
    return value;
  }
  // Captured returns everything since the start, and seen marks how much was already handed out.
  // After the 5 bytes of the claim, seen is 5 and the next call begins at the sixth byte.
  std::vector<uint8_t> NewBytes() {
    std::vector<uint8_t> all = printer.Captured();
    std::vector<uint8_t> fresh(all.begin() + static_cast<long>(seen), all.end());
    seen = all.size();
    return fresh;
  }
  // Hands out the values in the order they were fired and empties the recorder, so each check is
  // compared alone.
  std::vector<LONG> TakeEvents() {
    std::vector<LONG> values;
    for (const auto& e : control.events) values.push_back(e.value);
    control.events.clear();
    return values;
  }

  // The members below are made in this order and undone in reverse: the environment is in place
  // before the printer and goes last, and the clock is set before the printer starts.
  IsolatedEnvironment env;
  // The printer answers on its own thread in real time: a sped-up clock keeps
  // the 300 ms answer wait long enough for it.
  tovek::ScaledClock fast{2.0};
  tovek::ScopedClock useFast{fast};
  tovek::test::VirtualPrinter printer{tovek::test::VirtualPrinterOptions::OnComPort(1, GetParam())};
  MessageRecorder messages;
  EventRecorder control;
  // Owns the one reference from CoCreateInstance, which TearDown releases.
  IDispatch* so = nullptr;
  size_t seen = 0;
};

INSTANTIATE_TEST_SUITE_P(Lines, EndToEndTest, tovek::test::AllPrinterLines(), tovek::test::PrinterLineTestName);

TEST_P(EndToEndTest, OpenClaimPropertiesCheckHealthReleaseClose) {
  Bstr deviceClass("POSPrinter"), device("KX510");
  EXPECT_EQ(Method("OpenService", {ArgBstr(deviceClass.get()), ArgBstr(device.get()), ArgDispatch(&control)}),
            OPOS_SUCCESS);
  EXPECT_EQ(Get(PIDX_ResultCode), OPOS_SUCCESS);

  EXPECT_EQ(Method("ClaimDevice", {ArgI4(1000)}), OPOS_SUCCESS);
  // The printer takes bytes on its own thread, so the count is awaited before comparing.
  ASSERT_TRUE(printer.WaitForBytes(5));
  EXPECT_EQ(Hex(NewBytes()), "1B 3D 01 1B 40");

  EXPECT_EQ(tovek::InvokeByName(so, "SetPropertyNumber", {ArgI4(PIDX_DeviceEnabled), ArgI4(1)}), S_OK);
  EXPECT_EQ(Get(PIDX_ResultCode), OPOS_SUCCESS);
  EXPECT_EQ(Get(PIDXPtr_RecLineChars), 58);
  EXPECT_EQ(Get(PIDXPtr_CharacterSet), 437);
  EXPECT_EQ(Get(PIDX_State), OPOS_S_IDLE);

  // A ready printer, checked twice: four events.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Method("CheckHealth", {ArgI4(OPOS_CH_INTERNAL)}), OPOS_SUCCESS);
    EXPECT_EQ(TakeEvents(), (std::vector<LONG>{PTR_SUE_COVER_OK, PTR_SUE_REC_PAPEROK}));
  }
  // No wait is needed: the events came from the printer's answers, so it had already received both
  // requests.
  EXPECT_EQ(Hex(NewBytes()), "10 04 01 10 04 01");

  printer.SetStatus(0x1E);
  EXPECT_EQ(Method("CheckHealth", {ArgI4(OPOS_CH_INTERNAL)}), OPOS_SUCCESS);
  // An open cover gives this one event, with none for the paper.
  EXPECT_EQ(TakeEvents(), std::vector<LONG>{PTR_SUE_COVER_OPEN});
  EXPECT_EQ(Get(PIDX_ResultCode), OPOS_E_ILLEGAL);
  EXPECT_EQ(Get(PIDX_ResultCodeExtended), OPOS_EPTR_COVER_OPEN);

  printer.SetStatus(0x12);
  EXPECT_EQ(Method("CheckHealth", {ArgI4(OPOS_CH_INTERNAL)}), OPOS_SUCCESS);
  printer.SetSilent(true);
  EXPECT_EQ(Method("CheckHealth", {ArgI4(OPOS_CH_INTERNAL)}), OPOS_SUCCESS);
  EXPECT_TRUE(TakeEvents().empty());
  EXPECT_EQ(Get(PIDX_ResultCode), OPOS_E_ILLEGAL);  // unchanged by 0x12 and by silence
  // Three requests, for the open cover, 0x12 and the silent round: the check asks each time,
  // whether or not an answer comes.
  EXPECT_EQ(Hex(NewBytes()), "10 04 01 10 04 01 10 04 01");
  printer.SetSilent(false);

  EXPECT_EQ(Method("ReleaseDevice", {}), OPOS_SUCCESS);
  EXPECT_EQ(Get(PIDX_Claimed), 0);
  EXPECT_EQ(Method("CloseService", {}), OPOS_SUCCESS);
  // WaitForBytes counts from the start of the capture, not from the last NewBytes. So far 5 + 6 +
  // 9 = 20 bytes were seen, and the two sent on the way out make 22.
  ASSERT_TRUE(printer.WaitForBytes(seen + 2));
  EXPECT_EQ(Hex(NewBytes()), "1B 40");
  // Properties can still be read after CloseService; the object itself lives until TearDown.
  EXPECT_EQ(Get(PIDX_State), OPOS_S_CLOSED);
  EXPECT_EQ(Get(PIDX_ResultCode), OPOS_E_CLOSED);
  EXPECT_TRUE(messages.boxes.empty());
}

TEST_P(EndToEndTest, UnregisteringRemovesTheClassForNewClients) {
  // Runs while the fixture's object is still alive, so one test covers both new lookups and an
  // existing client.
  ASSERT_EQ(RunProgram({Env("TOVEK_BIN") + "/tovek-regsvr", "-u", "-s", env.ModulePath()}), 0);
  CLSID clsid{};
  EXPECT_NE(CLSIDFromProgID(u"TOVEKPTR.POSPrinterSO", &clsid), S_OK);
  // The object already made keeps working.
  EXPECT_EQ(Get(PIDX_State), OPOS_S_CLOSED);
}

}  // namespace
}  // namespace sotest
