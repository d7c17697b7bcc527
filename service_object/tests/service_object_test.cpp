// POSPrinterSO through the real module: registration, the class factory and
// unloading, OpenService's registry reading, the lifecycle bytes,
// the status check and its events, and the properties.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <termios.h>

#include <filesystem>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "platform/opos/opos_constants.h"
#include "platform/registry/reg_key.h"
#include "service_object/tests/so_harness.h"

namespace sotest {
namespace {

using tovek::ArgBstr;
using tovek::ArgBstrRef;
using tovek::ArgI4;
using tovek::ArgI4Ref;
using tovek::Bstr;

// A missing key and a missing value both give nullopt, so a caller can tell them from a value that
// exists and is empty, as the one under "Programmable" is. A null name stands for the key's
// default value, which the failure message prints as "@".
std::optional<std::string> ReadClassesValue(const std::string& key, const char* name) {
  tovek::RegKey handle;
  std::string text;
  if (handle.Open(HKEY_CLASSES_ROOT, key, KEY_READ) != ERROR_SUCCESS) return std::nullopt;
  if (handle.ReadString(name, &text) != ERROR_SUCCESS) return std::nullopt;
  return text;
}

// Any failure to open counts as absent, not just a missing key, so a true answer is the stronger
// one: the key was there and could be read.
bool KeyExists(const std::string& key) { return tovek::RegKey().Open(HKEY_CLASSES_ROOT, key, KEY_READ) == ERROR_SUCCESS; }

class ServiceObjectTest : public ServiceObjectFixture {};

// ---- Registration ------------------------------------------------------------------

TEST_F(ServiceObjectTest, RegistrationWritesClassProgIdsAndTypeLibraryAndUnregistrationRemovesThem) {
  // Nothing in this test registers the module: the rows are expected in the registry when the body
  // starts, so the fixture must have done it. The class and library ids are formatted from the
  // constants, which keeps the rows in step with the interface definitions.
  const std::string clsid = tovek::GuidToString(CLSID_POSPrinterSO);
  const std::string libid = tovek::GuidToString(LIBID_TOVEKPTRLib);
  // Both this path and the registered one go through canonical() before they are compared, so that
  // a symbolic link or a relative part in either does not make two names of one file look
  // different.
  const std::string modulePath = std::filesystem::canonical(env.ModulePath()).string();
  struct Row {
    std::string key;
    const char* name;
    std::string value;
  };
  // The key is the path below HKEY_CLASSES_ROOT. Two keys come twice, once for their default value
  // and once for a named one: InprocServer32 with ThreadingModel, and the type library's "1.0"
  // with Name.
  const Row rows[] = {
      {"TOVEKPTR.POSPrinterSO.1", nullptr, "POSPrinterSO Class"},
      {"TOVEKPTR.POSPrinterSO.1\\CLSID", nullptr, clsid},
      {"TOVEKPTR.POSPrinterSO", nullptr, "POSPrinterSO Class"},
      {"TOVEKPTR.POSPrinterSO\\CLSID", nullptr, clsid},
      {"TOVEKPTR.POSPrinterSO\\CurVer", nullptr, "TOVEKPTR.POSPrinterSO.1"},
      {"CLSID\\" + clsid, nullptr, "POSPrinterSO Class"},
      {"CLSID\\" + clsid + "\\ProgID", nullptr, "TOVEKPTR.POSPrinterSO.1"},
      {"CLSID\\" + clsid + "\\VersionIndependentProgID", nullptr, "TOVEKPTR.POSPrinterSO"},
      {"CLSID\\" + clsid + "\\Programmable", nullptr, ""},
      {"CLSID\\" + clsid + "\\InprocServer32", nullptr, modulePath},
      {"CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel", "Apartment"},
      {"CLSID\\" + clsid + "\\TypeLib", nullptr, libid},
      {"TypeLib\\" + libid + "\\1.0", nullptr, "TOVEKPTR 1.0 Type Library"},
      {"TypeLib\\" + libid + "\\1.0", "Name", "TOVEKPTRLib"},
  };
  for (const Row& row : rows) {
    std::optional<std::string> value = ReadClassesValue(row.key, row.name);
    // This must be an ASSERT, since the lines below dereference the optional.
    ASSERT_TRUE(value.has_value()) << row.key << " " << (row.name ? row.name : "@");
    // The name is tested as well as the key, because the ThreadingModel row has the same key and
    // its "Apartment" is plain text: canonical() would throw on it as a path that does not exist.
    if (row.key.ends_with("InprocServer32") && row.name == nullptr) {
      EXPECT_EQ(std::filesystem::canonical(*value).string(), row.value);
    } else {
      EXPECT_EQ(*value, row.value) << row.key;
    }
  }

  ASSERT_EQ(env.UnregisterModule(), S_OK);
  // After unregistration the keys themselves must be gone, not merely their values. A key with two
  // rows is simply looked up twice.
  for (const Row& row : rows) EXPECT_FALSE(KeyExists(row.key)) << row.key;
  EXPECT_TRUE(KeyExists("CLSID"));  // the root of all classes stays
  // With the class keys gone, creation by class id has to fail as for a class that was never
  // registered.
  void* object = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_POSPrinterSO, nullptr, CLSCTX_INPROC_SERVER, IID_IPOSPrinterSO, &object),
            REGDB_E_CLASSNOTREG);
}

// ---- Class factory and unloading -------------------------------------------------------

TEST_F(ServiceObjectTest, CanUnloadNowAnswersForObjectsAndLocks) {
  // The module is loaded directly here, without CoCreateInstance, so that its two exports can be
  // called by hand. This handle is a reference of its own to the library: it keeps the code mapped
  // whatever DllCanUnloadNow answers, until the dlclose at the end.
  void* handle = dlopen(env.ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
  auto canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow"));
  ASSERT_TRUE(getClassObject && canUnloadNow);

  void* unknownClass = nullptr;
  // IID_IDispatch is an interface id and no class the module serves, which makes it a handy
  // unknown class id.
  EXPECT_EQ(getClassObject(IID_IDispatch, IID_IClassFactory, &unknownClass), CLASS_E_CLASSNOTAVAILABLE);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(getClassObject(CLSID_POSPrinterSO, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  EXPECT_EQ(canUnloadNow(), S_OK);  // a factory reference alone does not pin the module

  // Any outer object that is not null asks for aggregation. The factory must refuse it with
  // CLASS_E_NOAGGREGATION, although IID_IUnknown is the one interface an aggregating caller may
  // ask for.
  IUnknown* outer = reinterpret_cast<IUnknown*>(&control);
  void* aggregated = nullptr;
  EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, &aggregated), CLASS_E_NOAGGREGATION);
  void* noSuchInterface = nullptr;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &noSuchInterface), E_NOINTERFACE);
  EXPECT_EQ(canUnloadNow(), S_OK);  // the failed creation left nothing behind

  // From here the answer follows the live objects. With a and b out it is S_FALSE, and releasing a
  // leaves b. QueryInterface then adds a second reference to b's object, so releasing b still
  // leaves one; releasing again destroys the last object and the answer returns to S_OK.
  IPOSPrinterSO* a = nullptr;
  IDispatch* b = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPOSPrinterSO, reinterpret_cast<void**>(&a)), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&b)), S_OK);
  EXPECT_EQ(canUnloadNow(), S_FALSE);
  a->Release();
  EXPECT_EQ(canUnloadNow(), S_FALSE);
  IDispatch* again = nullptr;
  ASSERT_EQ(b->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&again)), S_OK);
  b->Release();
  EXPECT_EQ(canUnloadNow(), S_FALSE);  // one reference is still out
  again->Release();
  EXPECT_EQ(canUnloadNow(), S_OK);

  // A server lock pins the module with no object alive, and has to be undone by a matching
  // LockServer(FALSE) before unloading is allowed again.
  factory->LockServer(TRUE);
  EXPECT_EQ(canUnloadNow(), S_FALSE);
  factory->LockServer(FALSE);
  EXPECT_EQ(canUnloadNow(), S_OK);
  // The factory's code lives in the module, so its reference must be released before dlclose; the
  // other order could call into unmapped memory.
  factory->Release();
  dlclose(handle);
}

