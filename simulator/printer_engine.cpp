#include "simulator/printer_engine.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "platform/base/programming_key.h"
#include "platform/time/tick.h"

namespace tovek::vprinter {
namespace {

constexpr uint8_t ESC = 0x1B, GS = 0x1D, FS = 0x1C, DLE = 0x10;
constexpr int64_t kNeedMore = 0;
constexpr size_t kMaxTextLine = 160;
constexpr size_t kMaxNulTerminated = 300;
constexpr uint64_t kMaxBufferedExtended = 1024;

enum PayloadKind { kRaster = 1, kBitImage = 2, kNvLogos = 3, kSkip = 4 };

uint64_t Now() { return CurrentClock().NowMs(); }

std::string Hex(uint8_t b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", b);
  return buf;
}

// "ESC a", "GS V", "FS 0xC7", "ESC 0x88".
std::string CommandName(uint8_t prefix, uint8_t code) {
  std::string name = prefix == ESC ? "ESC" : prefix == GS ? "GS" : prefix == FS ? "FS" : "DLE";
  if (prefix == DLE) {
    if (code == 0x04) return name + " EOT";
    if (code == 0x05) return name + " ENQ";
    if (code == 0x14) return name + " DC4";
  }
  if (code == 0x20) return name + " SP";
  if (code > 0x20 && code < 0x7F) return name + " " + std::string(1, static_cast<char>(code));
  return name + " " + Hex(code);
}

std::string Describe(uint8_t prefix, uint8_t code, const std::vector<uint8_t>& c) {
  auto p = [&](size_t i) -> int { return i < c.size() ? c[i] : -1; };
  switch (prefix) {
    case ESC:
      switch (code) {
        case '@': return "initialize printer";
        case '=': return "select peripheral device";
        case 'a': return p(2) == 1 ? "centre" : p(2) == 2 ? "right-justify" : "left-justify";
        case '!': return "select print mode";
        case 'd': return "print and feed lines";
        case 'J': return "print and feed";
        case 'E': return "emphasized";
        case 'G': return "double-strike";
        case '-': return "underline";
        case 't': return "select character code table";
        case 'R': return "select international character set";
        case '{': return "upside-down printing";
        case 'V': return "90-degree rotation";
        case '3': return "set line spacing";
        case '2': return "default line spacing";
        case 'i': return "cut";
        case 'm': return "partial cut";
        case 0x88: return "print test page";
        case 'p': return "generate pulse";
        case '*': return "bit image";
        case ' ': return "character spacing";
        case '$': return "absolute position";
        case '\\': return "relative position";
        case 'M': return "select character font";
        case 'c': return "panel and sensor setting";
        case 'D': return "horizontal tab positions";
        case 'U': return "unidirectional printing";
        case 'r': return "select print colour";
        case '%': return "user-defined characters";
        default: return "unknown command";
      }
    case GS:
      switch (code) {
        case '!': return "character size";
        case 'B': return "reverse printing";
        case 'L': return "left margin";
        case 'P': return "motion units";
        case 'V':
          switch (p(2)) {
            case 0: case 48: return "full cut";
            case 1: case 49: return "partial cut";
            case 65: case 97: return "feed and full cut";
            case 66: case 98: return "feed and cut";
            default: return "cut";
          }
        case 'b': return "smoothing";
        case 'h': return "barcode height";
        case 'w': return "barcode module width";
        case 'H': return "barcode text position";
        case 'f': return "barcode text font";
        case 'k': return "print barcode";
        case 'v': return "print raster image";
        case '*': return "define downloaded bit image";
        case '/': return "print downloaded bit image";
        case '(': return "extended command";
        case 'I': return "transmit printer ID";
        case 'a': return "automatic status back";
        case 'r': return "transmit status";
        case 'W': return "print area width";
        default: return "unknown command";
      }
    case FS:
      switch (code) {
        case '&': return "double-byte mode on";
        case '.': return "double-byte mode off";
        case '!': return "double-byte print mode";
        case '-': return "double-byte underline";
        case 'W': return "double-byte quadruple size";
        case 'C': return "double-byte code system";
        case 'S': return "double-byte spacing";
        case 'q': return "define NV logos";
        case 'p': return "print NV logo";
        case '2': return "define double-byte character";
        case 0xC6: return "settings download";
        case 0xC7: return "font data download";
        case 0xC8: return "firmware download";
        case 0xC9: return "compound font download";
        default: return "unknown command";
      }
    default:
      switch (code) {
        case 0x04: return "transmit real-time status";
        case 0x05: return "real-time request";
        case 0x14:
          return p(2) == 1 ? "drawer pulse" : p(2) == 2 ? "power off" : p(2) == 8 ? "clear buffers" : "real-time command";
        default: return "unknown command";
      }
  }
}

std::string Printable(std::span<const uint8_t> bytes) {
  std::string out;
  for (uint8_t b : bytes) {
    if (b == '"' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
    } else if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", b);
      out += buf;
    }
  }
  return out;
}

const char* ControlName(uint8_t b) {
  switch (b) {
    case 0x00: return "NUL";
    case 0x09: return "HT (horizontal tab)";
    case 0x0A: return "LF (print and line feed)";
    case 0x0C: return "FF (print and eject)";
    case 0x0D: return "CR (print and carriage return)";
    case 0x18: return "CAN (cancel)";
    default: return nullptr;
  }
}

}  // namespace

