#include "simulator/render/tests/render_support.h"

#include <iconv.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/base/raw_file.h"

namespace tovek::vprinter::test {

std::string ShareDir() {
  const char* bin = std::getenv("TOVEK_BIN");
  return (std::filesystem::path(bin ? bin : "bin") / ".." / "share").lexically_normal().string();
}

Bytes ReadFileBytes(const std::string& path) { return tovek::ReadFileBytes(path); }

const Bytes& DefaultFontImage() {
  static const Bytes image = ReadFileBytes(ShareDir() + "/vprinter/font_image.bin");
  return image;
}

std::string CompoundFontFolder() { return ShareDir() + "/kestrova/Codepage Table"; }

std::vector<std::string> Rendered::Lines(std::string_view text) const {
  std::vector<std::string> out;
  for (const std::string& line : log) {
    if (line.find(text) != std::string::npos) out.push_back(line);
  }
  return out;
}

Rendered Render(const Bytes& bytes, const RenderSetup& setup) {
  PrinterEngine::Options options;
  options.defaultFontImage = DefaultFontImage();
  options.stateFolder = setup.stateFolder;
  options.stateReadOnly = !setup.saveState;
  options.settings.initClearsBitImage = setup.initClearsBitImage;
  options.profile = setup.profile;
  PrinterEngine engine(options);
  EXPECT_FALSE(engine.StartError()) << engine.StartError()->Text();
  MemorySink sink;
  RenderOptions render;
  render.fonts = {DefaultFontImage(), CompoundFontFolder()};
  render.paperMm = setup.paperMm;
  render.maxPageDots = setup.maxPageDots;
  ReceiptRenderer renderer(render, sink);
  engine.SetPageObserver(&renderer);
  engine.Receive(bytes);
  engine.PortClosed();
  engine.FlushPage();
  engine.SetPageObserver(nullptr);
  return {std::move(sink.receipts), engine.LogLines()};
}

std::optional<Box> Bounds(const Bitmap& dots) {
  std::optional<Box> box;
  for (int y = 0; y < dots.Height(); ++y) {
    for (int x = 0; x < dots.Width(); ++x) {
      if (!dots.Get(x, y)) continue;
      if (!box) box = Box{x, y, x, y};
      box->x0 = std::min(box->x0, x);
      box->x1 = std::max(box->x1, x);
      box->y0 = std::min(box->y0, y);
      box->y1 = std::max(box->y1, y);
    }
  }
  return box;
}

std::optional<std::string> Decode(const Bitmap& dots, ZXing::BarcodeFormat format, bool pure) {
  const auto result = Read(dots, format, pure);
  if (!result) return std::nullopt;
  return result->text();
}

std::optional<ZXing::Result> Read(const Bitmap& dots, ZXing::BarcodeFormat format, bool pure) {
  constexpr int kBorder = 80;
  const int w = dots.Width() + 2 * kBorder, h = dots.Height() + 2 * kBorder;
  std::vector<uint8_t> lum(static_cast<size_t>(w) * static_cast<size_t>(h), 0xFF);
  for (int y = 0; y < dots.Height(); ++y) {
    for (int x = 0; x < dots.Width(); ++x) {
      if (dots.Get(x, y)) lum[static_cast<size_t>(y + kBorder) * static_cast<size_t>(w) + static_cast<size_t>(x + kBorder)] = 0;
    }
  }
  ZXing::DecodeHints hints;
  hints.setFormats(format);
  hints.setTryHarder(true);
  hints.setIsPure(pure);
  ZXing::Result result = ZXing::ReadBarcode(ZXing::ImageView(lum.data(), w, h, ZXing::ImageFormat::Lum), hints);
  if (!result.isValid()) return std::nullopt;
  return result;
}

void WriteStateFile(const tovek::test::TempFolder& state, const char* name, const Bytes& bytes) {
  std::ofstream(state.File(name), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteJapaneseRecord(const tovek::test::TempFolder& state) {
  Bytes record(14, 0);
  record[1] = 1;
  record[8] = 3;
  WriteStateFile(state, "settings_record.bin", record);
}

Bytes Encoded(std::string_view utf8, const char* charset) {
  iconv_t cd = iconv_open(charset, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string in(utf8);
  Bytes out(in.size() * 4 + 16);
  char* inp = in.data();
  char* outp = reinterpret_cast<char*>(out.data());
  size_t inLeft = in.size(), outLeft = out.size();
  const size_t done = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1) || inLeft != 0) return {};
  out.resize(out.size() - outLeft);
  return out;
}

std::u32string CodePoints(std::string_view utf8) {
  const Bytes b = Encoded(utf8, "UTF-32LE");
  std::u32string out;
  for (size_t i = 0; i + 3 < b.size(); i += 4) {
    out += static_cast<char32_t>(b[i] | b[i + 1] << 8 | b[i + 2] << 16 | static_cast<uint32_t>(b[i + 3]) << 24);
  }
  return out;
}

::testing::AssertionResult SameDots(const Bitmap& dots, int x, int y, const Bitmap& glyph) {
  for (int gy = 0; gy < glyph.Height(); ++gy) {
    for (int gx = 0; gx < glyph.Width(); ++gx) {
      if (dots.Get(x + gx, y + gy) != glyph.Get(gx, gy)) {
        return ::testing::AssertionFailure() << "dot " << gx << "," << gy << " of the cell at " << x << "," << y;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

std::optional<PngPicture> ReadPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_GRAY;
  PngPicture picture;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.grey.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.grey.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return picture;
}

}  // namespace tovek::vprinter::test