// The braces decide the lifetimes. The second object dies at the inner brace while the first still
// lives, so freeing unused libraries must keep the module; after the outer brace no object is left
// and the same call must unload it. Both objects share one loaded module, hence the count of 1.
TEST_F(ServiceObjectTest, FreeUnusedLibrariesUnloadsAfterTheLastObject) {
  {
    ServiceObject first;
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(tovek::LoadedModuleCount(), 1u);
    {
      ServiceObject second;
      ASSERT_TRUE(second.ok());
    }
    CoFreeUnusedLibraries();
    EXPECT_EQ(tovek::LoadedModuleCount(), 1u);
  }
  CoFreeUnusedLibraries();
  EXPECT_EQ(tovek::LoadedModuleCount(), 0u);
  // The object is made after the count has reached 0, so this creation has to load the module
  // again and run its initialisation anew. Reading a text property shows that the new instance
  // works without OpenService.
  ServiceObject reloaded;  // a fresh load works after the unload
  ASSERT_TRUE(reloaded.ok());
  EXPECT_EQ(reloaded.GetString(PIDXPtr_RecLineCharsList), "32,36,40,42,58");
}

// Whether some opener holds the line's exclusive lock (as an open SerialLine does).
bool LineHeld(const std::string& device) {
  // An flock lock belongs to the open file description, so this descriptor competes with one the
  // module holds even though both are in the same process. O_NONBLOCK keeps open() from waiting on
  // the line, and O_NOCTTY keeps the terminal from becoming the controlling one.
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  // A device that cannot be opened is also reported as held, so a false answer proves that the
  // device opened and its lock was free.
  if (fd < 0) return true;
  bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
  // Closing the descriptor drops the lock this probe may just have taken; otherwise the probe
  // itself would make the line look held the next time.
  close(fd);
  return held;
}

// The lock is probed at four moments: free before the open, held while the object lives, still
// held after the object is gone, and free once the module is unloaded. The third probe is the
// telling one: the line belongs to the module's shared state, not to the object that opened it.
TEST_F(ServiceObjectTest, UnloadingTheModuleClosesTheSharedLine) {
  ComPrinter& printer = ServedPrinter(3);
  ASSERT_FALSE(LineHeld(printer.device()));
  {
    ServiceObject so;
    ASSERT_TRUE(OpenKX510(so, "COM3", std::nullopt, "9600"));
    EXPECT_TRUE(LineHeld(printer.device()));
  }
  EXPECT_TRUE(LineHeld(printer.device()));  // the shared line outlives every object
  CoFreeUnusedLibraries();
  EXPECT_EQ(tovek::LoadedModuleCount(), 0u);
  EXPECT_FALSE(LineHeld(printer.device()));
}

// A method that must write and finds that the configured port cannot be
// opened says so: OPOS_E_NOHARDWARE as its result and in ResultCode, instead
// of a success for bytes that went nowhere; once the printer is there, the
// next method that opens the port prints and succeeds again. OpenService
// writes nothing, so it has nothing to report.
TEST_F(ServiceObjectTest, MethodsThatWriteReportAPortThatCannotBeOpened) {
  Bstr text("x"), ean8("48247320");
  const VARIANT t = ArgBstr(text.get());
  ServiceObject so;
  ASSERT_TRUE(OpenKX510(so, "COM1", std::nullopt, "19200"));  // COM1 names no device yet
  EXPECT_EQ(so.GetNumber(PIDX_ResultCode), OPOS_SUCCESS);
  // The arguments stand without the result parameter, which the loop appends. The rows run in
  // order on one object, so each later method meets the port after the earlier ones have already
  // failed to open it, and must still report the failure.
  const struct {
    const char* name;
    DISPID id;
    std::vector<VARIANT> args;
  } writing[] = {
      {"ClaimDevice", DISPID_ClaimDevice, {ArgI4(1000)}},
      {"PrintNormal", DISPID_PrintNormal, {ArgI4(PTR_S_RECEIPT), t}},
      {"CheckHealth 1", DISPID_CheckHealth, {ArgI4(OPOS_CH_INTERNAL)}},
      {"PrintBarCode", DISPID_PrintBarCode, {ArgI4(PTR_S_RECEIPT), ArgBstr(ean8.get()), ArgI4(PTR_BCS_JAN8),
                                             ArgI4(50), ArgI4(2), ArgI4(PTR_BC_CENTER), ArgI4(PTR_BC_TEXT_BELOW)}},
  };
  for (const auto& call : writing) {
    SCOPED_TRACE(call.name);
    // The start value differs from the expected code, so a method that left the parameter
    // untouched would fail the check below.
    LONG rc = -1;
    // The table is const and the result pointer differs in each round, so the arguments are copied
    // before the pointer is appended as the last one.
    std::vector<VARIANT> args = call.args;
    args.push_back(ArgI4Ref(&rc));
    ASSERT_EQ(tovek::InvokeById(so.so(), call.id, DISPATCH_METHOD, std::span<const VARIANT>(args.data(), args.size())),
              S_OK);
    EXPECT_EQ(rc, OPOS_E_NOHARDWARE);
    EXPECT_EQ(so.GetNumber(PIDX_ResultCode), OPOS_E_NOHARDWARE);
  }
  // A method that writes nothing changes nothing.
  EXPECT_EQ(so.Call(DISPID_ReleaseDevice, {}), OPOS_SUCCESS);

  // COM1 gets its device only now. The service object is neither reopened nor claimed again, so
  // the success below shows that PrintNormal itself tries the open once more.
  ComPrinter& com1 = ServedPrinter(1);
  EXPECT_EQ(so.Call(DISPID_PrintNormal, {ArgI4(PTR_S_RECEIPT), t}), OPOS_SUCCESS);
  EXPECT_EQ(so.GetNumber(PIDX_ResultCode), OPOS_SUCCESS);
  // 0x78 is the "x" of the text. The test searches for it instead of comparing the whole output,
  // because the command bytes around it are not the subject here.
  EXPECT_NE(Hex(com1.Take()).find("78"), std::string::npos) << "the text reached the printer";
}

// Output that goes nowhere without an open being tried stays silent, as
// before: a Port that is only a port name, a ComPort that nothing opens, and
// the serial port the cut closed on purpose until the next PrintNormal.
TEST_F(ServiceObjectTest, OutputDroppedWithoutAnOpenTriedStaysSilent) {
  struct Case {
    const char* name;
    std::optional<std::string> port, comPort;
    DISPID before;  // a method first (0: none)
  };
  const Case cases[] = {
      {"PortCOM5IsOnlyAName", "COM5", std::nullopt, 0},
      {"ComPortThatNothingOpens", std::nullopt, "3", 0},
      {"PortTheCutClosed", "COM1", std::nullopt, DISPID_CutPaper},
  };
  // COM1 is served in all three cases, so a silent result cannot be put down to a missing device:
  // in the first two the configuration names another port, and in the third the cut has closed
  // COM1.
  ComPrinter& com1 = ServedPrinter(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      ServiceObject so;
      ASSERT_TRUE(OpenKX510(so, c.port, c.comPort, "19200"));
      // Just the last case has a method to run first. 100 is the percentage argument of CutPaper,
      // and the cut itself must succeed, since the port is still open when it starts.
      if (c.before != 0) {
        EXPECT_EQ(so.Call(c.before, {ArgI4(100)}), OPOS_SUCCESS);
      }
      // Two methods are tried, since both would send bytes to an open port. Neither may turn the
      // dropped output into an error, in the returned code or in ResultCode.
      EXPECT_EQ(so.Call(DISPID_TransactionPrint, {ArgI4(PTR_S_RECEIPT), ArgI4(PTR_TP_NORMAL)}), OPOS_SUCCESS);
      EXPECT_EQ(so.Call(DISPID_RotatePrint, {ArgI4(PTR_S_RECEIPT), ArgI4(PTR_RP_NORMAL)}), OPOS_SUCCESS);
      EXPECT_EQ(so.GetNumber(PIDX_ResultCode), OPOS_SUCCESS);
    }
    CoFreeUnusedLibraries();  // the next case in a fresh module
    com1.Take();
  }
}