size_t CompoundFontLength(int fontType) {
  switch (fontType) {
    case 1: return 600048;
    case 2: return 1006056;
    case 3: return 562032;
    case 4: return 622656;
    default: return 0;
  }
}

PrinterEngine::PrinterEngine(Options options) : options_(std::move(options)) {
  if (!options_.stateFolder.empty()) {
    std::string error;
    std::error_code ec;
    std::filesystem::create_directories(options_.stateFolder, ec);
    if (ec) {
      startError_ = "cannot create the state folder " + options_.stateFolder + ": " + ec.message();
    } else if (!LoadState(options_.stateFolder, &state_, &error)) {
      startError_ = error;
    } else {
      stateLoaded_ = true;
    }
  }
  // A drawer left open by the last run closes after its time, counted from now.
  if (state_.drawerOpen && options_.settings.drawerCloseMs > 0) {
    drawerCloseAtMs_ = Now() + options_.settings.drawerCloseMs;
  }
  if (!options_.capturePath.empty()) {
    capture_ = std::fopen(options_.capturePath.c_str(), "wb");
    if (!capture_) startError_ = "cannot open capture file " + options_.capturePath + ": " + std::strerror(errno);
  }
  if (!options_.logPath.empty()) {
    log_ = std::fopen(options_.logPath.c_str(), "w");
    if (!log_) startError_ = "cannot open log file " + options_.logPath + ": " + std::strerror(errno);
  }
}

PrinterEngine::~PrinterEngine() {
  std::lock_guard lock(mutex_);
  FlushTextLocked();
  if (stateLoaded_) {
    std::string error;
    SaveState(options_.stateFolder, state_, &error);
  }
  if (capture_) std::fclose(capture_);
  if (log_) std::fclose(log_);
}

std::string PrinterEngine::KeyLocked() const {
  return options_.settings.key.empty() ? std::string(kDefaultProgrammingKey) : options_.settings.key;
}

void PrinterEngine::Log(const std::string& line) {
  logLines_.push_back(line);
  if (log_) {
    std::fputs(line.c_str(), log_);
    std::fputc('\n', log_);
    std::fflush(log_);
  }
}

void PrinterEngine::FlushTextLocked() {
  if (text_.empty()) return;
  std::string line = "text \"" + text_ + "\"";
  text_.clear();
  Log(line);
}

void PrinterEngine::FlushLog() {
  std::lock_guard lock(mutex_);
  FlushTextLocked();
}

