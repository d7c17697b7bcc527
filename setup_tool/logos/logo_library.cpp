#include "setup_tool/logos/logo_library.h"


#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "platform/base/file_lock.h"
#include "platform/base/raw_file.h"
#include "platform/base/replace_file.h"

namespace kestrova {
namespace fs = std::filesystem;
namespace {

struct FileBytes {
  bool ok = false;
  size_t length = 0;  // bytes read; kLogoBufferSize means longer than the buffer allows
  std::string error;  // "path: reason"
};

// Reads a file whole into a logo buffer (cleared first, so bytes behind the
// file read as 0).
FileBytes ReadIntoBuffer(const fs::path& path, std::vector<uint8_t>& buffer) {
  FileBytes out;
  std::fill(buffer.begin(), buffer.end(), uint8_t{0});
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) {
    out.error = path.string() + ": " + (ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory)).message();
    return out;
  }
  if (!fs::is_regular_file(status)) {
    out.error = path.string() + (fs::is_directory(status) ? ": a folder, not a file" : ": not a file");
    return out;
  }
  std::string error;
  tovek::RawFile f = tovek::OpenRawFile(path, "rb", &error);
  if (!f) {
    out.error = error;
    return out;
  }
  out.length = std::fread(buffer.data(), 1, buffer.size(), f.get());
  if (std::ferror(f.get())) {
    out.error = path.string() + ": " + std::strerror(errno);
    return out;
  }
  out.ok = true;
  return out;
}

// A failure of the add that is none of the file's checks: what failed, and
// below it why ("...: No space left on device").
JobResult OtherAddFailure(JobUi& ui, const char* what, const std::string& why) {
  return Fail(ui, FailureKind::File, std::string(what) + "\n" + why);
}
constexpr char kCannotReadText[] = "The BMP file cannot be read; nothing was added.";
constexpr char kCannotListText[] = "The logo list cannot be written; nothing was added.";

// Which of the header's fields is negative, with its value.
std::string NegativeField(const BmpValues& v) {
  if (v.height < 0)
    return "its height is negative (" + std::to_string(v.height) + ": rows stored top down, which a logo cannot take)";
  if (v.width < 0) return "its width is negative (" + std::to_string(v.width) + ")";
  return "its header gives a negative file size (" + std::to_string(v.size) + ")";
}

std::string Describe(const BmpValues& v) {
  return std::to_string(v.size) + " bytes, " + std::to_string(v.width) + " x " + std::to_string(v.height);
}

std::string LogoName(const LogoRecord& r) { return "Logo " + std::to_string(r.number) + " (" + r.path + ")"; }

}  // namespace

void LogoLibrary::KeepList(const LogoListText& list) {
  count_ = 0;
  total_ = 0;
  records_.clear();
  current_ = {};
  for (const LogoRecord& r : list.records) {
    count_ = r.number;
    total_ += r.size;
    current_ = r;
    records_.push_back(r);
  }
  listProblem_ = list.error;
}

LogoLibrary::LogoLibrary(tovek::DataRoot root) : root_(std::move(root)) {}

fs::path LogoLibrary::ListPath() const { return root_.Resolve(kLogoListPath); }

std::string LogoLibrary::CountText() const { return std::to_string(count_) + "/255"; }
std::string LogoLibrary::TotalText() const { return LogoTotalText(total_); }

std::string LogoTotalText(int64_t total) {
  // Dividing by 1024 is exact in a double; nearbyint rounds halves to even.
  const auto kb = static_cast<int64_t>(std::nearbyint(static_cast<double>(total) / 1024.0));
  return std::to_string(kb) + "k/128k";
}

JobResult LoadLogoList(LogoLibrary& library, JobUi& ui) {
  const LogoListFile file = ReadLogoListFile(library.ListPath());
  library.KeepList(file.list);
  if (file.list.error.empty()) return Done();
  std::string text = file.list.error;
  if (!file.list.records.empty() || text.find(": line ") != std::string::npos)
    text += "\nThe list shows the " + std::to_string(file.list.records.size()) + " logo(s) before it.";
  return Fail(ui, FailureKind::File, std::move(text));
}