// Every method with a result parameter reports OPOS_SUCCESS there, also the
// ones with many arguments, whose pRC comes last of up to eight.
TEST_F(ServiceObjectTest, EveryMethodReportsSuccessInItsResultParameter) {
  // "NOSUCH" has no registry key, so no port is configured and the methods that print have nowhere
  // to send their bytes. They must report success all the same, because no open was tried and
  // failed.
  ServiceObject so;
  ASSERT_TRUE(Opened(so, "NOSUCH"));
  LONG data = 5;
  Bstr text("x");
  BSTR slot = SysAllocString(u"y");
  struct Case {
    DISPID id;
    std::vector<VARIANT> args;  // without pRC
  };
  const VARIANT t = ArgBstr(text.get());
  // CloseService stands last because the rows share one opened object. DirectIO gets pointers to
  // data and slot, which are checked or freed after the loop and so must outlive it.
  const Case cases[] = {
      {DISPID_ClaimDevice, {ArgI4(0)}},
      {DISPID_ReleaseDevice, {}},
      {DISPID_CheckHealth, {ArgI4(OPOS_CH_EXTERNAL)}},
      {DISPID_ClearOutput, {}},
      {DISPID_DirectIO, {ArgI4(1), ArgI4Ref(&data), ArgBstrRef(&slot)}},
      {DISPID_BeginInsertion, {ArgI4(0)}},
      {DISPID_BeginRemoval, {ArgI4(0)}},
      {DISPID_ChangePrintSide, {ArgI4(0)}},
      {DISPID_CutPaper, {ArgI4(100)}},
      {DISPID_EndInsertion, {}},
      {DISPID_EndRemoval, {}},
      {DISPID_MarkFeed, {ArgI4(1)}},
      {DISPID_PrintBarCode, {ArgI4(2), t, ArgI4(101), ArgI4(50), ArgI4(2), ArgI4(-2), ArgI4(0)}},
      {DISPID_PrintBitmap, {ArgI4(2), t, ArgI4(-11), ArgI4(-2)}},
      {DISPID_PrintImmediate, {ArgI4(2), t}},
      {DISPID_PrintNormal, {ArgI4(2), t}},
      {DISPID_PrintTwoNormal, {ArgI4(2), t, t}},
      {DISPID_RotatePrint, {ArgI4(2), ArgI4(0)}},
      {DISPID_SetBitmap, {ArgI4(1), ArgI4(2), t, ArgI4(-11), ArgI4(-2)}},
      {DISPID_SetLogo, {ArgI4(1), t}},
      {DISPID_TransactionPrint, {ArgI4(2), ArgI4(1)}},
      {DISPID_COFreezeEvents, {tovek::ArgBool(false)}},
      {DISPID_CloseService, {}},
  };
  for (const Case& c : cases) {
    // -12345 is none of the expected codes, so a method that forgot to write its result would show
    // up.
    LONG rc = -12345;
    std::vector<VARIANT> args = c.args;
    args.push_back(ArgI4Ref(&rc));
    // The code comes back twice: through the pointer passed as the last argument and as the VT_I4
    // return value of Invoke. Both are checked, since a dispatch entry could get one right and the
    // other wrong.
    tovek::Variant result;
    ASSERT_EQ(tovek::InvokeById(so.so(), c.id, DISPATCH_METHOD, std::span<const VARIANT>(args.data(), args.size()),
                                &result),
              S_OK)
        << "id " << c.id;
    EXPECT_EQ(rc, OPOS_SUCCESS) << "id " << c.id;
    EXPECT_EQ(result.vt, VT_I4) << "id " << c.id;
    EXPECT_EQ(result.lVal, OPOS_SUCCESS) << "id " << c.id;
  }
  // DirectIO was handed a pointer to this number and must have left it as it was. The string in
  // slot is still the test's own to free.
  EXPECT_EQ(data, 5);
  SysFreeString(slot);
  EXPECT_TRUE(messages.boxes.empty());
}

// ---- OpenService and the registry ---------------------------------------------------------

// The termios constant of a rate; nothing for a rate set as a custom speed.
std::optional<speed_t> SpeedOf(int baud) {
  // cfgetospeed gives back a termios constant, not the rate in bits per second, so the expected
  // rate has to be translated before the two are compared. 14400 is not in the map, and for it the
  // caller skips the speed comparison.
  static const std::map<int, speed_t> kSpeeds = {{9600, B9600},   {19200, B19200},   {38400, B38400},
                                                 {57600, B57600}, {115200, B115200}};
  auto it = kSpeeds.find(baud);
  if (it == kSpeeds.end()) return std::nullopt;
  return it->second;
}

// Which of the printers on COM1, COM2 and COM3 received a run of bytes (0 = none).
int WhoGot(ComPrinter* printers[3], const std::vector<uint8_t>& bytes) {
  // Take empties each printer as it is asked, so the next call sees just the bytes sent after this
  // one. The loop goes on after a hit to catch output that reached two printers. Bytes on the
  // third printer alone are found at i = 2 and give 3.
  int who = 0;
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> got = printers[i]->Take();
    if (got.empty()) continue;
    EXPECT_EQ(Hex(got), Hex(bytes)) << "COM" << i + 1;
    EXPECT_EQ(who, 0) << "two printers got bytes";
    who = i + 1;
  }
  return who;
}

// Two writes show the routing of each case: a character set change right after opening, and then
// the claim, which may open a port itself. With ComPort "2" and no Port, OpenService opens
// nothing, so the first write reaches nobody (0); ClaimDevice then opens COM2 and its bytes arrive
// there (2).
TEST_F(ServiceObjectTest, RegistryValuesChooseWhereOutputGoes) {
  struct Case {
    std::optional<std::string> port, comPort, baud;
    int openedBy;      // port whose line OpenService opened (0 = none)
    int openBaud;      // its baud rate
    int afterOpen;     // printer that gets output right after OpenService
    int afterClaim;    // printer that gets the claim bytes
  };
  const Case cases[] = {
      {"COM3", std::nullopt, "9600", 3, 9600, 3, 3},
      {"COM2", std::nullopt, "4800", 2, 19200, 2, 2},              // unknown rate means 19200
      {"COM1", std::nullopt, "14400", 1, 14400, 1, 1},             // a rate without a termios constant
      {"COM3", "1", "38400", 3, 38400, 3, 3},                      // "ComPort" renames, the open line stays
      {std::nullopt, "2", "115200", 0, 0, 0, 2},                   // first opened by ClaimDevice
      {std::nullopt, "3", "57600", 0, 0, 0, 0},                    // COM3 is never opened here
      {"COM2", std::nullopt, std::nullopt, 0, 0, 0, 0},            // no rate in a fresh process: stays closed
      {"com1", std::nullopt, "9600", 0, 0, 0, 0},                  // names compare exactly
      {"LPT9", std::nullopt, "9600", 0, 0, 0, 0},                  // any other text: the closed serial port
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(n++) + " Port=" + c.port.value_or("-") +
                 " ComPort=" + c.comPort.value_or("-") + " BaudRate=" + c.baud.value_or("-"));
    // Each case in a fresh module, so that the process-wide state starts empty.
    ComPrinter com1(1), com2(2), com3(3);
    ComPrinter* printers[3] = {&com1, &com2, &com3};
    for (ComPrinter* p : printers) clock.Serve(p);
    env.ConfigureDevice("KX510", c.port, c.comPort, c.baud);
    {
      ServiceObject so;
      ASSERT_TRUE(so.ok());
      EXPECT_EQ(so.Open("KX510", &control), OPOS_SUCCESS);
      EXPECT_EQ(so.GetNumber(PIDX_ResultCode), OPOS_SUCCESS);
      // openedBy counts ports from 1 while the array starts at 0. A line without settings yields a
      // zeroed termios, which fails both checks below instead of passing by accident: its speed is
      // B0 and its size bits are not CS8.
      if (c.openedBy) {
        termios tio = printers[c.openedBy - 1]->LineSettings().value_or(termios{});
        if (const auto speed = SpeedOf(c.openBaud)) {
          EXPECT_EQ(cfgetospeed(&tio), *speed);
        }
        EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
      }
      // Setting the character set is a convenient probe: it writes two bytes, needs no claim and
      // has no result parameter, so it tells where output goes without opening a port.
      so.SetNumber(PIDXPtr_CharacterSet, 437);
      EXPECT_EQ(WhoGot(printers, {0x1C, 0x2E}), c.afterOpen);
      EXPECT_EQ(so.Call(DISPID_ClaimDevice, {ArgI4(1000)}), OPOS_SUCCESS);
      EXPECT_EQ(WhoGot(printers, {0x1B, 0x3D, 0x01, 0x1B, 0x40}), c.afterClaim);
      // Claimed becomes 1 in all the cases, also where the claim bytes reached no printer.
      EXPECT_EQ(so.GetNumber(PIDX_Claimed), 1);
    }
    // The order matters: the object is already gone, so the module can unload here and close its
    // line; then the clock forgets the printers, which are destroyed at the end of the round. The
    // count of 0 confirms that the next case really starts in a fresh module.
    CoFreeUnusedLibraries();
    clock.ServeNone();
    ASSERT_EQ(tovek::LoadedModuleCount(), 0u);
    // The device's key is deleted with its values, so that a value this case configured cannot be
    // read by a later case that leaves it out.
    HKEY root = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter", 0, KEY_WRITE,
                            &root),
              ERROR_SUCCESS);
    RegDeleteTreeA(root, "KX510");
    RegCloseKey(root);
  }
}

