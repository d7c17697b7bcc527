#pragma once
// The download protocol through which the printer's non-volatile memory is
// written: the entry commands with the programming key, the acknowledge, and
// the shape of what follows each entry (the settings bytes, the font data and
// firmware images, the compound-word font in blocks). The setup tool speaks
// it and the virtual printer answers it, both from here.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "escpos/commands.h"
#include "escpos/font_layout.h"
#include "escpos/sequence.h"

namespace escpos {

// ---- Entry ----------------------------------------------------------------------

// FS <function> key: the entry commands, each followed by the 10-byte
// programming key.
inline constexpr uint8_t kEntrySettings = 0xC6;
inline constexpr uint8_t kEntryFontData = 0xC7;
inline constexpr uint8_t kEntryFirmware = 0xC8;
// FS C9 0 type: the compound-word font of a type 1 to 4 (font::CompoundType).
inline constexpr uint8_t kEntryCompoundFont = 0xC9;

// The key the printer accepts from the factory; the setup tool sends it unless
// told another.
inline constexpr char kDefaultProgrammingKey[] = "TOVEKTOVEK";
inline constexpr size_t kProgrammingKeyLength = 10;
static_assert(sizeof(kDefaultProgrammingKey) == kProgrammingKeyLength + 1, "the programming key is 10 bytes");

constexpr Sequence DownloadEntry(uint8_t function, std::string_view key) {
  return Sequence{kFs, function}.Append(key);
}
constexpr Sequence CompoundFontEntry(uint8_t fontType) { return {kFs, kEntryCompoundFont, 0x00, fontType}; }

// The printer's answer to an entry and to each answered step after it.
inline constexpr uint8_t kAck = 0xAA;

// ---- The settings download (after FS C6) -------------------------------------------

// The two flash3 bytes, each answered, then bytes 1 to 13 of the settings
// record, answered up to byte 11.
inline constexpr size_t kFlash3Length = 2;
inline constexpr size_t kSettingsBytes = 13;
inline constexpr size_t kLastAnsweredSettingsByte = 11;
// What the shipped flash3 holds: the settings block's layout version and the
// number of settings bytes that follow.
inline constexpr uint8_t kSettingsLayoutVersion = 0x01;

// ---- Images (after FS C7 and FS C8) ----------------------------------------------

// The font data image (layout: font_layout.h) and the firmware image, sent
// whole with no answer; the printer then programs its flash.
inline constexpr size_t kFontImageSize = font::kImageSize;
inline constexpr size_t kFirmwareImageSize = 196608;

// ---- The compound-word font (after FS C9) ------------------------------------------

// The font goes in blocks of 256 bytes, length / 256 + 1 of them (the last
// padded), each answered. Every group of 16 bytes of a block is rearranged
// before it is sent: sent byte k of a group is byte kCompoundGroupPermutation[k]
// of the font's group; the printer undoes it.
inline constexpr size_t kCompoundBlockSize = 256;
inline constexpr size_t kCompoundGroupSize = 16;
inline constexpr uint8_t kCompoundGroupPermutation[kCompoundGroupSize] = {5, 10, 0, 15, 3, 8,  13, 6,
                                                                          11, 1, 14, 4, 9,  2, 7, 12};

// The font's length for a type 1 to 4: its glyphs of 72 bytes; 0 for any
// other type.
constexpr size_t CompoundFontLength(int fontType) {
  return font::CompoundGlyphCount(fontType) * font::kCompoundGlyphBytes;
}
constexpr size_t CompoundBlockCount(size_t length) { return length / kCompoundBlockSize + 1; }
// The pause after the entry, before the first block is sent (the printer
// readies its font memory meanwhile).
inline constexpr uint32_t kCompoundEntryPauseMs = 5000;

}  // namespace escpos
