// OPEN, Close, the scenarios and the event handlers without a window, against
// the real control object and service object printing on the simulated
// parallel printer, with every call of the program recorded on its way to the
// control object.
#include <gtest/gtest.h>

#include <clocale>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/dispatch_helpers.h"
#include "platform/opos/opos_constants.h"
#include "test_program/event_queue.h"
#include "test_program/ostrel_session.h"
#include "test_program/tests/ostrel_rig.h"

namespace {

using ostrel::DialogState;
using ostrel::Scenario;
using ostrel_test::RecordingControl;
using tovek::MessageResult;

// Drives an OstrelSession through the printer wrapper into a recording control that stands in
// front of the real one, then compares what came out at each end: the calls as text, the bytes at
// the simulated printer, the message boxes and the button and cursor changes noted by a recording
// dialog. Failures are staged by giving the recorder an answer for a property, or hooks that run
// before and after a call. Most checks are tables of cases run by one parameterised test per
// table. Events go into a queue that moves only when a test calls RunPending, so a test decides
// when the handlers run.
const std::string kEsc = "\x1b";

// The label, `blanks` blanks and the amount.
std::string Line(const std::string& label, int blanks, const std::string& amount) {
  // The count is given by hand and not worked out from a width, so an expectation doesn't lean on
  // the padding code it checks. It must not be negative, since the cast would turn it into a huge
  // length.
  return label + std::string(static_cast<size_t>(blanks), ' ') + amount;
}

// GoogleTest builds a new fixture for every test, so recorded calls, staged answers and open state
// do not carry over from one case to the next. SetUp connects the session but does not press OPEN;
// tests that need an open device call OpenDevice first.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a half
    // built rig. The box texts streamed below are evaluated only when their check fails, which is
    // why indexing an empty list is no problem there.
    ASSERT_TRUE(world.ok());
    ASSERT_TRUE(control.ok());
    session.Initialise(events);
    ASSERT_TRUE(printer.Created()) << (ui.boxes.empty() ? std::string() : ui.boxes[0].text);
    ASSERT_TRUE(ui.boxes.empty()) << ui.boxes[0].text;
  }

  RecordingControl& recorder() { return control.recorder(); }

  // The recorded calls from now on, as text, property gets left out unless asked for.
  void StartRecording() { recorder().calls.clear(); }
  // Builds the list anew from the recorder at each call, in call order. Gets are left out by
  // default because the script tables describe only what the program makes the control do.
  std::vector<std::string> Calls(bool withGets = false) {
    std::vector<std::string> texts;
    for (const RecordingControl::Call& call : recorder().calls) {
      if (withGets || call.flags != DISPATCH_PROPERTYGET) texts.push_back(call.Text());
    }
    return texts;
  }
  // Runs OPEN and then discards its traces: queued events are run first, so that boxes they show
  // are cleared as well, then the printer's bytes and the recorded calls go. Staged answers stay.
  // A failed ASSERT returns only from this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
  // to stop the test too.
  void OpenDevice() {
    ASSERT_TRUE(session.Open("KX510")) << (ui.boxes.empty() ? "" : ui.boxes.back().text);
    events.RunPending();
    ui.boxes.clear();
    world.TakeBytes();
    StartRecording();
  }

  // The service object calls these on the control by name.
  void StatusUpdate(LONG data) {
    // This addresses the real control and not the recorder in front of it, playing the service
    // object's side. The session learns of it through a posted event, so nothing shows until
    // RunPending.
    ASSERT_EQ(tovek::InvokeByName(control.real(), "SOStatusUpdate", {tovek::ArgI4(data)}), S_OK);
  }

  // Members are destroyed in reverse order, so the session goes before the printer, dialog and
  // queue it works with, and the world goes last. Keep the session below everything it refers to.
  ostrel_test::OstrelWorld world;
  ostrel_test::InterposedControl control;
  ostrel_test::RecordingUi ui;
  ostrel::EventQueue events;
  ostrel::COPOSPOSPrinter printer;
  // The fixed clock makes the date line of the receipt a constant that the tables can spell out.
  ostrel::OstrelSession session{printer, ui, ostrel_test::FixedNow};
};