// Values are read as raw bytes into a 1024-byte buffer and taken up to their
// first zero byte, whatever their type: a longer value is not read at all, a
// number's bytes are text up to its first zero byte.
TEST_F(ServiceObjectTest, RegistryValuesOfAnyTypeAndSizeAreReadWithinTheBuffer) {
  // COM1 and COM2 are both served, so that output at the wrong port would be seen. The key is
  // created without any values and then filled by hand, because the values wanted here are not the
  // plain texts the other tests configure.
  ComPrinter& com1 = ServedPrinter(1);
  ComPrinter& com2 = ServedPrinter(2);
  env.ConfigureDevice("KX510", std::nullopt, std::nullopt, std::nullopt);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\KX510", 0,
                          KEY_WRITE, &key),
            ERROR_SUCCESS);
  // 4 + 3000 characters and the closing zero make 3005 bytes, well over the 1024 of the buffer.
  // The text begins with a valid port name, so COM1 would be the port to get output if the value
  // were taken in part.
  const std::string longPort = "COM1" + std::string(3000, 'x');  // does not fit: not read
  ASSERT_EQ(RegSetValueExA(key, "Port", 0, REG_SZ, reinterpret_cast<const BYTE*>(longPort.c_str()),
                           static_cast<DWORD>(longPort.size() + 1)),
            ERROR_SUCCESS);
  // The type says number, but the bytes are read as text: '2' and then a zero, so the value is "2"
  // and the '4' and 'x' behind the zero are ignored.
  const BYTE comPort[4] = {'2', 0, '4', 'x'};  // not text: the text ends at the zero
  ASSERT_EQ(RegSetValueExA(key, "ComPort", 0, REG_DWORD, comPort, sizeof(comPort)), ERROR_SUCCESS);
  // 9600 is 0x2580, stored in little-endian order as 80 25 00 00. Read as text that is the two
  // bytes 80 25, which do not equal "9600", so the default rate applies.
  const DWORD baud = 9600;  // a number: its bytes are no known text, so 19200
  ASSERT_EQ(RegSetValueExA(key, "BaudRate", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&baud), sizeof(baud)),
            ERROR_SUCCESS);
  RegCloseKey(key);

  ServiceObject so;
  ASSERT_TRUE(Opened(so, "KX510"));
  EXPECT_EQ(so.GetNumber(PIDX_ResultCode), OPOS_SUCCESS);
  EXPECT_EQ(Hex(com1.Take()), "");  // the long "Port" opened nothing
  EXPECT_EQ(so.Call(DISPID_ClaimDevice, {ArgI4(0)}), OPOS_SUCCESS);  // ComPortNumber 2 from "2"
  EXPECT_EQ(Hex(com2.Take()), "1B 3D 01 1B 40");
  EXPECT_EQ(Hex(com1.Take()), "");
  // The line was opened by ClaimDevice, so the rate read here is the one worked out from the
  // BaudRate value when the service was opened.
  termios tio = com2.LineSettings().value_or(termios{});
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B19200));
  // PortName is "2", not a COM name: the status check does nothing.
  EXPECT_EQ(so.Call(DISPID_CheckHealth, {ArgI4(OPOS_CH_INTERNAL)}), OPOS_SUCCESS);
  EXPECT_EQ(Hex(com2.Take()), "");
  EXPECT_TRUE(control.events.empty());
}

// The return value and the property disagree on purpose of the test: OpenService returns success
// while ResultCode tells that the key was not found. The state still goes from closed to idle and
// the names are filled in, so other tests use "NOSUCH" to get an opened object without a port.
TEST_F(ServiceObjectTest, MissingDeviceKeyReportsIllegalButSetsDefaults) {
  ServiceObject so;
  ASSERT_TRUE(so.ok());
  EXPECT_EQ(so.GetNumber(PIDX_State), OPOS_S_CLOSED);
  EXPECT_EQ(so.Open("NOSUCH", &control), OPOS_SUCCESS);
  EXPECT_EQ(so.GetNumber(PIDX_ResultCode), OPOS_E_ILLEGAL);
  EXPECT_EQ(so.GetNumber(PIDX_ResultCodeExtended), OPOS_EPTR_COVER_OPEN);
  EXPECT_EQ(so.GetNumber(PIDX_State), OPOS_S_IDLE);
  EXPECT_EQ(so.GetString(PIDX_DeviceName), "NOSUCH");
  EXPECT_EQ(so.GetString(PIDX_DeviceDescription), "KX510");
}

TEST_F(ServiceObjectTest, OpenAndCloseSetTheirDefaults) {
  ComPrinter& printer = ServedPrinter(1);
  env.ConfigureDevice("KX510", "COM1", std::nullopt, "115200");
  ServiceObject so;
  ASSERT_TRUE(so.ok());
  EXPECT_EQ(so.GetString(PIDXPtr_RecLineCharsList), "32,36,40,42,58");  // also before OpenService
  EXPECT_EQ(so.GetString(PIDX_DeviceDescription), "");
  // Members that OpenService resets, set to something else first.
  so.SetNumber(PIDX_BinaryConversion, OPOS_BC_NIBBLE);
  so.SetNumber(PIDX_PowerNotify, 1);
  so.SetNumber(PIDXPtr_CartridgeNotify, 3);
  ASSERT_TRUE(Opened(so, "KX510"));
  // The claim comes before the tables are checked, which is why Claimed is expected to be 1 after
  // opening. It also leaves bytes at the printer that must be discarded before the close is looked
  // at.
  EXPECT_EQ(so.Call(DISPID_ClaimDevice, {ArgI4(0)}), OPOS_SUCCESS);

  // Each row gives one property's value at two moments, so a single table is walked twice.
  // DeviceEnabled and Claimed stay 1 in both columns: closing does not touch them.
  struct Expect {
    LONG index;
    LONG afterOpen;
    LONG afterClose;
  };
  const Expect numbers[] = {
      {PIDX_State, OPOS_S_IDLE, OPOS_S_CLOSED},
      {PIDX_ResultCode, OPOS_SUCCESS, OPOS_E_CLOSED},
      {PIDX_DeviceEnabled, 1, 1},
      {PIDX_Claimed, 1, 1},
      {PIDX_PowerState, OPOS_PS_UNKNOWN, OPOS_PS_UNKNOWN},
      {PIDX_ServiceObjectVersion, 1005101, 1005101},
      {PIDXPtr_CapCharacterSet, PTR_CCS_ASCII, 0},
      // The sixteen capabilities of the device, set by opening and cleared by closing.
      {PIDXPtr_CapCoverSensor, 1, 0},
      {PIDXPtr_CapRecBarCode, 1, 0},
      {PIDXPtr_CapRecBitmap, 1, 0},
      {PIDXPtr_CapRecBold, 1, 0},
      {PIDXPtr_CapRecDhigh, 1, 0},
      {PIDXPtr_CapRecDwide, 1, 0},
      {PIDXPtr_CapRecDwideDhigh, 1, 0},
      {PIDXPtr_CapRecEmptySensor, 1, 0},
      {PIDXPtr_CapRecLeft90, 1, 0},
      {PIDXPtr_CapRecNearEndSensor, 1, 0},
      {PIDXPtr_CapRecPapercut, 1, 0},
      {PIDXPtr_CapRecPresent, 1, 0},
      {PIDXPtr_CapRecRight90, 1, 0},
      {PIDXPtr_CapRecRotate180, 1, 0},
      {PIDXPtr_CapRecUnderline, 1, 0},
      {PIDXPtr_CapTransaction, 1, 0},
      // Set to 1 again before closing: only BinaryConversion is reset then.
      {PIDX_BinaryConversion, OPOS_BC_NONE, OPOS_BC_NONE},
      {PIDX_PowerNotify, 0, 1},
      {PIDXPtr_CartridgeNotify, 0, 1},
      {PIDXPtr_CapRecStamp, 0, 0},
      {PIDXPtr_CapJrnPresent, 0, 0},
      {PIDXPtr_CapRecColor, PTR_COLOR_PRIMARY, 0},
      {PIDXPtr_MapMode, PTR_MM_DOTS, 0},
      {PIDXPtr_RotateSpecial, PTR_RP_NORMAL, 0},
  };
  for (const Expect& e : numbers) EXPECT_EQ(so.GetNumber(e.index), e.afterOpen) << "after open, index " << e.index;
  struct Text {
    LONG index;
    const char* value;
  };
  // The texts have one value column because opening sets them and closing leaves them alone. The
  // last two rows ask for indexes that have no text and must give an empty one.
  const Text texts[] = {
      {PIDX_CheckHealthText, "Interactive Check : Canceled"},
      {PIDX_DeviceDescription, "KX510"},
      {PIDX_DeviceName, "KX510"},
      {PIDX_ServiceObjectDescription, ""},
      {PIDXPtr_CharacterSetList, "255,437,850,852,858,860,863,865,866,998,999,1252"},
      {PIDXPtr_RecLineCharsList, "32,36,40,42,58"},
      {PIDXPtr_RecBarCodeRotationList, "Normal, Right90, Left90, Rotate180"},
      {PIDXPtr_SlpBarCodeRotationList, ""},
      {PIDXPtr_FontTypefaceList, ""},
      {PIDX_State, ""},  // not a text property
      {1008009, ""},
  };
  for (const Text& t : texts) EXPECT_EQ(so.GetString(t.index), t.value) << "index " << t.index;

  for (LONG index : {PIDX_BinaryConversion, PIDX_PowerNotify, PIDXPtr_CartridgeNotify}) so.SetNumber(index, 1);
  // Opening and claiming may have left bytes here. They are dropped so that the comparison after
  // CloseService sees the closing bytes alone.
  printer.Take();
  EXPECT_EQ(so.Call(DISPID_CloseService, {}), OPOS_SUCCESS);
  EXPECT_EQ(Hex(printer.Take()), "1B 40");
  for (const Expect& e : numbers) EXPECT_EQ(so.GetNumber(e.index), e.afterClose) << "after close, index " << e.index;
  for (const Text& t : texts) EXPECT_EQ(so.GetString(t.index), t.value) << "after close, index " << t.index;
  // The line is closed for all: output is dropped.
  so.SetNumber(PIDXPtr_CharacterSet, 11);
  // On an open line character set 11 would send 1C 26, so the empty output shows that the line is
  // closed.
  EXPECT_EQ(Hex(printer.Take()), "");
  // ReleaseDevice still works on a closed service and is what finally clears Claimed, which
  // CloseService had left at 1.
  EXPECT_EQ(so.Call(DISPID_ReleaseDevice, {}), OPOS_SUCCESS);
  EXPECT_EQ(so.GetNumber(PIDX_Claimed), 0);
}

