#include "simulator/render/render_setup.h"

#include <filesystem>
#include <fstream>
#include <iostream>

#include "escpos/font_layout.h"
#include "platform/base/raw_file.h"
#include "simulator/printer_engine.h"
#include "simulator/render/receipt_renderer.h"

namespace tovek::vprinter {

namespace fs = std::filesystem;

std::string ShareFolder() {
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "share";
  return (program.parent_path().parent_path() / "share").string();
}

std::string DefaultFontImagePath() { return (fs::path(ShareFolder()) / "vprinter" / "font_image.bin").string(); }

std::string DefaultCompoundFontFolder() { return (fs::path(ShareFolder()) / "kestrova" / "Codepage Table").string(); }

Status LoadFontImage(const std::string& path, std::vector<uint8_t>* image) {
  if (Status read = tovek::ReadWholeFile(path, image); !read) {
    return read.error().About("cannot read the font data image " + read.error().subject);
  }
  if (image->size() != escpos::font::kImageSize) {
    const size_t size = image->size();
    image->clear();
    return Error{{}, {}, path + " is not a font data image (" + std::to_string(size) + " bytes, not 65536)"};
  }
  return {};
}

namespace {

// Log lines a reader of an offline render wants to see.
bool Worth(const std::string& line) {
  for (const char* word : {"not drawn", "unknown command", "does not know", "drawn as a box", "dropped", "cannot",
                           "greatest length", "cut off", "no more receipts"}) {
    if (line.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

int RenderCaptures(const OfflineRender& job, std::ostream& out, std::ostream& err) {
  std::error_code ec;
  fs::create_directories(job.outFolder, ec);
  if (ec) {
    err << "vprinter render: cannot create " << job.outFolder << ": " << ec.message() << "\n";
    return 2;
  }
  if (!job.stateFolder.empty() && !fs::is_directory(job.stateFolder)) {
    err << "vprinter render: no state folder " << job.stateFolder << "\n";
    return 2;
  }
  PrinterEngine::Options options;
  options.stateFolder = job.stateFolder;
  options.stateReadOnly = true;
  options.logPath = job.logPath.empty() ? (fs::path(job.outFolder) / "render.log").string() : job.logPath;
  options.logMemoryLines = 0;
  options.defaultFontImage = job.fonts.fontImage;
  options.settings.programmingMs = 0;  // a captured download is programmed at once
  options.profile = job.profile;
  PrinterEngine engine(options);
  if (engine.StartError()) {
    err << "vprinter render: " << engine.StartError()->Text() << "\n";
    return 2;
  }
  PngFolderSink sink(job.outFolder, job.bound);
  RenderOptions render;
  render.fonts = job.fonts;
  render.paperMm = job.paperMm;
  ReceiptRenderer renderer(render, sink);
  engine.SetPageObserver(&renderer);
  std::vector<uint8_t> chunk(4096);
  for (const std::string& capture : job.captures) {
    std::ifstream in(capture, std::ios::binary);
    if (!in) {
      err << "vprinter render: cannot read " << capture << "\n";
      engine.SetPageObserver(nullptr);
      return 2;
    }
    engine.PortOpened();
    while (in) {
      // While a download mode runs, byte by byte: its end (and the
      // programming after an image) falls between two bytes, as on the line.
      const size_t want = engine.InDownloadMode() ? 1 : chunk.size();
      in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(want));
      const size_t got = static_cast<size_t>(in.gcount());
      if (got == 0) break;
      engine.Receive(std::span(chunk).first(got));
      engine.Poll();
    }
    engine.PortClosed();  // what a capture leaves unfinished is dropped, with its log line
  }
  engine.FlushPage();
  engine.SetPageObserver(nullptr);
  engine.FlushLog();

  for (const std::string& path : sink.Written()) out << path << "\n";
  if (sink.Written().empty()) out << "nothing was printed\n";
  std::ifstream log(options.logPath);
  size_t shown = 0, more = 0;
  for (std::string line; std::getline(log, line);) {
    if (!Worth(line)) continue;
    if (shown < 50) {
      err << "vprinter render: " << line << "\n";
      ++shown;
    } else {
      ++more;
    }
  }
  if (more) err << "vprinter render: ... and " << more << " more such lines in " << options.logPath << "\n";
  return 0;
}

}  // namespace tovek::vprinter
