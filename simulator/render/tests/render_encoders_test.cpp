// An independent check of the virtual printer's command set and renderer:
// receipts made by four ESC/POS encoders of different kinds that nobody here
// wrote, installed from the npm registry by scripts/install-deps
// (encoders/package.json, pinned; nothing of theirs is committed), render in
// the generic profile without an unknown or undrawn command or a box for a
// missing glyph, one receipt a cut, and their barcodes, QR codes and text read
// back as the encoder was given them; those of the commands and code pages
// this printer holds render so in the kx510 profile too.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/base/raw_file.h"
#include "simulator/render/tests/render_support.h"

// A setup names only the fields it sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tovek::vprinter::test {
namespace {

namespace fs = std::filesystem;

struct Expectation {
  std::string kind;  // a zxing-cpp format name, "text" or "double-byte"
  std::string value;
};

struct Encoders {
  std::string failure;  // the encoders are not installed, or they ran and failed
  std::string receipts;
  std::multimap<std::string, Expectation> expected;
};

int Shell(const std::string& command) { return std::system(command.c_str()); }

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// Has the encoders that scripts/install-deps installed beside their script
// write their receipts into the build tree, once for the script and packages
// that make them (other test processes wait on a lock).
Encoders Prepare() {
  Encoders e;
  const char* source = std::getenv("TOVEK_SOURCE");
  const fs::path from = fs::path(source ? source : ".") / "simulator" / "render" / "tests" / "encoders";
  const fs::path work = fs::path(ShareDir()).parent_path() / "npm-encoders";
  std::error_code ec;
  fs::create_directories(work, ec);
  const int lock = ::open((work / ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
    e.failure = "cannot lock " + work.string();
    return e;
  }
  const std::string log = (work / "npm.log").string();
  // The install is marked by a copy of the lock file it was made from.
  const std::string lockFile = tovek::ReadFileText((from / "package-lock.json").string());
  e.receipts = (work / "receipts").string();
  // The receipts are written once for the script and packages they come from
  // (the stamp holds both), not again by every test process.
  const fs::path stamp = work / "receipts.made-with";
  const std::string madeWith = tovek::ReadFileText((from / "make_receipts.mjs").string()) + "\n" + lockFile;
  if (lockFile.empty() || tovek::ReadFileText((from / "node_modules" / ".installed-lock.json").string()) != lockFile) {
    e.failure = "the encoders (npm packages of " + from.string() +
                ") are not installed as their package-lock.json pins them: run scripts/install-deps";
  } else if (tovek::ReadFileText(stamp.string()) != madeWith) {
    fs::remove(stamp, ec);
    if (Shell("cd " + Quoted(work.string()) + " && node " + Quoted((from / "make_receipts.mjs").string()) +
              " receipts >" + Quoted(log) + " 2>&1") != 0) {
      e.failure = "the encoders' script failed, see " + log;
    } else {
      std::ofstream(stamp, std::ios::binary) << madeWith;
    }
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

// The text the log shows printed, its runs joined (a code page change may come inside a word).
std::string PrintedText(const Rendered& r) {
  std::string text;
  for (const std::string& line : r.Lines("text \"")) text += line.substr(6, line.size() - 7);
  return text;
}

struct ReceiptCase {
  const char* name;
  bool kx510;  // within what this printer holds: renders whole in the kx510 profile too
};

class EncoderReceipt : public ::testing::TestWithParam<ReceiptCase> {};

TEST_P(EncoderReceipt, RendersWholeAndReadsBack) {
  const Encoders& e = TheEncoders();
  ASSERT_EQ(e.failure, "");
  ASSERT_EQ(DefaultFontImage().size(), 65536u);
  const std::string name = GetParam().name;
  const Bytes bytes = ReadFileBytes(e.receipts + "/" + name + ".bin");
  ASSERT_FALSE(bytes.empty()) << "the encoders wrote no " << name;
  const auto [from, to] = e.expected.equal_range(name);
  PrinterProfile generic{Profile::kGeneric};
  for (auto it = from; it != to; ++it) {
    if (it->second.kind == "double-byte") generic.doubleByte = DoubleByteSetNamed(it->second.value).value();
  }
  std::vector<PrinterProfile> profiles = {generic};
  if (GetParam().kx510) profiles.push_back({});
  for (const PrinterProfile& profile : profiles) {
    SCOPED_TRACE(ProfileName(profile.kind));
    const Rendered r = Render(bytes, {.profile = profile});
    for (const char* bad : {"unknown command", "not drawn", "does not know", "dropped", "control byte", "drawn as a box"}) {
      EXPECT_TRUE(r.Lines(bad).empty()) << r.Lines(bad).front();
    }
    ASSERT_EQ(r.receipts.size(), 1u) << "one cut, one receipt";
    EXPECT_TRUE(r.receipts[0].cut);
    EXPECT_TRUE(Bounds(r.receipts[0].dots)) << "something is printed";
    for (auto it = from; it != to; ++it) {
      const Expectation& x = it->second;
      SCOPED_TRACE(x.kind + " " + x.value);
      if (x.kind == "double-byte") continue;
      if (x.kind == "text") {
        EXPECT_NE(PrintedText(r).find(x.value), std::string::npos) << "the log shows the text as printed";
      } else {
        EXPECT_EQ(Decode(r.receipts[0].dots, ZXing::BarcodeFormatFromString(x.kind)), x.value);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Encoders, EncoderReceipt,
    ::testing::Values(ReceiptCase{"styles", true}, ReceiptCase{"codepages", true}, ReceiptCase{"barcode-upca", true},
                      ReceiptCase{"barcode-upce", true}, ReceiptCase{"barcode-ean8", true},
                      ReceiptCase{"barcode-ean13", true}, ReceiptCase{"barcode-code39", true},
                      ReceiptCase{"barcode-itf", true}, ReceiptCase{"barcode-codabar", true},
                      ReceiptCase{"barcode-code93", true}, ReceiptCase{"barcode-code128", true},
                      ReceiptCase{"qrcode", true}, ReceiptCase{"pdf417", true}, ReceiptCase{"raster-image", true},
                      ReceiptCase{"column-image", true}, ReceiptCase{"receiptline", true},
                      // Code pages, double-byte sets and commands beyond the kx510's.
                      ReceiptCase{"codepages-generic", false}, ReceiptCase{"receiptline-multilingual", false},
                      ReceiptCase{"receiptline-gb18030", false}, ReceiptCase{"receiptline-shiftjis", false},
                      ReceiptCase{"receiptline-ksc5601", false}, ReceiptCase{"receiptline-big5", false},
                      ReceiptCase{"xml-template", false}, ReceiptCase{"escpos", false}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& c : n) {
        if (c == '-') c = '_';
      }
      return n;
    });

}  // namespace
}  // namespace tovek::vprinter::test