// The methods that talk to a serial printer, on a pseudo-terminal and over TCP.
class ServiceObjectLineTest : public ServiceObjectTest, public ::testing::WithParamInterface<tovek::test::PrinterLine> {};

// Each TEST_P of the class runs once for every kind of line in AllPrinterLines, and the name
// function puts the kind into the test's name.
INSTANTIATE_TEST_SUITE_P(Lines, ServiceObjectLineTest, tovek::test::AllPrinterLines(),
                         tovek::test::PrinterLineTestName);

// The bytes of opening are taken away first, so the five bytes compared are the claim's own. On
// the fixture's clock the call takes exactly 1000 ms although 5000 is passed, so the argument does
// not set the length of the wait.
TEST_P(ServiceObjectLineTest, ClaimSelectsWaitsASecondAndInitialises) {
  ComPrinter& printer = ServedPrinter(2, GetParam());
  ServiceObject so;
  ASSERT_TRUE(OpenKX510(so, "COM2", std::nullopt, "9600"));
  printer.Take();
  uint64_t before = clock.NowMs();
  EXPECT_EQ(so.Call(DISPID_ClaimDevice, {ArgI4(5000)}), OPOS_SUCCESS);
  EXPECT_EQ(clock.NowMs() - before, 1000u);
  EXPECT_EQ(Hex(printer.Take()), "1B 3D 01 1B 40");
  EXPECT_EQ(so.Call(DISPID_ReleaseDevice, {}), OPOS_SUCCESS);
  EXPECT_EQ(Hex(printer.Take()), "");  // nothing sent, the line stays open
  // ReleaseDevice sent nothing, which alone could also mean a closed line. This write arrives, and
  // so proves that the line is still open after the release.
  so.SetNumber(PIDXPtr_CharacterSet, 11);
  EXPECT_EQ(Hex(printer.Take()), "1C 26");
}

// A serial line that stops taking bytes: each byte it does not take within
// 1000 ms is lost, and a method with a result parameter reports the loss.
TEST_F(ServiceObjectTest, BytesASerialLineDoesNotTakeMakeTheMethodReportATimeOut) {
  ComPrinter& printer = ServedPrinter(1);
  ServiceObject so;
  ASSERT_TRUE(OpenKX510(so, "COM1", std::nullopt, "19200"));
  // From here the printer stops reading. Bytes still go into the line's buffer until it is full,
  // so the first writes succeed without a wait and the loop below has to fill it.
  printer.HoldIntake(true);
  // Fill the line with a method that has no result parameter: it stays
  // silent, also once its bytes are lost.
  for (int calls = 0;; ++calls) {
    // How much a line buffers depends on the system, so the loop does not assume a size. The limit
    // of 1,048,576 calls makes a line that never fills fail the test instead of hanging it.
    ASSERT_LT(calls, 1 << 20) << "the line never filled";
    const uint64_t before = clock.NowMs();
    so.SetNumber(PIDXPtr_CharacterSet, 437);
    // A call that takes 1000 ms or longer has had at least one byte wait out its bound, which is
    // the sign that the line is full.
    if (clock.NowMs() - before >= 1000) break;
  }
  EXPECT_EQ(so.GetNumber(PIDX_ResultCode), OPOS_SUCCESS);

  const uint64_t before = clock.NowMs();
  EXPECT_EQ(so.Call(DISPID_ClaimDevice, {ArgI4(1000)}), OPOS_E_TIMEOUT);
  // The claim sends five bytes, and each can wait 1000 ms, on top of the claim's own second: at
  // most 6000 ms, with 10 ms to spare. It is an upper bound because the test does not fix how many
  // of the bytes are lost.
  EXPECT_LE(clock.NowMs() - before, 1000u + 5 * 1000u + 10);  // the claim's second and one bound a byte
  EXPECT_EQ(so.GetNumber(PIDX_ResultCode), OPOS_E_TIMEOUT);
  // A print method too: each byte it writes waits its bound.
  Bstr text(u"x");
  EXPECT_EQ(so.Call(DISPID_PrintImmediate, {ArgI4(PTR_S_RECEIPT), ArgBstr(text.get())}), OPOS_E_TIMEOUT);
  EXPECT_EQ(so.GetNumber(PIDX_ResultCode), OPOS_E_TIMEOUT);

  // The line takes bytes again: the next call sets its result afresh.
  printer.HoldIntake(false);
  // What had piled up in the line while the printer was held back is thrown away, so the next
  // comparison sees the new call's bytes alone.
  printer.Take();
  EXPECT_EQ(so.Call(DISPID_PrintImmediate, {ArgI4(PTR_S_RECEIPT), ArgBstr(text.get())}), OPOS_SUCCESS);
  EXPECT_EQ(so.GetNumber(PIDX_ResultCode), OPOS_SUCCESS);
  EXPECT_EQ(Hex(printer.Take()), "1B 3D 01 10 05 02 78 1D 21 00 1B 47 00 1B 2D 00 1D 42 00");
  EXPECT_EQ(so.Call(DISPID_ClaimDevice, {ArgI4(1000)}), OPOS_SUCCESS);
  EXPECT_EQ(so.GetNumber(PIDX_ResultCode), OPOS_SUCCESS);
  EXPECT_EQ(Hex(printer.Take()), "1B 3D 01 1B 40");
  // The status check on a line that takes bytes again reports as it should.
  EXPECT_EQ(so.Call(DISPID_CheckHealth, {ArgI4(OPOS_CH_INTERNAL)}), OPOS_SUCCESS);
  EXPECT_EQ(so.GetNumber(PIDX_ResultCode), OPOS_SUCCESS);
}

