// The live view of `vprinter --web`: the receipts a real engine and renderer
// print, each with the log lines of its own and the bytes of its PNG file,
// kept within their bounds; the page, the pictures and the event stream over
// real HTTP (plain sockets, so that every byte of a request is the test's);
// and the program on a pseudo-terminal serving the same picture that
// `vprinter render` draws of the same bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/serial/serial_line.h"
#include "platform/testing/status.h"
#include "platform/testing/temp_folder.h"
#include "simulator/render/tests/render_support.h"
#include "simulator/web/live_page.h"
#include "simulator/web/live_server.h"
#include "simulator/web/live_view.h"
#include "simulator/web/tests/web_test_support.h"

namespace tovek::vprinter::test {
namespace {

namespace fs = std::filesystem;
using tovek::test::TempFolder;

const Bytes kCut = {0x1D, 'V', 66, 0};
const Bytes kUnknown = {0x1B, 0x01};  // no command of the printer's

Bytes Receipt(const std::string& text) { return Cat({{0x1B, '@'}, B(text + "\n"), kCut}); }

// A printer engine whose renderer hands its receipts to a live view in front
// of a --render folder, as `vprinter --render DIR --web PORT` sets them up.
struct Printer {
  // The order of these members matters: each is built from ones above it (the folder must exist
  // for the sink, the view takes the sink's address, the engine and the renderer take the view),
  // and they are destroyed in reverse.
  TempFolder dir{"live-view"};
  const std::string folder = Folder(dir);
  PngFolderSink files{folder};
  LiveView view;
  PrinterEngine engine;
  ReceiptRenderer renderer;

