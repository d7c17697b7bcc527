#include "simulator/printer_engine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "escpos/download.h"
#include "escpos/font_layout.h"
#include "platform/time/tick.h"
#include "simulator/commands/byte_runs.h"
#include "simulator/commands/code_pages.h"
#include "simulator/commands/download.h"
#include "simulator/commands/family.h"

namespace tovek::vprinter {
namespace {

uint64_t Now() { return CurrentClock().NowMs(); }

std::string HeadMnemonic(std::span<const uint8_t> head) {
  if (head.empty()) return {};
  const bool prefix = head[0] == kEsc || head[0] == kGs || head[0] == kFs || head[0] == kDle;
  return CommandMnemonic(head[0], prefix && head.size() > 1 ? head[1] : kNoCode);
}

}  // namespace

// The engine as its command handlers see it.
class PrinterEngine::Context : public CommandContext {
 public:
  explicit Context(PrinterEngine& engine) : e_(engine) {}
  // A handler that may change the state may change the codec the log decodes by.
  PrinterState& State() override {
    e_.logCodec_.reset();
    return e_.state_;
  }
  PrinterSettings& Settings() override { return e_.options_.settings; }
  const PrinterFaults& Faults() override { return e_.options_.faults; }
  PendingDefinitions& Pending() override { return e_.pending_; }
  uint64_t NowMs() override { return Now(); }
  const std::string& Key() override { return e_.KeyLocked(); }
  bool ParallelLink() override { return e_.parallelLink_; }
  void Answer(uint8_t byte) override { e_.log_.Answered(e_.Answer(byte)); }
  void Parameters(std::string text) override { e_.log_.Parameters(std::move(text)); }
  void Describe(std::string text) override { e_.log_.Describe(std::move(text)); }
  void Note(std::string text) override { e_.log_.Note(text); }
  void Log(std::string line) override { e_.log_.HandlerLine(std::move(line)); }
  void Persist() override { e_.Persist(); }
  void BeginPhase(std::unique_ptr<DownloadPhase> phase) override { e_.nextPhase_ = std::move(phase); }
  void ClearParser() override { e_.clearParser_ = true; }
  void OpenDrawer() override {
    PrinterState& s = e_.state_;
    ++s.drawerPulses;
    s.drawerOpen = true;
    const uint32_t closeMs = e_.options_.settings.drawerCloseMs;
    if (closeMs > 0) e_.drawerCloseAtMs_ = Now() + closeMs;
    e_.Persist();
  }

