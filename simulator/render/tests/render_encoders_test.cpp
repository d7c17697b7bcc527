// An independent check of the virtual printer's command set and renderer:
// receipts made by two ESC/POS encoders that nobody here wrote, installed
// from the npm registry into the build tree (encoders/package.json; nothing
// of theirs is committed), render without an unknown or undrawn command,
// one receipt a cut, and their barcodes, QR codes and text read back as the
// encoder was given them. Skipped, saying why, only when npm or its packages
// cannot be had.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "simulator/render/tests/render_support.h"

namespace tovek::vprinter::test {
namespace {

namespace fs = std::filesystem;

struct Expectation {
  std::string kind;  // a zxing-cpp format name, or "text"
  std::string value;
};

struct Encoders {
  std::string skip;     // why the check cannot run, if it cannot
  std::string failure;  // the encoders ran and failed
  std::string receipts;
  std::multimap<std::string, Expectation> expected;
};

int Shell(const std::string& command) { return std::system(command.c_str()); }

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// Installs the encoders once for the build tree (other test processes wait
// on a lock) and has them write their receipts.
Encoders Prepare() {
  Encoders e;
  const char* source = std::getenv("TOVEK_SOURCE");
  const fs::path from = fs::path(source ? source : ".") / "simulator" / "render" / "tests" / "encoders";
  const fs::path work = fs::path(ShareDir()).parent_path() / "npm-encoders";
  std::error_code ec;
  fs::create_directories(work, ec);
  const int lock = ::open((work / ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
    e.skip = "cannot lock " + work.string();
    return e;
  }
  for (const char* name : {"package.json", "package-lock.json", "make_receipts.mjs"}) {
    fs::copy_file(from / name, work / name, fs::copy_options::update_existing, ec);
  }
  const std::string log = (work / "npm.log").string();
  if (!fs::exists(work / "node_modules" / "receiptline") ||
      !fs::exists(work / "node_modules" / "@point-of-sale" / "receipt-printer-encoder")) {
    if (Shell("command -v npm >/dev/null 2>&1") != 0) {
      e.skip = "npm is not installed, so the encoders cannot be installed";
    } else if (Shell("cd " + Quoted(work.string()) +
                     " && npm ci --no-audit --no-fund --fetch-timeout=30000 --fetch-retries=1 >" + Quoted(log) +
                     " 2>&1") != 0) {
      e.skip = "the npm packages cannot be installed (see " + log + ")";
    }
  }
  e.receipts = (work / "receipts").string();
  if (e.skip.empty() && Shell("cd " + Quoted(work.string()) + " && node make_receipts.mjs receipts >>" + Quoted(log) +
                              " 2>&1") != 0) {
    e.failure = "the encoders' script failed, see " + log;
  }
  ::flock(lock, LOCK_UN);
  ::close(lock);
  std::ifstream in(fs::path(e.receipts) / "expect.txt");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string name, kind, value;
    if (std::getline(fields, name, '\t') && std::getline(fields, kind, '\t') && std::getline(fields, value)) {
      e.expected.insert({name, {kind, value}});
    }
  }
  return e;
}

const Encoders& TheEncoders() {
  static const Encoders encoders = Prepare();
  return encoders;
}

class EncoderReceipt : public ::testing::TestWithParam<const char*> {};

TEST_P(EncoderReceipt, RendersWholeAndReadsBack) {
  const Encoders& e = TheEncoders();
  if (!e.skip.empty()) GTEST_SKIP() << "independent encoder check skipped: " << e.skip;
  ASSERT_EQ(e.failure, "");
  ASSERT_EQ(DefaultFontImage().size(), 65536u);
  const std::string name = GetParam();
  const Bytes bytes = ReadFileBytes(e.receipts + "/" + name + ".bin");
  ASSERT_FALSE(bytes.empty()) << "the encoders wrote no " << name;
  const Rendered r = Render(bytes);
  for (const char* bad : {"unknown command", "not drawn", "dropped", "control byte"}) {
    EXPECT_TRUE(r.Lines(bad).empty()) << r.Lines(bad).front();
  }
  ASSERT_EQ(r.receipts.size(), 1u) << "one cut, one receipt";
  EXPECT_TRUE(r.receipts[0].cut);
  EXPECT_TRUE(Bounds(r.receipts[0].dots)) << "something is printed";
  const auto [from, to] = e.expected.equal_range(name);
  for (auto it = from; it != to; ++it) {
    const Expectation& x = it->second;
    SCOPED_TRACE(x.kind + " " + x.value);
    if (x.kind == "text") {
      EXPECT_FALSE(r.Lines(x.value).empty()) << "the log shows the text as printed";
    } else {
      EXPECT_EQ(Decode(r.receipts[0].dots, ZXing::BarcodeFormatFromString(x.kind)), x.value);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Encoders, EncoderReceipt,
    ::testing::Values("styles", "codepages", "barcode-upca", "barcode-upce", "barcode-ean8", "barcode-ean13",
                      "barcode-code39", "barcode-itf", "barcode-codabar", "barcode-code93", "barcode-code128", "qrcode",
                      "pdf417", "raster-image", "column-image", "receiptline"),
    [](const auto& info) {
      std::string n = info.param;
      for (char& c : n) {
        if (c == '-') c = '_';
      }
      return n;
    });

}  // namespace
}  // namespace tovek::vprinter::test