// Checks the table in both directions: a call that is not in it fails inside the loop, and an
// entry that no call used fails in the set comparison at the end. A member added to or dropped
// from the program therefore needs its row changed here.
TEST_F(SessionTest, EveryCallGoesToTheControlByItsDispatchId) {
  struct Member {
    DISPID id;
    WORD flags;
  };
  // The control object's members the program may use, with how it uses them.
  const Member kMembers[] = {
      {11, DISPATCH_PROPERTYPUT}, {17, DISPATCH_PROPERTYPUT},  {22, DISPATCH_PROPERTYGET}, {31, DISPATCH_METHOD},
      {32, DISPATCH_METHOD},      {35, DISPATCH_METHOD},       {37, DISPATCH_METHOD},      {38, DISPATCH_METHOD},
      {50, DISPATCH_PROPERTYPUT}, {55, DISPATCH_PROPERTYGET},  {67, DISPATCH_PROPERTYGET}, {68, DISPATCH_PROPERTYGET},
      {77, DISPATCH_PROPERTYGET}, {78, DISPATCH_PROPERTYGET},  {100, DISPATCH_PROPERTYPUT},
      {116, DISPATCH_PROPERTYPUT}, {119, DISPATCH_PROPERTYPUT}, {120, DISPATCH_PROPERTYGET},
      {124, DISPATCH_PROPERTYGET}, {125, DISPATCH_PROPERTYGET}, {162, DISPATCH_METHOD},
      {165, DISPATCH_METHOD},     {166, DISPATCH_METHOD},      {168, DISPATCH_METHOD},     {171, DISPATCH_METHOD},
  };
  // SetUp has already connected the fixture's own session, so the counters start again before the
  // second wrapper is set up. Otherwise the count of one connection below would include the wrong
  // one.
  recorder().calls.clear();
  recorder().connections = 0;
  ostrel::COPOSPOSPrinter fresh;  // a wrapper of its own, so its connection is recorded too
  ostrel_test::RecordingUi freshUi;
  ostrel::OstrelSession all(fresh, freshUi, ostrel_test::FixedNow);
  all.Initialise(events);
  ASSERT_TRUE(all.Open("KX510"));
  for (const ostrel::ScenarioRow& row : ostrel::Scenarios()) all.Run(row.scenario);
  events.RunPending();
  all.Close();

  EXPECT_EQ(recorder().nameLookups, 0) << "no member is looked up by name";
  EXPECT_EQ(recorder().connections, 1) << "the events come through the connection point";
  std::set<DISPID> used;
  for (const RecordingControl::Call& call : recorder().calls) {
    bool known = false;
    // Id and flags must match together, so putting a property listed as a get is reported even
    // though its id is known.
    for (const Member& m : kMembers) known = known || (m.id == call.id && m.flags == call.flags);
    EXPECT_TRUE(known) << call.Text();
    used.insert(call.id);
  }
  std::set<DISPID> all_ids;
  for (const Member& m : kMembers) all_ids.insert(m.id);
  EXPECT_EQ(used, all_ids) << "OPEN, the five scenarios and Close use every member of the table";
}

// ---- OPEN -----------------------------------------------------------------------------

using Printer = tovek::test::VirtualParallelPrinter;