 private:
  PrinterEngine& e_;
};

PrinterEngine::PrinterEngine(Options options)
    : options_(std::move(options)),
      log_(options_.logMemoryLines,
           [this](std::span<const uint8_t> text, size_t* used, std::string& out) { DecodeText(text, used, out); }) {
  for (int b = 0; b < 256; ++b) {
    const uint8_t byte = static_cast<uint8_t>(b);
    textByte_[byte] = byte >= 0x20 && byte != 0x7F && !StartsCommand(byte);
    textIsPrintable_ = textIsPrintable_ && textByte_[byte] == IsPrintable(byte);
    const auto row = FindCommand(std::span(&byte, 1));
    singleRow_[byte] = row ? *row : nullptr;
  }
  log_.SetListener(options_.logListener);
  if (!options_.stateFolder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(options_.stateFolder, ec);
    if (ec) {
      startError_ = Error{{}, "cannot create the state folder " + options_.stateFolder, ec.message()};
    } else if (Status loaded = LoadState(options_.stateFolder, &state_); !loaded) {
      startError_ = loaded.error();
    } else {
      stateLoaded_ = !options_.stateReadOnly;  // a read-only folder is never written
    }
  }
  state_.profile = options_.profile;
  for (int b = 0; b < 256; ++b) {
    const CommandRow* row = singleRow_[static_cast<size_t>(b)];
    logOnly_[static_cast<size_t>(b)] = row && !row->run && !(row->flags & kRealTime) &&
                                       KnowsDialect(state_.profile.kind, row->dialect);
  }
  // A drawer left open by the last run closes after its time, counted from now.
  if (state_.drawerOpen && options_.settings.drawerCloseMs > 0) {
    drawerCloseAtMs_ = Now() + options_.settings.drawerCloseMs;
  }
  std::string error;
  if (!options_.capturePath.empty() && !(capture_ = OpenRawFile(options_.capturePath, "wb", &error))) {
    startError_ = Error{{}, {}, "cannot open the capture file " + error};
  }
  if (!options_.logPath.empty()) {
    if (Status opened = log_.OpenFile(options_.logPath); !opened) {
      startError_ = Error{{}, {}, "cannot open the log file " + opened.error().Text()};
    }
  }
}

PrinterEngine::~PrinterEngine() {
  std::lock_guard lock(mutex_);
  log_.Flush();
  if (stateLoaded_) (void)SaveState(options_.stateFolder, state_);
}

const std::string& PrinterEngine::KeyLocked() {
  key_ = options_.settings.key.empty() ? std::string(escpos::kDefaultProgrammingKey) : options_.settings.key;
  return key_;
}

// --- the log ---

const std::vector<uint8_t>& PrinterEngine::FontImageLocked() const {
  return state_.fontImage.size() == kFontImageSize ? state_.fontImage : options_.defaultFontImage;
}

// A text run as the printer prints it: decoded by its codec (the code page
// ESC t selects, UTF-8, the double-byte set in Kanji mode). The codec is
// found again only after a handler reached the state.
void PrinterEngine::DecodeText(std::span<const uint8_t> text, size_t* used, std::string& out) {
  if (!logCodec_) logCodec_ = CodecOf(state_, FontImageLocked());
  AppendForLog(out, text, *logCodec_, used);
}

void PrinterEngine::FlushLog() {
  std::lock_guard lock(mutex_);
  log_.Flush();
  log_.FlushFile();
}

// --- receiving ---

void PrinterEngine::Receive(std::span<const uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  if (TimersPendingLocked()) PollLocked(Now());
  quietSinceMs_.reset();
  ReceiveLocked(bytes);
  if (capture_) std::fflush(capture_.get());
  log_.FlushFile();
}

void PrinterEngine::ReceiveLocked(std::span<const uint8_t> bytes) {
  const int64_t dropAfter = options_.faults.dropLinkAfterBytes;
  size_t i = 0;
  while (i < bytes.size() && !dropRequested_) {
    std::span<const uint8_t> rest = bytes.subspan(i);
    if (dropAfter >= 0) {
      const uint64_t left = received_ < static_cast<uint64_t>(dropAfter) ? dropAfter - received_ : 0;
      rest = rest.first(std::min<uint64_t>(rest.size(), left));
    }
    size_t used = 0;
    if (rest.empty()) {
      // the link drops below
    } else if (phase_) {
      Context ctx(*this);
      used = phase_->Take(ctx, rest);
      if (nextPhase_) {
        phase_ = std::move(nextPhase_);
      } else if (phase_->Done() || used == 0) {
        phase_.reset();
      }
    } else if (parse_.stage == Parse::Stage::kData) {
      used = ParseData(rest);
    } else if (parse_.stage == Parse::Stage::kIdle && realTime_.empty() && textByte_[rest[0]]) {
      used = TakeText(rest);
    } else {
      ScanRealTime(rest[0]);
      ParseByte(rest[0]);
      used = 1;
    }
    received_ += used;
    i += used;
    if (clearParser_) {
      clearParser_ = false;
      if (parse_.stage != Parse::Stage::kIdle) DropIncomplete("the buffers were cleared (DLE DC4 8)");
    }
    if (dropAfter >= 0 && received_ >= static_cast<uint64_t>(dropAfter)) {
      dropRequested_ = true;
      log_.Write("link dropped after " + std::to_string(received_) + " bytes (fault)");
    }
  }
  // What was taken in, for the records.
  const auto taken = bytes.first(i);
  if (capture_) std::fwrite(taken.data(), 1, taken.size(), capture_.get());
  if (options_.tap) options_.tap->Took(taken);
}

// Printable bytes outside any command, and the single-byte commands among
// them that only show in the log (LF, CR, HT ... while no page observer
// draws them): the log's text run and the page observer take them as the
// parser would one by one. None of them is a DLE, so no real-time command
// begins among them. Returns how many were taken.
size_t PrinterEngine::TakeText(std::span<const uint8_t> bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (!textByte_[bytes[i]]) {
      if (!logOnly_[bytes[i]] || observer_) break;
      log_.SingleByteCommand(*singleRow_[bytes[i]]);
      ++i;
      continue;
    }
    size_t n = 1;
    if (textIsPrintable_) {
      n += PrintableRun(bytes.data() + i + 1, bytes.size() - i - 1);
    } else {
      while (i + n < bytes.size() && textByte_[bytes[i + n]]) ++n;
    }
    const auto run = bytes.subspan(i, n);
    i += n;
    if (!observer_) {
      log_.Text(run);
      continue;
    }
    // In step, so that what the observer writes comes between the same bytes.
    for (size_t k = 0; k < n; ++k) {
      log_.Text(run[k]);
      observer_->OnText(run.subspan(k, 1), state_, log_.Now());
    }
  }
  return i;
}

