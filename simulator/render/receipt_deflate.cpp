#include "simulator/render/receipt_deflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace tovek::vprinter {
namespace {

constexpr uint32_t kAdlerBase = 65521;
constexpr size_t kLiteralSymbols = 286, kDistanceSymbols = 30, kCodeLengthSymbols = 19;
constexpr size_t kEndOfBlock = 256;
constexpr size_t kLongestCopy = 258, kShortestCopy = 3;
constexpr int kLongestCode = 15, kLongestCodeLengthCode = 7;

// Eight dots to the two row bytes of their two-bit indexes, leftmost first.
constexpr std::array<uint16_t, 256> MakeSpread() {
  std::array<uint16_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned v = 0;
    for (unsigned i = 0; i < 8; ++i) v |= ((b >> (7 - i)) & 1u) << (14 - 2 * i);
    t[b] = static_cast<uint16_t>(v);
  }
  return t;
}
constexpr std::array<uint16_t, 256> kSpread = MakeSpread();
constexpr uint8_t High(uint8_t dots) { return static_cast<uint8_t>(kSpread[dots] >> 8); }
constexpr uint8_t Low(uint8_t dots) { return static_cast<uint8_t>(kSpread[dots]); }

// The length and distance symbols (RFC 1951, 3.2.5): their first values and extra bits.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which the code length code's lengths are sent.
constexpr uint8_t kCodeLengthOrder[kCodeLengthSymbols] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The length symbol of each copy length, looked up (a copy is written for
// most runs, and a search from the top costs more than the copy).
constexpr std::array<uint8_t, kLongestCopy + 1> MakeLengthSymbols() {
  std::array<uint8_t, kLongestCopy + 1> t{};
  for (size_t length = kShortestCopy, s = 0; length <= kLongestCopy; ++length) {
    while (s + 1 < 29 && kLengthBase[s + 1] <= length) ++s;
    t[length] = static_cast<uint8_t>(s);
  }
  return t;
}
constexpr std::array<uint8_t, kLongestCopy + 1> kLengthSymbols = MakeLengthSymbols();

size_t LengthSymbol(size_t length) { return kLengthSymbols[length]; }

// Two symbols for each doubling of the distance, the second for its upper half.
size_t DistanceSymbol(size_t distance) {
  const size_t x = distance - 1;
  if (x < 4) return x;
  const int top = std::bit_width(x) - 1;
  return 2 * static_cast<size_t>(top) + ((x >> (top - 1)) & 1);
}

// The lengths of a Huffman code for the frequencies, none longer than
// `limit`, the code complete (symbols of frequency 0 get none): the tree by
// the two-queue method, its deepest leaves then moved up as JPEG's encoders
// do, the shortest lengths to the most frequent symbols.
std::vector<uint8_t> CodeLengths(std::span<const uint32_t> frequency, int limit) {
  std::vector<uint8_t> lengths(frequency.size(), 0);
  std::vector<uint32_t> symbols;
  for (size_t i = 0; i < frequency.size(); ++i) {
    if (frequency[i]) symbols.push_back(static_cast<uint32_t>(i));
  }
  if (symbols.size() < 2) {
    for (uint32_t s : symbols) lengths[s] = 1;
    return lengths;
  }
  std::sort(symbols.begin(), symbols.end(), [&](uint32_t a, uint32_t b) {
    return frequency[a] != frequency[b] ? frequency[a] < frequency[b] : a < b;
  });
  const size_t m = symbols.size(), nodes = 2 * m - 1;
  std::vector<uint64_t> weight(nodes);
  std::vector<uint32_t> parent(nodes, 0), depth(nodes, 0);
  for (size_t i = 0; i < m; ++i) weight[i] = frequency[symbols[i]];
  size_t leaf = 0, inner = m;
  for (size_t next = m; next < nodes; ++next) {
    auto take = [&] {
      if (leaf < m && (inner >= next || weight[leaf] <= weight[inner])) return leaf++;
      return inner++;
    };
    const size_t x = take(), y = take();
    weight[next] = weight[x] + weight[y];
    parent[x] = parent[y] = static_cast<uint32_t>(next);
  }
  for (size_t k = nodes - 1; k-- > 0;) depth[k] = depth[parent[k]] + 1;
  uint32_t deepest = 0;
  for (size_t i = 0; i < m; ++i) deepest = std::max(deepest, depth[i]);
  std::vector<uint32_t> count(std::max<uint32_t>(deepest, static_cast<uint32_t>(limit)) + 1, 0);
  for (size_t i = 0; i < m; ++i) ++count[depth[i]];
  for (uint32_t i = deepest; i > static_cast<uint32_t>(limit); --i) {
    while (count[i] > 0) {
      uint32_t j = i - 2;
      while (count[j] == 0) --j;
      count[i] -= 2;
      count[i - 1] += 1;
      count[j + 1] += 2;
      count[j] -= 1;
    }
  }
  size_t k = m;
  for (int length = 1; length <= limit; ++length) {
    for (uint32_t c = 0; c < count[static_cast<size_t>(length)]; ++c) lengths[symbols[--k]] = static_cast<uint8_t>(length);
  }
  return lengths;
}

// The canonical codes of the lengths, their bits reversed (the stream takes
// a code's first bit lowest).
std::vector<uint16_t> CanonicalCodes(std::span<const uint8_t> lengths) {
  uint32_t count[kLongestCode + 1] = {}, next[kLongestCode + 1] = {};
  for (uint8_t l : lengths) {
    if (l) ++count[l];
  }
  uint32_t code = 0;
  for (int bits = 1; bits <= kLongestCode; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<uint16_t> codes(lengths.size(), 0);
  for (size_t i = 0; i < lengths.size(); ++i) {
    const int l = lengths[i];
    if (!l) continue;
    uint32_t c = next[l]++, reversed = 0;
    for (int b = 0; b < l; ++b, c >>= 1) reversed = (reversed << 1) | (c & 1);
    codes[i] = static_cast<uint16_t>(reversed);
  }
  return codes;
}

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  ~BitWriter() { Flush(); }
  // At most 32 bits, the first lowest.
  void Put(uint64_t bits, unsigned count) {
    acc_ |= bits << count_;
    count_ += count;
    if (count_ >= 32) {
      if (used_ + 4 > sizeof buffer_) Empty();
      for (int i = 0; i < 4; ++i) buffer_[used_++] = static_cast<uint8_t>(acc_ >> (8 * i));
      acc_ >>= 32;
      count_ -= 32;
    }
  }
  // To the next whole byte, and into the output.
  void Flush() {
    for (; count_ > 0; count_ = count_ > 8 ? count_ - 8 : 0, acc_ >>= 8) {
      if (used_ == sizeof buffer_) Empty();
      buffer_[used_++] = static_cast<uint8_t>(acc_);
    }
    Empty();
  }

 private:
  void Empty() {
    out_.insert(out_.end(), buffer_, buffer_ + used_);
    used_ = 0;
  }
  std::vector<uint8_t>& out_;
  uint8_t buffer_[16384];
  size_t used_ = 0;
  uint64_t acc_ = 0;
  unsigned count_ = 0;
};

// The rows as literals and copies, the same for the pass that counts the
// symbols and the pass that writes them. A row like the one above is a copy
// of it; in a row, a run of the same eight dots is their two bytes and a
// copy two bytes back.
template <typename Sink>
void Walk(const Bitmap& dots, int height, std::span<const std::vector<uint8_t>> extraRows, Sink& sink) {
  const size_t stride = dots.Stride();
  const size_t rowBytes = (static_cast<size_t>(dots.Width()) + 3) / 4;
  const size_t pairs = rowBytes / 2;
  const size_t rowLength = rowBytes + 1;  // with its filter byte
  auto copies = [&](size_t length, size_t distance) {
    while (length > 0) {
      size_t piece = std::min(length, kLongestCopy);
      if (length > piece && length - piece < kShortestCopy) piece = length - kShortestCopy;
      sink.Copy(piece, distance);
      length -= piece;
    }
  };
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = dots.Row(y);
    if (y > 0 && rowLength >= kShortestCopy && std::memcmp(row, dots.Row(y - 1), stride) == 0) {
      sink.SameRow(rowLength);
      copies(rowLength, rowLength);
      continue;
    }
    sink.BeginRow();
    sink.Literal(0);  // filter: none
    for (size_t i = 0; i < pairs;) {
      const uint8_t v = row[i];
      size_t j = i + 1;
      while (j < pairs && row[j] == v) ++j;
      sink.Pair(v);
      const size_t more = j - i - 1;
      if (more == 1) {
        sink.Pair(v);
      } else if (more > 1) {
        sink.Run(v, more);
        copies(2 * more, 2);
      }
      i = j;
    }
    if (rowBytes % 2) sink.Literal(High(row[pairs]));
    sink.EndRow(rowLength);
  }
  for (const std::vector<uint8_t>& raw : extraRows) {
    sink.BeginRow();
    sink.Literal(0);
    for (uint8_t v : raw) sink.Literal(v);
    sink.EndRow(raw.size() + 1);
  }
}