JobResult AddLogoFile(LogoLibrary& library, const fs::path& chosen, JobUi& ui) {
  // Other programs may add or clear meanwhile: the list is read afresh and
  // written back under its lock, so the record follows what the file holds
  // and no record of theirs is written over.
  const fs::path listPath = library.ListPath();
  tovek::FileChangeLock lock;
  if (const tovek::Status locked = lock.Acquire(listPath.string()); !locked)
    return OtherAddFailure(ui, kCannotListText, locked.error().Text());
  std::error_code ec;
  std::string content;
  // No file (or a link to none) is an empty list.
  if (tovek::Status read = tovek::ReadWholeFile(listPath, &content); !read && fs::exists(listPath, ec))
    return OtherAddFailure(ui, kCannotListText, read.error().Text());
  LogoListText list = ParseLogoList(content);
  if (!list.error.empty()) list.error = listPath.string() + ": " + list.error;
  library.KeepList(list);

  // A full library takes no more: Add does nothing, without a box.
  if (library.count_ >= kMaxLogos) return Failure(FailureKind::Refused);
  const fs::path absolute = chosen.is_absolute() ? chosen : fs::absolute(chosen, ec);
  const std::string path = (ec ? chosen : absolute).lexically_normal().string();
  const std::string title = fs::path(path).filename().string();
  if (!FitsLogoRecordField(path))
    return Fail(ui, FailureKind::Refused,
                "This file cannot be listed: its path holds a double quotation mark, a carriage return or a "
                "line feed, which the logo list cannot store.\n" + path);
  if (!library.listProblem_.empty())
    return Fail(ui, FailureKind::Refused,
                "The logo list does not read to its end (" + library.listProblem_ +
                "); clear the list before adding logos.");

  LogoBuffers& buffers = library.buffers_;
  const FileBytes read = ReadIntoBuffer(path, buffers.bmp);
  if (!read.ok) return OtherAddFailure(ui, kCannotReadText, read.error);
  BmpValues v;
  const BmpCheck check = CheckLogoBmp(buffers.bmp, read.length, &v);
  if (check == BmpCheck::Negative)
    return Fail(ui, FailureKind::Refused, "This BMP file cannot be a logo: " + NegativeField(v) + ".");
  if (check != BmpCheck::Ok) return Fail(ui, FailureKind::Refused, BmpCheckText(check));
  if (const std::string problem = RasterProblem(v, read.length); !problem.empty())
    return Fail(ui, FailureKind::Refused, "This BMP file cannot be a logo: " + problem + ".");
  if (library.total_ + v.size > kMaxLogoTotal) return Fail(ui, FailureKind::Refused, kTotalTooLargeText);

  LogoRecord record;
  record.number = static_cast<uint8_t>(library.count_ + 1);
  record.path = path;
  record.title = title;
  record.size = v.size;
  record.width = v.width;
  record.height = v.height;

  // The file is replaced whole, so a failed write leaves the old list; the
  // first record starts it anew.
  if (record.number == 1) content.clear();
  if (!content.empty() && content.back() != '\n' && content.back() != '\r') content += "\r\n";
  content += FormatLogoRecord(record);
  std::string what;
  if (tovek::ReplaceFileContent(listPath.string(), content, &what) != 0)
    return OtherAddFailure(ui, kCannotListText, what);

  library.total_ += v.size;
  library.count_ = record.number;
  library.current_ = record;
  library.records_.push_back(std::move(record));
  return Done();
}

JobResult ClearLogoList(LogoLibrary& library, JobUi& ui) {
  // Under the list's lock, so an add of another program is either cleared
  // with the rest or comes after the clear.
  const fs::path listPath = library.ListPath();
  tovek::FileChangeLock lock;
  if (const tovek::Status locked = lock.Acquire(listPath.string()); !locked)
    return Fail(ui, FailureKind::File, "The logo list cannot be cleared: " + locked.error().Text());
  std::string what;
  if (library.records_.empty() && library.listProblem_.empty()) {
    // Empty as shown: the file is left alone unless another program listed logos since.
    const LogoListFile file = ReadLogoListFile(listPath);
    if (file.list.records.empty() && file.list.error.empty()) return Done();
  }
  if (tovek::ReplaceFileContent(listPath.string(), {}, &what) != 0)
    return Fail(ui, FailureKind::File, "The logo list cannot be cleared: " + what);
  library.KeepList({});
  return Done();
}

PreviewBox PreviewBoxFor(int32_t width, int32_t height) {
  PreviewBox box;
  box.stretched = width > kPreviewMaxWidth || height > kPreviewMaxHeight;
  const int twips = box.stretched ? kPreviewStretchTwips : kTwipsPerScreenPixel;
  box.widthTwips = int64_t{width} * twips;
  box.heightTwips = int64_t{height} * twips;
  return box;
}

ListedFile CheckListedFile(LogoLibrary& library, const LogoRecord& record) {
  ListedFile out;
  LogoBuffers& buffers = library.Buffers();
  const FileBytes read = ReadIntoBuffer(record.path, buffers.bmp);
  if (!read.ok) {
    out.state = ListedFileState::Gone;
    out.problem = LogoName(record) + " is gone: " + read.error;
    return out;
  }
  out.length = read.length;
  const BmpCheck check = CheckLogoBmp(buffers.bmp, read.length, &out.values);
  if (check != BmpCheck::Ok) {
    out.state = ListedFileState::Changed;
    const char* now = check == BmpCheck::TooLarge  ? "longer than 200,000 bytes"
                      : check == BmpCheck::NotBmp  ? "not a BMP file"
                      : check == BmpCheck::NotOneBit ? "not a 1-bit BMP file"
                                                      : "a BMP file with a negative size, width or height";
    out.problem = LogoName(record) + " has changed since it was added: it is now " + now + ".";
    return out;
  }
  const BmpValues& v = out.values;
  if (v.size != record.size || v.width != record.width || v.height != record.height) {
    out.state = ListedFileState::Changed;
    BmpValues listed;
    listed.size = record.size, listed.width = record.width, listed.height = record.height;
    out.problem = LogoName(record) + " has changed since it was added (listed: " + Describe(listed) +
                  "; now: " + Describe(v) + ").";
    return out;
  }
  if (const std::string problem = RasterProblem(v, read.length); !problem.empty()) {
    out.state = ListedFileState::Unconvertible;
    out.problem = LogoName(record) + " cannot be converted to a logo: " + problem + ".";
  }
  return out;
}

LogoPreview PreviewLogo(LogoLibrary& library, int number) {
  LogoPreview preview;
  const LogoListFile file = ReadLogoListFile(library.ListPath());
  const auto& records = file.list.records;
  if (records.empty() || number < 1) return preview;
  preview.found = true;
  preview.record = records[static_cast<size_t>(number) <= records.size() ? static_cast<size_t>(number) - 1
                                                                           : records.size() - 1];
  preview.box = PreviewBoxFor(preview.record.width, preview.record.height);
  preview.file = CheckListedFile(library, preview.record);
  if (preview.file.state == ListedFileState::Ok || preview.file.state == ListedFileState::Unconvertible) {
    const auto& bmp = library.Buffers().bmp;
    preview.bmp.assign(bmp.begin(), bmp.begin() + static_cast<std::ptrdiff_t>(preview.file.length));
  }
  return preview;
}

}  // namespace kestrova