// ---- Status check and events ---------------------------------------------------------------

TEST_P(ServiceObjectLineTest, StatusCheckOnSerialPortMapsTheAnswer) {
  // No answer means that the printer stays silent. The events are the values of the status updates
  // in the order they must arrive, and an empty list means that none may come.
  struct Case {
    std::optional<uint8_t> answer;
    bool freeze;
    LONG resultCode, extended;
    std::vector<LONG> events;
  };
  // ResultCode is 106 before each check; the first answer makes
  // ResultCodeExtended 201, which the answers after it leave alone.
  const Case cases[] = {
      {0x1E, false, OPOS_E_ILLEGAL, OPOS_EPTR_COVER_OPEN, {PTR_SUE_COVER_OPEN}},
      {0x12, false, OPOS_E_ILLEGAL, OPOS_EPTR_COVER_OPEN, {}},
      {0x00, false, OPOS_E_ILLEGAL, OPOS_EPTR_COVER_OPEN, {}},
      {std::nullopt, false, OPOS_E_ILLEGAL, OPOS_EPTR_COVER_OPEN, {}},  // silence within 300 ms
      {0x16, false, OPOS_SUCCESS, 0, {PTR_SUE_COVER_OK, PTR_SUE_REC_PAPEROK}},
      {0x16, true, OPOS_SUCCESS, 0, {PTR_SUE_COVER_OK, PTR_SUE_REC_PAPEROK}},  // FreezeEvents is not consulted
      {0x1E, true, OPOS_E_ILLEGAL, OPOS_EPTR_COVER_OPEN, {PTR_SUE_COVER_OPEN}},
  };
  // One object serves all the rows, so their order counts. The first answer sets
  // ResultCodeExtended to 201 and rows two to four find it unchanged; 0x16 clears it to 0, and the
  // last row must set it to 201 again.
  ComPrinter& printer = ServedPrinter(3, GetParam());
  ServiceObject so;
  ASSERT_TRUE(OpenKX510(so, "COM3", std::nullopt, "19200"));
  for (const Case& c : cases) {
    SCOPED_TRACE("answer " + (c.answer ? std::to_string(*c.answer) : std::string("none")));
    so.SetNumber(PIDX_FreezeEvents, c.freeze);
    // 61 is out of range for RecLineChars, and setting it is a way to force ResultCode to 106
    // before each check. Without it, a check that left ResultCode alone could pass on the value of
    // the round before.
    so.SetNumber(PIDXPtr_RecLineChars, 61);
    ASSERT_EQ(so.GetNumber(PIDX_ResultCode), OPOS_E_ILLEGAL);
    printer.Answer(c.answer);
    printer.Take();
    // Setting the properties above must not be mistaken for the check's work, so the printer's
    // bytes and the recorded events are both cleared just before the call.
    control.events.clear();
    uint64_t before = clock.NowMs();
    EXPECT_EQ(so.Call(DISPID_CheckHealth, {ArgI4(OPOS_CH_INTERNAL)}), OPOS_SUCCESS);
    // The check takes the full 300 ms in every row, whether an answer came or not.
    EXPECT_EQ(clock.NowMs() - before, 300u);
    EXPECT_EQ(Hex(printer.Take()), "10 04 01");
    EXPECT_EQ(so.GetNumber(PIDX_ResultCode), c.resultCode);
    EXPECT_EQ(so.GetNumber(PIDX_ResultCodeExtended), c.extended);
    std::vector<LONG> values;
    for (const auto& e : control.events) {
      EXPECT_EQ(e.name, "SOStatusUpdate");
      values.push_back(e.value);
    }
    // The whole list is compared, so a missing, surplus or swapped event fails. For 0x16 the cover
    // event must come before the paper event.
    EXPECT_EQ(values, c.events);
  }
  EXPECT_EQ(so.GetString(PIDX_CheckHealthText), "Interactive Check : Canceled");
}

// Each case blocks the check in a different way while COM1 is served, so bytes sent by mistake
// would be seen. Nothing may change: no bytes, no events and no new ResultCode, although
// CheckHealth itself returns success.
TEST_F(ServiceObjectTest, StatusCheckDoesNothingWithoutAReadablePort) {
  struct Case {
    std::optional<std::string> port, comPort;
    bool closeFirst;
  };
  const Case cases[] = {
      {"COM1", "1", false},           // PortName "1": output goes to COM1, the check does nothing
      {"COM1", std::nullopt, true},   // the line closed by CloseService
      {"LPT7", std::nullopt, false},  // neither parallel nor COM1..COM4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port.value_or("-") + "/" + c.comPort.value_or("-"));
    ComPrinter printer(1);
    clock.Serve(&printer);
    {
      ServiceObject so;
      ASSERT_TRUE(OpenKX510(so, c.port, c.comPort, "9600"));
      if (c.closeFirst) so.Call(DISPID_CloseService, {});
      so.SetNumber(PIDXPtr_RecLineChars, 61);
      // ResultCode is read back after the out-of-range value has been set and then compared with
      // itself, so the test asks whether the check wrote it and not what it holds.
      const LONG resultCode = so.GetNumber(PIDX_ResultCode);
      printer.Take();
      control.events.clear();
      EXPECT_EQ(so.Call(DISPID_CheckHealth, {ArgI4(OPOS_CH_INTERNAL)}), OPOS_SUCCESS);
      EXPECT_EQ(Hex(printer.Take()), "");
      EXPECT_TRUE(control.events.empty());
      EXPECT_EQ(so.GetNumber(PIDX_ResultCode), resultCode);
    }
    // The object is gone at this point, so the module unloads and its process-wide port settings
    // do not reach the next case. The clock must let go of the printer before the end of the round
    // destroys it.
    CoFreeUnusedLibraries();
    clock.ServeNone();
  }
}

TEST_F(ServiceObjectTest, OtherCheckHealthLevelsAndEventMethodsDoNothing) {
  ComPrinter& printer = ServedPrinter(4);
  ServiceObject so;
  ASSERT_TRUE(OpenKX510(so, "COM4", std::nullopt, "9600"));
  printer.Take();
  // Apart from the external level these are no defined levels. The printer is on an open COM4 that
  // the internal check could use, so the empty output at the end comes from the level and not from
  // the port.
  for (LONG level : {OPOS_CH_EXTERNAL, 0, 4, -1}) {
    EXPECT_EQ(so.Call(DISPID_CheckHealth, {ArgI4(level)}), OPOS_SUCCESS) << level;
  }
  EXPECT_EQ(so.Call(DISPID_COFreezeEvents, {tovek::ArgBool(true)}), OPOS_SUCCESS);
  // The method accepts true and reports success but does not reach the property, which still reads
  // 0. The property is changed through SetPropertyNumber instead.
  EXPECT_EQ(so.GetNumber(PIDX_FreezeEvents), 0);
  EXPECT_EQ(so.Call(DISPID_ClearOutput, {}), OPOS_SUCCESS);
  LONG data = 77;
  BSTR text = SysAllocString(u"keep me");
  // The pointer and the text are both compared afterwards: the first finds a string that was
  // replaced, the second one that was overwritten in place. As the pointer is unchanged, the test
  // frees exactly the string it allocated.
  const BSTR original = text;
  EXPECT_EQ(so.Call(DISPID_DirectIO, {ArgI4(12), ArgI4Ref(&data), ArgBstrRef(&text)}), OPOS_SUCCESS);
  EXPECT_EQ(data, 77);
  EXPECT_EQ(text, original);
  EXPECT_EQ(tovek::Utf8FromBstr(text), "keep me");
  SysFreeString(text);
  EXPECT_EQ(Hex(printer.Take()), "");
  EXPECT_TRUE(control.events.empty());
}