  explicit Printer(LiveView::Options limits = {})
      : view(limits, &files), engine(EngineOptions(&view)), renderer(Rendering(), view) {
    engine.SetPageObserver(&renderer);
  }
  ~Printer() {
    // The renderer is destroyed before the engine, so the engine must let go of it first. Stop
    // then joins the encoder while the folder and the sink still stand.
    engine.SetPageObserver(nullptr);
    view.Stop();
  }
  static std::string Folder(const TempFolder& dir) {
    // Static, and called from a member's initializer, so that the folder exists before files is
    // constructed on it.
    fs::create_directories(dir.Path() / "receipts");
    return (dir.Path() / "receipts").string();
  }
  static PrinterEngine::Options EngineOptions(LiveView* view) {
    PrinterEngine::Options options;
    options.defaultFontImage = DefaultFontImage();
    options.logListener = view;
    return options;
  }
  static RenderOptions Rendering() {
    RenderOptions render;
    render.fonts = {DefaultFontImage(), CompoundFontFolder()};
    return render;
  }
  // Prints and waits (at most 10 s) until receipt `number` is kept.
  bool Print(const Bytes& bytes, uint64_t number) {
    engine.Receive(bytes);
    // The PNG is made on the view's own thread, so Receive can return before the receipt is kept.
    // WaitAfter(number - 1) is true once the newest number is at least `number`: for receipt 3 it
    // waits for one above 2.
    return view.WaitAfter(number - 1, 10s);
  }
  std::string File(uint64_t number) const {
    char name[32];
    std::snprintf(name, sizeof name, "/receipt-%04llu.png", static_cast<unsigned long long>(number));
    return folder + name;
  }
};

// How many of the lines hold `text`.
size_t Holding(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

TEST(LiveView, EachReceiptHasItsOwnLinesAndTheBytesOfItsFile) {
  Printer p;
  ASSERT_TRUE(p.Print(Cat({{0x1B, '@'}, B("First receipt\n"), kUnknown, kCut}), 1));
  // The text after the cut is logged after the line that reports receipt 2, so it must wait for
  // receipt 3 and stay out of this one's log.
  ASSERT_TRUE(p.Print(Cat({B("Second receipt\n"), {0x1B, 'd', 2}, kCut, B("in progress\n")}), 2));
  EXPECT_EQ(p.view.Newest(), 2u) << "the page in progress is no receipt yet";

  const auto shown = p.view.After(0);
  ASSERT_EQ(shown.size(), 2u);
  for (uint64_t n : {1u, 2u}) {
    const ShownReceipt& r = *shown[n - 1];
    SCOPED_TRACE("receipt " + std::to_string(n));
    EXPECT_EQ(r.number, n);
    EXPECT_EQ(r.name, fs::path(p.File(n)).filename().string());
    EXPECT_TRUE(r.cut);
    EXPECT_EQ(r.png, ReadFileBytes(p.File(n))) << "the same bytes as the --render file";
    ASSERT_FALSE(r.log.empty());
    // Holds because Logged stores a line before it checks whether the line reports the receipt.
    EXPECT_NE(r.log.back().find(r.name + " written"), std::string::npos) << "its last line reports it";
    EXPECT_EQ(Holding(r.log, "GS V 66 0 (feed and cut)"), 1u);
  }
  const ShownReceipt& first = *shown[0];
  const ShownReceipt& second = *shown[1];
  // Only the first receipt's bytes start with ESC @; the second's log therefore opens with its
  // text, which shows that no line carried over.
  EXPECT_EQ(first.log.front(), "ESC @ (initialize printer)");
  EXPECT_EQ(Holding(first.log, "text \"First receipt\""), 1u);
  EXPECT_EQ(Holding(first.log, "ESC 0x01 (unknown command)"), 1u);
  EXPECT_EQ(Holding(first.log, "Second"), 0u);
  EXPECT_EQ(second.log.front(), "text \"Second receipt\"");
  EXPECT_EQ(Holding(second.log, "ESC d 2"), 1u);
  EXPECT_EQ(Holding(second.log, "First"), 0u);
  EXPECT_EQ(Holding(second.log, "in progress"), 0u);

  // The page in progress comes when the printer flushes it, with its lines.
  p.engine.FlushPage();
  ASSERT_TRUE(p.view.WaitAfter(2, 10s));
  const auto flushed = p.view.Find(3);
  ASSERT_TRUE(flushed);
  EXPECT_FALSE(flushed->cut);
  EXPECT_EQ(flushed->ending, "flush");
  EXPECT_EQ(Holding(flushed->log, "text \"in progress\""), 1u);
  EXPECT_EQ(flushed->png, ReadFileBytes(p.File(3)));
}

TEST(LiveView, KeepsTheNewestReceiptsAndTheEndsOfALongLog) {
  // Eight lines split into 4 for the head and 4 for the tail, so leftOutAt below is 4.
  Printer p({.keep = 3, .logLines = 8});
  Bytes lines = {0x1B, '@'};
  for (int i = 0; i < 40; ++i) lines = Cat({lines, B("line " + std::to_string(100 + i) + "\n")});
  ASSERT_TRUE(p.Print(Cat({lines, kCut}), 1));
  const auto first = p.view.Find(1);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->log.size(), 8u);
  EXPECT_EQ(first->leftOutAt, 4u);
  // ESC @, then a text line and an LF line for each of the 40, the cut and its report.
  EXPECT_EQ(first->linesLeftOut, 1 + 80 + 2 - 8u);
  EXPECT_EQ(first->log[0], "ESC @ (initialize printer)");
  EXPECT_EQ(first->log[1], "text \"line 100\"");
  EXPECT_EQ(first->log[4], "text \"line 139\"");
  EXPECT_NE(first->log[7].find("receipt-0001.png written"), std::string::npos);

  for (uint64_t n = 2; n <= 5; ++n) ASSERT_TRUE(p.Print(Receipt("receipt " + std::to_string(n)), n));
  std::vector<uint64_t> kept;
  for (const auto& r : p.view.After(0)) kept.push_back(r->number);
  EXPECT_EQ(kept, (std::vector<uint64_t>{3, 4, 5}));
  EXPECT_FALSE(p.view.Find(2));
  EXPECT_TRUE(fs::exists(p.File(1))) << "the --render folder keeps every file";

  // A line longer than the view keeps is cut.
  p.view.Logged(std::string(3 * LiveView::kMaxLineBytes, 'x'));
  ASSERT_TRUE(p.Print(Receipt("after a long line"), 6));
  const auto sixth = p.view.Find(6);
  ASSERT_TRUE(sixth);
  // The overlong line came after receipt 5 was reported, so it opens receipt 6's log: 2000 bytes
  // and the 4 of " ..." make 2004.
  EXPECT_EQ(sixth->log.front().size(), LiveView::kMaxLineBytes + 4);
}

class LiveServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server.Start("127.0.0.1:0", &error)) << error;
    // What follows the last colon is like "40000/"; stoi reads the digits and stops at the slash.
    port = static_cast<uint16_t>(std::stoi(server.Address().substr(server.Address().rfind(':') + 1)));
  }
  Printer printer;
  // Declared after the printer, so it is destroyed first: its handlers and streams use
  // printer.view until Stop has joined them.
  LiveServer server{printer.view, "tcp://127.0.0.1:9100"};
  uint16_t port = 0;
};

