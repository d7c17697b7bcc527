// The download protocol: the entry commands FS C6 (settings), FS C7 (font
// data image), FS C8 (firmware image) with the programming key, FS C9
// (compound font), and the download modes they start.
#include "simulator/commands/download.h"

#include <algorithm>

#include "escpos/download.h"
#include "simulator/commands/family.h"

namespace tovek::vprinter {
namespace {

using escpos::CompoundBlockCount;
using escpos::kCompoundGroupPermutation;
using escpos::kCompoundGroupSize;

// A download mode that ends after the bound of other stalled commands and at
// a close of the port.
class BoundedDownload : public DownloadPhase {
 public:
  std::optional<uint64_t> SilenceBoundMs() const override { return kStalledCommandMs; }
  bool EndsAtClose() const override { return true; }
};

// After FS C6: two flash3 bytes and record bytes 1 to 13, each answered up to
// record byte 11.
class SettingsDownload : public BoundedDownload {
 public:
  static constexpr size_t kSteps = escpos::kFlash3Length + escpos::kSettingsBytes;
  const char* Name() const override { return "settings download"; }
  bool Done() const override { return step_ == kSteps; }
  std::string Progress() const override { return std::to_string(step_) + " of " + std::to_string(kSteps) + " bytes"; }
  size_t Take(CommandContext& ctx, std::span<const uint8_t> bytes) override {
    size_t used = 0;
    for (; used < bytes.size() && !Done(); ++used) {
      const uint8_t b = bytes[used];
      if (step_ < escpos::kFlash3Length) {
        flash3_.push_back(b);
        ctx.Answer(kAck);
        ctx.Log("settings: flash3 byte " + std::to_string(step_) + " = " + Hex(b));
      } else {
        const size_t n = step_ - escpos::kFlash3Length + 1;  // record byte 1..13
        record_[n] = b;
        if (n <= escpos::kLastAnsweredSettingsByte) ctx.Answer(kAck);
        ctx.Log("settings: record byte " + std::to_string(n) + " = " + Hex(b));
      }
      if (++step_ == kSteps) {
        ctx.State().settingsRecord = record_;
        ctx.State().flash3 = flash3_;
        ctx.Log("settings record stored");
        ctx.Persist();
      }
    }
    return used;
  }

 private:
  size_t step_ = 0;
  std::vector<uint8_t> record_ = std::vector<uint8_t>(escpos::kSettingsBytes + 1, 0);  // byte 0 is not sent
  std::vector<uint8_t> flash3_;
};

enum class ImageKind { kFont, kFirmware };

const char* ImageName(ImageKind kind) { return kind == ImageKind::kFont ? "font data" : "firmware"; }

// The flash programming after an image: every byte is ignored until the time is over.
class FlashProgramming : public DownloadPhase {
 public:
  FlashProgramming(ImageKind kind, std::vector<uint8_t> image, uint64_t endMs)
      : kind_(kind), image_(std::move(image)), endMs_(endMs) {}
  const char* Name() const override { return "programming"; }
  bool Done() const override { return done_; }
  bool Programming() const override { return true; }
  size_t Take(CommandContext&, std::span<const uint8_t> bytes) override {
    ignored_ += bytes.size();
    return bytes.size();
  }
  std::optional<uint64_t> DueMs(CommandContext& ctx) override {
    if (ctx.Faults().programmingNeverEnds) return std::nullopt;
    return endMs_;
  }
  void OnTime(CommandContext& ctx, uint64_t nowMs) override {
    if (done_ || ctx.Faults().programmingNeverEnds || nowMs < endMs_) return;
    done_ = true;
    if (kind_ == ImageKind::kFont) {
      ctx.State().fontImage = std::move(image_);
    } else {
      ctx.State().firmwareImage = std::move(image_);
      ctx.Settings().malfunction = false;  // the new firmware runs
    }
    ctx.Log(std::string("programming ") + ImageName(kind_) + " done" +
            (ignored_ ? "; " + std::to_string(ignored_) + " bytes ignored meanwhile" : ""));
    ctx.Persist();
  }