// A run of a command's data: real-time commands inside it are executed as
// they come; the run is handed to the command's data hook.
size_t PrinterEngine::ParseData(std::span<const uint8_t> bytes) {
  const size_t n = std::min<uint64_t>(parse_.dataLeft, bytes.size());
  size_t scanned = 0;
  while (scanned < n && !clearParser_) {
    if (realTime_.empty()) {
      const void* dle = std::memchr(bytes.data() + scanned, kDle, n - scanned);
      if (!dle) {
        scanned = n;
        break;
      }
      scanned = static_cast<size_t>(static_cast<const uint8_t*>(dle) - bytes.data());
    }
    ScanRealTime(bytes[scanned++]);
  }
  const std::span<const uint8_t> run = bytes.first(scanned);
  if (parse_.heldAll && parse_.held.size() + run.size() <= kHeldData) {
    parse_.held.insert(parse_.held.end(), run.begin(), run.end());
  } else {
    parse_.heldAll = false;
  }
  const Command command = CurrentCommand();
  if (parse_.row->data && !command.foreign) {
    Context ctx(*this);
    parse_.row->data(ctx, command, run, parse_.dataOffset);
  }
  if (observer_) observer_->OnData(command, run, parse_.dataOffset, log_.ForData());
  parse_.bytes += run.size();
  parse_.dataOffset += run.size();
  parse_.dataLeft -= run.size();
  if (parse_.dataLeft == 0) {
    if (parse_.row->length.kind == LengthRule::Kind::kBlocks) {
      NextBlock();
    } else {
      CompleteCommand();
    }
  }
  return scanned;
}

void PrinterEngine::ParseByte(uint8_t b) {
  Parse& p = parse_;
  switch (p.stage) {
    case Parse::Stage::kIdle: {
      if (b == kEsc || b == kGs || b == kFs || b == kDle) {
        log_.EndText();
        p.head.assign(1, b);
        p.bytes = 1;
        p.stage = Parse::Stage::kHead;
        return;
      }
      if (const CommandRow* row = singleRow_[b]) {
        if (logOnly_[b] && !observer_) {
          // A single byte that only shows in the log (LF, CR, HT ... without a page observer).
          log_.SingleByteCommand(*row);
          return;
        }
        p.head.assign(1, b);
        p.bytes = 1;
        p.row = row;
        CompleteCommand();
        return;
      }
      if (b >= 0x20 && b != 0x7F) {
        log_.Text(b);
        if (observer_) observer_->OnText(std::span(&b, 1), state_, log_.Now());
        return;
      }
      log_.WriteRepeatable(Hex(b) + " (control byte)");
      return;
    }
    case Parse::Stage::kHead: {
      p.head.push_back(b);
      ++p.bytes;
      if (!p.row) {
        const auto found = FindCommand(p.head);
        if (!found) return;
        if (!*found) return UnknownCommand();
        p.row = *found;
        // A form told by the byte after its head (a bare ESC 4): that byte is the parser's again.
        if (p.head.size() > p.row->length.head) {
          const std::vector<uint8_t> after(p.head.begin() + p.row->length.head, p.head.end());
          p.head.resize(p.row->length.head);
          p.bytes = p.head.size();
          StartData();
          for (uint8_t next : after) ParseByte(next);
          return;
        }
      }
      if (p.head.size() >= p.row->length.head) StartData();
      return;
    }
    case Parse::Stage::kBlockHead: {
      p.blockHead.push_back(b);
      ++p.bytes;
      if (p.heldAll && p.held.size() < kHeldData) {
        p.held.push_back(b);
      } else {
        p.heldAll = false;
      }
      if (p.blockHead.size() < p.row->length.blockHead) return;
      const uint64_t length = CountedDataLength(p.row->length, p.head, p.blockHead);
      p.dataOffset = 0;
      const Command command = CurrentCommand();
      if (p.row->data && !command.foreign) {
        Context ctx(*this);
        p.row->data(ctx, command, {}, 0);
      }
      if (length == 0) return NextBlock();
      p.dataLeft = length;
      p.stage = Parse::Stage::kData;
      return;
    }
    case Parse::Stage::kTerminated: {
      ++p.bytes;
      if (p.heldAll && p.held.size() < kHeldData) {
        p.held.push_back(b);
      } else {
        p.heldAll = false;
      }
      const Command command = CurrentCommand();
      if (p.row->data && !command.foreign) {
        Context ctx(*this);
        p.row->data(ctx, command, std::span(&b, 1), p.dataOffset);
      }
      if (observer_) observer_->OnData(command, std::span(&b, 1), p.dataOffset, log_.ForData());
      ++p.dataOffset;
      if (b == p.row->length.terminator || p.dataOffset >= p.row->length.maxData) CompleteCommand();
      return;
    }
    case Parse::Stage::kData:
      return;  // taken by ParseData
  }
}

