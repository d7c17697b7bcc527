#include "service_object/print/bitmap.h"

#include <array>
#include <fstream>

#include "escpos/commands.h"
#include "platform/base/text.h"
#include "platform/opos/opos_constants.h"

namespace tovek::so {

namespace {

constexpr size_t kPrintBitmapNameCapacity = 500;
constexpr size_t kSetBitmapNameCapacity = 200;
constexpr int kMostBitImageBytes = 468;  // x * y
constexpr size_t kDotArea = 30000;       // one byte a dot
constexpr size_t kPackedArea = 10000;    // the packed rows

bool IsBmp(const LittleEndianFile& file) { return file.Byte(0) == BYTE{'B'} && file.Byte(1) == BYTE{'M'}; }

BYTE Inverted(BYTE b) { return static_cast<BYTE>(~b); }

// The inverse of the partial last byte of a row: only its r valid pixels can
// print (none when r is 0).
BYTE LastByte(BYTE b, int r) { return Inverted(static_cast<BYTE>(b | (0xFF >> r))); }

bool Between(int value, int low, int high) { return value >= low && value <= high; }

}  // namespace

// ---- The file --------------------------------------------------------------------

bool LittleEndianFile::Open(const std::string& path) {
  bytes_.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<uint64_t>(size) > kLargestBitmapFile) return false;
  in.seekg(0, std::ios::beg);
  bytes_.resize(static_cast<size_t>(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes_.data()), size)) {
    bytes_.clear();
    return false;
  }
  return true;
}

bool LittleEndianFile::Holds(uint64_t offset, uint64_t count) const {
  return offset <= bytes_.size() && count <= bytes_.size() - offset;
}

std::optional<BYTE> LittleEndianFile::Byte(uint64_t offset) const {
  if (!Holds(offset, 1)) return std::nullopt;
  return bytes_[offset];
}

std::optional<uint32_t> LittleEndianFile::Field(uint64_t offset, unsigned size) const {
  if (size == 0 || size > 4 || !Holds(offset, size)) return std::nullopt;
  uint32_t value = 0;
  for (unsigned i = size; i > 0; --i) value = (value << 8) | bytes_[offset + i - 1];
  return value;
}

// ---- Header readers ----------------------------------------------------------------

std::optional<PrintBitmapHeader> ReadPrintBitmapHeader(const LittleEndianFile& file) {
  if (!IsBmp(file)) return std::nullopt;
  const auto offset = file.Byte(10);
  const auto width = file.Field(18, 4);
  const auto heightLow = file.Byte(22);
  const auto heightThird = file.Byte(24);
  const auto bits = file.Byte(28);
  const auto dataSize = file.Field(34, 2);
  if (!offset || !width || !heightLow || !heightThird || !bits || !dataSize) return std::nullopt;
  PrintBitmapHeader h{};
  h.dataOffset = static_cast<int8_t>(*offset);
  h.width = static_cast<int32_t>(*width);
  h.height = static_cast<int8_t>((*heightLow + *heightThird) & 0xFF);
  // A picture of no width (or a negative one) has nothing to print.
  if (h.dataOffset < 0 || h.width < 1 || !Between(h.height, 1, 127) || *bits != 1) return std::nullopt;
  h.rowSize = static_cast<int>(*dataSize) / h.height;
  if (!Between(h.rowSize, 1, 127)) return std::nullopt;
  // Every row the image sends lies in the file.
  if (!file.Holds(static_cast<uint64_t>(h.dataOffset), static_cast<uint64_t>(h.rowSize) * h.height)) {
    return std::nullopt;
  }
  return h;
}

std::optional<SetBitmapHeader> ReadSetBitmapHeader(const LittleEndianFile& file) {
  if (!IsBmp(file)) return std::nullopt;
  const auto offset = file.Byte(10);
  const auto bits = file.Byte(28);
  const auto width = file.Field(18, 2);
  const auto height = file.Field(22, 2);
  const auto heightThird = file.Byte(24);
  if (!offset || !bits || !width || !height || !heightThird) return std::nullopt;
  SetBitmapHeader h{};
  h.dataOffset = *offset;
  h.bitsPerPixel = *bits;
  h.width = static_cast<int16_t>(*width);
  h.height = static_cast<int16_t>(*height) + *heightThird;
  const int b = h.bitsPerPixel;
  if (b != 1 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32) return std::nullopt;
  if (h.width <= 0 || h.height <= 0) return std::nullopt;
  h.widthBytes = b == 1 ? h.width / 8 + 1 : h.width / 8;
  h.bands = h.height / 8 + (h.height % 8 != 0 ? 1 : 0);
  if (h.widthBytes < 1 || h.bands < 1 || h.widthBytes * h.bands > kMostBitImageBytes) return std::nullopt;
  h.stride = (static_cast<uint64_t>(h.width) * static_cast<uint64_t>(b) + 7) / 8;
  h.stride = (h.stride + 3) / 4 * 4;
  // The bytes a row is read from: the whole bytes and the partial one of a
  // 1-bit row, the W / 8 groups of b bytes otherwise.
  const int r = h.width % 8;
  const uint64_t used = b == 1 ? static_cast<uint64_t>(r != 0 ? h.widthBytes : h.widthBytes - 1)
                               : static_cast<uint64_t>(h.widthBytes) * static_cast<uint64_t>(b);
  if (!file.Holds(static_cast<uint64_t>(h.dataOffset) + h.stride * static_cast<uint64_t>(h.height - 1), used)) {
    return std::nullopt;
  }
  return h;
}