// One press of OPEN: the input, an optional disturbance and everything visible afterwards. A name
// that is turned down leaves the state Idle with OPEN still enabled and no call made; a step that
// fails after that gives Failed, with OPEN and the test buttons both disabled.
struct OpenCase {
  const char* name;
  std::string device;
  // Empty for rows that need no disturbance; the test checks for that, because calling an empty
  // std::function throws.
  std::function<void(RecordingControl&, Printer&)> prepare;
  std::vector<std::string> boxes;
  DialogState state;
  bool openEnabled;
  bool testButtons;
  std::vector<std::string> calls;  // with the property gets
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages;
// without it the struct would be dumped as raw bytes.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class OpenTest : public SessionTest, public ::testing::WithParamInterface<OpenCase> {};

// After a check that fails, ResultCode reads `code`.
std::function<void(RecordingControl&, Printer&)> FailAfter(DISPID id, LONG code) {
  // The id and the code are captured by value because the returned function runs long after this
  // one's parameters are gone.
  return [id, code](RecordingControl& r, Printer&) {
    // The answer is set only once the chosen call has been made, so the ResultCode reads of
    // earlier steps still see the control's own value. It stays in force for all later reads.
    r.after = [&r, id, code](const RecordingControl::Call& call) {
      if (call.id == id) r.answers[ostrel::kDispResultCode] = code;
    };
  };
}

// The full sequence of a successful OPEN. Each of the first three steps is followed by a read of
// ResultCode (22), and the failing rows below are this list cut off after the read that reported
// the error.
const std::vector<std::string> kOpenCalls = {
    "37 method KX510", "22 get",       "32 method 100",  "22 get",     "17 put true", "22 get",
    "116 put 4",       "119 put true", "68 get",         "125 get",    "171 method 1,2,123.bmp,7200,-2",
    "55 get",
};

// KX630 passes the name check but is not configured, so it fails at the first call, while a wrong
// or empty name never reaches the control. Without bitmap support OPEN still succeeds and merely
// leaves out 125 and 171.
const OpenCase kOpenCases[] = {
    {"LowerCaseName", "kx510", {}, {"Please input the correct DeviceName."}, DialogState::Idle, true, false, {}},
    {"EmptyName", "", {}, {"Please input the correct DeviceName."}, DialogState::Idle, true, false, {}},
    {"AcceptedButNotConfigured", "KX630", {}, {"Open error"}, DialogState::Failed, false, false,
     {"37 method KX630", "22 get"}},
    {"Configured", "KX510", {}, {}, DialogState::Open, false, true, kOpenCalls},
    {"NoBitmapSupport", "KX510", [](RecordingControl& r, Printer&) { r.answers[ostrel::kDispCapRecBitmap] = 0; }, {},
     DialogState::Open, false, true,
     {"37 method KX510", "22 get", "32 method 100", "22 get", "17 put true", "22 get", "116 put 4", "119 put true",
      "68 get", "55 get"}},
    // The printer stays busy while ClaimDevice sends: its bytes are lost and it reports OPOS_E_TIMEOUT.
    {"ClaimTimesOut", "KX510",
     [](RecordingControl& r, Printer& printer) {
       // The hooks switch the printer off just for the length of ClaimDevice, so the call before
       // it succeeds and the failure comes from the real service object, not from a staged
       // ResultCode.
       r.before = [&printer](const RecordingControl::Call& call) {
         if (call.id == ostrel::kDispClaimDevice) printer.SetSwitchedOff(true);
       };
       r.after = [&printer](const RecordingControl::Call& call) {
         if (call.id == ostrel::kDispClaimDevice) printer.SetSwitchedOff(false);
       };
     },
     {"Claim error"}, DialogState::Failed, false, false, {"37 method KX510", "22 get", "32 method 100", "22 get"}},
    {"EnableRefused", "KX510", FailAfter(ostrel::kDispDeviceEnabled, OPOS_E_NOHARDWARE), {"SetDevice error"},
     DialogState::Failed, false, false,
     {"37 method KX510", "22 get", "32 method 100", "22 get", "17 put true", "22 get"}},
};

TEST_P(OpenTest, ChecksTheNameAndEachStep) {
  const OpenCase& c = GetParam();
  if (c.prepare) c.prepare(recorder(), world.printer());
  // Recording starts right before Open, so the comparison below covers exactly the calls that OPEN
  // made.
  StartRecording();
  EXPECT_EQ(session.Open(c.device), c.state == DialogState::Open);
  EXPECT_EQ(ui.BoxTexts(), c.boxes);
  for (const auto& box : ui.boxes) {
    EXPECT_EQ(box.caption, "") << "a plain message box";
    EXPECT_EQ(box.buttons, tovek::MessageButtons::Ok);
  }
  EXPECT_EQ(session.State(), c.state);
  EXPECT_EQ(ui.openButton, c.openEnabled);
  EXPECT_EQ(ui.testButtons, c.testButtons);
  EXPECT_EQ(Calls(true), c.calls);
  // The cover, paper and sensor flags are all set by a complete OPEN and all remain false after a
  // refused name or a failed step.
  const bool flags = c.state == DialogState::Open;
  EXPECT_EQ(session.CoverOk(), flags);
  EXPECT_EQ(session.PaperOk(), flags);
  EXPECT_EQ(session.HasCoverSensor(), flags) << "CapCoverSensor is true after OpenService";
}

INSTANTIATE_TEST_SUITE_P(Open, OpenTest, ::testing::ValuesIn(kOpenCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, OpenClaimsTheDeviceAtThePrinter) {
  // The check below uses rfind with position 0, which matches only at the start of the text: the
  // select and initialise bytes must come first, and whatever OPEN sends after them is left open.
  ASSERT_TRUE(session.Open("KX510"));
  // ClaimDevice selects and initialises the printer.
  EXPECT_EQ(ostrel_test::Hex(world.TakeBytes()).rfind("1B 3D 01 1B 40", 0), 0u);
}

// Close makes the same three calls whether the session is idle, failed or open, without asking
// first whether there is anything to close.
TEST_F(SessionTest, CloseMakesItsThreeCallsInEveryState) {
  const std::vector<std::string> closing = {"38 method", "17 put false", "35 method"};
  StartRecording();
  session.Close();  // before any OPEN
  EXPECT_EQ(Calls(), closing);
  session.Open("KX630");  // Failed
  StartRecording();
  session.Close();
  EXPECT_EQ(Calls(), closing);
  // The name that has just failed becomes a configured device, so the same OPEN now succeeds. A
  // second session is used because the fixture's has already been through a failure.
  world.ConfigureDevice("KX630", "LPT1");
  ostrel::COPOSPOSPrinter other;
  ostrel_test::RecordingUi otherUi;
  ostrel::OstrelSession open(other, otherUi);
  open.Initialise(events);
  ASSERT_TRUE(open.Open("KX630"));
  StartRecording();
  open.Close();
  EXPECT_EQ(Calls(), closing);
  // CloseService initialised the printer.
  EXPECT_NE(ostrel_test::Hex(world.TakeBytes()).find("1B 40"), std::string::npos);
}

// ---- The scenarios as calls --------------------------------------------------------------

struct ScriptCase {
  // The case name also becomes part of the test's name, so it has to be unique in its table and
  // consist of letters, digits and underscores.
  const char* name;
  Scenario scenario;
  std::vector<std::string> calls;  // without the property gets
  // Each change of the wait cursor in order, true for on and false for off. An empty list means
  // that the script never touches it.
  std::vector<bool> cursor;
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class ScriptTest : public SessionTest, public ::testing::WithParamInterface<ScriptCase> {};

std::vector<std::string> BarcodeCalls() {
  // Each row holds the label printed above the barcode, its data and the third argument of the
  // barcode call.
  const char* rows[][3] = {{"EAN-13", "4902720005074", "104"},
                           {"EAN-8", "48247320", "103"},
                           {"UPC-A", "12345678901", "101"},
                           {"Codabar", "A3939889B", "107"},
                           {"Code-39", "TEST", "108"}};
  std::vector<std::string> calls;
  for (const auto& row : rows) {
    calls.push_back("168 method 2," + kEsc + "|N" + kEsc + "|1fT" + row[0] + "\n");
    // The first literal is wrapped in std::string because a literal and a char pointer cannot be
    // joined with +.
    calls.push_back(std::string("165 method 2,") + row[1] + "," + row[2] + ",800,7200,-2,-14");
  }
  calls.push_back("162 method 50");
  return calls;
}

// The texts are listed on their own and the other calls are woven in afterwards. Normal lines are
// 58 characters wide: "apples" and "$10.00" take 6 each, leaving 46 blanks. The double wide total
// has 29, less 5 for "total" and 7 for "$157.50", leaving 17. The amounts follow from the items:
// 150.00 plus 5% is 157.50, and 200.00 less that is 42.50.
std::vector<std::string> ReceiptCalls() {
  std::vector<std::string> texts = {
      kEsc + "|1B",
      kEsc + "|500uF",
      kEsc + "|N123xxstreet,xxxcity,xxxxstate \n",
      kEsc + "|rATEL 9999-99-9999   C#2\n",
      kEsc + "|200uF",
      kEsc + "|cAMarch 05, 2024  PM 02:07\n",
      kEsc + "|500uF",
      // W = 58, the RecLineChars of DeviceEnabled, kept by map mode 4.
      Line("apples", 46, "$10.00") + "\n",
      Line("grapes", 46, "$20.00") + "\n",
      Line("bananas", 45, "$30.00") + "\n",
      Line("lemons", 46, "$40.00") + "\n",
      Line("oranges", 45, "$50.00") + "\n",
      kEsc + "|200uF",
      kEsc + "|bC" + Line("Before adding tax", 34, "$150.00") + "\n",
      kEsc + "|N" + kEsc + "|uC" + Line("tax   5.0%", 43, "$7.50") + "\n",
      // Double wide: 29 characters.
      kEsc + "|N" + kEsc + "|bC" + kEsc + "|2C" + Line("total", 17, "$157.50") + "\n",
      kEsc + "|N" + Line("Customer's payment", 33, "$200.00") + "\n",
      Line("Change", 46, "$42.50") + "\n",
      kEsc + "|500uF",
      kEsc + "|0lF",
  };
  std::vector<std::string> calls = {"50 put true"};
  // With 20 texts, one barcode follows text 0 and the other follows text 18, the last 500uF feed,
  // so only the closing 0lF comes after it. A text added at the end would shift the second
  // barcode.
  for (size_t i = 0; i < texts.size(); ++i) {
    calls.push_back("168 method 2," + texts[i]);
    if (i == 0) calls.push_back("165 method 2,48247320,103,1000,7200,-2,-13");
    if (i == texts.size() - 2) calls.push_back("165 method 2,4902720005074,104,1000,7200,-2,-13");
  }
  // AsyncMode (50) goes back to false only after the final call 162, so the whole receipt is sent
  // while it is true.
  calls.push_back("162 method 100");
  calls.push_back("50 put false");
  return calls;
}

// Building this table runs ReceiptCalls and BarcodeCalls during static initialisation. Both use
// kEsc, which must stay defined above it, since objects of one source file are initialised in the
// order they appear. The Kanji row sets 100 and 11 before its three coded lines and puts both back
// to 0 before the last call.
const ScriptCase kScripts[] = {
    {"Receipt", Scenario::Receipt, ReceiptCalls(), {true, false}},
    {"Barcode", Scenario::Barcode, BarcodeCalls(), {}},
    {"Kanji", Scenario::Kanji,
     {"168 method 2," + kEsc + "|1fT", "168 method 2," + kEsc + "|cAWELCOME TO XXXXX!\n", "168 method 2," + kEsc + "|N",
      "100 put 11", "11 put 1", "168 method 1,242A244F24682426243424362424245E2439\n",
      "168 method 1,4D2D246A46712426243424362424245E2439\n", "168 method 1,242A3835352424472439242B\n", "100 put 0",
      "11 put 0", "162 method 0"},
     {true, false}},
    {"PrintBitmap", Scenario::PrintBitmap, {"166 method 1,opos.bmp,7200,-2", "162 method 99"}, {true, false}},
    {"CheckHealth", Scenario::CheckHealth, {"31 method 3"}, {}},
};

// The whole list is compared, so an extra, missing or reordered call fails; only property gets may
// change freely.
TEST_P(ScriptTest, CallsTheControlInTheScriptsOrder) {
  const ScriptCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(OpenDevice());
  session.Run(c.scenario);
  EXPECT_EQ(Calls(), c.calls);
  EXPECT_EQ(ui.cursorChanges, c.cursor);
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptTest, ::testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, OutputCompleteOfTheReceiptWaitsForTheLoop) {
  ASSERT_NO_FATAL_FAILURE(OpenDevice());
  session.Run(Scenario::Receipt);
  EXPECT_TRUE(ui.boxes.empty()) << "the event is posted, not handled inside the script";
  // RunPending returns the number of tasks it ran, so this also proves that the receipt raises a
  // single event, although it makes many print calls.
  EXPECT_EQ(events.RunPending(), 1);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Complete printing");
  EXPECT_EQ(ui.boxes[0].caption, "OutputCompleteEvent");
  EXPECT_EQ(ui.boxes[0].icon, tovek::MessageIcon::Information);
}

// A receipt run with one thing going wrong. The cursor list tells how far the script came: empty
// if it stopped before the wait cursor, one entry if it stopped with it on, two if it ran to the
// end.
struct ReceiptBranch {
  const char* name;
  std::function<void(RecordingControl&, Printer&)> prepare;
  std::vector<std::string> boxes;
  std::vector<bool> cursor;
  // Left empty where the printed lines are not the point; the test then skips the comparison.
  std::vector<std::string> prints;  // the data of each PrintNormal from the first item on
};

void PrintTo(const ReceiptBranch& c, std::ostream* os) { *os << c.name; }

class ReceiptBranchTest : public SessionTest, public ::testing::WithParamInterface<ReceiptBranch> {};

const ReceiptBranch kReceiptBranches[] = {
    {"NoReceiptStation", [](RecordingControl& r, Printer&) { r.answers[ostrel::kDispCapRecPresent] = 0; },
     {"This Printer doesn't have Receipt Station."}, {}, {}},
    // AsyncMode refused: the script stops with the wait cursor on and AsyncMode true.
    {"AsyncModeRefused", FailAfter(ostrel::kDispAsyncMode, OPOS_E_ILLEGAL), {"Cannot use a POS Printer."}, {true},
     {}},
    {"SecondItemFails",
     [](RecordingControl& r, Printer&) {
       // After the second item fails, the loop over the items ends but the receipt is still
       // completed. The failed item counts: 10.00 + 20.00 gives 30.00, tax 1.50, total 31.50 and
       // change 168.50 out of 200.00.
       r.after = [&r](const RecordingControl::Call& call) {
         if (call.id == ostrel::kDispPrintNormal && call.args[1].rfind("grapes", 0) == 0) {
           r.answers[ostrel::kDispResultCode] = OPOS_E_TIMEOUT;
         } else if (call.id == ostrel::kDispPrintNormal) {
           // The next print call removes the staged error, so the check at the end reads the
           // control's own ResultCode and no error box appears.
           r.answers.erase(ostrel::kDispResultCode);
         }
       };
     },
     {}, {true, false},
     {Line("apples", 46, "$10.00") + "\n", Line("grapes", 46, "$20.00") + "\n", kEsc + "|200uF",
      kEsc + "|bC" + Line("Before adding tax", 35, "$30.00") + "\n",
      kEsc + "|N" + kEsc + "|uC" + Line("tax   5.0%", 43, "$1.50") + "\n",
      kEsc + "|N" + kEsc + "|bC" + kEsc + "|2C" + Line("total", 18, "$31.50") + "\n",
      kEsc + "|N" + Line("Customer's payment", 33, "$200.00") + "\n", Line("Change", 45, "$168.50") + "\n",
      kEsc + "|500uF", kEsc + "|0lF"}},
    {"ErrorAtTheEnd",
     [](RecordingControl& r, Printer&) {
       r.after = [&r](const RecordingControl::Call& call) {
         // Set at the cut, after all printing, so the script runs in full and only its last check
         // sees the error.
         if (call.id == ostrel::kDispCutPaper) r.answers[ostrel::kDispResultCode] = OPOS_E_TIMEOUT;
       };
     },
     {"error"}, {true, false}, {}},
};

TEST_P(ReceiptBranchTest, FollowsTheResultCodes) {
  const ReceiptBranch& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(OpenDevice());
  // Called without a check for empty, so every row of this table must supply a function. It comes
  // after OpenDevice so that OPEN itself is not disturbed.
  c.prepare(recorder(), world.printer());
  session.Run(Scenario::Receipt);
  EXPECT_EQ(ui.BoxTexts(), c.boxes);
  EXPECT_EQ(ui.cursorChanges, c.cursor);
  std::vector<std::string> prints;
  bool items = false;
  for (const RecordingControl::Call& call : recorder().calls) {
    if (call.id != ostrel::kDispPrintNormal) continue;
    // Once the first item has been seen the flag stays true, so the header lines are skipped and
    // everything from "apples" on is collected.
    items = items || call.args[1].rfind("apples", 0) == 0;
    if (items) prints.push_back(call.args[1]);
  }
  if (!c.prints.empty()) {
    EXPECT_EQ(prints, c.prints);
  }
  // Fewer than two cursor changes means that the script stopped early, and then nothing may have
  // been printed. OpenDevice has already taken the bytes of OPEN, so what is left could only come
  // from the script.
  if (c.cursor.size() < 2) {
    EXPECT_TRUE(prints.empty());
    EXPECT_EQ(ostrel_test::Hex(world.TakeBytes()), "") << "no printer traffic";
  }
  // Comparing with a std::string compares the characters; two char pointers would compare
  // addresses.
  if (c.name == std::string("ErrorAtTheEnd")) {
    EXPECT_EQ(ui.boxes[0].caption, ostrel::kProgramName);
    EXPECT_EQ(ui.boxes[0].icon, tovek::MessageIcon::Information);
    EXPECT_EQ(Calls().back(), "50 put false") << "AsyncMode goes back to false after the box";
  }
}

INSTANTIATE_TEST_SUITE_P(Receipt, ReceiptBranchTest, ::testing::ValuesIn(kReceiptBranches),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReceiptFormat, PaddedLinesAmountsAndDate) {
  // The third argument is the full line width: 42 less 6 and 6 leaves 30 blanks. When label and
  // amount fill the line or exceed it, they are joined without a blank and nothing is cut off.
  EXPECT_EQ(ostrel::PaddedLine("apples", "$10.00", 42), Line("apples", 30, "$10.00"));
  EXPECT_EQ(ostrel::PaddedLine("Before adding tax", "$150.00", 24), "Before adding tax$150.00") << "exactly full";
  EXPECT_EQ(ostrel::PaddedLine("Before adding tax", "$150.00", 10), "Before adding tax$150.00") << "too narrow";
  EXPECT_EQ(ostrel::PaddedLine("Change", "$42.50", 13), "Change $42.50");
  EXPECT_EQ(ostrel::Amount(10), "$10.00");
  EXPECT_EQ(ostrel::Amount(150 * 1.05), "$157.50");
  EXPECT_EQ(ostrel::Amount(30 * 0.05), "$1.50");
  // Fixes the time zone so that the expected hours hold on any host; tzset makes the C library
  // read the changed variable.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(ostrel::DateText(ostrel_test::FixedNow()), "March 05, 2024  PM 02:07");
  // 14:07 less 14 hours and 2 minutes is 00:05, which has to read as 12 and not 0 on the
  // twelve-hour clock.
  EXPECT_EQ(ostrel::DateText(ostrel_test::FixedNow() - 14 * 3600 - 2 * 60), "March 05, 2024  AM 12:05");
  std::setlocale(LC_ALL, "");  // a host's locale does not change the names
  EXPECT_EQ(ostrel::DateText(0), "January 01, 1970  AM 12:00");
  // The locale belongs to the whole process, so it is set back to "C", the one a program starts
  // with, for the tests that follow.
  std::setlocale(LC_ALL, "C");
}

// ---- Events ------------------------------------------------------------------------------

struct StatusCase {
  const char* name;
  bool coverSensor;
  // Status values sent in this order, all queued before the first is handled.
  std::vector<LONG> data;
  bool testButtons;
  std::vector<std::string> boxes;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class StatusTest : public SessionTest, public ::testing::WithParamInterface<StatusCase> {};

// The test buttons need both paper and a closed cover: a cover OK does not bring them back while
// paper is out. Without a cover sensor an open cover still shows its box but leaves the buttons
// enabled. A value with no meaning for the dialog keeps the state as it was.
const StatusCase kStatusCases[] = {
    {"PaperOkShowsNothing", true, {PTR_SUE_REC_PAPEROK}, true, {}},
    {"NearEmpty", true, {PTR_SUE_REC_NEAREMPTY}, true, {"Near Empty"}},
    {"NoPaper", true, {PTR_SUE_REC_EMPTY}, false, {"No receipt paper"}},
    {"CoverOkAloneNeedsPaper", true, {PTR_SUE_REC_EMPTY, PTR_SUE_COVER_OK}, false, {"No receipt paper"}},
    {"PaperBack", true, {PTR_SUE_REC_EMPTY, PTR_SUE_REC_PAPEROK}, true, {"No receipt paper"}},
    {"CoverOpen", true, {PTR_SUE_COVER_OPEN}, false, {"Printer cover is open"}},
    {"CoverClosed", true, {PTR_SUE_COVER_OPEN, PTR_SUE_COVER_OK}, true, {"Printer cover is open"}},
    {"CoverOpenWithoutSensor", false, {PTR_SUE_COVER_OPEN}, true, {"Printer cover is open"}},
    {"PowerOff", true, {OPOS_SUE_POWER_OFF}, false, {"Power Off"}},
    {"OtherValueChangesNothing", true, {PTR_SUE_COVER_OPEN, PTR_SUE_IDLE}, false, {"Printer cover is open"}},
};

TEST_P(StatusTest, FlagsButtonsAndBoxes) {
  const StatusCase& c = GetParam();
  // The answer has to be in place before OPEN, which is when the session's sensor flag gets its
  // value. OpenDevice clears the recorded calls but not the answers, so it lasts through the
  // events.
  if (!c.coverSensor) recorder().answers[ostrel::kDispCapCoverSensor] = 0;
  ASSERT_NO_FATAL_FAILURE(OpenDevice());
  // Makes sure that the buttons start enabled, so that finding them disabled later can only come
  // from the events.
  ASSERT_TRUE(ui.testButtons);
  for (LONG data : c.data) ASSERT_NO_FATAL_FAILURE(StatusUpdate(data));
  EXPECT_TRUE(ui.boxes.empty()) << "events wait for the loop";
  EXPECT_EQ(events.RunPending(), static_cast<int>(c.data.size()));
  EXPECT_EQ(ui.testButtons, c.testButtons);
  EXPECT_EQ(ui.BoxTexts(), c.boxes);
  for (const auto& box : ui.boxes) {
    EXPECT_EQ(box.caption, ostrel::kProgramName);
    EXPECT_EQ(box.icon, tovek::MessageIcon::Information);
  }
}

INSTANTIATE_TEST_SUITE_P(StatusUpdateEvent, StatusTest, ::testing::ValuesIn(kStatusCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Unlike the status events, this one is not queued: the box is shown and the response filled in
// before the call returns, so no RunPending is needed. Retry leaves the response as it was given,
// even when that is CLEAR, while Cancel sets it to CLEAR.
TEST_F(SessionTest, ErrorEventAnsweredWithRetryAndWithCancel) {
  ASSERT_NO_FATAL_FAILURE(OpenDevice());
  struct Case {
    MessageResult answer;
    LONG given;
    LONG returned;
  };
  const Case cases[] = {
      {MessageResult::Retry, OPOS_ER_RETRY, OPOS_ER_RETRY},
      {MessageResult::Retry, OPOS_ER_CLEAR, OPOS_ER_CLEAR},
      {MessageResult::Cancel, OPOS_ER_RETRY, OPOS_ER_CLEAR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(tovek::MessageResultName(c.answer));
    ui.boxes.clear();
    ui.answers = {c.answer};
    // Passed by reference and so both input and output: the handler finds the given value here and
    // may replace it.
    LONG response = c.given;
    // As a service object reports an error: the control raises ErrorEvent at once.
    ASSERT_EQ(tovek::InvokeByName(control.real(), "SOError",
                                  {tovek::ArgI4(OPOS_E_EXTENDED), tovek::ArgI4(OPOS_EPTR_REC_EMPTY),
                                   tovek::ArgI4(OPOS_EL_OUTPUT), tovek::ArgI4Ref(&response)}),
              S_OK);
    EXPECT_EQ(response, c.returned);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, "ErrorEvent");
    EXPECT_EQ(ui.boxes[0].text, "Printer Error.\n\nResultCode = 114\nResultCodeExtended = 203\n");
    EXPECT_EQ(ui.boxes[0].buttons, tovek::MessageButtons::RetryCancel);
    EXPECT_EQ(ui.boxes[0].icon, tovek::MessageIcon::Information);
  }
}

// Both sessions hear the same status update, but one is destroyed while its task is still queued.
// The inner block sets the order: post, destroy, then run the queue.
TEST_F(SessionTest, EventsPostedBeforeTheWrapperWentAreDropped) {
  ASSERT_NO_FATAL_FAILURE(OpenDevice());
  {
    ostrel::COPOSPOSPrinter shortLived;
    ostrel_test::RecordingUi shortUi;
    ostrel::OstrelSession other(shortLived, shortUi);
    other.Initialise(events);  // a second sink on the shared control's connection point
    ASSERT_NO_FATAL_FAILURE(StatusUpdate(PTR_SUE_REC_EMPTY));
    EXPECT_TRUE(shortUi.boxes.empty());
  }
  // Both tasks still run; the short-lived one finds no session to tell (the
  // sanitizer build would see a use of the destroyed one), the fixture's
  // session shows its box.
  EXPECT_EQ(events.RunPending(), 2);
  // Exactly one box, and in the fixture's dialog, shows that the surviving session is still served
  // after the other has gone.
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "No receipt paper");
}

}  // namespace