void PrinterEngine::Answer(uint8_t b, std::string* note) {
  ++answersSent_;
  const PrinterFaults& f = options_.faults;
  if (options_.settings.silent) {
    *note += " -> " + Hex(b) + " withheld (silent)";
    return;
  }
  if (f.silentAfterAnswers >= 0 && answersSent_ > static_cast<uint64_t>(f.silentAfterAnswers)) {
    *note += " -> " + Hex(b) + " withheld (fault: silent after " + std::to_string(f.silentAfterAnswers) + ")";
    return;
  }
  if (f.wrongAnswerAt > 0 && answersSent_ == static_cast<uint64_t>(f.wrongAnswerAt)) {
    *note += " -> " + Hex(f.wrongByte) + " (fault: wrong answer instead of " + Hex(b) + ")";
    b = f.wrongByte;
  } else {
    *note += " -> " + Hex(b);
  }
  if (f.answerDelayMs > 0) *note += " after " + std::to_string(f.answerDelayMs) + " ms";
  answers_.push_back({b, f.answerDelayMs > 0 ? Now() + f.answerDelayMs : 0});
}

bool PrinterEngine::TimersPendingLocked() const {
  return (mode_ == Mode::Programming && !options_.faults.programmingNeverEnds) || drawerCloseAtMs_.has_value();
}

void PrinterEngine::Receive(std::span<const uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  if (TimersPendingLocked()) PollLocked(Now());
  for (uint8_t b : bytes) {
    if (dropRequested_) break;  // the link is gone; nothing more arrives
    captured_.push_back(b);
    if (capture_) std::fputc(b, capture_);
    ++received_;
    ReceiveByte(b);
    const int64_t dropAfter = options_.faults.dropLinkAfterBytes;
    if (dropAfter >= 0 && received_ >= static_cast<uint64_t>(dropAfter)) {
      dropRequested_ = true;
      FlushTextLocked();
      Log("link dropped after " + std::to_string(received_) + " bytes (fault)");
    }
  }
  if (capture_) std::fflush(capture_);
}

void PrinterEngine::ReceiveByte(uint8_t b) {
  switch (mode_) {
    case Mode::Settings: {
      std::string note;
      if (settingsStep_ < 2) {
        newFlash3_.push_back(b);
        note = "settings: flash3 byte " + std::to_string(settingsStep_) + " = " + Hex(b);
        Answer(kAck, &note);
      } else {
        const int n = settingsStep_ - 1;  // record byte 1..13
        newRecord_[static_cast<size_t>(n)] = b;
        note = "settings: record byte " + std::to_string(n) + " = " + Hex(b);
        if (n <= 11) Answer(kAck, &note);
      }
      Log(note);
      if (++settingsStep_ == 15) {
        state_.settingsRecord = newRecord_;
        state_.flash3 = newFlash3_;
        mode_ = Mode::Normal;
        Log("settings record stored");
        Persist();
      }
      return;
    }
    case Mode::Image:
      image_.push_back(b);
      if (image_.size() == imageSize_) {
        if (imageKind_ == ImageKind::Font && parallelLink_) std::reverse(image_.begin(), image_.end());
        mode_ = Mode::Programming;
        loaderImage_ = false;
        programmingEndMs_ = Now() + options_.settings.programmingMs;
        ignoredWhileProgramming_ = 0;
        Log(std::string(imageKind_ == ImageKind::Font ? "font data" : "firmware") + " image " +
            std::to_string(imageSize_) + " bytes received; programming " +
            (options_.faults.programmingNeverEnds ? std::string("without end (fault)")
                                                  : std::to_string(options_.settings.programmingMs) + " ms"));
      }
      return;
    case Mode::Programming:
      ++ignoredWhileProgramming_;
      return;
    case Mode::Compound: {
      block_.push_back(b);
      if (block_.size() < kCompoundBlockSize) return;
      // Undo the group permutation: sent byte k of a group is original byte p(k).
      for (size_t g = 0; g < kCompoundBlockSize; g += 16) {
        uint8_t original[16];
        for (size_t k = 0; k < 16; ++k) original[kCompoundGroupPermutation[k]] = block_[g + k];
        compound_.insert(compound_.end(), original, original + 16);
      }
      block_.clear();
      --compoundBlocksLeft_;
      std::string note = "compound font: block " + std::to_string(compound_.size() / kCompoundBlockSize);
      Answer(kAck, &note);
      Log(note);
      if (compoundBlocksLeft_ == 0) {
        compound_.resize(compoundLength_);
        state_.compoundFont = std::move(compound_);
        state_.compoundFontType = compoundType_;
        compound_.clear();
        mode_ = Mode::Normal;
        Log("compound font type " + std::to_string(compoundType_) + " stored, " +
            std::to_string(compoundLength_) + " bytes");
        Persist();
      }
      return;
    }
    case Mode::Normal:
      break;
  }

  if (payloadLeft_ > 0) {
    PayloadByte(b);
    return;
  }
  if (cmd_.empty()) {
    if (b == ESC || b == GS || b == FS || b == DLE) {
      FlushTextLocked();
      cmd_.push_back(b);
      return;
    }
    if (b >= 0x20 && b != 0x7F) {
      uint8_t one[1] = {b};
      text_ += Printable(one);
      if (text_.size() >= kMaxTextLine) FlushTextLocked();
      return;
    }
    FlushTextLocked();
    const char* name = ControlName(b);
    Log(name ? name : Hex(b) + " (control byte)");
    return;
  }
  cmd_.push_back(b);
  const int64_t length = CommandLength();
  if (length == kNeedMore) return;
  if (static_cast<int64_t>(cmd_.size()) >= length) ExecuteCommand();
}

