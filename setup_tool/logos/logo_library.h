// The logo library: the numbered list of monochrome BMP logos kept in the logo
// list file Logo_Path, its counters, the checks and limits of adding a logo
// (at most 255 logos, at most 131,071 bytes of BMP files in all), clearing,
// and the preview of one logo.
//
// The library is the window's logo state (count, total, current record, the
// BMP buffer); the jobs below change it and the page (or the command line)
// shows it afterwards. No window toolkit here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dataroot/data_root.h"
#include "setup_tool/logos/logo_list_file.h"
#include "setup_tool/logos/logo_raster.h"
#include "setup_tool/shell/job_result.h"
#include "setup_tool/shell/job_ui.h"

namespace kestrova {

inline constexpr int kMaxLogos = 255;
inline constexpr int64_t kMaxLogoTotal = 131071;
inline constexpr char kTotalTooLargeText[] = "Total Logo sizes must under 128K Bytes!!!!";

// The list view's columns, created at start-up in this order.
struct LogoColumn {
  const char* key;
  const char* header;
  int widthTwips;
};
inline constexpr LogoColumn kLogoColumns[3] = {
    {"Logo_No", "No.", 500}, {"Logo_FileName", "File Name", 2100}, {"Logo_FileSize", "Size", 900}};

class LogoLibrary {
 public:
  explicit LogoLibrary(tovek::DataRoot root);

  const tovek::DataRoot& Root() const { return root_; }
  // The logo list file under the data root.
  std::filesystem::path ListPath() const;

  // The logo count (after loading: the number of the last record read; a
  // download leaves it at the number of the last record it read).
  uint8_t LogoCount() const { return count_; }
  void SetLogoCount(uint8_t count) { count_ = count; }
  // The sum of the listed logos' size fields, in bytes.
  int64_t LogoTotal() const { return total_; }
  // The listed records: item n of the list view is records[n - 1].
  const std::vector<LogoRecord>& Records() const { return records_; }
  // The current logo record (the last read or added).
  const LogoRecord& Current() const { return current_; }
  // Why the logo list file did not read to its end at the last loading (empty
  // when it did); adding is refused until the list is cleared.
  const std::string& ListProblem() const { return listProblem_; }

  // Label3: "3/255"; Label4: the total in KB (halves to even) + "k/128k".
  std::string CountText() const;
  std::string TotalText() const;

  LogoBuffers& Buffers() { return buffers_; }

 private:
  friend JobResult LoadLogoList(LogoLibrary&, JobUi&);
  friend JobResult AddLogoFile(LogoLibrary&, const std::filesystem::path&, JobUi&);
  friend JobResult ClearLogoList(LogoLibrary&, JobUi&);
  // Holds the records read as the listed ones (the count: the number of the last).
  void KeepList(const LogoListText& list);

  tovek::DataRoot root_;
  uint8_t count_ = 0;
  int64_t total_ = 0;
  std::vector<LogoRecord> records_;
  LogoRecord current_;
  std::string listProblem_;
  LogoBuffers buffers_;
};

// "1536 bytes" -> "2k/128k" (the total / 1024, halves to the even neighbour).
std::string LogoTotalText(int64_t total);

// Sets the count and total to 0 and reads every record of the logo list file
// (a missing file is an empty library). A file that does not read to its end
// lists the records before the first bad one and shows which line failed.
JobResult LoadLogoList(LogoLibrary& library, JobUi& ui);

// Checks the BMP file and appends it to the list and the logo list file. The
// list file is read afresh first, under its lock (FileChangeLock; one that
// cannot be had within 10 s names the program holding it), and the library
// shows what it holds, so a logo another program added meanwhile is kept.
// Then, in this order: a full list (255) stops silently; a path that cannot
// be written into a record (a double quotation mark, CR or LF) is refused; a
// list that does not read to its end is refused; the file is read whole into
// the BMP buffer ("File too large" above 200,000 bytes); "BM" ("This is not
// a BMP file !!"); bits per pixel and planes 1 ("This is not a 2-bit BMP
// file !!"); no negative size, width or height (the message says which); a
// picture that converts to a logo raster; the total at most 131,071 bytes
// ("Total Logo sizes must under 128K Bytes!!!!"). The record is written
// before anything else changes (the first record creates the file anew); any
// failure leaves the file as it was. A file that cannot be read, or a list
// file that cannot be written (a full disk), says so and why; "File too
// large" stays the message of a file above 200,000 bytes.
JobResult AddLogoFile(LogoLibrary& library, const std::filesystem::path& file, JobUi& ui);

// Empties the list and truncates the logo list file, under its lock; an
// empty list (one that read to its end) whose file lists nothing either is
// left alone, the file untouched. The BMP files are not touched.
JobResult ClearLogoList(LogoLibrary& library, JobUi& ui);

// The preview box: a logo wider than 280 or higher than 350 pixels is
// stretched into a box of 12 twips per pixel; a smaller one is shown at its
// own size (one screen pixel per pixel: 15 twips at 96 dpi).
inline constexpr int kPreviewStretchTwips = 12;
inline constexpr int kTwipsPerScreenPixel = 15;
inline constexpr int kPreviewMaxWidth = 280;
inline constexpr int kPreviewMaxHeight = 350;
inline constexpr int kImage1Twips = 4215;           // Image1 as the page lays it out: 4215 x 4215
inline constexpr int kClearedBoxHeightTwips = 4455;  // after Clear: 4215 x 4455
// The window shows the whole box of a logo up to this wide (the print area of
// 58 mm paper) without scrolling across.
inline constexpr int kPreviewWholeDots = 384;
struct PreviewBox {
  bool stretched = false;
  int64_t widthTwips = 0;
  int64_t heightTwips = 0;
};
PreviewBox PreviewBoxFor(int32_t width, int32_t height);

// How a listed logo's file stands now.
enum class ListedFileState {
  Ok,
  Gone,           // it cannot be read (moved, deleted, no longer readable)
  Changed,        // its header no longer matches the record, or it no longer passes the checks
  Unconvertible,  // it passes the checks but gives no logo raster
};
struct ListedFile {
  ListedFileState state = ListedFileState::Ok;
  BmpValues values;     // from the file's header (Ok)
  size_t length = 0;    // bytes read into the BMP buffer
  std::string problem;  // what is wrong, naming the logo and the file
};
// Reads the record's BMP file into the library's BMP buffer and compares it
// with the record.
ListedFile CheckListedFile(LogoLibrary& library, const LogoRecord& record);

struct LogoPreview {
  bool found = false;  // the logo list file held a record
  LogoRecord record;   // the clicked logo
  PreviewBox box;
  ListedFile file;     // state of its BMP file; Ok: the bytes are in the BMP buffer
  std::vector<uint8_t> bmp;  // the file's bytes (Ok only)
};
// Reads `number` records of the logo list file; the last one read is the
// logo previewed (number = the clicked item's text).
LogoPreview PreviewLogo(LogoLibrary& library, int number);

}  // namespace kestrova
