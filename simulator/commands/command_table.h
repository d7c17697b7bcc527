// The virtual printer's command set as data: one row per command (or per form
// of a command), grouped by family in the files of this folder. The engine
// finds a row by the command's first bytes, reads its length rule to know how
// many bytes belong to it, and runs its handler; nothing else in the printer
// knows a command.
//
// A row is keyed by its prefix (ESC, GS, FS, DLE, or a control byte that is a
// command on its own), its code (the byte after the prefix) and optionally a
// selector: the value of the byte after the code (GS V m, GS k m, DLE DC4 fn,
// GS ( fn, GS v 0). A row with a selector wins over one without; a row
// without one may be shorter than the selector (a bare ESC 4 beside ESC 4 n),
// and the bytes after its head are then the parser's again.
//
// Length rules (every ESC/POS command fits one of them):
//   Fixed(n)                      ESC ! n, GS V m n, FS p n m
//   Counted(head, a, b, scale)    head bytes, then scale * a * b data bytes,
//                                 a and b read from the head: GS v 0 (x * y),
//                                 GS ( fn pL pH, GS 8 L p1..p4, ESC * m nL nH,
//                                 GS * x y (8 * x * y), GS k m n
//   Terminated(head, byte, max)   data up to and including a terminating byte:
//                                 GS k m d1..dk NUL, ESC D n1..nk NUL
//   Blocks(head, count, ...)      a count of blocks, each with a head of its
//                                 own that gives its data length: FS q n,
//                                 ESC & y c1 c2
// A data part is held whole for the handler when it is short (kHeldData);
// longer ones stream through the row's data hook as they arrive, so no
// command makes the printer keep more than that in memory.
//
// What a command does to the paper is the row's too: its page effect, the
// render hook a renderer runs for it (page_context.h) and, for a command
// whose data part is an image, the image's geometry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "escpos/commands.h"
#include "simulator/commands/profile.h"