// Total length of the command in cmd_, or kNeedMore while its length is not
// known yet. Commands with a large data part report the length of their head;
// ExecuteCommand then takes the data as a payload.
int64_t PrinterEngine::CommandLength() const {
  const auto& c = cmd_;
  if (c.size() < 2) return kNeedMore;
  const uint8_t code = c[1];
  auto need = [&](size_t n) { return c.size() < n; };
  switch (c[0]) {
    case ESC:
      switch (code) {
        case '@': case '2': case 'i': case 'm': case 0x88: case '<':
          return 2;
        case '=': case 'a': case '!': case 'd': case 'J': case 'E': case 'G': case '-': case 't':
        case 'R': case '{': case 'V': case '3': case ' ': case 'M': case 'U': case 'r': case '%':
          return 3;
        case '$': case '\\': case 'c':
          return 4;
        case 'p':
          return 5;
        case '*':
          return 5;  // ESC * m nL nH, then the data
        case 'D':
          if (c.size() > 2 && (c.back() == 0 || c.size() >= kMaxNulTerminated)) return static_cast<int64_t>(c.size());
          return kNeedMore;
        default:
          return 2;
      }
    case GS:
      switch (code) {
        case '!': case 'B': case 'b': case 'h': case 'w': case 'H': case 'f': case '/': case 'I':
        case 'a': case 'r':
          return 3;
        case 'L': case 'P': case 'W': case '$': case '\\':
          return 4;
        case 'V':
          if (need(3)) return kNeedMore;
          switch (c[2]) {
            case 65: case 66: case 97: case 98: case 103: case 104: return 4;
            default: return 3;
          }
        case 'k':
          if (need(3)) return kNeedMore;
          if (c[2] <= 6) {
            if (c.size() > 3 && (c.back() == 0 || c.size() >= kMaxNulTerminated)) return static_cast<int64_t>(c.size());
            return kNeedMore;
          }
          if (c[2] >= 65 && c[2] <= 79) {
            if (need(4)) return kNeedMore;
            return 4 + c[3];
          }
          return 3;
        case 'v':
          if (need(3)) return kNeedMore;
          return c[2] == '0' ? 8 : 3;
        case '*':
          return 4;
        case '(': {
          if (need(5)) return kNeedMore;
          const int64_t n = c[3] | (c[4] << 8);
          return n > static_cast<int64_t>(kMaxBufferedExtended) ? 5 : 5 + n;
        }
        default:
          return 2;
      }
    case FS:
      switch (code) {
        case '&': case '.':
          return 2;
        case '!': case '-': case 'W': case 'C':
          return 3;
        case 'S': case 'p': case 0xC9:
          return 4;
        case 'q':
          return 3;
        case 0xC6: case 0xC7: case 0xC8:
          return 2 + kProgrammingKeyLength;
        case '2':
          return 76;
        default:
          return 2;
      }
    default:  // DLE
      switch (code) {
        case 0x04: case 0x05:
          return 3;
        case 0x14:
          if (need(3)) return kNeedMore;
          switch (c[2]) {
            case 1: case 2: return 5;
            case 7: return 6;
            case 8: return 10;
            default: return 3;
          }
        default:
          return 2;
      }
  }
}