void PrinterEngine::StartData() {
  Parse& p = parse_;
  const LengthRule& rule = p.row->length;
  p.held.clear();
  p.heldAll = true;
  p.dataOffset = 0;
  switch (rule.kind) {
    case LengthRule::Kind::kFixed:
      return CompleteCommand();
    case LengthRule::Kind::kCounted:
      p.dataLength = CountedDataLength(rule, p.head);
      if (p.dataLength == 0) return CompleteCommand();
      p.heldAll = p.dataLength <= kHeldData;
      p.dataLeft = p.dataLength;
      p.stage = Parse::Stage::kData;
      return;
    case LengthRule::Kind::kTerminated:
      p.stage = Parse::Stage::kTerminated;
      return;
    case LengthRule::Kind::kBlocks:
      p.blocksLeft = FieldValue(rule.count, p.head, {});
      p.block = 0;
      if (p.blocksLeft == 0) return CompleteCommand();
      p.blockHead.clear();
      p.stage = Parse::Stage::kBlockHead;
      return;
  }
}

void PrinterEngine::NextBlock() {
  Parse& p = parse_;
  ++p.block;
  if (--p.blocksLeft == 0) return CompleteCommand();
  p.blockHead.clear();
  p.stage = Parse::Stage::kBlockHead;
}

Command PrinterEngine::CurrentCommand() const {
  const Parse& p = parse_;
  Command c;
  c.row = p.row;
  c.head = p.head;
  const LengthRule::Kind kind = p.row ? p.row->length.kind : LengthRule::Kind::kFixed;
  c.dataLength = kind == LengthRule::Kind::kCounted ? p.dataLength : p.bytes - p.head.size();
  if (p.heldAll) c.data = p.held;
  c.block = p.block;
  c.blockHead = p.blockHead;
  c.foreign = p.row && !KnowsDialect(state_.profile.kind, p.row->dialect);
  return c;
}

void PrinterEngine::CompleteCommand() {
  Context ctx(*this);
  Parse& p = parse_;
  const CommandRow& row = *p.row;
  Command command = CurrentCommand();
  if (!(row.flags & kRealTime)) {  // real-time commands were executed by ScanRealTime
    const PrintState before = state_.print;
    log_.Begin();
    if (command.foreign) {
      log_.Note(std::string("; ") + DialectName(row.dialect) + " that the " + ProfileName(state_.profile.kind) +
                " profile does not know: ignored");
    } else if (row.run) {
      row.run(ctx, command);
    }
    if (observer_) observer_->OnCommand(command, before, state_, log_.ForCommand());
    std::string parameters;
    size_t first = 2;
    if ((row.flags & kShowSelectorChar) && p.head.size() > 2) {
      const uint8_t s = p.head[2];
      parameters = " " + std::string(1, static_cast<char>(s > 0x20 && s < 0x7F ? s : '?'));
      first = 3;
    }
    for (size_t i = first; i < p.head.size(); ++i) parameters += " " + std::to_string(p.head[i]);
    if ((row.flags & kShowHeldData) && command.DataHeld() && command.data.size() <= 16) {
      for (uint8_t d : command.data) parameters += " " + std::to_string(d);
    }
    log_.End(row, parameters);
  }
  log_.EndData(false);
  ResetParse();
  if (nextPhase_) phase_ = std::move(nextPhase_);
}

