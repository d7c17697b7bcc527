// The receipt renderer: a page observer of the printer engine that lays out
// what the printer prints, dot for dot, on the paper of its settings record
// (2 inch: 384 dots on 58 mm paper; 3 inch and the emulation mode: 576 dots
// on 80 mm; 8 dots a millimetre), and hands every receipt to a sink when the
// paper is cut.
//
// Standard mode as a printer does it: characters, bit images of ESC * and
// tab or position moves fill a line buffer; LF, ESC J, ESC d and a full line
// print it, justified by ESC a inside the print area (GS L, GS W), the
// characters bottom-aligned; raster images, bit images, NV images,
// graphics, barcodes and two-dimensional symbols print on their own lines.
// Page mode (ESC L) lays everything out in a page of print areas
// (page_layout.h) and prints it at FF or ESC FF.
// ESC @ resets the modes and clears the line buffer but does not end a
// receipt; the cuts of GS V and ESC i / ESC m do. A receipt longer than
// kMaxPageDots is cut there with a log line, so a page never grows without
// bound. Whatever it cannot draw it says on the command's log line ("not
// drawn: ...").
//
// The renderer knows no command by its bytes: it is the PageContext on which
// each complete command's row runs its render hook, and it reads a data part
// as an image by the row's image geometry (simulator/commands/). A printing
// row without a render hook is "not drawn".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "simulator/printer_engine.h"
#include "simulator/render/bitmap.h"
#include "simulator/render/font_memory.h"

namespace tovek::vprinter {

inline constexpr int kDotsPerMm = 8;
// The longest receipt: 10 m of paper.
inline constexpr int kMaxPageDots = 10000 * kDotsPerMm;
// The default line spacing of ESC 2, in dots.
inline constexpr int kDefaultLineSpacing = 30;
// The print area's height in page mode until ESC W sets one, in dots.
inline constexpr int kDefaultPageHeight = 1662;

// Paper and print width.
struct PaperSize {
  int paperDots = 640;  // 80 mm
  int printDots = 576;  // 72 mm, centred on the paper
  int PrintLeft() const { return (paperDots - printDots) / 2; }
};
// The paper of a settings record (byte 1: 0 "2 inch", 1 "3 inch", 2 the
// emulation mode); without a record, 80 mm paper.
PaperSize PaperOfRecord(const std::vector<uint8_t>& record);
// 80 or 58 mm paper.
PaperSize PaperOfWidth(int mm);

// A finished receipt.
struct Receipt {
  Bitmap dots;            // the paper, paperDots wide, as long as it was fed
  PaperSize paper;
  bool cut = false;       // ended by a cut (else by a flush or the end)
  std::string ending;     // "GS V 66 (feed and cut)", "flush", "the greatest length"
};

// Where receipts go: a folder of PNG files, or memory in tests.
class ReceiptSink {
 public:
  virtual ~ReceiptSink() = default;
  // Takes a receipt; returns what became of it for the log ("receipt-0003.png
  // written"), or an error text starting with "cannot".
  virtual std::string Take(Receipt receipt) = 0;
};

// What one run of the renderer writes at most: a few bytes of commands can
// feed metres of paper, so a stream is bounded in receipts and in bytes of
// files. The defaults lie far beyond any real receipt stream.
struct WriteBound {
  static constexpr uint64_t kDefaultReceipts = 10000;
  static constexpr uint64_t kDefaultBytes = uint64_t{1} << 30;  // 1 GiB
  uint64_t receipts = kDefaultReceipts;
  uint64_t bytes = kDefaultBytes;
};

// receipt-0001.png, receipt-0002.png, ... in a folder; numbering goes on
// after the highest receipt already there. Once the bound is reached no
// more files are written: the receipt that reaches it says so, every later
// one that it is not written.
class PngFolderSink : public ReceiptSink {
 public:
  explicit PngFolderSink(std::string folder, WriteBound bound = {});
  std::string Take(Receipt receipt) override;
  const std::string& Folder() const { return folder_; }
  // The files written so far, in order, and their bytes.
  const std::vector<std::string>& Written() const { return written_; }
  uint64_t WrittenBytes() const { return writtenBytes_; }
  bool BoundReached() const { return !full_.empty(); }

 private:
  std::string folder_;
  WriteBound bound_;
  int next_ = 1;
  std::vector<std::string> written_;
  uint64_t writtenBytes_ = 0;
  std::string full_;  // why no more receipts are written
};

class MemorySink : public ReceiptSink {
 public:
  std::string Take(Receipt receipt) override;
  std::vector<Receipt> receipts;
};

struct RenderOptions {
  FontDefaults fonts;
  // The fonts the generic profile draws from (system_fonts.h); empty: Debian's.
  std::vector<std::string> systemFonts;
  // Paper width in millimetres (58 or 80); 0: from the settings record.
  int paperMm = 0;
  int maxPageDots = kMaxPageDots;
};

class ReceiptRenderer : public PageObserver {
 public:
  ReceiptRenderer(RenderOptions options, ReceiptSink& sink);
  ~ReceiptRenderer() override;

  void OnText(std::span<const uint8_t> bytes, const PrinterState& state, PageLog& log) override;
  void OnCommand(const Command& command, const PrintState& before, const PrinterState& state,
                 PageLog& log) override;
  void OnData(const Command& command, std::span<const uint8_t> chunk, uint64_t offset, PageLog& log) override;
  void OnDropped(const Command& command, PageLog& log) override;
  std::string Flush(const PrinterState& state, PageLog& log) override;

  // True when the page in progress holds anything (a fed or printed row, or
  // characters in the line buffer).
  bool PageStarted() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovek::vprinter