struct Counter {
  std::array<uint32_t, kLiteralSymbols> literal{};
  std::array<uint32_t, kDistanceSymbols> distance{};
  std::array<uint32_t, 256> pairs{};  // counted by the eight dots, spread at the end

  void BeginRow() {}
  void EndRow(size_t) {}
  void SameRow(size_t) {}
  void Run(uint8_t, size_t) {}
  void Literal(uint8_t v) { ++literal[v]; }
  void Pair(uint8_t dots) { ++pairs[dots]; }
  void Copy(size_t length, size_t dist) {
    ++literal[257 + LengthSymbol(length)];
    ++distance[DistanceSymbol(dist)];
  }
  void Spread() {
    for (size_t d = 0; d < 256; ++d) {
      literal[High(static_cast<uint8_t>(d))] += pairs[d];
      literal[Low(static_cast<uint8_t>(d))] += pairs[d];
    }
  }
};

struct Writer {
  BitWriter& bits;
  std::vector<uint8_t> literalLength, distanceLength;
  std::vector<uint16_t> literalCode, distanceCode;
  std::array<uint32_t, 256> pairBits{};
  std::array<uint8_t, 256> pairCount{};
  std::array<uint32_t, 256> pairSum{}, pairWeight{};  // of the two bytes, for the Adler-32 sums
  // Adler-32 of the uncompressed rows, and what the last row added to it.
  uint64_t a = 1, b = 0;
  uint64_t rowA = 0, rowB = 0, lastSum = 0, lastWeight = 0;