void PrinterEngine::StartPayload(int kind, uint64_t length) {
  payloadKind_ = kind;
  payloadLeft_ = length;
}

void PrinterEngine::PayloadByte(uint8_t b) {
  --payloadLeft_;
  if (payloadKind_ == kNvLogos) {
    if (logoHeader_.size() < 4) {
      logoHeader_.push_back(b);
      if (logoHeader_.size() == 4) {
        NvLogo logo;
        logo.widthBytes = static_cast<uint16_t>(logoHeader_[0] | (logoHeader_[1] << 8));
        logo.heightBytes = static_cast<uint16_t>(logoHeader_[2] | (logoHeader_[3] << 8));
        const uint64_t rasterLength = uint64_t{8} * logo.widthBytes * logo.heightBytes;
        newLogos_.push_back(std::move(logo));
        if (newLogoBytes_ + rasterLength > kNvLogoCapacity) logoOverflow_ = true;
        newLogoBytes_ += rasterLength;
        payloadLeft_ = rasterLength;
      }
    } else if (!logoOverflow_) {
      newLogos_.back().raster.push_back(b);
    }
    if (payloadLeft_ == 0 && logoHeader_.size() == 4) {
      logoHeader_.clear();
      if (--logosLeft_ > 0) {
        payloadLeft_ = 4;  // the next logo's head
      } else {
        if (logoOverflow_) {
          Log("NV logos dropped: " + std::to_string(newLogoBytes_) + " bytes exceed the NV memory of " +
              std::to_string(kNvLogoCapacity) + " bytes");
        } else {
          std::string sizes;
          for (const NvLogo& l : newLogos_) {
            sizes += " " + std::to_string(l.widthBytes) + "x" + std::to_string(l.heightBytes);
          }
          state_.logos = std::move(newLogos_);
          Log("NV logos stored: " + std::to_string(state_.logos.size()) + " (x by y bytes:" + sizes + ")");
          Persist();
        }
        newLogos_.clear();
      }
    }
    return;
  }
  if (payloadLeft_ == 0) Log(payloadLine_);
}