 private:
  ImageKind kind_;
  std::vector<uint8_t> image_;
  uint64_t endMs_;
  uint64_t ignored_ = 0;
  bool done_ = false;
};

std::unique_ptr<DownloadPhase> FreshLoaderImage();

// The image after FS C7 / FS C8 (or unasked, from a printer whose firmware is
// lost: its loader waits for an image from the opening of the port, and once
// an image has begun and its bytes stop coming, for an image from its first
// byte again).
class ImageDownload : public BoundedDownload {
 public:
  ImageDownload(ImageKind kind, bool loader) : kind_(kind), loader_(loader) {
    size_ = kind == ImageKind::kFont ? kFontImageSize : kFirmwareImageSize;
    image_.reserve(size_);
  }
  const char* Name() const override { return "image download"; }
  bool Done() const override { return image_.size() == size_; }
  bool LoaderImage() const override { return loader_; }
  std::optional<uint64_t> SilenceBoundMs() const override {
    if (loader_ && image_.empty()) return std::nullopt;
    return BoundedDownload::SilenceBoundMs();
  }
  std::unique_ptr<DownloadPhase> AfterSilence() const override { return loader_ ? FreshLoaderImage() : nullptr; }
  std::string Progress() const override {
    return std::string(ImageName(kind_)) + ", " + std::to_string(image_.size()) + " of " + std::to_string(size_) +
           " bytes";
  }
  size_t Take(CommandContext& ctx, std::span<const uint8_t> bytes) override {
    const size_t n = std::min(bytes.size(), size_ - image_.size());
    image_.insert(image_.end(), bytes.begin(), bytes.begin() + static_cast<long>(n));
    if (Done()) {
      // Over the parallel link the font data image comes from its last byte to its first.
      if (kind_ == ImageKind::kFont && ctx.ParallelLink()) std::reverse(image_.begin(), image_.end());
      const uint32_t ms = ctx.Settings().programmingMs;
      ctx.Log(std::string(ImageName(kind_)) + " image " + std::to_string(size_) + " bytes received; programming " +
              (ctx.Faults().programmingNeverEnds ? std::string("without end (fault)") : std::to_string(ms) + " ms"));
      ctx.BeginPhase(std::make_unique<FlashProgramming>(kind_, std::move(image_), ctx.NowMs() + ms));
    }
    return n;
  }

 private:
  ImageKind kind_;
  bool loader_;
  size_t size_;
  std::vector<uint8_t> image_;
};

std::unique_ptr<DownloadPhase> FreshLoaderImage() { return std::make_unique<ImageDownload>(ImageKind::kFirmware, true); }

// After FS C9: blocks of 256 bytes, each answered; the group permutation is
// undone. The first block comes after the pause the protocol leaves for the
// printer to ready its font memory.
class CompoundDownload : public BoundedDownload {
 public:
  CompoundDownload(int type, size_t length) : type_(type), length_(length), blocksLeft_(CompoundBlockCount(length)) {
    font_.reserve(blocksLeft_ * kCompoundBlockSize);
  }
  const char* Name() const override { return "compound font download"; }
  std::optional<uint64_t> SilenceBoundMs() const override {
    const bool begun = !font_.empty() || !block_.empty();
    return begun ? kStalledCommandMs : escpos::kCompoundEntryPauseMs + kStalledCommandMs;
  }
  bool Done() const override { return blocksLeft_ == 0; }
  std::string Progress() const override {
    return "type " + std::to_string(type_) + ", " + std::to_string(font_.size() / kCompoundBlockSize) + " of " +
           std::to_string(font_.size() / kCompoundBlockSize + blocksLeft_) + " blocks";
  }
  size_t Take(CommandContext& ctx, std::span<const uint8_t> bytes) override {
    size_t used = 0;
    while (used < bytes.size() && !Done()) {
      const size_t n = std::min(bytes.size() - used, kCompoundBlockSize - block_.size());
      block_.insert(block_.end(), bytes.begin() + static_cast<long>(used), bytes.begin() + static_cast<long>(used + n));
      used += n;
      if (block_.size() < kCompoundBlockSize) break;
      // Sent byte k of a group is original byte p(k).
      for (size_t g = 0; g < kCompoundBlockSize; g += kCompoundGroupSize) {
        uint8_t original[kCompoundGroupSize];
        for (size_t k = 0; k < kCompoundGroupSize; ++k) original[kCompoundGroupPermutation[k]] = block_[g + k];
        font_.insert(font_.end(), original, original + kCompoundGroupSize);
      }
      block_.clear();
      --blocksLeft_;
      ctx.Answer(kAck);
      ctx.Log("compound font: block " + std::to_string(font_.size() / kCompoundBlockSize));
      if (Done()) {
        font_.resize(length_);
        ctx.State().compoundFont = std::move(font_);
        ctx.State().compoundFontType = type_;
        ctx.Log("compound font type " + std::to_string(type_) + " stored, " + std::to_string(length_) + " bytes");
        ctx.Persist();
      }
    }
    return used;
  }