// The parser back to idle; its buffers keep their room for the next command.
void PrinterEngine::ResetParse() {
  Parse& p = parse_;
  p.stage = Parse::Stage::kIdle;
  p.row = nullptr;
  p.head.clear();
  p.held.clear();
  p.heldAll = true;
  p.dataLength = p.dataLeft = p.dataOffset = p.blocksLeft = 0;
  p.block = 0;
  p.blockHead.clear();
  p.bytes = 0;
}

void PrinterEngine::UnknownCommand() {
  std::string line = HeadMnemonic(parse_.head);
  for (size_t i = 2; i < parse_.head.size(); ++i) line += " " + std::to_string(parse_.head[i]);
  log_.Write(line + " (unknown command)");
  ResetParse();
}

// The command the parser is inside, for a real-time command that comes in it.
std::string PrinterEngine::EnclosingCommand() const {
  const Parse& p = parse_;
  if (p.stage == Parse::Stage::kIdle) return {};
  if (p.head[0] == kDle && (!p.row || (p.row->flags & kRealTime))) return {};  // that is this command
  return HeadMnemonic(p.head);
}

// Real-time commands are executed as soon as their last byte arrives, also
// inside another command's parameters or data (whose bytes they still are).
void PrinterEngine::ScanRealTime(uint8_t b) {
  if (realTime_.empty()) {
    if (b != kDle) return;
    realTime_.push_back(b);
    realTimeInside_ = EnclosingCommand();
    return;
  }
  realTime_.push_back(b);
  const auto found = FindCommand(realTime_);
  if (!found) return;  // its selector is still to come
  const CommandRow* row = *found;
  if (!row || !(row->flags & kRealTime)) {
    realTime_.clear();
    if (b == kDle) {
      realTime_.push_back(b);
      realTimeInside_ = EnclosingCommand();
    }
    return;
  }
  if (!CommandLength(*row, realTime_)) return;
  Context ctx(*this);
  Command command;
  command.row = row;
  command.head = realTime_;
  log_.Begin();
  if (row->run) row->run(ctx, command);
  if (!realTimeInside_.empty()) log_.Note(", inside " + realTimeInside_);
  std::string parameters;
  for (size_t i = 2; i < realTime_.size(); ++i) parameters += " " + std::to_string(realTime_[i]);
  // The observer's lines of an enclosing command's data stay that command's.
  log_.End(*row, parameters, false);
  realTime_.clear();
}

bool PrinterEngine::IncompleteLocked() const { return parse_.stage != Parse::Stage::kIdle || !realTime_.empty(); }

void PrinterEngine::DropIncomplete(const std::string& why) {
  // A command that waits for the byte telling its form, and is whole in the
  // form without one (a bare ESC 4), is that form.
  if (parse_.stage == Parse::Stage::kHead && !parse_.row) {
    if (const CommandRow* row = FormWithoutSelector(parse_.head)) {
      parse_.row = row;
      StartData();
    }
  }
  const Parse& p = parse_;
  const bool inCommand = p.stage != Parse::Stage::kIdle;
  if (inCommand) {
    std::string name = HeadMnemonic(p.head);
    if (p.row) {
      if ((p.row->flags & kShowSelectorChar) && p.head.size() > 2) name += " " + std::string(1, static_cast<char>(p.head[2]));
      name += std::string(" (") + p.row->name + ")";
    }
    std::optional<uint64_t> total;
    if (p.row && p.row->length.kind == LengthRule::Kind::kFixed) total = p.row->length.head;
    if (p.row && p.row->length.kind == LengthRule::Kind::kCounted && p.head.size() >= p.row->length.head) {
      total = p.head.size() + p.dataLength;
    }
    log_.Write(name + " dropped: " + std::to_string(p.bytes) + (total ? " of " + std::to_string(*total) : "") +
               (p.bytes == 1 && !total ? " byte" : " bytes") + " came, " + why);
    if (observer_ && p.row) observer_->OnDropped(CurrentCommand(), log_.ForData());
    log_.EndData(true);
    pending_ = PendingDefinitions{};
    ResetParse();
  }
  // A real-time command that began inside another command still in progress
  // (else the parser had its bytes too). One that began with the last bytes
  // of a command since completed drops nothing: those bytes were the command's.
  if (inCommand && !realTime_.empty() && !realTimeInside_.empty()) {
    log_.Write(HeadMnemonic(realTime_) + " dropped: " + std::to_string(realTime_.size()) +
               (realTime_.size() == 1 ? " byte" : " bytes") + " came, " + why);
  }
  realTime_.clear();
}