void PrinterEngine::ExecuteCommand() {
  std::vector<uint8_t> c;
  c.swap(cmd_);
  const uint8_t prefix = c[0], code = c[1];
  std::string line = CommandName(prefix, code);
  // Parameters in decimal; the download entries show their key as text.
  const bool entry = prefix == FS && (code == 0xC6 || code == 0xC7 || code == 0xC8);
  const bool barcode = prefix == GS && code == 'k';
  const size_t shownParams = entry ? 0 : barcode ? std::min<size_t>(c.size(), c[2] <= 6 ? 3 : 4) : c.size();
  size_t firstParam = 2;
  if (prefix == GS && (code == '(' || code == 'v') && c.size() > 2) {
    line += " " + std::string(1, static_cast<char>(c[2] >= 0x21 && c[2] < 0x7F ? c[2] : '?'));
    firstParam = 3;
  }
  for (size_t i = firstParam; i < shownParams; ++i) line += " " + std::to_string(c[i]);
  line += " (" + Describe(prefix, code, c);

  auto u16 = [&](size_t i) { return static_cast<uint64_t>(c[i] | (c[i + 1] << 8)); };
  std::string tail;

  if (prefix == FS && entry) {
    std::string key(c.begin() + 2, c.end());
    line = CommandName(prefix, code) + " key \"" + Printable(std::span(c).subspan(2)) + "\" (" + Describe(prefix, code, c);
    if (key == KeyLocked()) {
      tail = ")";
      Answer(kAck, &tail);
      if (code == 0xC6) {
        mode_ = Mode::Settings;
        settingsStep_ = 0;
        newRecord_.assign(14, 0);
        newFlash3_.clear();
      } else {
        mode_ = Mode::Image;
        loaderImage_ = false;
        imageKind_ = code == 0xC7 ? ImageKind::Font : ImageKind::Firmware;
        imageSize_ = code == 0xC7 ? kFontImageSize : kFirmwareImageSize;
        image_.clear();
        image_.reserve(imageSize_);
      }
    } else {
      tail = ", wrong key)";
      Answer(options_.settings.wrongKeyAnswer, &tail);
    }
  } else if (prefix == FS && code == 0xC9) {
    const int type = c[3];
    const size_t length = c[2] == 0 ? CompoundFontLength(type) : 0;
    if (length > 0) {
      tail = ", type " + std::to_string(type) + ", " + std::to_string(length / kCompoundBlockSize + 1) + " blocks)";
      Answer(kAck, &tail);
      mode_ = Mode::Compound;
      compoundType_ = type;
      compoundLength_ = length;
      compoundBlocksLeft_ = length / kCompoundBlockSize + 1;
      block_.clear();
      compound_.clear();
      compound_.reserve(compoundBlocksLeft_ * kCompoundBlockSize);
    } else {
      tail = ", unknown font type)";
      Answer(options_.settings.wrongKeyAnswer, &tail);
    }
  } else if (prefix == FS && code == 'q') {
    tail = ")";
    logosLeft_ = c[2];
    if (logosLeft_ > 0) {
      newLogos_.clear();
      newLogoBytes_ = 0;
      logoOverflow_ = false;
      logoHeader_.clear();
      StartPayload(kNvLogos, 4);
    } else {
      state_.logos.clear();
      Persist();
    }
  } else if (prefix == FS && code == 'p') {
    const int n = c[2];
    state_.printedLogos.push_back(n);
    if (n >= 1 && static_cast<size_t>(n) <= state_.logos.size()) {
      const NvLogo& logo = state_.logos[static_cast<size_t>(n - 1)];
      tail = " " + std::to_string(n) + ", " + std::to_string(logo.widthBytes * 8) + " x " +
             std::to_string(logo.heightBytes * 8) + " dots)";
    } else {
      tail = " " + std::to_string(n) + ": no such logo)";
    }
  } else if (prefix == GS && code == 'I') {
    tail = ")";
    if (c[2] == 1 || c[2] == 49) Answer(options_.settings.printerId, &tail);
  } else if (prefix == DLE && code == 0x04) {
    tail = ")";
    if (c[2] == 1) {
      Answer(state_.drawerOpen ? 0x12 : options_.settings.status, &tail);
      if (state_.drawerOpen) tail += " (drawer open)";
    } else if (c[2] >= 2 && c[2] <= 4) {
      Answer(0x12, &tail);
    }
  } else if ((prefix == DLE && code == 0x14 && c[2] == 1) || (prefix == ESC && code == 'p')) {
    ++state_.drawerPulses;
    state_.drawerOpen = true;
    if (options_.settings.drawerCloseMs > 0) drawerCloseAtMs_ = Now() + options_.settings.drawerCloseMs;
    tail = ", drawer opens)";
    Persist();
  } else if (prefix == ESC && code == 0x88) {
    ++state_.testPagesPrinted;
    tail = ")";
  } else if ((prefix == GS && code == 'V') || (prefix == ESC && (code == 'i' || code == 'm'))) {
    ++state_.cuts;
    tail = ")";
  } else if (barcode) {
    // GS k m with m outside both forms carries no data.
    const size_t dataStart = std::min<size_t>(c[2] <= 6 ? 3 : 4, c.size());
    size_t dataEnd = c.size();
    if (c[2] <= 6 && dataEnd > dataStart && c.back() == 0) --dataEnd;
    tail = dataEnd > dataStart ? ": \"" + Printable(std::span(c).subspan(dataStart, dataEnd - dataStart)) + "\")" : ")";
  } else if (prefix == GS && code == 'v' && c.size() == 8) {
    const uint64_t x = u16(4), y = u16(6);
    tail = ", " + std::to_string(x * 8) + " x " + std::to_string(y) + " dots)";
    line += tail;
    tail.clear();
    payloadLine_ = line;
    if (x * y > 0) {
      StartPayload(kRaster, x * y);
      return;
    }
  } else if (prefix == GS && code == '*') {
    const uint64_t x = c[2], y = c[3];
    line += ", " + std::to_string(x * 8) + " x " + std::to_string(y * 8) + " dots)";
    payloadLine_ = line;
    if (x * y > 0) {
      StartPayload(kBitImage, 8 * x * y);
      return;
    }
  } else if (prefix == ESC && code == '*') {
    const uint64_t n = u16(3) * (c[2] >= 32 ? 3 : 1);
    line += ", " + std::to_string(u16(3)) + " dots wide)";
    payloadLine_ = line;
    if (n > 0) {
      StartPayload(kBitImage, n);
      return;
    }
  } else if (prefix == GS && code == '(') {
    const uint64_t n = u16(3);
    if (c.size() == 5 && n > kMaxBufferedExtended) {
      line += ", " + std::to_string(n) + " data bytes)";
      payloadLine_ = line;
      StartPayload(kSkip, n);
      return;
    }
    tail = ")";
    // GS ( H, function 48: the printer answers with its process-id response.
    if (c[2] == 'H' && n == 6 && c[5] == 48 && options_.settings.answerProcessId) {
      tail = ", process id \"" + Printable(std::span(c).subspan(7, 4)) + "\")";
      const uint8_t response[] = {0x37, 0x22, c[7], c[8], c[9], c[10], 0x00};
      for (uint8_t r : response) Answer(r, &tail);
    }
  } else {
    tail = ")";
  }
  if (tail.empty()) tail = ")";
  if (line.back() == ')') tail.clear();
  Log(line + tail);
}

