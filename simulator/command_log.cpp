#include "simulator/command_log.h"

#include <cstdio>

namespace tovek::vprinter {

// The page observer's view of the log.
class CommandLog::ObserverLog : public PageLog {
 public:
  enum class Mode { kCommand, kData, kNow };
  ObserverLog(CommandLog& log, Mode mode) : log_(log), mode_(mode) {}
  void Note(const std::string& text) override {
    if (mode_ == Mode::kCommand) {
      log_.notes_ += text;
    } else {
      Line("page: " + text);
    }
  }
  void Line(const std::string& line) override {
    switch (mode_) {
      case Mode::kCommand: log_.afterLine_.push_back(line); break;
      case Mode::kData: log_.dataLines_.push_back(line); break;
      case Mode::kNow: log_.Write(line); break;
    }
  }

 private:
  CommandLog& log_;
  Mode mode_;
};

CommandLog::CommandLog(size_t memoryLines, TextDecoder decode)
    : memoryLines_(memoryLines),
      decode_(std::move(decode)),
      forCommand_(std::make_unique<ObserverLog>(*this, ObserverLog::Mode::kCommand)),
      forData_(std::make_unique<ObserverLog>(*this, ObserverLog::Mode::kData)),
      now_(std::make_unique<ObserverLog>(*this, ObserverLog::Mode::kNow)) {}

CommandLog::~CommandLog() = default;

bool CommandLog::OpenFile(const std::string& path, std::string* error) {
  file_ = OpenRawFile(path, "w", error);
  return static_cast<bool>(file_);
}

void CommandLog::Write(const std::string& line) {
  FlushText(true);
  FlushRepeat();
  if (memoryLines_ > 0) {
    lines_.push_back(line);
    if (lines_.size() > memoryLines_) lines_.pop_front();
  }
  if (file_) {
    std::fputs(line.c_str(), file_.get());
    std::fputc('\n', file_.get());
  }
}

void CommandLog::WriteRepeatable(const std::string& line) {
  FlushText(true);
  if (repeatCount_ > 0 && line == repeatLine_) {
    ++repeatCount_;
    return;
  }
  FlushRepeat();
  repeatLine_ = line;
  repeatCount_ = 1;
}

void CommandLog::FlushRepeat() {
  if (repeatCount_ == 0) return;
  const std::string line = repeatCount_ > 1 ? repeatLine_ + " x" + std::to_string(repeatCount_) : repeatLine_;
  repeatCount_ = 0;
  Write(line);
}

void CommandLog::Text(uint8_t byte) {
  FlushRepeat();
  text_.push_back(byte);
  if (text_.size() >= kMaxTextLine) FlushText(false);
}

// Unless whole, a double-byte lead byte at the run's end waits for its second byte.
void CommandLog::FlushText(bool whole) {
  if (text_.empty()) return;
  size_t used = text_.size();
  const std::string decoded = decode_(text_, whole ? nullptr : &used);
  text_.erase(text_.begin(), text_.begin() + static_cast<long>(used));
  Write("text \"" + decoded + "\"");
}

void CommandLog::Flush() {
  FlushText(true);
  FlushRepeat();
}

void CommandLog::FlushFile() {
  if (file_) std::fflush(file_.get());
}

std::vector<std::string> CommandLog::Lines() {
  Flush();
  return std::vector<std::string>(lines_.begin(), lines_.end());
}

void CommandLog::Begin() {
  parameters_.reset();
  description_.clear();
  notes_.clear();
  answers_.clear();
  inCommand_ = true;
}

void CommandLog::Parameters(std::string text) { parameters_ = std::move(text); }
void CommandLog::Describe(std::string text) { description_ = std::move(text); }
void CommandLog::Note(const std::string& text) { notes_ += text; }
void CommandLog::Answered(const std::string& text) { answers_ += text; }

void CommandLog::HandlerLine(std::string line) {
  line += answers_;
  answers_.clear();
  if (inCommand_) {
    afterLine_.push_back(std::move(line));
  } else {
    Write(line);
  }
}

void CommandLog::End(const CommandRow& row, const std::string& parameters, bool withDataLines) {
  inCommand_ = false;
  std::string line = CommandMnemonic(row.prefix, row.code);
  if (parameters_) {
    if (!parameters_->empty()) line += " " + *parameters_;
  } else if (!(row.flags & kHideParameters)) {
    line += parameters;
  }
  std::string text = description_.empty() ? std::string(row.name) : description_;
  text += notes_;
  if (!text.empty()) line += " (" + text + ")";
  line += answers_;
  if (row.code == kNoCode) {
    WriteRepeatable(line);
  } else {
    Write(line);
  }
  if (withDataLines) EndData(true);
  for (const std::string& after : afterLine_) Write(after);
  afterLine_.clear();
  answers_.clear();
}

void CommandLog::EndData(bool write) {
  if (write) {
    for (const std::string& line : dataLines_) Write(line);
  }
  dataLines_.clear();
}

}  // namespace tovek::vprinter