  Writer(BitWriter& out, std::vector<uint8_t> literalLengths, std::vector<uint8_t> distanceLengths)
      : bits(out), literalLength(std::move(literalLengths)), distanceLength(std::move(distanceLengths)) {
    literalCode = CanonicalCodes(literalLength);
    distanceCode = CanonicalCodes(distanceLength);
    for (size_t d = 0; d < 256; ++d) {
      const uint8_t hi = High(static_cast<uint8_t>(d)), lo = Low(static_cast<uint8_t>(d));
      pairBits[d] = literalCode[hi] | uint32_t{literalCode[lo]} << literalLength[hi];
      pairCount[d] = static_cast<uint8_t>(literalLength[hi] + literalLength[lo]);
      pairSum[d] = hi + lo;
      pairWeight[d] = 2u * hi + lo;
    }
  }

  void Literal(uint8_t v) {
    bits.Put(literalCode[v], literalLength[v]);
    a += v;
    b += a;
  }
  void Pair(uint8_t dots) {
    bits.Put(pairBits[dots], pairCount[dots]);
    b += 2 * a + pairWeight[dots];
    a += pairSum[dots];
  }
  // `more` copies of the pair just written, as the sums see them.
  void Run(uint8_t dots, size_t more) {
    const uint64_t s = pairSum[dots];
    b += more * (2 * a + pairWeight[dots]) + s * more * (more - 1);
    a += more * s;
  }
  void Copy(size_t length, size_t dist) {
    const size_t ls = LengthSymbol(length), ds = DistanceSymbol(dist);
    bits.Put(literalCode[257 + ls] | uint64_t(length - kLengthBase[ls]) << literalLength[257 + ls],
             literalLength[257 + ls] + kLengthExtra[ls]);
    bits.Put(distanceCode[ds] | uint64_t(dist - kDistanceBase[ds]) << distanceLength[ds],
             distanceLength[ds] + kDistanceExtra[ds]);
  }
  void BeginRow() {
    rowA = a;
    rowB = b;
  }
  // The sums brought back below the base; what the row added, for a row like it.
  void EndRow(size_t length) {
    a %= kAdlerBase;
    b %= kAdlerBase;
    lastSum = (a + kAdlerBase - rowA) % kAdlerBase;
    lastWeight = (b + 2 * kAdlerBase - rowB + (kAdlerBase - length % kAdlerBase) * rowA % kAdlerBase) % kAdlerBase;
  }
  void SameRow(size_t length) {
    b = (b + length * a + lastWeight) % kAdlerBase;
    a = (a + lastSum) % kAdlerBase;
  }
};

}  // namespace

