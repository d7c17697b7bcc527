#include "setup_tool/logos/logo_transfer.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

namespace kestrova {
namespace {

LogoJobResult Show(JobUi& ui, LogoFailure kind, std::string text) {
  ui.Show(text);
  return {kind, std::move(text)};
}

// The failure of a link operation (its message was shown by the link).
LogoJobResult LinkFailure(const PrinterLink& link) {
  const bool noPort = link.LastFailure() == PrinterLink::Failure::NoPort ||
                      link.LastFailure() == PrinterLink::Failure::OpenFailed;
  return {noPort ? LogoFailure::NoPort : LogoFailure::SendFailed, link.LastError()};
}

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

// One command over the serial link, or with parallel over the parallel link.
bool SendCommand(PrinterLink& link, const LogoCommand& command, int parameter = 0, bool parallel = false) {
  const std::array<uint8_t, 4> bytes = command.With(parameter);
  for (uint8_t i = 0; i < command.length; ++i) {
    if (!(parallel ? link.ParallelSendByte(bytes[i]) : link.SerialSendByte(bytes[i]))) return false;
  }
  return true;
}

}  // namespace

LogoJobResult BuildLogoImage(LogoLibrary& library, JobUi& ui, size_t* length) {
  LogoBuffers& buffers = library.Buffers();
  std::fill(buffers.bmp.begin(), buffers.bmp.end(), uint8_t{0});
  std::fill(buffers.dotRows.begin(), buffers.dotRows.end(), uint8_t{0});
  size_t L = 0;
  *length = 0;
  library.SetLogoCount(0);

  const LogoListFile file = ReadLogoListFile(library.ListPath());
  if (!file.list.error.empty()) return Show(ui, LogoFailure::FileError, file.list.error + "\nNothing was sent.");
  for (const LogoRecord& record : file.list.records) {
    library.SetLogoCount(record.number);
    const ListedFile listed = CheckListedFile(library, record);
    if (listed.state != ListedFileState::Ok)
      return Show(ui, LogoFailure::FileError, listed.problem + "\nNothing was sent.");
    if (record.number == 0) return {LogoFailure::Silent, {}};
    const BmpValues& v = listed.values;
    const LogoGeometry g = GeometryOf(v);
    const size_t blockLength = 4 + static_cast<size_t>(g.RasterLength());
    if (L + blockLength > buffers.send.size())
      return Show(ui, LogoFailure::Refused,
                  "Logo " + std::to_string(record.number) + " (" + record.path + ") makes the logo image " +
                      std::to_string(L + blockLength) + " bytes long, more than the " +
                      std::to_string(buffers.send.size()) + " bytes of the send buffer.\nNothing was sent.");
    buffers.send[L++] = static_cast<uint8_t>(g.x % 256);
    buffers.send[L++] = static_cast<uint8_t>(g.x / 256);
    buffers.send[L++] = static_cast<uint8_t>(g.y % 256);
    buffers.send[L++] = static_cast<uint8_t>(g.y / 256);
    const size_t n = ConvertLogo(buffers, v, g);
    std::copy_n(buffers.raster.begin(), n, buffers.send.begin() + static_cast<std::ptrdiff_t>(L));
    L += n;
  }
  if (library.LogoCount() == 0) return Show(ui, LogoFailure::ListEmpty, kNoLogoListText);
  *length = L;
  return {};
}

LogoJobResult DownloadLogos(PrinterLink& link, LogoLibrary& library) {
  JobUi& ui = link.Ui();
  size_t L = 0;
  if (LogoJobResult built = BuildLogoImage(library, ui, &L); !built.Ok()) return built;
  const std::vector<uint8_t>& image = library.Buffers().send;
  const uint8_t count = library.LogoCount();
  {
    ImageProgress progress(ui, L);
    if (link.IsSerial()) {
      if (link.NoPortChosen()) return Show(ui, LogoFailure::NoPort, kChoicePortText);
      if (!link.OpenPrinterPort()) return LinkFailure(link);
      progress.Shown();
      if (!SendCommand(link, kDefineNvImage, count)) return LinkFailure(link);
      for (size_t i = 0; i < L; ++i) {
        if (!link.SerialSendByte(image[i])) return LinkFailure(link);
        progress.Sent(i);
      }
      for (uint8_t b : kImageTrailer) {
        if (!link.SerialSendByte(b)) return LinkFailure(link);
      }
      link.ClosePrinterPort();
    } else {
      if (!SendCommand(link, kDefineNvImage, count, true)) return LinkFailure(link);
      progress.Shown();
      for (size_t i = 0; i < L; ++i) {
        if (!link.ParallelSendByte(image[i])) return LinkFailure(link);
        progress.Sent(i);
      }
    }
  }
  ui.Show(kTransmitDoneText);
  return {LogoFailure::None, kTransmitDoneText};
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

LogoJobResult PrintLogos(PrinterLink& link, const LogoLibrary& library, LogoPrintChoice choice,
                         std::string_view logoText) {
  JobUi& ui = link.Ui();
  if (link.Selection().SPort == 0) return {LogoFailure::Silent, {}};
  std::optional<int> selected;
  if (choice == LogoPrintChoice::Select && !logoText.empty()) {
    const double k = LeadingLogoNumber(logoText);
    if (!(k >= 0 && k <= 255))
      return Show(ui, LogoFailure::Refused,
                  "\"" + std::string(logoText) + "\" is not a logo number from 0 to 255; nothing was printed.");
    selected = static_cast<int>(k);
  }
  if (!link.OpenPrinterPort()) return LinkFailure(link);
  auto print = [&](int k) {
    return SendCommand(link, kPrintNvImage, k) && SendCommand(link, kFeedAndCut);
  };
  if (choice == LogoPrintChoice::All) {
    for (int k = 1; k <= library.LogoCount(); ++k) {
      if (!print(k)) return LinkFailure(link);
    }
  } else if (selected && !print(*selected)) {
    return LinkFailure(link);
  }
  link.ClosePrinterPort();
  return {};
}

}  // namespace kestrova
