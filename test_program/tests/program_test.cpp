// The ostrel program as a process without a window: --run against the virtual
// printer on COM1, its messages on standard output and its exit codes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iconv.h>
#include <optional>
#include <string>
#include <vector>

#include "escpos/font_layout.h"
#include "platform/registry/registry.h"
#include "simulator/fixture/virtual_printer.h"
#include "simulator/render/receipt_renderer.h"
#include "simulator/render/tests/render_support.h"
#include "test_program/tests/ostrel_rig.h"

extern char** environ;

namespace {

struct ProgramRun {
  int exitCode = -1;  // -1: did not start, or killed after the time limit
  std::string out;
  std::string err;
};

// Runs bin/ostrel with arguments in the current folder and this environment.
ProgramRun Ostrel(const std::vector<std::string>& args, int timeoutMs = 30000) {
  ProgramRun run;
  const char* bin = std::getenv("TOVEK_BIN");
  const std::string path = std::string(bin != nullptr ? bin : ".") + "/ostrel";
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    close(out[0]);
    close(err[0]);
    return run;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int fds[2] = {out[0], err[0]};
  bool killed = false;
  while (fds[0] >= 0 || fds[1] >= 0) {
    pollfd polls[2];
    nfds_t n = 0;
    for (int fd : fds) {
      if (fd >= 0) polls[n++] = {fd, POLLIN, 0};
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    if (poll(polls, n, static_cast<int>(left)) < 0) continue;
    for (nfds_t i = 0; i < n; ++i) {
      if (polls[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(polls[i].fd, buffer, sizeof buffer);
      const bool isOut = polls[i].fd == fds[0];
      if (got > 0) {
        (isOut ? run.out : run.err).append(buffer, static_cast<size_t>(got));
      } else {
        close(polls[i].fd);
        fds[isOut ? 0 : 1] = -1;
      }
    }
  }
  for (int fd : fds) {
    if (fd >= 0) close(fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!killed && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world.ok());
    ASSERT_TRUE(printer.Ok()) << printer.Error();
    world.ConfigureDevice("KX510", "COM1");
  }
  ostrel_test::OstrelWorld world;
  tovek::test::VirtualPrinter printer{tovek::test::VirtualPrinterOptions::OnComPort(1)};
};

TEST_F(ProgramTest, RunsTheScenariosWithoutAWindow) {
  const ProgramRun run = Ostrel({"--device", "KX510", "--run", "receipt,barcode,kanji,bitmap,checkhealth"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  // Nobody can press the CheckHealth dialog's buttons here: it closes at once.
  const std::vector<std::string> lines = {
      "-- receipt",   "OutputCompleteEvent: Complete printing [OK] -> OK",
      "-- barcode",   "-- kanji",
      "-- bitmap",    "-- checkhealth",
      "dialog \"Printer Check Health Interactive\": [Start] [Close]",
      "SetupPOS: CheckHealth method successful.  CheckHealthText = Interactive Check : Canceled "
      "ResultCodeExtended = 0 [OK] -> OK",
  };
  size_t at = 0;
  for (const std::string& line : lines) {
    at = run.out.find(line + "\n", at);
    EXPECT_NE(at, std::string::npos) << "missing in order: " << line << "\n" << run.out;
  }
  EXPECT_EQ(run.err, "");
  // Each scenario's commands reached the printer on COM1, in the scenarios' order.
  const std::vector<std::string> commands = {
      "GS * 16 5",                                    // OPEN: SetBitmap of 123.bmp
      "GS / 3",                                       // the receipt's logo
      "GS k 68 8 (print barcode EAN-8: \"48247320\")",  // its barcodes
      "GS k 67 13 (print barcode EAN-13: \"4902720005074\")",
      "ESC i",                                        // its cut
      "GS k 69 4 (print barcode CODE39: \"TEST\")",     // the barcode scenario's last
      "FS &",                                         // Kanji on, off
      "FS .",
      "GS v 0",                                       // opos.bmp
      "DLE EOT 1",                                    // CheckHealth's status request
  };
  ASSERT_TRUE(printer.WaitForLog("DLE EOT 1"));
  const std::vector<std::string> log = printer.LogLines();
  size_t line = 0;
  for (const std::string& command : commands) {
    while (line < log.size() && log[line].rfind(command, 0) != 0) ++line;
    EXPECT_LT(line, log.size()) << "missing in order: " << command;
  }
  // A normal start registered the automation object with the program's path.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{5B2E9C41-7D3A-4E86-A1F0-6C84D2B937E5}\\LocalServer32", 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  char path[512] = {};
  DWORD size = sizeof path - 1;
  EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(std::string(path), std::string(std::getenv("TOVEK_BIN")) + "/ostrel");
}

// A device whose port cannot be opened: the service object says so when
// OPEN claims it, and Ostrel shows the failure and ends non-zero instead of
// printing a receipt into nothing.
TEST_F(ProgramTest, APortThatCannotBeOpenedFailsTheOpen) {
  setenv("TOVEK_COM2", world.folder().File("ttyUSB7").c_str(), 1);
  world.ConfigureDevice("KX510", "COM2");
  const ProgramRun run = Ostrel({"--device", "KX510", "--run", "receipt"});
  unsetenv("TOVEK_COM2");
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_EQ(run.out, "Ostrel: Claim error [OK] -> OK\n");
  EXPECT_TRUE(printer.LogLines().empty());
}

TEST_F(ProgramTest, HelpNamesTheTimeScale) {
  const ProgramRun run = Ostrel({"--help"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.out.find("TOVEK_CLOCK_SCALE=F"), std::string::npos) << run.out;
}

TEST_F(ProgramTest, ExitCodesAndMessages) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out;  // exactly, or the start of stderr when exitCode is 2
    const char* clockScale = nullptr;  // TOVEK_CLOCK_SCALE for the run
  };
  const Case cases[] = {
      {{"--device", "kx510", "--run", "receipt"}, 1, "Ostrel: Please input the correct DeviceName. [OK] -> OK\n"},
      {{"--device", "KX630", "--run", "receipt"}, 1, "Ostrel: Open error [OK] -> OK\n"},
      {{"--run", "receipt"}, 2, "ostrel: --run requires --device\nUsage: ostrel [OPTIONS]\n"},
      {{"--device", "KX510", "--run", "receipt,print"}, 2, "ostrel: --run: print not in"},
      {{"--device", "KX510", "--run", "receipt", "--embedding"}, 2,
       "ostrel: --embedding serves an automation client and cannot be used with --run\n"},
      {{"--device", "KX510", "--colour"}, 2, "ostrel: unknown option \"--colour\"\n"},
      {{"--device", "KX510", "--run", "receipt"}, 2,
       "ostrel: TOVEK_CLOCK_SCALE must be a number above 0, not \"-1\"\n", "-1"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    if (c.clockScale != nullptr) setenv("TOVEK_CLOCK_SCALE", c.clockScale, 1);
    const ProgramRun run = Ostrel(c.args);
    unsetenv("TOVEK_CLOCK_SCALE");
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    if (c.exitCode == 2) {
      EXPECT_EQ(run.err.rfind(c.out, 0), 0u) << run.err;
      EXPECT_EQ(run.out, "");
    } else {
      EXPECT_EQ(run.out, c.out);
    }
  }
}

// The Kanji scenario on a printer whose compound-word font is JIS X 0208 (its
// settings record says Japanese) with the receipt renderer attached, as
// `vprinter --render` has it: the row-cell codes the service object sends in
// Kanji mode draw the glyphs of the characters they are, line after line, and
// the printer's log shows those characters.
class KanjiOnPaperTest : public ::testing::Test {
 protected:
  static tovek::test::VirtualPrinterOptions Japanese(const tovek::test::TempFolder& state) {
    tovek::vprinter::test::WriteJapaneseRecord(state);
    tovek::test::VirtualPrinterOptions options = tovek::test::VirtualPrinterOptions::OnComPort(1);
    options.stateFolder = state.Path().string();
    return options;
  }
  void SetUp() override {
    ASSERT_TRUE(world.ok());
    ASSERT_TRUE(printer.Ok()) << printer.Error();
    world.ConfigureDevice("KX510", "COM1");
    ASSERT_EQ(tovek::vprinter::test::DefaultFontImage().size(), escpos::font::kImageSize);
    tovek::vprinter::RenderOptions options;
    options.fonts = {tovek::vprinter::test::DefaultFontImage(), tovek::vprinter::test::CompoundFontFolder()};
    renderer = std::make_unique<tovek::vprinter::ReceiptRenderer>(options, sink);
    printer.Engine().SetPageObserver(renderer.get());
  }
  void TearDown() override { printer.Engine().SetPageObserver(nullptr); }

  ostrel_test::OstrelWorld world;
  tovek::test::TempFolder state{"kanji-state"};
  tovek::test::VirtualPrinter printer{Japanese(state)};
  tovek::vprinter::MemorySink sink;
  std::unique_ptr<tovek::vprinter::ReceiptRenderer> renderer;
};

// The JIS X 0208 row-cell codes of UTF-8 text, through the test's iconv.
std::vector<uint8_t> RowCellCodes(const std::string& utf8) {
  iconv_t cd = iconv_open("ISO-2022-JP", "UTF-8");
  std::string in = utf8;
  std::vector<uint8_t> out(4 * in.size() + 16);
  char* inp = in.data();
  char* outp = reinterpret_cast<char*>(out.data());
  size_t inLeft = in.size(), outLeft = out.size();
  const bool ok = iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1) &&
                  iconv(cd, nullptr, nullptr, &outp, &outLeft) != static_cast<size_t>(-1);
  iconv_close(cd);
  out.resize(ok ? out.size() - outLeft : 0);
  if (out.size() < 6) return {};
  return std::vector<uint8_t>(out.begin() + 3, out.end() - 3);  // without ESC $ B and ESC ( B
}

// Where the row of glyphs stands on the paper, searched from (0, fromY): the
// first place whose 24 x 24 cells, side by side, are the glyphs.
std::optional<std::pair<int, int>> FindGlyphRow(const tovek::vprinter::Bitmap& dots,
                                               const std::vector<const uint8_t*>& glyphs, int fromY) {
  namespace font = escpos::font;
  const int width = 24 * static_cast<int>(glyphs.size());
  auto matches = [&](int x0, int y0, size_t g) {
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 24; ++x) {
        if (dots.Get(x0 + 24 * static_cast<int>(g) + x, y0 + y) != font::CompoundDot(glyphs[g], x, y)) return false;
      }
    }
    return true;
  };
  for (int y0 = fromY; y0 + 24 <= dots.Height(); ++y0) {
    for (int x0 = 0; x0 + width <= dots.Width(); ++x0) {
      size_t g = 0;
      while (g < glyphs.size() && matches(x0, y0, g)) ++g;
      if (g == glyphs.size()) return std::make_pair(x0, y0);
    }
  }
  return std::nullopt;
}

TEST_F(KanjiOnPaperTest, TheKanjiScenarioDrawsItsCharacters) {
  namespace font = escpos::font;
  const ProgramRun run = Ostrel({"--device", "KX510", "--run", "kanji"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  ASSERT_TRUE(printer.WaitForLog("GS V 66 0"));
  ASSERT_TRUE(printer.Settle());
  printer.Engine().SetPageObserver(nullptr);
  ASSERT_EQ(sink.receipts.size(), 1u);
  const tovek::vprinter::Bitmap& dots = sink.receipts[0].dots;

  const std::vector<uint8_t> jisFont =
      tovek::vprinter::test::ReadFileBytes(tovek::vprinter::test::CompoundFontFolder() + "/ex_JISx0208.code");
  ASSERT_EQ(jisFont.size(), font::CompoundGlyphCount(3) * font::kCompoundGlyphBytes);
  const std::vector<std::string> log = printer.LogLines();
  int fromY = 0;
  for (const std::string line : {"おはようございます", "有り難うございます", "お元気ですか"}) {
    SCOPED_TRACE(line);
    const std::vector<uint8_t> codes = RowCellCodes(line);
    ASSERT_FALSE(codes.empty());
    // Glyph (ku - 1) * 94 + (ten - 1) of the font, ku and ten the code's bytes less 0x20.
    std::vector<const uint8_t*> glyphs;
    for (size_t i = 0; i + 1 < codes.size(); i += 2) {
      glyphs.push_back(jisFont.data() + ((codes[i] - 0x21u) * 94 + (codes[i + 1] - 0x21u)) * font::kCompoundGlyphBytes);
    }
    const auto at = FindGlyphRow(dots, glyphs, fromY);
    ASSERT_TRUE(at) << "not drawn below row " << fromY;
    fromY = at->second + 24;
    bool logged = false;
    for (const std::string& l : log) logged = logged || l.find("text \"" + line + "\"") != std::string::npos;
    EXPECT_TRUE(logged) << "the log shows the line as text";
  }
}

}  // namespace