TEST_F(ServiceObjectTest, EventsGoOnlyToNamesTheControlObjectKnows) {
  // A control object without the event methods: the calls are dropped quietly.
  class Mute final : public IDispatch {
   public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The object lives on the test's stack, so AddRef and Release count nothing and must not
    // delete it. It is declared before the service object and therefore outlives it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* ids) override {
      // Counting here shows that the service object did ask for a name. The answer follows the COM
      // rule for an unknown name: DISPID_UNKNOWN in the array together with DISP_E_UNKNOWNNAME.
      ++lookups;
      ids[0] = DISPID_UNKNOWN;
      return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
      // Invoke would succeed if it were called, so the count is the one trace of a call made in
      // spite of the failed lookup.
      ++calls;
      return S_OK;
    }
    int lookups = 0, calls = 0;
  } mute;
  ServedPrinter(1);
  env.ConfigureDevice("KX510", "COM1", std::nullopt, "9600");
  ServiceObject so;
  ASSERT_TRUE(Opened(so, "KX510", &mute));
  EXPECT_EQ(so.Call(DISPID_CheckHealth, {ArgI4(OPOS_CH_INTERNAL)}), OPOS_SUCCESS);
  EXPECT_EQ(mute.lookups, 2);  // looked up again for every event
  EXPECT_EQ(mute.calls, 0);
  EXPECT_EQ(so.GetNumber(PIDX_ResultCode), OPOS_SUCCESS);

  // Without a control object nothing is called at all.
  ServiceObject alone;
  ASSERT_TRUE(Opened(alone, "KX510", nullptr));
  EXPECT_EQ(alone.Call(DISPID_CheckHealth, {ArgI4(OPOS_CH_INTERNAL)}), OPOS_SUCCESS);
  // Setting AsyncMode to 0 reports output as complete, which is the other kind of event besides
  // the status update. Both have to cope with a null control object.
  alone.SetNumber(PIDXPtr_AsyncMode, 0);
  EXPECT_EQ(alone.GetNumber(PIDX_ResultCode), OPOS_SUCCESS);
}

// ---- Properties ----------------------------------------------------------------------------------

