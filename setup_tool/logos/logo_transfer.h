// Logo download and print: every logo of the library stored in the printer's
// NV memory with one FS q (define NV bit image), and stored logos printed with
// FS p (print NV bit image), each followed by a cut.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "escpos/commands.h"
#include "setup_tool/logos/logo_library.h"
#include "setup_tool/shell/printer_link.h"

namespace kestrova {

inline constexpr char kNoLogoListText[] = "no BMP files list on the AP !!";
inline constexpr char kChoicePortText[] = "Please choice Port select !!";
inline constexpr char kTransmitDoneText[] = "Transmit Done!!";

// After the image on the serial link.
inline constexpr std::array<uint8_t, 3> kImageTrailer = {escpos::kNul, escpos::kNul, escpos::kNul};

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