std::optional<std::string> BitmapFileName(std::u16string_view name, size_t capacity) {
  const size_t end = name.find(u'\0');
  std::string path = Utf8FromU16(end == std::u16string_view::npos ? name : name.substr(0, end));
  if (path.empty() || path.size() + 1 > capacity) return std::nullopt;
  return path;
}

// ---- PrintBitmap: GS v 0 ---------------------------------------------------------------

void SendPrintBitmap(ByteSink& out, const LittleEndianFile& file) {
  const std::optional<PrintBitmapHeader> header = ReadPrintBitmapHeader(file);
  if (!header) return;
  const PrintBitmapHeader& h = *header;
  const int r = h.width % 8;
  const int32_t k = h.width / 8;
  out.Write(escpos::Justify(escpos::kCentre));
  out.Write(escpos::RasterImage(escpos::kRasterNormal, static_cast<uint16_t>(h.rowSize),
                                static_cast<uint16_t>(h.height)));
  // Top row of the picture first: the last row of the file.
  for (int row = h.height - 1; row >= 0; --row) {
    const uint64_t base = static_cast<uint64_t>(h.dataOffset) + static_cast<uint64_t>(h.rowSize) * row;
    for (int i = 0; i < h.rowSize; ++i) {
      const BYTE b = file.Byte(base + static_cast<uint64_t>(i)).value_or(0xFF);
      if (i < k) {
        out.Write(Inverted(b));
      } else if (i == k) {
        out.Write(LastByte(b, r));
      } else {
        out.Write(0x00);
      }
    }
  }
}

void PrintBitmap(PrintContext& context, std::u16string_view fileName) {
  if (context.comPortNumber == 1 || context.comPortNumber == 2) context.out.OpenSerialPort();
  context.out.Write(escpos::SelectPeripheral(escpos::kPrinterSelected));
  const std::optional<std::string> path = BitmapFileName(fileName, kPrintBitmapNameCapacity);
  LittleEndianFile file;
  if (!path || !file.Open(*path)) return;
  SendPrintBitmap(context.out, file);
}

// ---- SetBitmap: GS * -----------------------------------------------------------------------

void SendSetBitmap(ByteSink& out, const LittleEndianFile& file) {
  const std::optional<SetBitmapHeader> header = ReadSetBitmapHeader(file);
  if (!header) return;
  const SetBitmapHeader& h = *header;
  const int x = h.widthBytes;
  const int y = h.bands;
  const int b = h.bitsPerPixel;
  const int r = h.width % 8;
  const size_t rows = static_cast<size_t>(8 * y);
  std::array<BYTE, kPackedArea> packed{};  // x bytes a row, top row first; rows below H stay white
  for (int t = 0; t < h.height; ++t) {
    const uint64_t base = static_cast<uint64_t>(h.dataOffset) + h.stride * static_cast<uint64_t>(h.height - 1 - t);
    BYTE* row = packed.data() + static_cast<size_t>(t) * static_cast<size_t>(x);
    auto at = [&](uint64_t i) { return file.Byte(base + i).value_or(0xFF); };
    if (b == 1) {
      for (int i = 0; i + 1 < x; ++i) row[i] = Inverted(at(static_cast<uint64_t>(i)));
      row[x - 1] = r == 0 ? BYTE{0} : LastByte(at(static_cast<uint64_t>(x - 1)), r);
      continue;
    }
    for (int g = 0; g < x; ++g) {
      BYTE group = 0;
      for (int j = 0; j < 8; ++j) {
        const uint64_t pixel = static_cast<uint64_t>(g) * 8 + static_cast<uint64_t>(j);
        bool set = false;
        if (b == 4) {
          set = (at(pixel / 2) & (pixel % 2 == 0 ? 0x80 : 0x08)) != 0;
        } else {
          set = (at(pixel * static_cast<uint64_t>(b / 8)) & 0x80) != 0;
        }
        if (set) group = static_cast<BYTE>(group | (0x80 >> j));
      }
      row[g] = Inverted(group);  // a pixel whose deciding bit is 0 prints
    }
  }
  // One byte a dot, 8x columns by 8y rows, then sent by columns, each band
  // from the top with its top dot in bit 7.
  const size_t columns = static_cast<size_t>(8 * x);
  std::array<BYTE, kDotArea> dots{};
  for (size_t rowIndex = 0; rowIndex < rows; ++rowIndex) {
    for (size_t c = 0; c < columns; ++c) {
      dots[rowIndex * columns + c] = (packed[rowIndex * static_cast<size_t>(x) + c / 8] >> (7 - c % 8)) & 1;
    }
  }
  out.Write(escpos::DefineBitImage(static_cast<BYTE>(x & 0xFF), static_cast<BYTE>(y & 0xFF)));
  for (size_t c = 0; c < columns; ++c) {
    for (size_t band = 0; band < static_cast<size_t>(y); ++band) {
      BYTE column = 0;
      for (size_t k = 0; k < 8; ++k) column = static_cast<BYTE>(column | (dots[(band * 8 + k) * columns + c] << (7 - k)));
      out.Write(column);
    }
  }
}

void SetBitmap(PrintContext& context, std::u16string_view fileName, LONG alignment) {
  BYTE justification = static_cast<BYTE>(alignment & 0xFF);
  if (alignment == PTR_BM_RIGHT) justification = escpos::kRight;
  if (alignment == PTR_BM_CENTER) justification = escpos::kCentre;
  if (alignment == PTR_BM_LEFT) justification = escpos::kLeft;
  context.out.Write(escpos::Justify(justification));  // stays for what follows
  const std::optional<std::string> path = BitmapFileName(fileName, kSetBitmapNameCapacity);
  LittleEndianFile file;
  if (!path || !file.Open(*path)) return;
  SendSetBitmap(context.out, file);
}

}  // namespace tovek::so