TEST_F(ServiceObjectTest, SetPropertyNumberStoresAsEachPropertyTakesIt) {
  // Each row sets one number and reads it back at once. Members kept in 16 bits lose the upper
  // half and are sign-extended on reading: 0x18000 keeps 0x8000 and reads as -32768, and 65536
  // keeps 0. Members kept whole return what was set, such as 100000.
  struct Case {
    LONG index;
    LONG number;
    LONG readBack;
  };
  const Case cases[] = {
      {PIDX_Claimed, 65537, 1},                 // flag: low 16 bits
      {PIDX_FreezeEvents, 0xFFFF, -1},          // flags read back sign-extended
      {PIDX_DeviceEnabled, 0x12340000, 0},
      {PIDX_BinaryConversion, 70000, 70000},    // whole number
      {PIDX_PowerNotify, -5, -5},
      {PIDXPtr_AsyncMode, 0x10001, 1},
      {PIDXPtr_FlagWhenIdle, 0x8000, -32768},
      {PIDXPtr_JrnLetterQuality, 2, 2},
      {PIDXPtr_JrnLineChars, 65537, 1},          // 16 bits, widened
      {PIDXPtr_JrnLineChars, 65535, -1},
      {PIDXPtr_JrnLineHeight, 0x18000, -32768},
      {PIDXPtr_JrnLineSpacing, 40, 40},
      {PIDXPtr_RecLetterQuality, 65536, 0},
      {PIDXPtr_RecLineHeight, 100000, 100000},
      {PIDXPtr_RecLineSpacing, -7, -7},
      {PIDXPtr_SlpLetterQuality, 3, 3},
      {PIDXPtr_SlpLineChars, 70000, 70000},
      {PIDXPtr_SlpLineHeight, 9, 9},
      {PIDXPtr_SlpLineSpacing, 11, 11},
      {PIDXPtr_RotateSpecial, 0x0103, 0x0103},
      {PIDXPtr_CartridgeNotify, 65536, 65536},
      {PIDXPtr_JrnCurrentCartridge, 65535, -1},
      {PIDXPtr_RecCurrentCartridge, 65535, 65535},
      {PIDXPtr_SlpCurrentCartridge, 65537, 65537},
      {PIDXPtr_MapMode, 7, 7},                   // outside 1..4: stored, no preset
  };
  ServiceObject so;
  ASSERT_TRUE(Opened(so, "NOSUCH"));
  for (const Case& c : cases) {
    so.SetNumber(c.index, c.number);
    EXPECT_EQ(so.GetNumber(c.index), c.readBack) << "index " << c.index << " set to " << c.number;
  }
  // None of these indexes may show the box that a refused index brings up.
  EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(ServiceObjectTest, SetPropertyNumberRefusesOtherIndexesWithABox) {
  // The list mixes properties that can be read but not set, capabilities, a text property and
  // numbers that are no property at all. They must all be refused in the same way.
  const LONG refused[] = {PIDX_State,        PIDX_ResultCode,        PIDX_DataEventEnabled, PIDX_AutoDisable,
                          PIDXPtr_CoverOpen, PIDXPtr_RecLineWidth,   PIDXPtr_SlpLineWidth,  PIDXPtr_ErrorLevel,
                          PIDXPtr_CapRecBold, PIDXPtr_CapCharacterSet, PIDXPtr_CapRecItalic, PIDX_CapPowerReporting,
                          0,                 PIDX_CheckHealthText,   -1};
  ServiceObject so;
  ASSERT_TRUE(Opened(so, "NOSUCH"));
  for (LONG index : refused) {
    messages.boxes.clear();
    // Some of these indexes are not answered by the getter either, and then the start value 4242
    // comes back. It comes back both times, so the comparison holds for them as well, while a
    // readable property is compared by its real value.
    const LONG before = so.GetNumber(index, 4242);
    const LONG resultCode = so.GetNumber(PIDX_ResultCode);
    so.SetNumber(index, 1234);
    // This is an ASSERT because the lines below read the first box; with an empty list they would
    // go out of bounds.
    ASSERT_EQ(messages.boxes.size(), 1u) << index;
    EXPECT_EQ(messages.boxes[0].text, "set error");
    EXPECT_EQ(messages.boxes[0].caption, "error");
    EXPECT_EQ(messages.boxes[0].buttons, tovek::MessageButtons::Ok);
    EXPECT_EQ(so.GetNumber(index, 4242), before) << index;
    EXPECT_EQ(so.GetNumber(PIDX_ResultCode), resultCode) << index;
  }
}

TEST_F(ServiceObjectTest, GetPropertyNumberLeavesUnansweredIndexesAlone) {
  ServiceObject so;
  ASSERT_TRUE(Opened(so, "NOSUCH"));
  // The second argument of GetNumber is what the result variable holds before the call. A pattern
  // that no property has as its value makes it visible whether the getter wrote anything.
  for (LONG index : {PIDXPtr_CapRecItalic, PIDX_CapPowerReporting, 0, 15, 8000, 8045, 8500, 8558,
                     PIDX_DeviceDescription, -3}) {
    EXPECT_EQ(so.GetNumber(index, 0x5A5A5A5A), 0x5A5A5A5A) << index;
  }
  // The neighbours of the gaps are answered.
  EXPECT_EQ(so.GetNumber(PIDXPtr_CapRecDwideDhigh, -9), 1);
  EXPECT_EQ(so.GetNumber(PIDXPtr_CapRecLeft90, -9), 1);
  // The start value -9 is what tells an answered 0 from an index that was left alone.
  EXPECT_EQ(so.GetNumber(PIDXPtr_CapSlpColor, -9), 0);
  EXPECT_EQ(so.GetNumber(PIDXPtr_SlpCurrentCartridge, -9), 0);
}

TEST_F(ServiceObjectTest, RecLineCharsOutOfRangeShowsABoxAndKeepsTheValue) {
  struct Case {
    LONG number;
    bool box;
  };
  // The accepted range runs from 0 to 60, and the rows test both of its edges: 60 and 0 pass, 61
  // and -1 bring up the box. The last row follows a refused one and so shows that a valid number
  // sets ResultCode back to success.
  const Case cases[] = {{61, true}, {60, false}, {0, false}, {-1, true}, {1000, true}, {42, false}};
  ServiceObject so;
  ASSERT_TRUE(Opened(so, "NOSUCH"));  // ResultCode 106 from the missing key
  for (const Case& c : cases) {
    messages.boxes.clear();
    so.SetNumber(PIDXPtr_RecLineChars, c.number);
    // The number is stored in any case: out of range means a box and an error code, not that the
    // old value is kept.
    EXPECT_EQ(so.GetNumber(PIDXPtr_RecLineChars), c.number);
    EXPECT_EQ(so.GetNumber(PIDX_ResultCode), c.box ? OPOS_E_ILLEGAL : OPOS_SUCCESS) << c.number;
    EXPECT_EQ(so.GetNumber(PIDX_ResultCodeExtended), OPOS_EPTR_COVER_OPEN);  // never written here
    ASSERT_EQ(messages.boxes.size(), c.box ? 1u : 0u) << c.number;
    if (c.box) {
      EXPECT_EQ(messages.boxes[0].text, "RecLineChars is out of range");
      EXPECT_EQ(messages.boxes[0].buttons, tovek::MessageButtons::Ok);
    }
  }
}

TEST_F(ServiceObjectTest, MetricPresetsOverwriteOnlyTheirMembers) {
  // The names are the columns of the table below, in the order of indexes, and kColumns at the end
  // counts them. A column added in one place has to be added in the other and in each row.
  enum Column { CS, RLC, RLH, RLS, RLW, RSMC, RSML, SLC, SLH, SLS, SLW, kColumns };
  const LONG indexes[kColumns] = {PIDXPtr_CharacterSet,        PIDXPtr_RecLineChars,       PIDXPtr_RecLineHeight,
                                  PIDXPtr_RecLineSpacing,      PIDXPtr_RecLineWidth,       PIDXPtr_RecSidewaysMaxChars,
                                  PIDXPtr_RecSidewaysMaxLines, PIDXPtr_SlpLineChars,       PIDXPtr_SlpLineHeight,
                                  PIDXPtr_SlpLineSpacing,      PIDXPtr_SlpLineWidth};
  // -1 can mark a kept column because no preset in the table writes it.
  constexpr LONG K = -1;  // kept: the value before the preset
  struct Case {
    const char* what;
    std::vector<std::pair<LONG, LONG>> sets;
    LONG expected[kColumns];
  };
  // "metric" writes 99 and 7200 for the receipt and leaves the slip columns alone. Enabling after
  // it gives the same row as enabling alone, so the enable preset overwrites them with 24 and 512.
  // 65537 counts as enabling because its low 16 bits are 1.
  const Case cases[] = {
      {"dots", {{PIDXPtr_MapMode, 1}}, {998, 58, 10, 30, 576, K, K, 42, 24, 30, 512}},
      {"twips", {{PIDXPtr_MapMode, 2}}, {998, 58, 24, 30, 4082, K, K, 30, 24, 30, 4096}},
      {"english", {{PIDXPtr_MapMode, 3}}, {998, 58, 24, 30, 2835, K, K, 30, 24, 30, 2845}},
      {"metric", {{PIDXPtr_MapMode, 4}}, {998, 58, 99, 30, 7200, K, K, K, K, K, K}},
      {"mode 0", {{PIDXPtr_MapMode, 0}}, {K, K, K, K, K, K, K, K, K, K, K}},
      {"enable", {{PIDX_DeviceEnabled, 1}}, {437, 58, 24, 30, 512, 56, 17, 42, 24, 30, 512}},
      {"metric, then enable", {{PIDXPtr_MapMode, 4}, {PIDX_DeviceEnabled, 1}},
       {437, 58, 24, 30, 512, 56, 17, 42, 24, 30, 512}},
      {"disable", {{PIDX_DeviceEnabled, 0}}, {K, K, K, K, K, K, K, K, K, K, K}},
      {"enable with 65537", {{PIDX_DeviceEnabled, 65537}}, {437, 58, 24, 30, 512, 56, 17, 42, 24, 30, 512}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServiceObject so;
    ASSERT_TRUE(Opened(so, "NOSUCH"));
    // Distinct values where they can be set.
    for (LONG index : {PIDXPtr_RecLineHeight, PIDXPtr_RecLineSpacing, PIDXPtr_SlpLineChars, PIDXPtr_SlpLineHeight,
                       PIDXPtr_SlpLineSpacing}) {
      // Subtracting 8000 from the index gives each member a value of its own, so a preset that
      // wrote one member in place of another would be noticed.
      so.SetNumber(index, index - 8000);
    }
    // 61 differs from the 58 that the presets write, so a preset that skipped this member shows up
    // too.
    so.SetNumber(PIDXPtr_RecLineChars, 61);  // also makes ResultCode 106
    // The snapshot is taken after the values above are set and before the case's own, because a
    // column marked K is compared with it.
    LONG before[kColumns];
    for (int i = 0; i < kColumns; ++i) before[i] = so.GetNumber(indexes[i]);
    for (const auto& [index, value] : c.sets) so.SetNumber(index, value);
    for (int i = 0; i < kColumns; ++i) {
      LONG want = c.expected[i] == K ? before[i] : c.expected[i];
      EXPECT_EQ(so.GetNumber(indexes[i]), want) << "column " << i;
    }
    EXPECT_EQ(so.GetNumber(PIDXPtr_RecLinesToPaperCut), 0);
    // The last set decides, and the value does not matter: the "disable" row counts here too,
    // since writing DeviceEnabled clears the error code even when it is 0. The map modes leave the
    // 106 in place.
    const bool enabling = c.sets.back().first == PIDX_DeviceEnabled;
    EXPECT_EQ(so.GetNumber(PIDX_ResultCode), enabling ? OPOS_SUCCESS : OPOS_E_ILLEGAL);
  }
}

TEST_F(ServiceObjectTest, CharacterSetSwitchesKanjiModeOnThePrinter) {
  struct Case {
    LONG number;
    const char* bytes;
  };
  // 65547 is 65536 + 11, so its low 16 bits are 11. It still sends 1C 2E, which shows that the
  // whole number is compared and not its lower half.
  const Case cases[] = {{11, "1C 26"}, {437, "1C 2E"}, {998, "1C 2E"}, {0, "1C 2E"}, {65547, "1C 2E"}};
  ComPrinter& printer = ServedPrinter(1);
  ServiceObject so;
  ASSERT_TRUE(OpenKX510(so, "COM1", std::nullopt, "9600"));
  // Bytes from opening the port are removed, so each round compares the two bytes of its own
  // change.
  printer.Take();
  for (const Case& c : cases) {
    so.SetNumber(PIDXPtr_CharacterSet, c.number);
    EXPECT_EQ(Hex(printer.Take()), c.bytes) << c.number;
    EXPECT_EQ(so.GetNumber(PIDXPtr_CharacterSet), c.number);
  }
}

TEST_F(ServiceObjectTest, AsyncModeZeroCompletesOutputAfterASecond) {
  ServiceObject so;
  ASSERT_TRUE(Opened(so, "NOSUCH"));
  struct Step {
    LONG value;
    bool fires;
  };
  // The number is cut to 16 bits first, so 65536 counts as 0 and fires. The second 0 in a row
  // fires as well: the event follows each write of 0, not a change from another value.
  const Step steps[] = {{1, false}, {0, true}, {0, true}, {65536, true}, {2, false}};
  for (const Step& s : steps) {
    control.events.clear();
    uint64_t before = clock.NowMs();
    so.SetNumber(PIDXPtr_AsyncMode, s.value);
    if (s.fires) {
      // It has to be an ASSERT, since the recorded event is read by index in the lines after it.
      ASSERT_EQ(control.events.size(), 1u) << s.value;
      EXPECT_EQ(control.events[0].name, "SOOutputComplete");
      EXPECT_EQ(control.events[0].value, 0);
      // The event carries the clock's time at its arrival, so this proves that the second passes
      // before the event is sent and not after it. Values that do not fire must take no time at
      // all.
      EXPECT_EQ(control.events[0].atMs - before, 1000u);
    } else {
      EXPECT_TRUE(control.events.empty()) << s.value;
      EXPECT_EQ(clock.NowMs(), before);
    }
  }
}

// The setter accepts each index with S_OK, even 77, and drops the text. The values are read back
// after the whole loop, and ErrorString, empty at the start, must still be empty.
TEST_F(ServiceObjectTest, SetPropertyStringChangesNothing) {
  ServiceObject so;
  ASSERT_TRUE(Opened(so, "NOSUCH"));
  Bstr text("changed");
  for (LONG index : {PIDX_CheckHealthText, PIDX_DeviceDescription, PIDXPtr_ErrorString, 77}) {
    EXPECT_EQ(tovek::InvokeById(so.so(), DISPID_SetPropertyString, DISPATCH_METHOD,
                                {ArgI4(index), ArgBstr(text.get())}),
              S_OK);
  }
  EXPECT_EQ(so.GetString(PIDX_CheckHealthText), "Interactive Check : Canceled");
  EXPECT_EQ(so.GetString(PIDX_DeviceDescription), "KX510");
  EXPECT_EQ(so.GetString(PIDXPtr_ErrorString), "");
  EXPECT_TRUE(messages.boxes.empty());
}

}  // namespace
}  // namespace sotest
