#include "setup_tool/logos/logo_transfer.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

namespace kestrova {
namespace {

// Shows how far the image has gone: i * 100 / (L - 1) after byte i.
class ImageProgress {
 public:
  ImageProgress(JobUi& ui, size_t length) : ui_(ui), last_(length > 1 ? length - 1 : 1) {}
  void Shown() {
    ui_.SetProgress(0);
    ui_.SetProgressVisible(true);
  }
  void Sent(size_t i) {
    const int value = static_cast<int>(i * 100 / last_);
    if (value != value_) ui_.SetProgress(value_ = value);
  }
  ~ImageProgress() { ui_.SetProgressVisible(false); }

 private:
  JobUi& ui_;
  size_t last_;
  int value_ = 0;
};

}  // namespace

JobResult BuildLogoImage(LogoLibrary& library, JobUi& ui, size_t* length) {
  LogoBuffers& buffers = library.Buffers();
  std::fill(buffers.bmp.begin(), buffers.bmp.end(), uint8_t{0});
  std::fill(buffers.dotRows.begin(), buffers.dotRows.end(), uint8_t{0});
  size_t L = 0;
  *length = 0;
  library.SetLogoCount(0);

  const LogoListFile file = ReadLogoListFile(library.ListPath());
  if (!file.list.error.empty()) return Fail(ui, FailureKind::File, file.list.error + "\nNothing was sent.");
  for (const LogoRecord& record : file.list.records) {
    library.SetLogoCount(record.number);
    const ListedFile listed = CheckListedFile(library, record);
    if (listed.state != ListedFileState::Ok)
      return Fail(ui, FailureKind::File, listed.problem + "\nNothing was sent.");
    if (record.number == 0) return Failure(FailureKind::NothingDone);  // a record 0 ends the list: no box
    const BmpValues& v = listed.values;
    const LogoGeometry g = GeometryOf(v);
    const size_t blockLength = 4 + static_cast<size_t>(g.RasterLength());
    if (L + blockLength > buffers.send.size())
      return Fail(ui, FailureKind::Refused,
                  "Logo " + std::to_string(record.number) + " (" + record.path + ") makes the logo image " +
                      std::to_string(L + blockLength) + " bytes long, more than the " +
                      std::to_string(buffers.send.size()) + " bytes of the send buffer.\nNothing was sent.");
    for (uint8_t b : escpos::NvImageHead(static_cast<uint16_t>(g.x), static_cast<uint16_t>(g.y))) buffers.send[L++] = b;
    const size_t n = ConvertLogo(buffers, v, g);
    std::copy_n(buffers.raster.begin(), n, buffers.send.begin() + static_cast<std::ptrdiff_t>(L));
    L += n;
  }
  if (library.LogoCount() == 0) return Fail(ui, FailureKind::File, kNoLogoListText);
  *length = L;
  return Done();
}

JobResult DownloadLogos(PrinterLink& link, LogoLibrary& library) {
  JobUi& ui = link.Ui();
  size_t L = 0;
  if (JobResult built = BuildLogoImage(library, ui, &L); !built.Ok()) return built;
  const std::vector<uint8_t>& image = library.Buffers().send;
  const uint8_t count = library.LogoCount();
  {
    ImageProgress progress(ui, L);
    if (link.IsSerial()) {
      if (link.NoPortChosen()) return Fail(ui, FailureKind::NoPort, kChoicePortText);
      if (JobResult r = link.OpenPrinterPort(); r.Failed()) return r;
      progress.Shown();
      if (JobResult r = link.SerialSendBytes(escpos::DefineNvImages(count)); r.Failed()) return r;
      for (size_t i = 0; i < L; ++i) {
        if (JobResult r = link.SerialSendByte(image[i]); r.Failed()) return r;
        progress.Sent(i);
      }
      for (uint8_t b : kImageTrailer) {
        if (JobResult r = link.SerialSendByte(b); r.Failed()) return r;
      }
      link.ClosePrinterPort();
    } else {
      if (JobResult r = link.ParallelSendBytes(escpos::DefineNvImages(count)); r.Failed()) return r;
      progress.Shown();
      for (size_t i = 0; i < L; ++i) {
        if (JobResult r = link.ParallelSendByte(image[i]); r.Failed()) return r;
        progress.Sent(i);
      }
    }
  }
  ui.Show(kTransmitDoneText);
  return Done();
}

double LeadingLogoNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::string number;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) number += text[i++];
  bool digits = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') number += text[i++], digits = true;
  if (i < text.size() && text[i] == '.') {
    number += text[i++];
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') number += text[i++], digits = true;
  }
  if (!digits) return 0;
  // nearbyint rounds halves to the even neighbour.
  return std::nearbyint(std::strtod(number.c_str(), nullptr));
}

JobResult PrintLogos(PrinterLink& link, const LogoLibrary& library, LogoPrintChoice choice,
                         std::string_view logoText) {
  JobUi& ui = link.Ui();
  // Stored logos print over a serial port only: without one the button does nothing.
  if (link.Selection().SPort == 0) return Failure(FailureKind::NoPort);
  std::optional<int> selected;
  if (choice == LogoPrintChoice::Select && !logoText.empty()) {
    const double k = LeadingLogoNumber(logoText);
    if (!(k >= 0 && k <= 255))
      return Fail(ui, FailureKind::Refused,
                  "\"" + std::string(logoText) + "\" is not a logo number from 0 to 255; nothing was printed.");
    selected = static_cast<int>(k);
  }
  if (JobResult r = link.OpenPrinterPort(); r.Failed()) return r;
  auto print = [&](int k) {
    JobResult r = link.SerialSendBytes(escpos::PrintNvImage(static_cast<uint8_t>(k), escpos::kNvImageNormal));
    return r.Failed() ? r : link.SerialSendBytes(escpos::Cut(escpos::kFeedAndCut, 0));
  };
  if (choice == LogoPrintChoice::All) {
    for (int k = 1; k <= library.LogoCount(); ++k) {
      if (JobResult r = print(k); r.Failed()) return r;
    }
  } else if (selected) {
    if (JobResult r = print(*selected); r.Failed()) return r;
  }
  link.ClosePrinterPort();
  return Done();
}

}  // namespace kestrova