namespace tovek::vprinter {

// The prefixes of the ESC/POS commands.
using escpos::kDle;
using escpos::kEsc;
using escpos::kFs;
using escpos::kGs;
// The code of a single-byte command (LF, CR, HT, ...).
inline constexpr int16_t kNoCode = -1;
// Data parts up to this length are handed to the handler whole.
inline constexpr size_t kHeldData = 4096;

// A number read from a command: `width` little-endian bytes (1, 2 or 4) at
// `offset` of the command's head, of the current block's head, or (for an
// image's geometry) of the data part's own head. `range` reads two bytes a
// and b at offset and counts the codes a to b.
struct Field {
  enum class From : uint8_t { kNone, kHead, kBlock, kData };
  From from = From::kNone;  // kNone counts as 1
  uint8_t offset = 0;
  uint8_t width = 1;
  bool range = false;
};
constexpr Field HeadByte(uint8_t offset) { return {Field::From::kHead, offset, 1, false}; }
constexpr Field HeadU16(uint8_t offset) { return {Field::From::kHead, offset, 2, false}; }
constexpr Field HeadU32(uint8_t offset) { return {Field::From::kHead, offset, 4, false}; }
constexpr Field HeadRange(uint8_t offset) { return {Field::From::kHead, offset, 1, true}; }
constexpr Field BlockByte(uint8_t offset) { return {Field::From::kBlock, offset, 1, false}; }
constexpr Field BlockU16(uint8_t offset) { return {Field::From::kBlock, offset, 2, false}; }
constexpr Field DataU16(uint8_t offset) { return {Field::From::kData, offset, 2, false}; }

struct LengthRule {
  enum class Kind : uint8_t { kFixed, kCounted, kTerminated, kBlocks };
  Kind kind = Kind::kFixed;
  uint8_t head = 2;          // bytes of the head: prefix, code and parameters
  Field a, b;                // kCounted: data = scale * a * b + add; kBlocks: each block's data likewise
  uint32_t scale = 1;
  int32_t add = 0;
  uint8_t terminator = 0;    // kTerminated
  uint16_t maxData = 0;      // kTerminated: at most this many data bytes, the terminator included
  Field count;               // kBlocks: the number of blocks
  uint8_t blockHead = 0;     // kBlocks: bytes of each block's own head
};

constexpr LengthRule Rule(LengthRule::Kind kind, uint8_t head) {
  LengthRule r;
  r.kind = kind;
  r.head = head;
  return r;
}
constexpr LengthRule Fixed(uint8_t n) { return Rule(LengthRule::Kind::kFixed, n); }
constexpr LengthRule Counted(uint8_t head, Field a, Field b = {}, uint32_t scale = 1, int32_t add = 0) {
  LengthRule r = Rule(LengthRule::Kind::kCounted, head);
  r.a = a;
  r.b = b;
  r.scale = scale;
  r.add = add;
  return r;
}
constexpr LengthRule Terminated(uint8_t head, uint8_t terminator, uint16_t maxData) {
  LengthRule r = Rule(LengthRule::Kind::kTerminated, head);
  r.terminator = terminator;
  r.maxData = maxData;
  return r;
}
constexpr LengthRule Blocks(uint8_t head, Field count, uint8_t blockHead, Field a, Field b = {}, uint32_t scale = 1) {
  LengthRule r = Rule(LengthRule::Kind::kBlocks, head);
  r.count = count;
  r.blockHead = blockHead;
  r.a = a;
  r.b = b;
  r.scale = scale;
  return r;
}

// The byte after the code, for rows that stand for one form of a command:
// it matches when it lies in [lo1, hi1] or in [lo2, hi2].
struct Selector {
  bool used = false;
  uint8_t lo1 = 0, hi1 = 0, lo2 = 1, hi2 = 0;
  bool Matches(uint8_t v) const { return (v >= lo1 && v <= hi1) || (v >= lo2 && v <= hi2); }
};
constexpr Selector Sel(uint8_t v) { return {true, v, v, 1, 0}; }
constexpr Selector Sel(uint8_t a, uint8_t b) { return {true, a, a, b, b}; }
constexpr Selector SelRange(uint8_t lo, uint8_t hi) { return {true, lo, hi, 1, 0}; }
constexpr Selector SelRanges(uint8_t lo1, uint8_t hi1, uint8_t lo2, uint8_t hi2) { return {true, lo1, hi1, lo2, hi2}; }

// How a command's data part is an image, for a renderer: its dots in rows of
// bytes (raster: bit 7 of a row's first byte the leftmost dot) or in columns
// of bytes (bit 7 the top dot), as wide and high as `width` * widthScale and
// `height` * heightScale dots; each row or column takes whole bytes. A data
// part that opens with a head of its own (GS ( L fn 112, 113: m fn a bx by c
// xL xH yL yH) has dataHead bytes before the dots, its fields read them
// (DataU16), and its byte at orderAt picks the order: rowsIf rows, columnsIf
// columns, any other value no image.
struct ImageGeometry {
  enum class Order : uint8_t { kNone, kRows, kColumns, kByDataHead };
  Order order = Order::kNone;
  Field width, height;
  uint8_t widthScale = 1, heightScale = 1;
  uint8_t dataHead = 0;
  uint8_t orderAt = 0, rowsIf = 0, columnsIf = 0;
};
constexpr ImageGeometry ImageInRows(Field width, uint8_t widthScale, Field height) {
  return {ImageGeometry::Order::kRows, width, height, widthScale, 1, 0, 0, 0, 0};
}
constexpr ImageGeometry ImageInColumns(Field width, Field height, uint8_t heightScale) {
  return {ImageGeometry::Order::kColumns, width, height, 1, heightScale, 0, 0, 0, 0};
}
constexpr ImageGeometry ImageAfterHead(uint8_t dataHead, uint8_t orderAt, uint8_t rowsIf, uint8_t columnsIf,
                                       Field width, Field height) {
  return {ImageGeometry::Order::kByDataHead, width, height, 1, 1, dataHead, orderAt, rowsIf, columnsIf};
}

// Every eighth column, as after a reset.
constexpr std::array<uint8_t, 32> DefaultTabs() {
  std::array<uint8_t, 32> tabs{};
  for (size_t i = 0; i < 31; ++i) tabs[i] = static_cast<uint8_t>(8 * (i + 1));
  return tabs;
}

// FS C: how double-byte codes of the Japanese set come.
enum class CodeSystem : uint8_t {
  kNotChosen,  // the set's own codes, in Kanji mode only (JIS X 0208's font: row-cell codes)
  kJis,        // FS C 0: JIS row-cell codes (two bytes 0x21..0x7E) in Kanji mode
  kShiftJis,   // FS C 1: Shift_JIS codes, Kanji mode or not
};

// The print state: what a command changes in how the next bytes are printed.
// The engine keeps it for every row; a renderer reads it.
struct PrintState {
  uint8_t justification = 0;   // ESC a: 0 left, 1 centre, 2 right
  uint8_t widthScale = 1;      // GS ! (1..8), ESC ! bit 5 (1 or 2)
  uint8_t heightScale = 1;     // GS ! (1..8), ESC ! bit 4 (1 or 2)
  uint8_t font = 0;            // ESC M, ESC ! bit 0: 0 Font A, 1 Font B
  uint8_t printMode = 0;       // ESC ! as last sent
  bool emphasized = false;     // ESC E, ESC ! bit 3
  bool doubleStrike = false;   // ESC G
  uint8_t underline = 0;       // ESC -, ESC ! bit 7: 0 off, 1 or 2 dots
  bool reverse = false;        // GS B
  bool rotated90 = false;      // ESC V
  bool upsideDown = false;     // ESC {
  bool defaultLineSpacing = true;  // ESC 2
  uint8_t lineSpacing = 0;     // ESC 3 n, in motion units
  uint8_t rightSpacing = 0;    // ESC SP
  uint16_t leftMargin = 0;     // GS L, in motion units
  uint16_t printAreaWidth = 0; // GS W, in motion units; 0 = the whole width
  uint8_t motionX = 0, motionY = 0;  // GS P; 0 = the default units
  uint8_t codeTable = 0;       // ESC t
  uint8_t internationalSet = 0;  // ESC R
  bool kanji = false;          // FS & on, FS . off
  uint8_t kanjiMode = 0;       // FS !
  uint8_t kanjiUnderline = 0;  // FS -: 0 off, 1 or 2 dots
  bool kanjiQuadruple = false; // FS W
  uint8_t kanjiLeftSpacing = 0, kanjiRightSpacing = 0;  // FS S, in motion units
  CodeSystem codeSystem = CodeSystem::kNotChosen;  // FS C
  bool italic = false;         // ESC 4
  bool condensed = false;      // SI, ESC SI on, DC2 off: drawn in Font B
  bool utf8 = false;           // FS ( C fn 48: text comes as UTF-8
  bool userCharacters = false; // ESC %: the user-defined characters print in place of the font's
  bool pageMode = false;       // ESC L on, ESC S and FF off
  uint8_t pageDirection = 0;   // ESC T: 0 left to right, 1 bottom to top, 2 right to left, 3 top to bottom
  // ESC W: the print area of page mode in motion units; width 0: the whole paper.
  uint16_t pageX = 0, pageY = 0, pageWidth = 0, pageHeight = 0;
  // ESC D: horizontal tab positions in character columns, ascending.
  std::array<uint8_t, 32> tabs = DefaultTabs();
  uint8_t tabCount = 31;
  bool smoothing = false;      // GS b
  uint8_t barcodeHeight = 162; // GS h, in dots
  uint8_t barcodeModule = 3;   // GS w
  uint8_t hriPosition = 0;     // GS H: 0 none, 1 above, 2 below, 3 both
  uint8_t hriFont = 0;         // GS f
  uint8_t barcodeLeft = 0;     // GS x: dots between the print area's left edge and a barcode
  uint8_t symbolType = 2;      // GS Z: the symbol ESC Z prints (0 PDF417, 1 DataMatrix, 2 QR Code)
  bool peripheralOn = true;    // ESC =
  bool operator==(const PrintState&) const = default;
};

struct CommandRow;

// One command as the parser has it.
struct Command {
  const CommandRow* row = nullptr;
  std::span<const uint8_t> head;   // prefix, code and parameters
  std::span<const uint8_t> data;   // the data part, when it is held whole
  uint64_t dataLength = 0;         // the data part's length as the rule gives it
  // Streaming of a block rule: the current block and its head.
  uint32_t block = 0;
  std::span<const uint8_t> blockHead;
  // A command of a dialect the printer's profile does not know: taken whole,
  // said in the log, and nothing done.
  bool foreign = false;

