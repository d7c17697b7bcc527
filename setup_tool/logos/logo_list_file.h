// The logo list file Logo_Path: one record per line, six comma-separated
// fields written without blanks, strings in double quotation marks, numbers in
// plain decimal, lines ended by CR LF:
//
//   1,"/home/ann/logos/shop.bmp","shop.bmp",4670,384,96
//
// number (1..255, the logo's NV image number), full path of the BMP file, its
// title (the name without the folder), and the BMP header's file size, width
// and height.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

inline constexpr char kLogoListPath[] = "C:\\Kestrova\\Logo_Path";

struct LogoRecord {
  uint8_t number = 0;
  std::string path;
  std::string title;
  int32_t size = 0;
  int32_t width = 0;
  int32_t height = 0;

  bool operator==(const LogoRecord&) const = default;
};

// A string field cannot hold a double quotation mark (it would end the field),
// nor a CR or LF (the record's line would end).
bool FitsLogoRecordField(std::string_view text);

// The record as the file holds it, CR LF included. Its strings must fit
// (FitsLogoRecordField).
std::string FormatLogoRecord(const LogoRecord& record);

struct LogoListText {
  std::vector<LogoRecord> records;  // in file order, up to the first that does not read
  // Empty when every record read; else "line N: why" for the first that did not.
  std::string error;
};

// Reads records field by field: blanks before a field are skipped, a quoted
// string ends at its closing quotation mark (anything after it up to the comma
// is ignored), an unquoted field at the next comma or line end. Each record is
// one line of exactly six fields; blank lines are skipped. The number must be
// 0..255, size, width and height whole numbers of 32 bits.
LogoListText ParseLogoList(std::string_view text);

struct LogoListFile {
  bool missing = false;  // there is no such file: an empty library
  LogoListText list;     // error names the file ("<path>: line 3: ...")
};

// Reads the whole file at path. A file that cannot be read gives its reason in
// list.error and no records.
LogoListFile ReadLogoListFile(const std::filesystem::path& path);

}  // namespace kestrova