// --- time ---

void PrinterEngine::PollLocked(uint64_t now) {
  if (phase_) {
    Context ctx(*this);
    if (const auto due = phase_->DueMs(ctx); due && now >= *due) {
      phase_->OnTime(ctx, now);
      if (nextPhase_) {
        phase_ = std::move(nextPhase_);
      } else if (phase_->Done()) {
        phase_.reset();
      }
    }
  }
  if (drawerCloseAtMs_ && now >= *drawerCloseAtMs_) {
    drawerCloseAtMs_.reset();
    if (state_.drawerOpen) {
      state_.drawerOpen = false;
      log_.Write("drawer closed");
      Persist();
    }
  }
}

bool PrinterEngine::TimersPendingLocked() {
  if (drawerCloseAtMs_) return true;
  if (!phase_) return false;
  Context ctx(*this);
  return phase_->DueMs(ctx).has_value();
}

// The silence before a stalled command is dropped counts from the first Poll
// after the last byte: the front end calls Poll when it finds its line empty,
// so a byte that waited on the line while the printer was slow to read it
// never counts as silence. A download mode's silence counts likewise, once
// its answers have gone (the host waits for them before it goes on).
void PrinterEngine::Poll() {
  std::lock_guard lock(mutex_);
  const bool stalled = !phase_ && IncompleteLocked();
  const bool modeWaits = phase_ && phase_->SilenceBoundMs();
  if (!stalled && !modeWaits && !TimersPendingLocked()) return;  // an idle printer never reads the clock
  const uint64_t now = Now();
  PollLocked(now);
  if (stalled && !phase_) {
    if (!quietSinceMs_) quietSinceMs_ = now;
    if (now - *quietSinceMs_ >= kStalledCommandMs) {
      DropIncomplete("then " + std::to_string(now - *quietSinceMs_) + " ms without a byte");
    }
  } else if (const auto bound = phase_ ? phase_->SilenceBoundMs() : std::nullopt) {
    if (!answers_.empty()) {
      quietSinceMs_.reset();
    } else {
      if (!quietSinceMs_) quietSinceMs_ = now;
      if (now - *quietSinceMs_ >= *bound) EndMode("then " + std::to_string(now - *quietSinceMs_) + " ms without a byte", true);
    }
  }
  log_.FlushFile();
}

// A download mode whose bytes stopped coming, or whose port closed, ends with
// a line that says how far it got.
void PrinterEngine::EndMode(const std::string& why, bool silence) {
  const std::string progress = phase_->Progress();
  log_.Write(std::string(phase_->Name()) + " ended" + (progress.empty() ? "" : " (" + progress + ")") + ", " + why);
  phase_ = silence ? phase_->AfterSilence() : nullptr;
  quietSinceMs_.reset();
}

void PrinterEngine::PortOpened() {
  std::lock_guard lock(mutex_);
  if (TimersPendingLocked()) PollLocked(Now());
  if (!options_.settings.malfunction) return;
  // A printer whose firmware is broken sits in its loader and waits for an
  // image. It announces itself at every opening of the port, and an image
  // left unfinished by an earlier opening starts again from its first byte.
  const bool restart = phase_ && phase_->LoaderImage();
  if (!restart && (phase_ || IncompleteLocked())) return;
  std::string note = "port opened: firmware loader ready";
  if (restart) note += " (an unfinished image dropped: " + phase_->Progress() + ")";
  note += Answer(kAck);
  log_.Write(note);
  phase_ = LoaderImageDownload();
}

void PrinterEngine::PortClosed() {
  std::lock_guard lock(mutex_);
  if (phase_ && phase_->EndsAtClose()) {
    EndMode("the port was closed", false);
  } else if (!phase_ && IncompleteLocked()) {
    DropIncomplete("the port was closed");
  }
  log_.Flush();
  log_.FlushFile();
}

void PrinterEngine::SetParallelLink(bool parallel) {
  std::lock_guard lock(mutex_);
  parallelLink_ = parallel;
}

void PrinterEngine::SetPageObserver(PageObserver* observer) {
  std::lock_guard lock(mutex_);
  observer_ = observer;
}

std::optional<std::string> PrinterEngine::FlushPage() {
  std::lock_guard lock(mutex_);
  if (!observer_) return std::nullopt;
  log_.Flush();
  std::string reply = observer_->Flush(state_, log_.Now());
  log_.FlushFile();
  return reply;
}