void DeflateReceiptRows(const Bitmap& dots, int height, std::span<const std::vector<uint8_t>> extraRows,
                        std::vector<uint8_t>& out) {
  height = std::clamp(height, 0, dots.Height());
  const size_t rowLength = (static_cast<size_t>(dots.Width()) + 3) / 4 + 1;
  Counter counter;
  Walk(dots, height, extraRows, counter);
  counter.Spread();
  ++counter.literal[kEndOfBlock];
  // Two distance codes at least, so that the code is a whole one.
  counter.distance[1] = std::max<uint32_t>(counter.distance[1], 1);
  const size_t rowSymbol = DistanceSymbol(rowLength);
  counter.distance[rowSymbol == 1 ? 0 : rowSymbol] = std::max<uint32_t>(counter.distance[rowSymbol == 1 ? 0 : rowSymbol], 1);
  std::vector<uint8_t> literalLengths = CodeLengths(counter.literal, kLongestCode);
  std::vector<uint8_t> distanceLengths = CodeLengths(counter.distance, kLongestCode);

  size_t literals = kLiteralSymbols, distances = kDistanceSymbols;
  while (literals > 257 && literalLengths[literals - 1] == 0) --literals;
  while (distances > 1 && distanceLengths[distances - 1] == 0) --distances;
  std::vector<uint8_t> sequence(literalLengths.begin(), literalLengths.begin() + static_cast<long>(literals));
  sequence.insert(sequence.end(), distanceLengths.begin(), distanceLengths.begin() + static_cast<long>(distances));
  std::array<uint32_t, kCodeLengthSymbols> lengthFrequency{};
  for (uint8_t l : sequence) ++lengthFrequency[l];
  lengthFrequency[0] = std::max<uint32_t>(lengthFrequency[0], 1);
  lengthFrequency[8] = std::max<uint32_t>(lengthFrequency[8], 1);
  const std::vector<uint8_t> codeLengthLengths = CodeLengths(lengthFrequency, kLongestCodeLengthCode);
  const std::vector<uint16_t> codeLengthCodes = CanonicalCodes(codeLengthLengths);
  size_t codeLengths = kCodeLengthSymbols;
  while (codeLengths > 4 && codeLengthLengths[kCodeLengthOrder[codeLengths - 1]] == 0) --codeLengths;

  out.push_back(0x78);  // deflate, a 32 KB window
  out.push_back(0x01);  // the fastest level; (0x78 << 8 | 0x01) is a multiple of 31
  BitWriter bits(out);
  bits.Put(1, 1);  // the last block
  bits.Put(2, 2);  // with codes of its own
  bits.Put(literals - 257, 5);
  bits.Put(distances - 1, 5);
  bits.Put(codeLengths - 4, 4);
  for (size_t i = 0; i < codeLengths; ++i) bits.Put(codeLengthLengths[kCodeLengthOrder[i]], 3);
  for (uint8_t l : sequence) bits.Put(codeLengthCodes[l], codeLengthLengths[l]);

  Writer writer(bits, std::move(literalLengths), std::move(distanceLengths));
  Walk(dots, height, extraRows, writer);
  bits.Put(writer.literalCode[kEndOfBlock], writer.literalLength[kEndOfBlock]);
  bits.Flush();
  const uint32_t adler = static_cast<uint32_t>((writer.b % kAdlerBase) << 16 | (writer.a % kAdlerBase));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(adler >> shift));
}

}  // namespace tovek::vprinter