TEST_F(LiveServerTest, PageShowsTheReceiptsNewestFirstAndTheirLogAsText) {
  ASSERT_TRUE(printer.Print(Receipt("Plain first"), 1));
  const std::string printed = "<script>alert(\"x\")</script> & 'q' <img src=x onerror=alert(1)>";
  // The unknown command and the GS ( A that is not drawn give one line for each of the two marks
  // checked below.
  ASSERT_TRUE(printer.Print(Cat({B(printed + "\n"), kUnknown, {0x1D, '(', 'A', 2, 0, 0, 2}, kCut}), 2));

  const Answer page = Get(port, "/");
  ASSERT_EQ(page.status, 200) << page.head;
  EXPECT_NE(page.head.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
  const size_t second = page.body.find("id=\"receipt-2\""), first = page.body.find("id=\"receipt-1\"");
  ASSERT_NE(second, std::string::npos) << page.body;
  ASSERT_NE(first, std::string::npos) << page.body;
  EXPECT_LT(second, first) << "newest first";
  // Two escapings meet here: the command log puts a backslash before a printed quote, and
  // EscapeHtml then turns the quote itself into an entity, so the page holds both.
  EXPECT_NE(page.body.find("<li>text &quot;&lt;script&gt;alert(\\&quot;x\\&quot;)&lt;/script&gt; &amp; &#39;q&#39; "
                           "&lt;img src=x onerror=alert(1)&gt;&quot;</li>"),
            std::string::npos)
      << page.body;
  EXPECT_EQ(page.body.find("<script>alert"), std::string::npos);
  EXPECT_EQ(page.body.find("<img src=x"), std::string::npos);
  EXPECT_NE(page.body.find("<li class=\"unknown\"><span class=\"flag\">unknown</span> ESC 0x01 (unknown command)</li>"),
            std::string::npos)
      << page.body;
  EXPECT_NE(page.body.find("<li class=\"undrawn\"><span class=\"flag\">not drawn</span> GS ( A 2 0 0 2"), std::string::npos)
      << page.body;
  EXPECT_NE(page.body.find("<a class=\"download\" href=\"/receipts/2.png\" download=\"receipt-0002.png\">"),
            std::string::npos);
  EXPECT_NE(page.head.find("Content-Security-Policy: default-src 'none'; script-src 'self'"), std::string::npos);
}

// Every answer comes from memory: a picture only by the number of a receipt kept.
struct PathCase {
  // Becomes the end of the test's name, so gtest allows only letters, digits and underscores in
  // it, and no name twice.
  const char* name;
  const char* path;
  int status;
};
// gtest finds this by its name and prints the path instead of the struct's raw bytes when a case
// fails.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.path; }

class LiveServerPaths : public LiveServerTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(LiveServerPaths, AnswersOnlyItsOwnPaths) {
  ASSERT_TRUE(printer.Print(Receipt("the one receipt"), 1));
  const PathCase& c = GetParam();
  const Answer a = Get(port, c.path);
  EXPECT_EQ(a.status, c.status) << a.head;
  if (c.status != 200) {
    // "root:" would show the content of a password file and "PNG" the signature of a picture, so a
    // refusal may hold neither.
    EXPECT_EQ(a.body.find("root:"), std::string::npos);
    EXPECT_EQ(a.body.find("PNG"), std::string::npos);
  } else if (std::string(c.path).ends_with(".png")) {
    EXPECT_EQ(BytesOf(a.body), ReadFileBytes(printer.File(1)));
    EXPECT_NE(a.head.find("Content-Type: image/png"), std::string::npos);
  }
}

// Only receipt 1 exists, so every other picture must be 404. The route takes 1 to 19 digits and
// then .png to the end: "receipt-0001.png", "1.png.part" and the 20-digit number never reach its
// handler.
INSTANTIATE_TEST_SUITE_P(
    Paths, LiveServerPaths,
    ::testing::Values(PathCase{"Page", "/", 200}, PathCase{"Script", "/live.js", 200},
                      PathCase{"Style", "/live.css", 200}, PathCase{"Picture", "/receipts/1.png", 200},
                      PathCase{"PictureNotKept", "/receipts/2.png", 404},
                      PathCase{"PictureByFileName", "/receipts/receipt-0001.png", 404},
                      PathCase{"ThePartFile", "/receipts/1.png.part", 404},
                      PathCase{"UpAndOut", "/../../../../etc/passwd", 404},
                      PathCase{"UpFromAPicture", "/receipts/1.png/../../../etc/passwd", 404},
                      PathCase{"EncodedUp", "/receipts/..%2f..%2f..%2fetc%2fpasswd", 404},
                      PathCase{"AFileBesideIt", "/CMakeCache.txt", 404},
                      PathCase{"HugeNumber", "/receipts/99999999999999999999.png", 404}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LiveServerTest, AnswersOnlyToLoopbackNames) {
  const std::string p = ":" + std::to_string(port);
  // Names with and without a port and the bracketed IPv6 form take different ways through
  // HostName, and all must end at a loopback name.
  for (const std::string& host : {"localhost" + p, "127.0.0.1" + p, "[::1]" + p, std::string("localhost")}) {
    EXPECT_EQ(Get(port, "/", host).status, 200) << host;
  }
  // The last one begins with loopback digits but is a name; a comparison of the beginning alone
  // would let it in.
  for (const std::string& host : {"printer.example" + p, std::string("attacker.test"), "127.0.0.1.attacker.test" + p}) {
    const Answer a = Get(port, "/", host);
    EXPECT_EQ(a.status, 403) << host;
    EXPECT_EQ(a.body.find("<html"), std::string::npos);
  }
}

TEST_F(LiveServerTest, EventStreamSendsEachNewReceiptOnce) {
  ASSERT_TRUE(printer.Print(Receipt("before the page"), 1));
  const int fd = Connect(port);
  ASSERT_GE(fd, 0);
  // after=0 asks for every receipt kept, so the one printed before the connection is sent too.
  Send(fd, "/events?after=0", "127.0.0.1:" + std::to_string(port));
  std::string got = Receive(fd, "id: 1\n");
  ASSERT_NE(got.find("Content-Type: text/event-stream"), std::string::npos) << got;
  EXPECT_NE(got.find("event: receipt\ndata: <article class=\"receipt\" id=\"receipt-1\""), std::string::npos) << got;

  // A receipt printed while the page listens comes on the same stream.
  ASSERT_TRUE(printer.Print(Receipt("while it listens"), 2));
  got = Receive(fd, "id: 2\n", got);
  EXPECT_NE(got.find("id: 2\nevent: receipt\ndata: <article class=\"receipt\" id=\"receipt-2\""), std::string::npos)
      << got;
  EXPECT_NE(got.find("text &quot;while it listens&quot;"), std::string::npos);
  ::close(fd);

  // A page that reconnects says the last it has, and gets only what came after.
  const int again = Connect(port);
  ASSERT_GE(again, 0);
  // The query still says 0, as a browser repeats its first address; the header's 2 is larger and
  // must win.
  Send(again, "/events?after=0", "127.0.0.1:" + std::to_string(port), "Last-Event-ID: 2\r\n");
  // The retry line is the stream's first data. Waiting for it makes sure that receipt 3 is printed
  // while the stream is open.
  got = Receive(again, "retry:");
  ASSERT_TRUE(printer.Print(Receipt("after the reconnection"), 3));
  got = Receive(again, "id: 3\n", got);
  EXPECT_NE(got.find("id: 3\n"), std::string::npos) << got;
  EXPECT_EQ(got.find("id: 1\n"), std::string::npos) << got;
  EXPECT_EQ(got.find("id: 2\n"), std::string::npos) << got;
  ::close(again);
}

TEST_F(LiveServerTest, PagesBeyondTheStreamsItServesAreToldToWaitAndTheRestIsServed) {
  std::vector<int> streams;
  for (int i = 0; i < LiveServer::kMaxStreams; ++i) {
    streams.push_back(Connect(port));
    ASSERT_GE(streams.back(), 0);
    Send(streams.back(), "/events", "localhost");
    // Waiting for the first data of each stream makes sure it has been counted before the next
    // connects, so the request after the loop is surely beyond the limit.
    EXPECT_NE(Receive(streams.back(), "retry:").find("200 OK"), std::string::npos) << "stream " << i;
  }
  const Answer refused = Get(port, "/events");
  EXPECT_EQ(refused.status, 503);
  EXPECT_NE(refused.head.find("Retry-After: 3"), std::string::npos);
  EXPECT_EQ(Get(port, "/").status, 200) << "the page and pictures are served meanwhile";
  ASSERT_TRUE(printer.Print(Receipt("printed while every stream is held"), 1));
  // "/events" came without after, which reads as 0, so receipt 1 is new to each stream.
  for (int fd : streams) {
    EXPECT_NE(Receive(fd, "id: 1\n").find("id: 1\n"), std::string::npos);
    ::close(fd);
  }
}

// --- the page's own texts ---

struct EscapeCase {
  const char* name;
  std::string text, html;
};
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class EscapeHtmlCases : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeHtmlCases, ShowsTheTextAsText) { EXPECT_EQ(EscapeHtml(GetParam().text), GetParam().html); }

const std::string kBad = "\xEF\xBF\xBD";  // U+FFFD

// Each byte that fits no valid sequence gets a mark of its own: the surrogate's three bytes give
// three, the cut-short sequence two. C2 85 is valid UTF-8 for one control character and gives one.
// The overlong C0 BC would decode to an opening angle bracket, so it must not be decoded.
INSTANTIATE_TEST_SUITE_P(
    Texts, EscapeHtmlCases,
    ::testing::Values(EscapeCase{"Markup", "<script>x</script>", "&lt;script&gt;x&lt;/script&gt;"},
                      EscapeCase{"AttributeQuotes", "\" onload='y'", "&quot; onload=&#39;y&#39;"},
                      EscapeCase{"Ampersand", "&amp; &", "&amp;amp; &amp;"},
                      EscapeCase{"Utf8Kept", "Grüße € 𝄞 日本", "Grüße € 𝄞 日本"},
                      EscapeCase{"TabKept", "a\tb", "a\tb"},
                      EscapeCase{"LineBreaksAndControls", "a\nb\rc\x1b[0m\x7f", "a" + kBad + "b" + kBad + "c" + kBad + "[0m" + kBad},
                      EscapeCase{"C1Control", "x\xC2\x85y", "x" + kBad + "y"},
                      EscapeCase{"StrayByte", "a\xFF b\x80", "a" + kBad + " b" + kBad},
                      EscapeCase{"Overlong", "\xC0\xBCscript", kBad + kBad + "script"},
                      EscapeCase{"Surrogate", "\xED\xA0\x80!", kBad + kBad + kBad + "!"},
                      EscapeCase{"CutShort", "ok\xE2\x82", "ok" + kBad + kBad}),
    [](const auto& info) { return std::string(info.param.name); });

struct MarkCase {
  const char* name;
  const char* line;
  LineMark mark;
};
void PrintTo(const MarkCase& c, std::ostream* os) { *os << c.line; }

class LineMarks : public ::testing::TestWithParam<MarkCase> {};

TEST_P(LineMarks, MarksWhatThePrinterDidNotKnowOrDraw) { EXPECT_EQ(MarkOf(GetParam().line), GetParam().mark); }

// The last case is text that a receipt printed: the words in its quotes must not mark the line.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineMarks,
    ::testing::Values(MarkCase{"Unknown", "ESC 0x01 (unknown command)", LineMark::kUnknown},
                      MarkCase{"ControlByte", "0x0E (control byte) x2", LineMark::kUnknown},
                      MarkCase{"NotDrawn", "GS ( L 2 0 48 69 (graphics; not drawn: by key code)", LineMark::kNotDrawn},
                      MarkCase{"Dropped", "GS v 0 dropped: 9 of 120 bytes (no byte for 1 s)", LineMark::kNotDrawn},
                      MarkCase{"Drawn", "GS V 66 0 (feed and cut)", LineMark::kNone},
                      MarkCase{"PrintedTextSaysIt", "text \"not drawn (unknown command)\"", LineMark::kNone}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LiveViewProgram, OnAPseudoTerminalItServesThePictureThatRenderDraws) {
  TempFolder dir;
  const std::string err = dir.File("err.txt");
  // Without --render the view itself names the receipts and words the report that the page check
  // below looks for; port 0 takes a free port.
  Running printer({"--web", "0", "--web-keep", "5"}, err);
  const std::string device = Receive(printer.out, "\n");
  ASSERT_EQ(device.rfind("/dev/", 0), 0u) << tovek::ReadFileText(err);
  const std::string said = WaitForLine(err, "vprinter: live view on http://127.0.0.1:");
  ASSERT_FALSE(said.empty()) << tovek::ReadFileText(err);
  const std::string address = said.substr(said.find("http://"));
  const uint16_t port = static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
  EXPECT_EQ(address, "http://127.0.0.1:" + std::to_string(port) + "/");

  // Two receipts in one write; the second, with the ESC ! command, is the one compared, so waiting
  // for it also means that the first is kept.
  const Bytes bytes = Cat({Receipt("On the pseudo-terminal"), {0x1B, '!', 0x30}, B("Big\n"), kCut});
  SerialLine line;
  ASSERT_TRUE(tovek::test::Succeeded(line.Open(device.substr(0, device.find('\n')), {115200})));
  ASSERT_TRUE(tovek::test::Succeeded(line.Write(bytes)));
  Answer picture;
  // The picture is 404 until the encoder has made it. The loop asks every 20 ms for at most 10 s;
  // on a timeout the last status fails the assertion below.
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
    picture = Get(port, "/receipts/2.png");
    if (picture.status == 200) break;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(picture.status, 200) << tovek::ReadFileText(err);
  const Answer page = Get(port, "/");
  EXPECT_NE(page.body.find("text &quot;On the pseudo-terminal&quot;"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("page: receipt 2 kept for the live view (640 x "), std::string::npos) << page.body;
  line.Close();
  EXPECT_EQ(printer.Exit(true), 0);

  const std::string capture = dir.File("capture.bin");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the render program opens it.
  std::ofstream(capture, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  Running render({"render", capture, "--out", dir.File("out")}, dir.File("render-err.txt"));
  Receive(render.out);
  EXPECT_EQ(render.Exit(false), 0);
  // Both pictures come from the same bytes, so equal files show that the live view and the render
  // command draw and encode them alike.
  EXPECT_EQ(BytesOf(picture.body), ReadFileBytes(dir.File("out") + "/receipt-0002.png"));
}

}  // namespace
}  // namespace tovek::vprinter::test
