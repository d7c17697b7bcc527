/*
 * Sends a chosen double-byte font to the printer over the serial link and keeps a copy of the
 * blocks in the mirror file. DownloadCompoundFont settles port, link type, file name and length
 * before it opens the port, so a refused file never reaches the printer. Once the entry command is
 * answered, each block of the one buffer is rearranged, written to the mirror and sent, in that
 * order, and the next block waits for the printer's answer. CompoundBlocks builds the same
 * sequence of blocks in memory, without a printer.
 */
#include "setup_tool/fonts/compound_font.h"

#include "platform/base/raw_file.h"


#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "escpos/download.h"
#include "platform/base/replace_file.h"
#include "setup_tool/shell/download_protocol.h"

namespace kestrova {
namespace {

using escpos::CompoundBlockCount;
using escpos::kCompoundBlockSize;
using escpos::kCompoundGroupSize;

// No answer within 10000 ms: the port closes and the display goes.
JobResult ConnectingError(PrinterLink& link) {
  link.ClosePrinterPort();
  JobResult r = Fail(link.Ui(), FailureKind::NoAnswer, kConnectingErrorText);
  link.Ui().SetProgressVisible(false);
  link.Ui().SetStatusVisible(false);
  return r;
}

// Reads the font file into the front of `buffer`, which holds its length
// and one byte more. A file of any other length than the one its name gives
// is refused naming the file and both lengths, also a device or pipe that
// gives more (read without waiting for a writer).
bool ReadFontFile(const std::string& path, const CompoundFontFile& file, std::vector<uint8_t>& buffer,
                  std::string* error) {
  std::string why;
  tovek::RawFile f = tovek::OpenReadingNoWait(path, &why);
  if (!f) {
    if (error) *error = "The compound font file cannot be read: " + why;
    return false;
  }
  // With an error code passed in, these calls report failure without throwing. A path whose type
  // cannot be found out counts as not regular and is judged by what can be read from it.
  std::error_code ec;
  const std::filesystem::path fsPath(path);
  const bool regular = std::filesystem::is_regular_file(fsPath, ec);
  const uintmax_t size = regular ? std::filesystem::file_size(fsPath, ec) : 0;
  size_t got = 0;
  int err = 0;
  // A regular file of the wrong size is refused unread. The read asks for one byte beyond the
  // font's length, so a longer source shows as got == length + 1, even a file that grew after its
  // size was taken.
  if (!regular || size == file.length) {
    got = std::fread(buffer.data(), 1, file.length + 1, f.get());
    // EAGAIN means a pipe has no data ready yet. It is not kept as a read error, so the length
    // message below reports the bytes that did arrive.
    if (std::ferror(f.get()) && errno != EAGAIN) err = errno;
  }
  if (err) {
    if (error) *error = "The compound font file cannot be read: " + path + ": " + std::strerror(err);
    return false;
  }
  if (got == file.length) return true;
  if (error) {
    const bool sized = regular && size != file.length;
    const std::string has = sized                  ? std::to_string(size) + " bytes"
                            : got <= file.length ? std::to_string(got) + " bytes"
                                                 : "more than " + std::to_string(file.length) + " bytes";
    *error = path + ": " + has + "; the " + std::string(file.charset) + " font " + std::string(file.name) + " is " +
             std::to_string(file.length) + " bytes; nothing sent";
  }
  return false;
}

}  // namespace

const CompoundFontFile* FindCompoundFontFile(std::string_view fileName) {
  for (const CompoundFontFile& f : kCompoundFontFiles)
    if (f.name == fileName) return &f;
  return nullptr;
}

size_t CompoundProgressStep(size_t n) {
  // nearbyint follows the current rounding mode, by default halves to even: 250 gives 2.5 and so
  // 2, 350 gives 3.5 and so 4.
  return static_cast<size_t>(std::nearbyint(static_cast<double>(n) / 100.0));
}

void PermuteGroups(std::span<uint8_t, kCompoundBlockSize> block) {
  for (size_t g = 0; g < kCompoundBlockSize; g += kCompoundGroupSize) {
    // The group is copied first because the output overwrites bytes that later positions still
    // have to read.
    uint8_t in[kCompoundGroupSize];
    std::memcpy(in, block.data() + g, kCompoundGroupSize);
    for (size_t k = 0; k < kCompoundGroupSize; ++k) block[g + k] = in[escpos::kCompoundGroupPermutation[k]];
  }
}

std::vector<uint8_t> CompoundBlocks(std::span<const uint8_t> fileBytes, size_t n) {
  std::vector<uint8_t> buffer(kCompoundBufferSize, 0);
  std::copy_n(fileBytes.begin(), std::min(fileBytes.size(), std::min(n + 1, kCompoundBufferSize)), buffer.begin());
  const size_t count = CompoundBlockCount(n);
  // Cuts the buffer to whole blocks; what lies past the copied bytes is zero and pads the last
  // one.
  buffer.resize(count * kCompoundBlockSize);
  for (size_t b = 0; b < count; ++b)
    PermuteGroups(std::span<uint8_t, kCompoundBlockSize>(buffer.data() + b * kCompoundBlockSize, kCompoundBlockSize));
  return buffer;
}

JobResult DownloadCompoundFont(PrinterLink& link, const tovek::DataRoot& root, const std::string& chosenPath) {
  JobUi& ui = link.Ui();
  if (link.NoPortChosen()) return Fail(ui, FailureKind::NoPort, kSelectPortText);
  if (chosenPath.empty()) return Failure(FailureKind::NothingDone);
  if (!link.IsSerial()) return Fail(ui, FailureKind::NothingDone, kCompoundSerialOnlyText);
  const std::string fileName = std::filesystem::path(chosenPath).filename().string();
  const CompoundFontFile* file = FindCompoundFontFile(fileName);
  if (!file) {
    std::string names;
    for (const CompoundFontFile& f : kCompoundFontFiles) names += (names.empty() ? "" : ", ") + std::string(f.name);
    return Fail(ui, FailureKind::File, chosenPath + ": not a compound font file; their names are " + names);
  }
  const size_t n = file->length;
  std::vector<uint8_t> buffer(kCompoundBufferSize, 0);
  std::string error;
  if (!ReadFontFile(chosenPath, *file, buffer, &error))
    return Fail(ui, FailureKind::File, error);

  ui.SetStatusText(kTryConnectingText);
  ui.SetStatusVisible(true);
  ui.SetProgressVisible(true);
  ui.SetProgress(0);
  const size_t step = CompoundProgressStep(n);
  size_t mark = step;
  int bar = 0;

  auto stop = [&](JobResult r) {
    ui.SetProgressVisible(false);
    ui.SetStatusVisible(false);
    return r;
  };
  if (JobResult r = link.OpenPrinterPort(); r.Failed()) return stop(r);
  if (JobResult r = link.SerialSendBytes(escpos::CompoundFontEntry(file->fontType)); r.Failed()) return stop(r);
  link.WaitMs(kCompoundEntryPauseMs);
  if (link.RS_ACK() == kAnswerNone) return ConnectingError(link);

  // The mirror starts empty at each download, so it holds exactly what is
  // sent; it is replaced whole when the transfer ends, however it ends.
  const std::string mirrorPath = root.Resolve(kMirrorFilePath).string();
  auto mirrorFailed = [&](const std::string& why) {
    link.ClosePrinterPort();
    return stop(Fail(ui, FailureKind::File, "The mirror file cannot be written: " + why));
  };
  tovek::StagedFile mirror;
  if (mirror.Open(mirrorPath, &error) != 0) return mirrorFailed(error);
  // Commits the blocks written so far when a transfer breaks off. A commit error is dropped, so
  // the result stays the transfer's own failure.
  auto ended = [&](JobResult r) {
    mirror.Commit(nullptr);
    return r;
  };
  const size_t count = CompoundBlockCount(n);
  // Blocks are spans straight into the buffer with no bounds check, so count * 256 must stay
  // within kCompoundBufferSize: at most 4296 blocks (1,099,776 bytes). A longer font in the table
  // needs a larger buffer.
  for (size_t b = 0; b < count; ++b) {
    const size_t start = b * kCompoundBlockSize;
    std::span<uint8_t, kCompoundBlockSize> block(buffer.data() + start, kCompoundBlockSize);
    // Works in place, so each block may pass here just once.
    PermuteGroups(block);
    // Written before it is sent: after a failed send or a missing answer, the mirror ends with the
    // block concerned.
    if (mirror.Write({reinterpret_cast<const char*>(block.data()), block.size()}, &error) != 0)
      return mirrorFailed(error);
    if (JobResult r = link.SerialSendBlock(block); r.Failed()) return ended(stop(r));
    if (link.RS_ACK() == kAnswerNone) return ended(ConnectingError(link));
    // Moves the bar when the block's last byte passes the mark. With a step of 10000 the first
    // move comes at start 9984, as 9984 + 255 = 10239.
    if (start + 255 > mark) {
      mark += step;
      ui.ProcessEvents();
      ui.SetStatusText("Status : Programming    " + std::to_string(bar) + "%");
      if (bar < 100) ui.SetProgress(++bar);
    }
  }
  // By now the printer has answered the last block, so a failure here concerns the mirror alone,
  // though the job is still reported as failed.
  if (mirror.Commit(&error) != 0) return mirrorFailed(error);
  link.ClosePrinterPort();
  ui.SetStatusText(kCompoundDoneStatus);
  ui.Show(kCompoundFinishText);
  ui.SetStatusVisible(false);
  ui.SetProgressVisible(false);
  return Done();
}

}  // namespace kestrova