  uint8_t operator[](size_t i) const { return i < head.size() ? head[i] : 0; }
  uint32_t U16(size_t i) const { return (*this)[i] | ((*this)[i + 1] << 8); }
  bool DataHeld() const { return data.size() == dataLength; }
};

class CommandContext;
class PageContext;

// A mode that takes the bytes after a command in place of the parser: the
// download modes and the programming that follows an image. Real-time
// commands and the drop of stalled commands are off while one runs. A
// download mode ends when its bytes stop coming for its bound and when the
// port closes, so that no few bytes leave the printer deaf; the programming
// ends by its time only.
class DownloadPhase {
 public:
  virtual ~DownloadPhase() = default;
  virtual const char* Name() const = 0;  // "settings download"
  // Takes bytes from the front; returns how many (fewer once the phase is done).
  virtual size_t Take(CommandContext& ctx, std::span<const uint8_t> bytes) = 0;
  virtual bool Done() const = 0;
  // How long the mode waits for its next byte, counted from when the line
  // was found empty and its answers had gone; nothing: it does not end so.
  virtual std::optional<uint64_t> SilenceBoundMs() const { return std::nullopt; }
  // A close of the port ends it.
  virtual bool EndsAtClose() const { return false; }
  // What takes its place when its bytes stopped coming (nothing: the parser).
  virtual std::unique_ptr<DownloadPhase> AfterSilence() const { return nullptr; }
  // A phase that ends by time: its due time on the platform clock, and the end.
  virtual std::optional<uint64_t> DueMs(CommandContext&) { return std::nullopt; }
  virtual void OnTime(CommandContext&, uint64_t /*nowMs*/) {}
  virtual bool Programming() const { return false; }
  // A firmware image announced unasked by a printer whose firmware is lost.
  virtual bool LoaderImage() const { return false; }
  // How far it has got, for the printer's dump.
  virtual std::string Progress() const { return {}; }
};

struct PrinterSettings;
struct PrinterFaults;
struct PrinterState;
struct PendingDefinitions;

// What a handler may do to the printer. The engine implements it; every call
// happens under the engine's lock.
class CommandContext {
 public:
  virtual ~CommandContext() = default;
  virtual PrinterState& State() = 0;
  virtual PrinterSettings& Settings() = 0;
  virtual const PrinterFaults& Faults() = 0;
  // Definitions whose data is still coming (NV images, the bit image).
  virtual PendingDefinitions& Pending() = 0;
  virtual uint64_t NowMs() = 0;
  virtual const std::string& Key() = 0;    // the programming key the printer expects
  virtual bool ParallelLink() = 0;
  // Sends an answer byte (subject to the fault modes); it is noted on the command's line.
  virtual void Answer(uint8_t byte) = 0;
  // The command's log line: its parameters as shown, its description in place
  // of the row's name, and detail after it.
  virtual void Parameters(std::string text) = 0;
  virtual void Describe(std::string text) = 0;
  virtual void Note(std::string text) = 0;
  // A log line of its own.
  virtual void Log(std::string line) = 0;
  // Saves the persistent state (when the printer has a state folder).
  virtual void Persist() = 0;
  // The next bytes go to this phase until it is done.
  virtual void BeginPhase(std::unique_ptr<DownloadPhase> phase) = 0;
  // Drops whatever the parser holds (DLE DC4 8 clears the buffers).
  virtual void ClearParser() = 0;
  // Opens the cash drawer (its timer starts).
  virtual void OpenDrawer() = 0;
};

using RunHook = void (*)(CommandContext& ctx, const Command& command);
using DataHook = void (*)(CommandContext& ctx, const Command& command, std::span<const uint8_t> chunk,
                          uint64_t offset);
using RenderHook = void (*)(PageContext& page, const Command& command);

enum RowFlags : uint16_t {
  kRealTime = 1 << 0,         // executed as the bytes arrive, also inside another command
  kShowSelectorChar = 1 << 1, // the selector is a letter: "GS ( H", "GS v 0"
  kHideParameters = 1 << 2,   // parameters are not shown in the log (the download key)
  kShowHeldData = 1 << 3,     // a short held data part is shown with the parameters
};

// What a command means to the page, for a renderer.
enum class PageEffect : uint8_t {
  kNone,      // no mark on the paper (status, configuration, download)
  kState,     // changes the print state
  kPrint,     // prints or feeds (text, images, barcodes, feeds)
  kCut,       // ends a receipt
};

struct CommandRow {
  uint8_t prefix = 0;
  int16_t code = kNoCode;
  Selector selector;
  LengthRule length;
  const char* name = "";        // "select print mode"
  RunHook run = nullptr;        // once the whole command is in
  DataHook data = nullptr;      // the data part as it arrives (every chunk, held or not)
  uint16_t flags = 0;
  PageEffect page = PageEffect::kNone;
  RenderHook render = nullptr;  // how a renderer draws it (none: nothing, or "not drawn" when it prints)
  ImageGeometry image;          // its data part as an image, for the render hook
  escpos::Sequence sample;      // a complete example of the command, for the table test
  Dialect dialect = Dialect::kEscPos;  // the command set it comes from
};

// All rows, in the order of the family files.
std::span<const CommandRow> CommandTable();

// The families, each in its own file.
std::span<const CommandRow> TextAndPrintModeCommands();
std::span<const CommandRow> PaperAndCutCommands();
std::span<const CommandRow> StatusAndRealTimeCommands();
std::span<const CommandRow> DownloadCommands();
std::span<const CommandRow> ImageCommands();
std::span<const CommandRow> BarcodeCommands();
std::span<const CommandRow> ExtendedCommands();
std::span<const CommandRow> OtherDialectCommands();

// The row for the bytes seen so far of a command, once prefix, code and (for
// rows that need one) the selector are in. nullopt: more bytes are needed;
// nullptr: no row knows the command.
std::optional<const CommandRow*> FindCommand(std::span<const uint8_t> seen);
// The row without a selector for these bytes when they are all of it (a
// fixed-length form shorter than the selector its siblings read, such as a
// bare ESC 4 beside ESC 4 n): what a printer runs when no selector byte
// comes. nullptr otherwise.
const CommandRow* FormWithoutSelector(std::span<const uint8_t> seen);
// True for a byte that starts a command (a prefix or a single-byte command).
bool StartsCommand(uint8_t byte);

// How long a command is, from the bytes seen so far: its head length, and the
// data length once the head is in (nothing before; for kTerminated and
// kBlocks the length known so far, see CommandLength). A field of the data's
// own head reads `data`.
uint64_t FieldValue(const Field& field, std::span<const uint8_t> head, std::span<const uint8_t> blockHead,
                    std::span<const uint8_t> data = {});
uint64_t CountedDataLength(const LengthRule& rule, std::span<const uint8_t> head,
                           std::span<const uint8_t> blockHead = {});

// The total length of a complete command whose bytes are all in `bytes` (or
// more), walking its rule as the parser does: nullopt while incomplete.
std::optional<uint64_t> CommandLength(const CommandRow& row, std::span<const uint8_t> bytes);

// "ESC a", "GS V", "FS 0xC7", "DLE EOT", "LF".
std::string CommandMnemonic(uint8_t prefix, int16_t code);

}  // namespace tovek::vprinter
