#include "simulator/commands/command_table.h"

#include <array>
#include <cstdio>

namespace tovek::vprinter {
namespace {

int PrefixIndex(uint8_t prefix) {
  switch (prefix) {
    case kEsc: return 0;
    case kGs: return 1;
    case kFs: return 2;
    case kDle: return 3;
    default: return -1;
  }
}

// Rows by prefix and code; single-byte commands by their byte.
struct Index {
  std::vector<const CommandRow*> byCode[4][256];
  const CommandRow* single[256] = {};
  std::vector<CommandRow> rows;

  Index() {
    for (auto family : {TextAndPrintModeCommands(), PaperAndCutCommands(), StatusAndRealTimeCommands(),
                        DownloadCommands(), ImageCommands(), BarcodeCommands(), ExtendedCommands(),
                        OtherDialectCommands()}) {
      rows.insert(rows.end(), family.begin(), family.end());
    }
    for (const CommandRow& row : rows) {
      if (row.code == kNoCode) {
        single[row.prefix] = &row;
      } else {
        byCode[PrefixIndex(row.prefix)][static_cast<uint8_t>(row.code)].push_back(&row);
      }
    }
  }
};

const Index& TheIndex() {
  static const Index index;
  return index;
}

}  // namespace

std::span<const CommandRow> CommandTable() { return TheIndex().rows; }

bool StartsCommand(uint8_t byte) { return PrefixIndex(byte) >= 0 || TheIndex().single[byte] != nullptr; }

std::optional<const CommandRow*> FindCommand(std::span<const uint8_t> seen) {
  if (seen.empty()) return std::nullopt;
  const Index& index = TheIndex();
  const int p = PrefixIndex(seen[0]);
  if (p < 0) return index.single[seen[0]];
  if (seen.size() < 2) return std::nullopt;
  const auto& candidates = index.byCode[p][seen[1]];
  const CommandRow* fallback = nullptr;
  bool selectors = false;
  for (const CommandRow* row : candidates) {
    if (!row->selector.used) {
      fallback = row;
    } else {
      selectors = true;
    }
  }
  if (!selectors) return fallback;
  if (seen.size() < 3) return std::nullopt;
  for (const CommandRow* row : candidates) {
    if (row->selector.used && row->selector.Matches(seen[2])) return row;
  }
  return fallback;
}

const CommandRow* FormWithoutSelector(std::span<const uint8_t> seen) {
  if (seen.size() < 2) return nullptr;
  const int p = PrefixIndex(seen[0]);
  if (p < 0) return nullptr;
  for (const CommandRow* row : TheIndex().byCode[p][seen[1]]) {
    if (!row->selector.used && row->length.kind == LengthRule::Kind::kFixed && row->length.head == seen.size()) {
      return row;
    }
  }
  return nullptr;
}

uint64_t FieldValue(const Field& field, std::span<const uint8_t> head, std::span<const uint8_t> blockHead,
                    std::span<const uint8_t> data) {
  if (field.from == Field::From::kNone) return 1;
  std::span<const uint8_t> bytes = field.from == Field::From::kHead    ? head
                                   : field.from == Field::From::kBlock ? blockHead
                                                                        : data;
  auto at = [&](size_t i) -> uint64_t { return i < bytes.size() ? bytes[i] : 0; };
  if (field.range) {
    const uint64_t first = at(field.offset), last = at(field.offset + 1u);
    return last >= first ? last - first + 1 : 0;
  }
  uint64_t v = 0;
  for (unsigned i = 0; i < field.width; ++i) v |= at(field.offset + i) << (8 * i);
  return v;
}

uint64_t CountedDataLength(const LengthRule& rule, std::span<const uint8_t> head, std::span<const uint8_t> blockHead) {
  const uint64_t product = FieldValue(rule.a, head, blockHead) * FieldValue(rule.b, head, blockHead) * rule.scale;
  const int64_t n = static_cast<int64_t>(product) + rule.add;
  return n > 0 ? static_cast<uint64_t>(n) : 0;
}

std::optional<uint64_t> CommandLength(const CommandRow& row, std::span<const uint8_t> bytes) {
  const LengthRule& rule = row.length;
  if (bytes.size() < rule.head) return std::nullopt;
  const auto head = bytes.first(rule.head);
  switch (rule.kind) {
    case LengthRule::Kind::kFixed:
      return rule.head;
    case LengthRule::Kind::kCounted: {
      const uint64_t total = rule.head + CountedDataLength(rule, head);
      if (bytes.size() < total) return std::nullopt;
      return total;
    }
    case LengthRule::Kind::kTerminated:
      for (size_t i = rule.head; i < bytes.size(); ++i) {
        if (bytes[i] == rule.terminator || i + 1 - rule.head >= rule.maxData) return i + 1;
      }
      return std::nullopt;
    case LengthRule::Kind::kBlocks: {
      uint64_t pos = rule.head;
      for (uint64_t n = FieldValue(rule.count, head, {}); n > 0; --n) {
        if (bytes.size() < pos + rule.blockHead) return std::nullopt;
        pos += rule.blockHead + CountedDataLength(rule, head, bytes.subspan(pos, rule.blockHead));
      }
      if (bytes.size() < pos) return std::nullopt;
      return pos;
    }
  }
  return std::nullopt;
}

std::string CommandMnemonic(uint8_t prefix, int16_t code) {
  static const std::array<const char*, 32> kControls = {
      "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT", "LF", "VT", "FF", "CR", "SO", "SI",
      "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US"};
  auto name = [&](int b) -> std::string {
    if (b < 0x20) return kControls[static_cast<size_t>(b)];
    if (b == 0x20) return "SP";
    if (b < 0x7F) return std::string(1, static_cast<char>(b));
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", b);
    return hex;
  };
  if (code == kNoCode) return name(prefix);
  // After DLE the codes EOT, ENQ and DC4 are names; after ESC, GS and FS a control code is shown by value.
  if (prefix != kDle && code < 0x20) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", code);
    return name(prefix) + " " + hex;
  }
  return name(prefix) + " " + name(code);
}

}  // namespace tovek::vprinter
