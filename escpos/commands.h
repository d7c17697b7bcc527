#pragma once
// The printer's commands by name: the control bytes, and a builder for every
// ESC/POS command that a part of the toolkit sends, so that a command's bytes
// are written here only. A builder takes its parameters as the bytes they
// become (a caller narrows a wider value itself, as it means to) and writes
// two-byte numbers low byte first.

#include <cstdint>
#include <string_view>

#include "escpos/sequence.h"

namespace escpos {

// ---- Control bytes ------------------------------------------------------------

inline constexpr uint8_t kNul = 0x00;
inline constexpr uint8_t kHt = 0x09;   // horizontal tab
inline constexpr uint8_t kLf = 0x0A;   // print and line feed
inline constexpr uint8_t kFf = 0x0C;   // print and eject
inline constexpr uint8_t kCr = 0x0D;   // print and carriage return
inline constexpr uint8_t kDle = 0x10;  // the real-time commands
inline constexpr uint8_t kCan = 0x18;  // cancel (page mode)
inline constexpr uint8_t kEsc = 0x1B;
inline constexpr uint8_t kFs = 0x1C;
inline constexpr uint8_t kGs = 0x1D;

// The second byte of the real-time commands DLE EOT, DLE ENQ, DLE DC4.
inline constexpr uint8_t kEot = 0x04;
inline constexpr uint8_t kEnq = 0x05;
inline constexpr uint8_t kDc4 = 0x14;

// ---- Set-up and print modes ---------------------------------------------------

// ESC @: the print modes to their defaults, the print buffer cleared.
constexpr Sequence Initialize() { return {kEsc, '@'}; }

// ESC = n: whether the printer takes data (1) or ignores it (0).
inline constexpr uint8_t kPrinterSelected = 1;
constexpr Sequence SelectPeripheral(uint8_t n) { return {kEsc, '=', n}; }

// ESC ! n: font, emphasis, double height and width, underline in one byte.
inline constexpr uint8_t kModeFontB = 0x01;
inline constexpr uint8_t kModeEmphasized = 0x08;
inline constexpr uint8_t kModeDoubleHeight = 0x10;
inline constexpr uint8_t kModeDoubleWidth = 0x20;
inline constexpr uint8_t kModeUnderline = 0x80;
constexpr Sequence PrintMode(uint8_t modes) { return {kEsc, '!', modes}; }

// ESC M n: character font.
inline constexpr uint8_t kFontA = 0;
inline constexpr uint8_t kFontB = 1;
constexpr Sequence SelectFont(uint8_t font) { return {kEsc, 'M', font}; }

constexpr Sequence Emphasis(bool on) { return {kEsc, 'E', uint8_t{on}}; }      // ESC E n
constexpr Sequence DoubleStrike(bool on) { return {kEsc, 'G', uint8_t{on}}; }  // ESC G n
// ESC - n: underline of 0 (off), 1 or 2 dots.
constexpr Sequence Underline(uint8_t dots) { return {kEsc, '-', dots}; }
constexpr Sequence Reverse(bool on) { return {kGs, 'B', uint8_t{on}}; }        // GS B n: white on black
constexpr Sequence UpsideDown(bool on) { return {kEsc, '{', uint8_t{on}}; }    // ESC { n
constexpr Sequence Rotate90(bool on) { return {kEsc, 'V', uint8_t{on}}; }      // ESC V n
constexpr Sequence Smoothing(bool on) { return {kGs, 'b', uint8_t{on}}; }      // GS b n

// GS ! n: character width (high nibble) and height (low nibble), each the
// magnification less one.
constexpr Sequence CharacterSize(uint8_t n) { return {kGs, '!', n}; }
// The GS ! byte of a width and a height of 1 to 8: (width - 1) * 16 + height
// - 1, to its low byte. Any other value is taken as it comes and runs into the
// other nibble, as the print data's size sequences give it (worked in unsigned
// arithmetic, which wraps, so no value overflows).
constexpr uint8_t Magnification(int32_t width, int32_t height) {
  const uint32_t n = (static_cast<uint32_t>(width) - 1u) * 16u + (static_cast<uint32_t>(height) - 1u);
  return static_cast<uint8_t>(n & 0xFF);
}

// ESC a n: justification.
inline constexpr uint8_t kLeft = 0;
inline constexpr uint8_t kCentre = 1;
inline constexpr uint8_t kRight = 2;
constexpr Sequence Justify(uint8_t n) { return {kEsc, 'a', n}; }

// ESC R n: international character set; ESC t n: character code table.
inline constexpr uint8_t kUsa = 0;
constexpr Sequence InternationalSet(uint8_t n) { return {kEsc, 'R', n}; }
inline constexpr uint8_t kPc437 = 0;
constexpr Sequence CodeTable(uint8_t n) { return {kEsc, 't', n}; }

// ESC 3 n: line spacing in motion units.
constexpr Sequence LineSpacing(uint8_t units) { return {kEsc, '3', units}; }
// GS L nL nH: left margin in motion units.
constexpr Sequence LeftMargin(uint16_t units) { return Sequence{kGs, 'L'}.AppendU16(units); }
// GS P x y: motion units (0: the printer's defaults).
constexpr Sequence MotionUnits(uint8_t x, uint8_t y) { return {kGs, 'P', x, y}; }

// FS & / FS .: Kanji (double-byte) character mode on and off.
constexpr Sequence KanjiModeOn() { return {kFs, '&'}; }
constexpr Sequence KanjiModeOff() { return {kFs, '.'}; }

// ---- Feed and cut ---------------------------------------------------------------

constexpr Sequence FeedUnits(uint8_t units) { return {kEsc, 'J', units}; }  // ESC J n: print, feed n units
constexpr Sequence FeedLines(uint8_t lines) { return {kEsc, 'd', lines}; }  // ESC d n: print, feed n lines

// GS V m (full or partial cut at once) and GS V m n (feed n units to the
// cutting position, then cut).
inline constexpr uint8_t kFullCut = 0;
inline constexpr uint8_t kPartialCut = 1;
inline constexpr uint8_t kFeedAndFullCut = 65;
inline constexpr uint8_t kFeedAndCut = 66;  // feed, then a partial cut
constexpr Sequence Cut(uint8_t mode) { return {kGs, 'V', mode}; }
constexpr Sequence Cut(uint8_t mode, uint8_t feed) { return {kGs, 'V', mode, feed}; }
// ESC i: a cut of its own, at once.
constexpr Sequence CutNow() { return {kEsc, 'i'}; }

// ---- Images ------------------------------------------------------------------------

// GS v 0 m xL xH yL yH: a raster image of x bytes by y dots follows, top row first.
inline constexpr uint8_t kRasterNormal = 0;
constexpr Sequence RasterImage(uint8_t mode, uint16_t widthBytes, uint16_t heightDots) {
  return Sequence{kGs, 'v', '0', mode}.AppendU16(widthBytes).AppendU16(heightDots);
}

// GS * x y: defines the downloaded bit image, 8 * x * y bytes of columns follow.
constexpr Sequence DefineBitImage(uint8_t widthBytes, uint8_t heightBytes) {
  return {kGs, '*', widthBytes, heightBytes};
}
// GS / m: prints the downloaded bit image.
inline constexpr uint8_t kBitImageNormal = 0;
inline constexpr uint8_t kBitImageDoubleWidth = 1;
inline constexpr uint8_t kBitImageDoubleHeight = 2;
inline constexpr uint8_t kBitImageQuadruple = 3;
constexpr Sequence PrintBitImage(uint8_t mode) { return {kGs, '/', mode}; }

// FS q n: defines n NV images, each a NvImageHead and its 8 * x * y bytes.
constexpr Sequence DefineNvImages(uint8_t count) { return {kFs, 'q', count}; }
// xL xH yL yH: an NV image of x by y bytes of eight dots.
constexpr Sequence NvImageHead(uint16_t widthBytes, uint16_t heightBytes) {
  return Sequence{}.AppendU16(widthBytes).AppendU16(heightBytes);
}
// FS p n m: prints NV image n (m: its scale).
inline constexpr uint8_t kNvImageNormal = 0;
constexpr Sequence PrintNvImage(uint8_t n, uint8_t scale) { return {kFs, 'p', n, scale}; }

// ---- Barcodes ------------------------------------------------------------------------

// GS H n: where the human-readable text goes.
inline constexpr uint8_t kTextNone = 0;
inline constexpr uint8_t kTextAbove = 1;
inline constexpr uint8_t kTextBelow = 2;
inline constexpr uint8_t kTextAboveAndBelow = 3;
constexpr Sequence BarcodeTextPosition(uint8_t n) { return {kGs, 'H', n}; }
constexpr Sequence BarcodeTextFont(uint8_t font) { return {kGs, 'f', font}; }   // GS f n
constexpr Sequence BarcodeHeight(uint8_t dots) { return {kGs, 'h', dots}; }     // GS h n
constexpr Sequence BarcodeModuleWidth(uint8_t n) { return {kGs, 'w', n}; }     // GS w n

// GS k m: the symbologies of the form GS k m n d1..dn.
inline constexpr uint8_t kUpcA = 65;
inline constexpr uint8_t kUpcE = 66;
inline constexpr uint8_t kEan13 = 67;
inline constexpr uint8_t kEan8 = 68;
inline constexpr uint8_t kCode39 = 69;
inline constexpr uint8_t kItf = 70;
inline constexpr uint8_t kCodabar = 71;
inline constexpr uint8_t kCode93 = 72;
inline constexpr uint8_t kCode128 = 73;
// GS k m: for m 0 to 6 the data follows, ended by NUL; for m 65 to 73 use the
// form with its count.
inline constexpr uint8_t kLastNulEndedSymbology = 6;
constexpr Sequence Barcode(uint8_t m) { return {kGs, 'k', m}; }
// GS k m n: n data bytes follow.
constexpr Sequence Barcode(uint8_t m, uint8_t count) { return {kGs, 'k', m, count}; }
// The first two data bytes of a CODE128 barcode in code set B.
constexpr Sequence Code128SetB() { return {'{', 'B'}; }

// ---- Status, real-time and peripherals -----------------------------------------------

// DLE EOT n: transmit real-time status; n = 1 the printer status.
inline constexpr uint8_t kPrinterStatus = 1;
constexpr Sequence TransmitStatus(uint8_t n) { return {kDle, kEot, n}; }
// DLE ENQ n: real-time request; n = 2 recovers from an error, the buffers cleared.
inline constexpr uint8_t kRecoverClearingBuffers = 2;
constexpr Sequence RealTimeRequest(uint8_t n) { return {kDle, kEnq, n}; }
// DLE DC4 1 m t: a pulse of t * 100 ms on the drawer connector's pin 2 (m 0)
// or pin 5 (m 1).
inline constexpr uint8_t kDrawerPin2 = 0;
inline constexpr uint8_t kDrawerPin5 = 1;
constexpr Sequence DrawerPulse(uint8_t pin, uint8_t time) { return {kDle, kDc4, 1, pin, time}; }
// ESC p m t1 t2: a pulse on pin m, t1 * 2 ms on and t2 * 2 ms off.
constexpr Sequence GeneratePulse(uint8_t pin, uint8_t on, uint8_t off) { return {kEsc, 'p', pin, on, off}; }

// Every answer of DLE EOT has bits 1 and 4 set.
inline constexpr uint8_t kStatusFixedBits = 0x12;
// The printer status of DLE EOT 1, compared as whole values: bit 2 is the
// drawer connector's pin 3 (set when high), bit 3 offline.
inline constexpr uint8_t kStatusReady = 0x16;                // online, pin 3 high
inline constexpr uint8_t kStatusPin3Low = kStatusFixedBits;  // online, pin 3 low: a drawer open
inline constexpr uint8_t kStatusOffline = 0x1E;              // offline, pin 3 high

// GS I n: transmit printer ID; n = 1 the model.
inline constexpr uint8_t kModelId = 1;
constexpr Sequence TransmitPrinterId(uint8_t n) { return {kGs, 'I', n}; }

// GS ( H pL pH 48 48 d1..d4: the printer answers with the process ID
// d1..d4 once it has got this far (4 bytes "0" to "9" each).
constexpr Sequence ProcessIdResponse(std::string_view id) {
  return Sequence{kGs, '(', 'H'}.AppendU16(static_cast<uint16_t>(2 + id.size())).Append('0').Append('0').Append(id);
}

// ESC 0x88: the printer prints its own test page.
constexpr Sequence PrintTestPage() { return {kEsc, 0x88}; }

}  // namespace escpos
