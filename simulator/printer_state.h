// What the virtual printer is: its behaviour settings, the faults to
// exercise, and its state (non-volatile memory, print state, counters), with
// the persistence of the non-volatile part in a state folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "escpos/commands.h"
#include "escpos/download.h"
#include "platform/base/error.h"
#include "simulator/commands/command_table.h"
#include "simulator/symbols/symbols.h"

namespace tovek::vprinter {

// The download protocol's acknowledge and sizes, and the compound font's
// length by type 1..4 (0 for any other type).
using escpos::CompoundFontLength;
using escpos::kAck;
using escpos::kCompoundBlockSize;
using escpos::kFirmwareImageSize;
using escpos::kFontImageSize;
// Upper bound of the NV image memory; a definition beyond it is dropped.
inline constexpr size_t kNvLogoCapacity = 1024 * 1024;
// Upper bound of the graphics stored by key code (GS ( L fn 67, 68 in the NV
// memory, fn 83, 84 as download graphics), each kind; a definition beyond it
// is dropped.
inline constexpr size_t kGraphicsCapacity = 1024 * 1024;
// An incomplete command whose bytes stopped coming for this long is dropped
// (outside the download modes, which keep their own timing).
inline constexpr uint32_t kStalledCommandMs = 1000;

// Behaviour that a test or a person can change at any time.
struct PrinterSettings {
  std::string key;                // the programming key; empty = the default key
  uint8_t status = escpos::kStatusReady;  // answer to DLE EOT 1
  uint8_t printerId = 0x20;       // answer to GS I 1
  uint8_t wrongKeyAnswer = 0x55;  // answer to an entry command with a wrong key
  uint32_t programmingMs = 3000;  // flash programming time after an image
  uint32_t drawerCloseMs = 0;     // an opened drawer closes after this; 0 = only on command
  bool malfunction = false;       // firmware lost: 0xAA unasked when the port opens
  bool silent = false;            // answer nothing at all
  bool answerProcessId = true;    // answer GS ( H fn 48 with its process-id response
  bool initClearsBitImage = false;  // ESC @ also clears the downloaded (GS *) bit image
};

// Error paths to exercise. Answers are counted from 1 over the engine's life.
struct PrinterFaults {
  int64_t silentAfterAnswers = -1;  // >= 0: answer nothing after that many answers
  int64_t wrongAnswerAt = 0;        // > 0: that answer is replaced by wrongByte
  uint8_t wrongByte = 0x55;
  uint32_t answerDelayMs = 0;       // every answer leaves this much later
  int64_t dropLinkAfterBytes = -1;  // >= 0: the link is dropped after that many bytes
  bool programmingNeverEnds = false;
};

// An NV image as FS q defines it.
struct NvLogo {
  uint16_t widthBytes = 0;   // x: width in bytes of eight dots
  uint16_t heightBytes = 0;  // y: height in bytes of eight dots
  std::vector<uint8_t> raster;  // 8 * x * y bytes as received
};

// The downloaded bit image of GS *: x * 8 columns of y bytes (8 dots each).
struct BitImage {
  uint8_t widthBytes = 0;   // x
  uint8_t heightBytes = 0;  // y
  std::vector<uint8_t> columns;  // 8 * x * y bytes as received
};

// A user-defined character of ESC &: `width` columns of three bytes (24
// dots, the top dot in bit 7 of the first byte).
struct UserCharacter {
  uint8_t width = 0;
  std::vector<uint8_t> columns;  // 3 * width bytes
};
// The key of a user-defined character: its font (0 Font A, 1 Font B) and code.
inline uint16_t UserCharacterKey(uint8_t font, uint8_t code) { return static_cast<uint16_t>(font << 8 | code); }

// Graphics stored by key code: `width` x `height` dots in rows of
// (width + 7) / 8 bytes, bit 7 the leftmost dot; every colour plane ORed.
struct StoredGraphics {
  uint16_t width = 0, height = 0;
  std::vector<uint8_t> rows;
};
// The key code kc1 kc2 of GS ( L.
inline uint16_t GraphicsKey(uint8_t kc1, uint8_t kc2) { return static_cast<uint16_t>(kc1 << 8 | kc2); }

struct PrintedBarcode {
  uint8_t type = 0;  // the m of GS k
  std::string data;
};

// What the printer keeps in non-volatile memory, its print state, and
// counters of what it did.
struct PrinterState {
  // Index n holds settings record byte n (1..13); index 0 is never sent and
  // stays 0. Empty until a settings download has completed.
  std::vector<uint8_t> settingsRecord;
  std::vector<uint8_t> flash3;          // the two bytes sent before the record
  std::vector<uint8_t> fontImage;       // 65,536 bytes once programmed
  std::vector<uint8_t> firmwareImage;   // 196,608 bytes once programmed
  std::vector<uint8_t> compoundFont;    // the font with the group permutation undone
  int compoundFontType = 0;
  std::vector<NvLogo> logos;
  std::map<uint16_t, StoredGraphics> nvGraphics;  // by GraphicsKey
  bool drawerOpen = false;
  // What kind of printer it is, for its whole run.
  PrinterProfile profile;
  // Volatile: lost at a restart.
  PrintState print;
  std::map<uint16_t, UserCharacter> userCharacters;  // by UserCharacterKey; ESC @ clears them
  std::map<uint16_t, StoredGraphics> downloadGraphics;
  BitImage bitImage;                 // empty until GS * defines one
  QrCodeSymbol qrCode;
  Pdf417Symbol pdf417;
  MaxiCodeSymbol maxiCode;
  AztecSymbol aztec;
  DataMatrixSymbol dataMatrix;
  // Counters since start (not kept across a restart).
  int testPagesPrinted = 0;
  int cuts = 0;
  int drawerPulses = 0;
  std::vector<int> printedLogos;      // NV image numbers printed with FS p, in order
  std::vector<int> printedBitImages;  // the m of every GS / that printed the bit image
  std::vector<PrintedBarcode> barcodes;
  std::vector<std::string> selfTestLines;  // what the last self-test page printed, for the record's paper
};

// The compound-word font type double-byte text is read by: the downloaded
// font's, else the one the settings record chooses (byte 8); 0 for none.
int CompoundTypeInUse(const PrinterState& state);

// Definitions whose data is still coming; dropped with a stalled command.
struct PendingDefinitions {
  std::vector<NvLogo> logos;
  uint64_t logoBytes = 0;  // raster bytes announced so far
  BitImage bitImage;
  // The first data bytes of the command being parsed (for its name), and the
  // data of a GS ( k command (up to kSymbolDataCapacity bytes).
  std::vector<uint8_t> dataHead;
  std::vector<uint8_t> symbolData;
  // Graphics being defined by key code (GS ( L fn 67, 68, 83, 84); `graphicsBytes`
  // counts the dots announced, beyond kGraphicsCapacity nothing more is kept.
  StoredGraphics graphics;
  uint64_t graphicsBytes = 0;
};

// Loads and saves the persistent part of PrinterState in a folder.
Status LoadState(const std::string& folder, PrinterState* state);
Status SaveState(const std::string& folder, const PrinterState& state);

}  // namespace tovek::vprinter