 private:
  int type_;
  size_t length_;
  size_t blocksLeft_;
  std::vector<uint8_t> block_;
  std::vector<uint8_t> font_;
};

void Entry(CommandContext& ctx, const Command& c) {
  const std::string key(c.head.begin() + 2, c.head.end());
  ctx.Parameters("key \"" + Printable(c.head.subspan(2)) + "\"");
  if (key != ctx.Key()) {
    ctx.Note(", wrong key");
    return ctx.Answer(ctx.Settings().wrongKeyAnswer);
  }
  ctx.Answer(kAck);
  if (c[1] == escpos::kEntrySettings) {
    ctx.BeginPhase(std::make_unique<SettingsDownload>());
  } else {
    const ImageKind kind = c[1] == escpos::kEntryFontData ? ImageKind::kFont : ImageKind::kFirmware;
    ctx.BeginPhase(std::make_unique<ImageDownload>(kind, false));
  }
}

void CompoundEntry(CommandContext& ctx, const Command& c) {
  const int type = c[3];
  const size_t length = c[2] == 0 ? CompoundFontLength(type) : 0;
  if (length == 0) {
    ctx.Note(", unknown font type");
    return ctx.Answer(ctx.Settings().wrongKeyAnswer);
  }
  ctx.Note(", type " + std::to_string(type) + ", " + std::to_string(CompoundBlockCount(length)) + " blocks");
  ctx.Answer(kAck);
  ctx.BeginPhase(std::make_unique<CompoundDownload>(type, length));
}

// FS, the function and the programming key; a sample carries the factory key.
constexpr LengthRule kEntryLength = Fixed(2 + escpos::kProgrammingKeyLength);
constexpr escpos::Sequence EntrySample(uint8_t function) {
  return escpos::DownloadEntry(function, escpos::kDefaultProgrammingKey);
}

constexpr CommandRow kRows[] = {
    {.prefix = kFs, .code = escpos::kEntrySettings, .length = kEntryLength, .name = "settings download",
     .run = Entry, .flags = kHideParameters, .sample = EntrySample(escpos::kEntrySettings)},
    {.prefix = kFs, .code = escpos::kEntryFontData, .length = kEntryLength, .name = "font data download",
     .run = Entry, .flags = kHideParameters, .sample = EntrySample(escpos::kEntryFontData)},
    {.prefix = kFs, .code = escpos::kEntryFirmware, .length = kEntryLength, .name = "firmware download",
     .run = Entry, .flags = kHideParameters, .sample = EntrySample(escpos::kEntryFirmware)},
    {.prefix = kFs, .code = escpos::kEntryCompoundFont, .length = Fixed(4), .name = "compound font download",
     .run = CompoundEntry, .sample = escpos::CompoundFontEntry(3)},
};

}  // namespace

std::unique_ptr<DownloadPhase> LoaderImageDownload() { return FreshLoaderImage(); }

std::span<const CommandRow> DownloadCommands() { return kRows; }

}  // namespace tovek::vprinter