void PrinterEngine::PollLocked(uint64_t now) {
  if (mode_ == Mode::Programming && !options_.faults.programmingNeverEnds && now >= programmingEndMs_) {
    mode_ = Mode::Normal;
    if (imageKind_ == ImageKind::Font) {
      state_.fontImage = std::move(image_);
    } else {
      state_.firmwareImage = std::move(image_);
      options_.settings.malfunction = false;  // the new firmware runs
    }
    image_.clear();
    Log(std::string("programming ") + (imageKind_ == ImageKind::Font ? "font data" : "firmware") + " done" +
        (ignoredWhileProgramming_ ? "; " + std::to_string(ignoredWhileProgramming_) + " bytes ignored meanwhile" : ""));
    Persist();
  }
  if (drawerCloseAtMs_ && now >= *drawerCloseAtMs_) {
    drawerCloseAtMs_.reset();
    if (state_.drawerOpen) {
      state_.drawerOpen = false;
      Log("drawer closed");
      Persist();
    }
  }
}

void PrinterEngine::Poll() {
  std::lock_guard lock(mutex_);
  PollLocked(Now());
}

void PrinterEngine::PortOpened() {
  std::lock_guard lock(mutex_);
  if (TimersPendingLocked()) PollLocked(Now());
  if (!options_.settings.malfunction) return;
  // A printer whose firmware is broken sits in its loader and waits for an
  // image. It announces itself at every opening of the port, and an image
  // left unfinished by an earlier opening starts again from its first byte.
  const bool restart = mode_ == Mode::Image && loaderImage_;
  if (!restart && (mode_ != Mode::Normal || !cmd_.empty() || payloadLeft_ > 0)) return;
  std::string note = "port opened: firmware loader ready";
  if (restart) note += " (" + std::to_string(image_.size()) + " bytes of an unfinished image dropped)";
  Answer(kAck, &note);
  Log(note);
  mode_ = Mode::Image;
  loaderImage_ = true;
  imageKind_ = ImageKind::Firmware;
  imageSize_ = kFirmwareImageSize;
  image_.clear();
  image_.reserve(imageSize_);
}

