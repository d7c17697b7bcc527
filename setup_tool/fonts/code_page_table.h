// The code page table of the "Code Page Table" page: six rows, each the ESC t
// number (position) under which the printer selects a code page and the name
// of the code page font file it comes from; its file, the model name file, the
// check of the positions, and the item reader the tool's text files share.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/file_lock.h"
#include "platform/base/error.h"
#include "platform/dataroot/data_root.h"

namespace kestrova {

inline constexpr int kCodePageRowCount = 6;
inline constexpr char kCodePageFolder[] = "C:\\Kestrova\\Codepage Table\\";
inline constexpr char kCodePageTablePath[] = "C:\\Kestrova\\Codepage Table\\Codepage";
// The table a command line edit prepared for the next download (the window
// edits its rows instead); the download that finishes replaces the table file
// with it and removes it.
inline constexpr char kPendingTablePath[] = "C:\\Kestrova\\Codepage Table\\Codepage.pending";
inline constexpr char kModelNamePath[] = "C:\\Kestrova\\Codepage Table\\model_name";
inline constexpr size_t kModelNameMaxLength = 15;
inline constexpr size_t kCodePageNameMaxLength = 30;
inline constexpr size_t kPositionMaxLength = 3;  // Pos_CP(0)

// Captions of CP_Label(0) to CP_Label(5).
inline constexpr std::array<const char*, kCodePageRowCount> kCodePageRowCaptions = {"1st", "2nd", "3rd",
                                                                                    "4th", "5th", "6th"};

struct CodePageRow {
  std::string position;  // Pos_CP(i): the text as typed
  std::string name;      // Text_CP(i): base name of "<name>.CP"
  bool operator==(const CodePageRow&) const = default;
};
using CodePageTable = std::array<CodePageRow, kCodePageRowCount>;

// The rows shown until the table is first loaded.
CodePageTable DefaultCodePageTable();

// The text items of a file the tool reads item by item: separated by commas
// or line ends (an empty line gives none); leading blanks skipped, trailing
// blanks of an unquoted item dropped; an item in double quotation marks may
// hold commas and ends at its closing mark (what follows it up to the next
// separator is ignored).
class ItemReader {
 public:
  explicit ItemReader(std::string_view text) : text_(text) {}
  // The next item, or nothing at the end of the text.
  std::optional<std::string_view> Next();
  // Skips up to n items; returns how many there were.
  size_t Skip(size_t n);

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// Two hexadecimal digits (the first the high nibble) to a byte: 0-9, A-F and
// a-f count their value, any other character and a missing one count 0;
// characters after the second are ignored.
uint8_t StrToVal(std::string_view pair);

// The numeric value of a position text: its leading decimal number (blanks
// before it skipped, an optional sign and fraction), rounded to the nearest
// whole number with halves to even; 0 when it has none. Values beyond the int
// range are held at its ends.
int PositionValue(std::string_view text);

// Reads the code page table file into the rows. A missing or unreadable file,
// or one with fewer than 12 items, fills what it has and fails naming the
// file; the other rows keep what they held.
tovek::Status ReadCodePageTable(const tovek::DataRoot& root, CodePageTable& table,
                                const char* toolPath = kCodePageTablePath);
// The same over the text of such a file (the file reader's core).
size_t ParseCodePageTable(std::string_view text, CodePageTable& table);
// Takes the lock under which the table file and the pending table change
// (tovek::FileChangeLock on the table file): whoever reads one of them,
// changes it and writes it back holds it throughout, so no change of another
// program is written over. A failure names the file and the program holding
// it, when it cannot be had within 10 s.
tovek::Status LockCodePageTables(const tovek::DataRoot& root, tovek::FileChangeLock& lock);

// Writes the six rows, each `"<position>","<name>"` and CR LF, replacing the
// file whole (the caller holds LockCodePageTables). A failure names the file.
tovek::Status WriteCodePageTable(const tovek::DataRoot& root, const CodePageTable& table,
                                 const char* toolPath = kCodePageTablePath);
std::string FormatCodePageTable(const CodePageTable& table);

// The model name: the first item of the model name file, at most 15
// characters (empty when it has none). A missing file is a failure naming it.
tovek::Result<std::string> ReadModelName(const tovek::DataRoot& root);

// CP_Check: the message for positions that cannot go to the printer (rows 1
// to 5 outside 0 to 255, two equal positions), or nothing when the table is
// valid. At most one message: the first fault found.
std::optional<std::string> CheckCodePagePositions(const CodePageTable& table);

// The file path of a row's code page font file.
std::string CodePageFilePath(const std::string& name);

// The row name for a file chosen in the "Change Table" dialog: the file name
// without its folder and its last three characters (".CP"). Nothing when the
// name is too short to have them or lies outside the folder "Codepage Table"
// of the data root (the build only reads files from there); the refusal says
// which.
tovek::Result<std::string> CodePageNameForChosenFile(const tovek::DataRoot& root, const std::string& chosenPath);

// Reads a small text file whole; a failure names the file and the reason.
tovek::Result<std::string> ReadTextFile(const std::string& path);

}  // namespace kestrova
