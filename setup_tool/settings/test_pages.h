// The "Test Print" page: files of raw ESC/POS bytes sent unchanged, and the
// printer's own test page (escpos::PrintTestPage).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/dataroot/data_root.h"
#include "setup_tool/shell/printer_link.h"

namespace kestrova {

// A test page file is read whole into a buffer of this size.
inline constexpr size_t kTestBufferSize = 655351;

struct TestPageButton {
  std::string_view control;   // objectName of the button
  std::string_view caption;
  std::string_view file;      // the file as the tool names it ("C:\Kestrova\testpage\rec1.p")
  std::string_view name;      // name on the command line
  bool shown;
};

inline constexpr std::array<TestPageButton, 11> kTestPageButtons = {{
    {"test_rec1", "Receipt 1", "C:\\Kestrova\\testpage\\rec1.p", "rec1", true},
    {"test_rec2", "Receipt 2", "C:\\Kestrova\\testpage\\rec2.p", "rec2", true},
    {"test_rec3", "Receipt 3", "C:\\Kestrova\\testpage\\rec3.p", "rec3", true},
    {"test_rec4", "Receipt 4", "C:\\Kestrova\\testpage\\rec4.p", "rec4", true},
    {"test_FontSize", "Font Size", "C:\\Kestrova\\testpage\\FontSize.p", "FontSize", true},
    {"test_barcode", "Barcode Test", "C:\\Kestrova\\testpage\\barpic-a.p", "barcode", true},
    {"test_BitMap", "Bitmap", "C:\\Kestrova\\testpage\\bmp1.p", "bitmap", true},
    {"test_codepageA", "Code Page (Font A)", "C:\\Kestrova\\testpage\\codepageA.p", "codepageA", true},
    {"test_codepageB", "Code Page (Font B)", "C:\\Kestrova\\testpage\\codepageB.p", "codepageB", true},
    {"test_cashdrawer", "Cash Drawer Test", "C:\\Kestrova\\testpage\\cashdrawer.p", "cashdrawer", false},
    {"test_cutter", "Cutter Test", "C:\\Kestrova\\testpage\\cutter.p", "cutter", false},
}};

// Command5 "Test Page".
inline constexpr std::string_view kSelfTestControl = "Command5";
inline constexpr std::string_view kSelfTestCaption = "Test Page";

// The button of a control name or a command-line name; nullptr if none.
const TestPageButton* FindTestPageButton(std::string_view controlOrName);

// A file button: reads the file (created empty when missing; one that is there
// needs read access only) into the test buffer and sends its bytes over the
// chosen link. A file larger than the
// buffer or unreadable (File), the blank SPort entry on the serial link
// (NoPort) or a failed send shows its message and fails, nothing (more) sent.
// Files of 4096 bytes or more step the JobUi's progress bar from 0 to 100.
JobResult SendTestPageFile(PrinterLink& link, const tovek::DataRoot& root, std::string_view toolPath);

// The "Test Page" button: the printer's test page command over the serial link. The parallel link
// does nothing and shows nothing (NothingDone). The blank SPort entry shows
// "Please Choose the com port !" (NoPort).
JobResult SendSelfTestPage(PrinterLink& link);

}  // namespace kestrova