void PrinterEngine::SetParallelLink(bool parallel) {
  std::lock_guard lock(mutex_);
  parallelLink_ = parallel;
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
  if (!TimersPendingLocked()) {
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
  if (mode_ == Mode::Programming && !options_.faults.programmingNeverEnds) consider(programmingEndMs_);
  if (drawerCloseAtMs_) consider(*drawerCloseAtMs_);
  return due;
}

void PrinterEngine::Persist() {
  if (!stateLoaded_) return;  // no folder, or one that could not be read: left as it is
  std::string error;
  if (!SaveState(options_.stateFolder, state_, &error)) Log("cannot save state: " + error);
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
  Log(open ? "drawer opened (control)" : "drawer closed (control)");
  Persist();
}

PrinterState PrinterEngine::State() {
  std::lock_guard lock(mutex_);
  PollLocked(Now());
  return state_;
}

std::vector<uint8_t> PrinterEngine::Captured() {
  std::lock_guard lock(mutex_);
  return captured_;
}

size_t PrinterEngine::CapturedCount() {
  std::lock_guard lock(mutex_);
  return captured_.size();
}

void PrinterEngine::ClearCapture() {
  std::lock_guard lock(mutex_);
  captured_.clear();
}

std::vector<std::string> PrinterEngine::LogLines() {
  std::lock_guard lock(mutex_);
  FlushTextLocked();
  return logLines_;
}

uint64_t PrinterEngine::AnswersSent() {
  std::lock_guard lock(mutex_);
  return answersSent_;
}

bool PrinterEngine::Programming() {
  std::lock_guard lock(mutex_);
  PollLocked(Now());
  return mode_ == Mode::Programming;
}

bool PrinterEngine::Save(std::string* error) {
  std::lock_guard lock(mutex_);
  if (options_.stateFolder.empty()) return true;
  if (!stateLoaded_) {
    if (error) *error = "the state folder " + options_.stateFolder + " could not be read; it is left as it is";
    return false;
  }
  return SaveState(options_.stateFolder, state_, error);
}

std::string PrinterEngine::Dump() {
  std::lock_guard lock(mutex_);
  PollLocked(Now());
  std::ostringstream o;
  const PrinterSettings& s = options_.settings;
  const PrinterFaults& f = options_.faults;
  o << "status " << Hex(s.status) << "\n";
  o << "printer id " << Hex(s.printerId) << "\n";
  o << "drawer " << (state_.drawerOpen ? "open" : "closed") << "\n";
  o << "silent " << (s.silent ? "on" : "off") << "\n";
  o << "malfunction " << (s.malfunction ? "on" : "off") << "\n";
  o << "programming-ms " << s.programmingMs << "\n";
  o << "mode "
    << (mode_ == Mode::Normal ? "normal" : mode_ == Mode::Settings ? "settings download"
        : mode_ == Mode::Image ? "image download" : mode_ == Mode::Programming ? "programming" : "compound font download")
    << "\n";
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
  o << "NV logos " << state_.logos.size() << "\n";
  o << "test pages " << state_.testPagesPrinted << ", cuts " << state_.cuts << ", drawer pulses "
    << state_.drawerPulses << "\n";
  return o.str();
}

}  // namespace tovek::vprinter
