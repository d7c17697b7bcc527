// What a command's render hook may do to the page in progress. The receipt
// renderer implements it and runs the hook of each complete command's row
// (after its run hook, under the engine's lock), so the row holds all a
// renderer knows of the command: the hook turns the command's parameters into
// the moves below, the row's image geometry says how its data is an image.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "simulator/printer_state.h"

namespace tovek::vprinter {

class PageContext {
 public:
  virtual ~PageContext() = default;

  virtual const PrinterState& State() = 0;
  const PrintState& Print() { return State().print; }
  // Added to the command's log line ("; not drawn: ...").
  virtual void Note(const std::string& text) = 0;

  // Lengths in dots: n motion units (GS P) across and down, and the line
  // spacing (ESC 2, ESC 3).
  virtual int DotsX(int units) = 0;
  virtual int DotsY(int units) = 0;
  virtual int LineSpacing() = 0;
  // The dots across the paper's print area (384 on 58 mm paper, 576 on 80 mm).
  virtual int PaperPrintDots() = 0;

  // The line buffer. PrintLine prints it and feeds `feedDots` (at least the
  // line's height); ReverseFeed prints it and feeds back, never above the
  // receipt's top.
  virtual void PrintLine(int feedDots) = 0;
  virtual void ReverseFeed(int dots) = 0;
  // The print position within the line: the next tab position, a position,
  // a move; beyond the print area it stays where it is.
  virtual void Tab() = 0;
  virtual void MoveTo(int x) = 0;
  virtual void MoveBy(int dx) = 0;
  // Drops the line buffer unprinted.
  virtual void ClearLine() = 0;
  // ESC @: the line buffer, a character cut short and the graphics buffer
  // are dropped; the receipt goes on.
  virtual void Initialize() = 0;
  // Prints the line buffer, feeds `feedDots` and ends the receipt with a cut.
  virtual void Cut(int feedDots) = 0;
  // Lines of plain Font A text, each ended by a line feed (the self-test page).
  virtual void PrintTextLines(const std::vector<std::string>& lines) = 0;

  // Page mode (simulator/render/page_layout.h): ESC L begins a page in the
  // print area of ESC W and the direction of ESC T (both of the print state),
  // ESC S drops it; a new area or direction applies to what comes after it;
  // GS $ / GS \ move the print position across the lines; CAN deletes the
  // area's data; FF prints the page and ends page mode, ESC FF prints it and
  // goes on. The line feeds, positions and everything printed above go into
  // the page meanwhile. Outside page mode they do nothing (FF prints the line
  // buffer and feeds a line).
  virtual void BeginPage() = 0;
  virtual void EndPage() = 0;
  virtual void PageArea() = 0;
  virtual void PageVerticalPosition(int dots, bool relative) = 0;
  virtual void ClearPageArea() = 0;
  virtual void PrintPage(bool endPageMode) = 0;

  // The code page ESC t n draws from the font data image the printer holds:
  // its name, and whether a row of the image has position n (else row 0's
  // page stands in). Nothing without an image.
  struct CodePageChoice {
    std::string name;
    bool found = false;
  };
  virtual std::optional<CodePageChoice> CodePage(uint8_t n) = 0;

  // Images. The image of the command's data part, as the row's geometry
  // reads it, printed on lines of its own / added to the line buffer, each
  // dot scaled; an image that did not come whole is not printed, and said so.
  virtual void PrintImage(int widthScale, int heightScale, const char* what) = 0;
  virtual void AddImageToLine(int widthScale, int heightScale) = 0;
  // An image the printer stores (NV images, the downloaded bit image):
  // `columns` columns of `bands` bytes, the top dot in bit 7.
  virtual void PrintStoredImage(std::span<const uint8_t> bytes, int columns, int bands, int widthScale,
                                int heightScale, const char* what) = 0;
  // A stored raster of `width` x `height` dots (rows of (width + 7) / 8
  // bytes), each dot scaled, on lines of its own (graphics by key code).
  virtual void PrintStoredRaster(std::span<const uint8_t> rows, int width, int height, int widthScale,
                                 int heightScale, const char* what) = 0;
  // The first bytes of the command's data part as they came (a data part
  // too long to be held whole keeps its function and sizes here).
  virtual std::span<const uint8_t> DataHead() = 0;
  // The graphics buffer: the command's image goes into it, scaled; printed
  // on lines of its own, it is empty again.
  virtual void StoreGraphics(int widthScale, int heightScale) = 0;
  virtual void PrintGraphics() = 0;

  // A barcode of GS k type m with its data (without the NUL that ends the
  // first form), at the GS w module width, the GS h height and with the
  // text of GS H in the GS f font.
  virtual void PrintBarcode(uint8_t type, std::span<const uint8_t> data) = 0;
  // A two-dimensional symbol, each module dotsX x dotsY dots (a symbol of
  // printer dots at 1 x 1), on lines of its own; one that could not be
  // encoded is not drawn, and said so.
  virtual void PrintSymbol(const SymbolResult& symbol, int dotsX, int dotsY) = 0;
};

// The sizes of ESC !-style size parameters (GS v 0 m, GS / m, FS p n m):
// 0 normal, 1 double width, 2 double height, 3 both, also as the digits 48..51.
inline int SizeMode(uint8_t m) { return (m >= '0' && m <= '3' ? m - '0' : m) & 3; }
inline int SizeWidthScale(uint8_t m) { return SizeMode(m) & 1 ? 2 : 1; }
inline int SizeHeightScale(uint8_t m) { return SizeMode(m) & 2 ? 2 : 1; }

}  // namespace tovek::vprinter