// --- answers ---

std::string PrinterEngine::Answer(uint8_t b) {
  ++answersSent_;
  const PrinterFaults& f = options_.faults;
  if (options_.settings.silent) return " -> " + Hex(b) + " withheld (silent)";
  if (f.silentAfterAnswers >= 0 && answersSent_ > static_cast<uint64_t>(f.silentAfterAnswers)) {
    return " -> " + Hex(b) + " withheld (fault: silent after " + std::to_string(f.silentAfterAnswers) + ")";
  }
  std::string note;
  if (f.wrongAnswerAt > 0 && answersSent_ == static_cast<uint64_t>(f.wrongAnswerAt)) {
    note = " -> " + Hex(f.wrongByte) + " (fault: wrong answer instead of " + Hex(b) + ")";
    b = f.wrongByte;
  } else {
    note = " -> " + Hex(b);
  }
  if (f.answerDelayMs > 0) note += " after " + std::to_string(f.answerDelayMs) + " ms";
  answers_.push_back({b, f.answerDelayMs > 0 ? Now() + f.answerDelayMs : 0});
  return note;
}

// An idle printer never reads the clock, so a test's clock may go away while
// the printer's thread still runs.
std::vector<uint8_t> PrinterEngine::TakeAnswers(bool ignoreDelay) {
  std::lock_guard lock(mutex_);
  std::optional<uint64_t> now;
  auto clock = [&] {
    if (!now) now = Now();
    return *now;
  };
  if (TimersPendingLocked()) PollLocked(clock());
  std::vector<uint8_t> out;
  while (!answers_.empty() &&
         (ignoreDelay || answers_.front().dueMs == 0 || answers_.front().dueMs <= clock())) {
    out.push_back(answers_.front().byte);
    answers_.pop_front();
  }
  return out;
}

std::optional<uint64_t> PrinterEngine::MsUntilNextEvent() {
  std::lock_guard lock(mutex_);
  const bool stalled = !phase_ && IncompleteLocked();
  const std::optional<uint64_t> modeBound = phase_ ? phase_->SilenceBoundMs() : std::nullopt;
  if (!TimersPendingLocked() && !stalled && !modeBound) {
    if (answers_.empty()) return std::nullopt;
    if (answers_.front().dueMs == 0) return 0;
  }
  const uint64_t now = Now();
  std::optional<uint64_t> due;
  auto consider = [&](uint64_t at) {
    const uint64_t wait = at > now ? at - now : 0;
    if (!due || wait < *due) due = wait;
  };
  if (!answers_.empty()) consider(answers_.front().dueMs);
  if (phase_) {
    Context ctx(*this);
    if (const auto at = phase_->DueMs(ctx)) consider(*at);
  }
  if (drawerCloseAtMs_) consider(*drawerCloseAtMs_);
  // A stalled command's silence counts from when its line was found empty;
  // until then (bytes still coming) it is no event.
  if (stalled && quietSinceMs_) consider(*quietSinceMs_ + kStalledCommandMs);
  if (modeBound && quietSinceMs_ && answers_.empty()) consider(*quietSinceMs_ + *modeBound);
  return due;
}

// --- state ---

void PrinterEngine::Persist() {
  if (!stateLoaded_) return;  // no folder, or one that could not be read: left as it is
  if (Status saved = SaveState(options_.stateFolder, state_); !saved) {
    log_.Write("cannot save state: " + saved.error().Text());
  }
}

bool PrinterEngine::LinkDropRequested() {
  std::lock_guard lock(mutex_);
  return dropRequested_;
}

int64_t PrinterEngine::DropLinkAfterBytes() {
  std::lock_guard lock(mutex_);
  return options_.faults.dropLinkAfterBytes;
}

PrinterSettings PrinterEngine::Settings() {
  std::lock_guard lock(mutex_);
  return options_.settings;
}

void PrinterEngine::SetSettings(const PrinterSettings& settings) {
  std::lock_guard lock(mutex_);
  options_.settings = settings;
}

PrinterFaults PrinterEngine::Faults() {
  std::lock_guard lock(mutex_);
  return options_.faults;
}

void PrinterEngine::SetFaults(const PrinterFaults& faults) {
  std::lock_guard lock(mutex_);
  options_.faults = faults;
}

void PrinterEngine::SetStatus(uint8_t status) {
  std::lock_guard lock(mutex_);
  options_.settings.status = status;
}

