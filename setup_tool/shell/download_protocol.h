// The protocol shared by the jobs that write the printer's non-volatile memory
// (its bytes in escpos/download.h): a download entry command answered by the
// acknowledge, the transfer of large images in a hundred blocks with a
// progress display, the wait while the printer programs its flash, and the
// check that it runs again.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "escpos/download.h"
#include "setup_tool/shell/printer_link.h"

namespace kestrova {

inline constexpr char kConnectingErrorText[] = "Connecting Error !!";
inline constexpr char kIrcCheckErrorText[] = "IRC_CHECK Error !!";

inline constexpr uint32_t kRestartAnswerWaitMs = 5000;
inline constexpr uint32_t kProgrammingStepMs = 1000;

// Captions of the programming wait.
inline constexpr std::array<std::string_view, 6> kFontProgrammingCaptions = {
    "Status : Programming Font Data...", "Status : Programming Font Data......",
    "Status : Programming Font Data...", "Status : Programming Font Data......",
    "Status : Programming Font Data...", "Status : Programming Font Data......"};
inline constexpr std::array<std::string_view, 9> kFirmwareProgrammingCaptions = {
    "Status : Programming ...", "Status : Programming ......", "Status : Programming .........",
    "Status : Programming ...", "Status : Programming ......", "Status : Programming .........",
    "Status : Programming ...", "Status : Programming ......", "Status : Programming ........."};

// Sends the entry command FS <function> (escpos::kEntrySettings,
// kEntryFontData, kEntryFirmware) with the 10-byte programming key byte by
// byte. Fails when a byte could not be sent (message already shown).
JobResult SendDownloadEntry(PrinterLink& link, uint8_t function, std::string_view programmingKey);

// Waits for the printer's answer (RS_ACK). Acknowledge: done. Otherwise closes
// the port, shows "Connecting Error !!" (NoAnswer) or "IRC_CHECK Error !!"
// (WrongAnswer), hides the job's progress bar and status label: the job stops.
JobResult CheckPrinterAnswer(PrinterLink& link);

// Block length for an image of n bytes: n / 100 rounded to the nearest.
size_t ImageBlockLength(size_t n);

// Sends the image as 100 blocks of ImageBlockLength bytes, one write each,
// showing "Status : Transfer Data    0%" .. " 99%" and stepping the progress
// bar from 0 to 100 (the job has shown the bar at 0), then the remainder byte
// by byte; closes the port. Fails when the line failed (message shown).
JobResult SendImageInBlocks(PrinterLink& link, std::span<const uint8_t> image);

// The text the status label shows after block k has gone out with the bar at
// value v: "Status : Transfer Data   " + " v" + "%".
std::string TransferStatusText(int barValue);

// For each caption: show it on the status label, set the progress bar to the
// share of the wait gone by (0 at the first caption), process events once,
// sleep 1000 ms; the bar is full at the end.
void ShowProgrammingWait(JobUi& ui, std::span<const std::string_view> captions);

// Reopens the port last used, sends GS I 1 and waits up to 5000 ms for any
// answer. Answer: discards it, sends the printer's test page command,
// closes the port: done. No answer: closes the port, sets the status label to
// failureText (label and bar stay visible, no message box) and fails with
// NoRestart and that text. A port that cannot be reopened or a line that
// fails shows the label's failure text too, with its own kind.
JobResult ConfirmRestart(PrinterLink& link, const std::string& failureText);

}  // namespace kestrova
