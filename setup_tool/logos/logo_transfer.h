// Logo download and print: every logo of the library stored in the printer's
// NV memory with one FS q (define NV bit image), and stored logos printed with
// FS p (print NV bit image), each followed by a cut.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "setup_tool/logos/logo_library.h"
#include "setup_tool/shell/printer_link.h"

namespace kestrova {

inline constexpr char kNoLogoListText[] = "no BMP files list on the AP !!";
inline constexpr char kChoicePortText[] = "Please choice Port select !!";
inline constexpr char kTransmitDoneText[] = "Transmit Done!!";

// The commands of the logo jobs (ESC/POS).
struct LogoCommand {
  std::string_view name;
  std::array<uint8_t, 4> bytes;
  uint8_t length;
  int parameterAt;  // the byte that takes the logo count or number; -1 for none

  // The command's bytes with its parameter filled in (its low byte).
  std::array<uint8_t, 4> With(int parameter) const {
    std::array<uint8_t, 4> out = bytes;
    if (parameterAt >= 0) out[static_cast<size_t>(parameterAt)] = static_cast<uint8_t>(parameter);
    return out;
  }
};
inline constexpr LogoCommand kDefineNvImage = {"FS q n (define NV bit image)", {0x1C, 0x71, 0, 0}, 3, 2};
inline constexpr LogoCommand kPrintNvImage = {"FS p n 0 (print NV bit image, normal size)", {0x1C, 0x70, 0, 0x00}, 4, 2};
inline constexpr LogoCommand kFeedAndCut = {"GS V 66 0 (feed to the cutting position and cut)",
                                            {0x1D, 0x56, 0x42, 0x00}, 4, -1};
// After the image on the serial link.
inline constexpr std::array<uint8_t, 3> kImageTrailer = {0x00, 0x00, 0x00};

// Builds the logo image (the bytes behind FS q n) in the library's send
// buffer from the logo list file and the BMP files it names, in file order:
// per logo xL xH yL yH and its raster. Sets the logo count to each record's
// number as it is read. *length receives the image's length.
//
// Refused with a message, nothing built: a list file that does not read to
// its end, a listed file gone, changed since it was added (its header's size,
// width or height differ from the record, or it fails the add checks) or not
// convertible, an image beyond the send buffer's 200,001 bytes. A record
// numbered 0 stops silently; a list without records shows
// "no BMP files list on the AP !!".
JobResult BuildLogoImage(LogoLibrary& library, JobUi& ui, size_t* length);

// The click of Download_Logo: builds the image and sends FS q n and the image
// byte by byte over the chosen link (serial: "Please choice Port select !!"
// without a port, three 0x00 after the image), the progress bar at
// i * 100 / (L - 1) after byte i, then "Transmit Done!!". No answer is waited
// for. A link that stops taking bytes ends the job with the link's message.
JobResult DownloadLogos(PrinterLink& link, LogoLibrary& library);

enum class LogoPrintChoice { All, Select };

// The logo number of a "Select :" text: its leading decimal number (0 when it
// has none), rounded to the nearest whole number, halves to even.
double LeadingLogoNumber(std::string_view text);

// The click of Print_Logo, always over the chosen serial port: nothing without
// a port; "All" prints logos 1 to the logo count, "Select :" the one numbered
// by logoText (nothing for an empty text; a number outside 0..255 is refused
// with a message before the port is opened); each FS p is followed by the cut.
JobResult PrintLogos(PrinterLink& link, const LogoLibrary& library, LogoPrintChoice choice,
                         std::string_view logoText);

}  // namespace kestrova
