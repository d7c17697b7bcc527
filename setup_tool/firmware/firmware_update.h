// The firmware update of the "Firmware Update" page: a raw image of exactly
// 196,608 bytes sent with FS C8 (or, for a printer whose firmware is broken,
// without the entry command), the programming wait, and the check that the
// printer runs again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "setup_tool/fonts/font_image.h"
#include "setup_tool/shell/printer_link.h"

namespace kestrova {

inline constexpr char kNoFileSelectedText[] = "No file be selected !";
inline constexpr char kFirmwareFileErrorText[] = "File Error !!";
inline constexpr char kFirmwareFinishText[] = "Undata Finish !!";
inline constexpr char kFirmwareDoneStatus[] = "Status : Updata   100%";
// The status text when the printer does not answer after programming.
inline constexpr char kFirmwareFailureText[] = "Status : Updata Firmware Error!!";
inline constexpr char kFirmwareSerialOnlyText[] =
    "The firmware is updated over the serial link only: choose Serial and a COM port.";

// Reads a firmware image: the whole file, which must be 196,608 bytes long.
// A refusal names the file and what is wrong with it; the firmware update
// shows it after "File Error !!".
tovek::Result<std::vector<uint8_t>> ReadFirmwareImage(const std::string& path);

// The click of Firm_Updata with the chosen file and the ISP_ERROR box. The
// JobUi's status label and progress bar stand for Firm_Label and
// Firm_ProgressBar.
JobResult UpdateFirmware(PrinterLink& link, const tovek::DataRoot& root, const std::string& firmwarePath,
                             bool ignoreMalfunction);

}  // namespace kestrova