void PrinterEngine::SetSilent(bool silent) {
  std::lock_guard lock(mutex_);
  options_.settings.silent = silent;
}

void PrinterEngine::SetDrawerOpen(bool open) {
  std::lock_guard lock(mutex_);
  state_.drawerOpen = open;
  drawerCloseAtMs_.reset();
  if (open && options_.settings.drawerCloseMs > 0) drawerCloseAtMs_ = Now() + options_.settings.drawerCloseMs;
  log_.Write(open ? "drawer opened (control)" : "drawer closed (control)");
  Persist();
}

PrinterState PrinterEngine::State() {
  std::lock_guard lock(mutex_);
  if (TimersPendingLocked()) PollLocked(Now());
  return state_;
}

uint64_t PrinterEngine::ReceivedCount() {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<std::string> PrinterEngine::LogLines() {
  std::lock_guard lock(mutex_);
  return log_.Lines();
}

uint64_t PrinterEngine::AnswersSent() {
  std::lock_guard lock(mutex_);
  return answersSent_;
}

bool PrinterEngine::Programming() {
  std::lock_guard lock(mutex_);
  if (TimersPendingLocked()) PollLocked(Now());
  return phase_ && phase_->Programming();
}

bool PrinterEngine::InDownloadMode() {
  std::lock_guard lock(mutex_);
  if (TimersPendingLocked()) PollLocked(Now());
  return phase_ != nullptr;
}

Status PrinterEngine::Save() {
  std::lock_guard lock(mutex_);
  if (options_.stateFolder.empty()) return {};
  if (!stateLoaded_) {
    return Error{{}, "the state folder " + options_.stateFolder + " could not be read", "it is left as it is"};
  }
  return SaveState(options_.stateFolder, state_);
}

std::string PrinterEngine::Dump() {
  std::lock_guard lock(mutex_);
  if (TimersPendingLocked()) PollLocked(Now());
  std::ostringstream o;
  const PrinterSettings& s = options_.settings;
  const PrinterFaults& f = options_.faults;
  o << "status " << Hex(s.status) << "\n";
  o << "printer id " << Hex(s.printerId) << "\n";
  o << "drawer " << (state_.drawerOpen ? "open" : "closed") << "\n";
  o << "silent " << (s.silent ? "on" : "off") << "\n";
  o << "malfunction " << (s.malfunction ? "on" : "off") << "\n";
  o << "programming-ms " << s.programmingMs << "\n";
  o << "mode " << (phase_ ? phase_->Name() : "normal");
  if (phase_ && !phase_->Progress().empty()) o << " (" << phase_->Progress() << ")";
  o << "\n";
  o << "faults silent-after " << f.silentAfterAnswers << " wrong-at " << f.wrongAnswerAt << " wrong-byte "
    << Hex(f.wrongByte) << " delay " << f.answerDelayMs << " drop-after " << f.dropLinkAfterBytes
    << " programming-forever " << (f.programmingNeverEnds ? "on" : "off") << "\n";
  o << "received " << received_ << " bytes, answered " << answersSent_ << "\n";
  o << "settings record";
  if (state_.settingsRecord.empty()) o << " none";
  for (size_t i = 1; i < state_.settingsRecord.size(); ++i) o << " " << Hex(state_.settingsRecord[i]);
  o << "\n";
  o << "flash3";
  if (state_.flash3.empty()) o << " none";
  for (uint8_t b : state_.flash3) o << " " << Hex(b);
  o << "\n";
  o << "font image " << state_.fontImage.size() << " bytes\n";
  o << "firmware image " << state_.firmwareImage.size() << " bytes\n";
  o << "compound font type " << state_.compoundFontType << ", " << state_.compoundFont.size() << " bytes\n";
  o << "NV images " << state_.logos.size();
  for (const NvLogo& logo : state_.logos) o << " " << logo.widthBytes * 8 << "x" << logo.heightBytes * 8;
  o << "\n";
  o << "bit image ";
  if (state_.bitImage.columns.empty()) {
    o << "none\n";
  } else {
    o << state_.bitImage.widthBytes * 8 << "x" << state_.bitImage.heightBytes * 8 << "\n";
  }
  o << "test pages " << state_.testPagesPrinted << ", cuts " << state_.cuts << ", drawer pulses "
    << state_.drawerPulses << "\n";
  return o.str();
}

}  // namespace tovek::vprinter
