/*
 * Builds the printer's log lines and hands each finished line to a ring in memory, to a buffered
 * file and to a listener. Nearly everything ends in Write, which first writes out a pending text
 * run or repeated line, so the log keeps the order in which the bytes came. At most one of those
 * two is pending, because starting either one writes out the other. For a command, Begin clears
 * the collected parts, the handler fills them in, and End joins them into one line and then
 * releases the lines held back behind it.
 */
#include "simulator/command_log.h"

#include <algorithm>
#include <cstdio>

namespace tovek::vprinter {

// The page observer's view of the log.
class CommandLog::ObserverLog : public PageLog {
 public:
  // The mode decides where an observer's output waits: in notes_ and afterLine_ until End, in
  // dataLines_ until End or EndData, or nowhere.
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
      table_(CommandTable()),
      forCommand_(std::make_unique<ObserverLog>(*this, ObserverLog::Mode::kCommand)),
      forData_(std::make_unique<ObserverLog>(*this, ObserverLog::Mode::kData)),
      now_(std::make_unique<ObserverLog>(*this, ObserverLog::Mode::kNow)) {}

CommandLog::~CommandLog() = default;

namespace {
// The file's buffer goes out when it holds this much.
constexpr size_t kFileBuffer = 64 * 1024;
}  // namespace

Status CommandLog::OpenFile(const std::string& path) {
  std::string error;
  // Mode "w" empties an existing file. When opening fails file_ stays null, and Write and
  // FlushFile then skip the file.
  file_ = OpenRawFile(path, "w", &error);
  if (!file_) return Error{{}, {}, error};
  // The extra room takes the line that crosses the limit, so the buffer rarely has to grow.
  fileBuffer_.reserve(kFileBuffer + 1024);
  return {};
}

// Until the ring is full, lines are appended and oldest_ stays 0. After that the oldest slot is
// overwritten: with room for 3, the fourth line goes into slot 0 and oldest_ becomes 1.
void CommandLog::Keep(std::string_view line) {
  if (memoryLines_ == 0) return;
  if (lines_.size() < memoryLines_) {
    lines_.emplace_back(line);
    return;
  }
  std::string& slot = lines_[oldest_];
  slot.clear();
  slot.append(line);
  if (++oldest_ == memoryLines_) oldest_ = 0;
}

void CommandLog::Write(std::string_view line) {
  // Both calls come back into Write with their own line. The recursion ends because FlushRepeat
  // zeroes its count before it writes.
  FlushText(true);
  FlushRepeat();
  Keep(line);
  if (file_) {
    fileBuffer_.append(line);
    fileBuffer_ += '\n';
    if (fileBuffer_.size() >= kFileBuffer) FlushFile();
  }
  if (listener_) listener_->Logged(line);
}

void CommandLog::WriteRepeatable(std::string_view line) { Repeat(line, false); }

// `stable`: the line lives as long as the log (a row's plain line) and is not copied.
void CommandLog::Repeat(std::string_view line, bool stable) {
  FlushText(true);
  // Compares the text of the lines, not the rows they came from.
  if (repeatCount_ > 0 && line == repeat_) {
    ++repeatCount_;
    return;
  }
  // Must come before repeatLine_ is changed, since repeat_ may still point into it.
  FlushRepeat();
  if (stable) {
    repeat_ = line;
  } else {
    repeatLine_.clear();
    repeatLine_.append(line);
    repeat_ = repeatLine_;
  }
  repeatCount_ = 1;
}

// One occurrence is written as it stands, three get " x3" at the end.
void CommandLog::FlushRepeat() {
  if (repeatCount_ == 0) return;
  const uint64_t count = repeatCount_;
  repeatCount_ = 0;
  if (count == 1) return Write(repeat_);
  Write(std::string(repeat_) + " x" + std::to_string(count));
}

// The row must belong to the table. PlainLine returns the shared commandLine_ for any other row,
// and the view kept by Repeat would change with the next command.
void CommandLog::SingleByteCommand(const CommandRow& row) {
  answers_.clear();  // as Begin does
  Repeat(PlainLine(row), true);
}

void CommandLog::Text(std::span<const uint8_t> bytes) {
  FlushRepeat();
  while (!bytes.empty()) {
    // The inner min keeps the room at 1 or more, so the loop always advances. With 150 bytes held
    // and 30 coming, n is 10, the run is written at 160 and the other 20 follow.
    const size_t n = std::min(bytes.size(), kMaxTextLine - std::min(text_.size(), kMaxTextLine - 1));
    text_.insert(text_.end(), bytes.begin(), bytes.begin() + static_cast<long>(n));
    bytes = bytes.subspan(n);
    if (text_.size() >= kMaxTextLine) FlushText(false);
  }
}

// Unless whole, a double-byte lead byte at the run's end waits for its second byte.
void CommandLog::FlushText(bool whole) {
  if (text_.empty()) return;
  size_t used = text_.size();
  textLine_.clear();
  textLine_.append("text \"");
  decode_(text_, whole ? nullptr : &used, textLine_);
  textLine_ += '"';
  if (used == text_.size()) {
    text_.clear();
  } else {
    text_.erase(text_.begin(), text_.begin() + static_cast<long>(used));
  }
  Write(textLine_);
}

void CommandLog::Flush() {
  FlushText(true);
  FlushRepeat();
}

void CommandLog::FlushFile() {
  if (!file_) return;
  if (!fileBuffer_.empty()) {
    std::fwrite(fileBuffer_.data(), 1, fileBuffer_.size(), file_.get());
    fileBuffer_.clear();
  }
  std::fflush(file_.get());
}

std::vector<std::string> CommandLog::Lines() {
  Flush();
  std::vector<std::string> out;
  out.reserve(lines_.size());
  // From the oldest line to the end, then the part that wrapped around. In a ring that is not yet
  // full oldest_ is 0 and the second insert adds nothing.
  out.insert(out.end(), lines_.begin() + static_cast<long>(oldest_), lines_.end());
  out.insert(out.end(), lines_.begin(), lines_.begin() + static_cast<long>(oldest_));
  return out;
}

// Leaves dataLines_ alone: lines gathered while the data came still wait for End or EndData.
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
  // The answers move into this line and are cleared, so the command's own line does not show them
  // again.
  line += answers_;
  answers_.clear();
  if (inCommand_) {
    afterLine_.push_back(std::move(line));
  } else {
    Write(line);
  }
}

// The line of a row shown without parameters and with nothing of its handler,
// "LF (print and line feed)": made once for each row of the table.
std::string_view CommandLog::PlainLine(const CommandRow& row) {
  if (&row == lastPlainRow_) return lastPlain_;  // a run of line feeds, or text and line feeds
  const std::span<const CommandRow> table = table_;
  const bool inTable = &row >= table.data() && &row < table.data() + table.size();
  std::string* line = &commandLine_;
  if (inTable) {
    // Sized once and not resized later, so views into these strings stay valid; repeat_ and
    // lastPlain_ depend on that. An empty string marks a row whose line is not made yet.
    if (plainLines_.empty()) plainLines_.resize(table.size());
    line = &plainLines_[static_cast<size_t>(&row - table.data())];
    if (!line->empty()) {
      lastPlainRow_ = &row;
      return lastPlain_ = *line;
    }
  }
  line->assign(CommandMnemonic(row.prefix, row.code));
  if (row.name[0]) {
    *line += " (";
    *line += row.name;
    *line += ')';
  }
  if (inTable) {
    lastPlainRow_ = &row;
    lastPlain_ = *line;
  }
  return *line;
}

void CommandLog::End(const CommandRow& row, const std::string& parameters, bool withDataLines) {
  inCommand_ = false;
  // The ready-made line fits only when the handler added nothing and no parameters are to be
  // shown.
  const bool plain = !parameters_ && (parameters.empty() || (row.flags & kHideParameters)) && description_.empty() &&
                     notes_.empty() && answers_.empty();
  const std::string_view line = plain ? PlainLine(row) : BuildLine(row, parameters);
  // Rows without a second code byte are the ones whose runs collapse into a counted line.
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

// Parameters set by the handler win, and an empty string hides them altogether. The parsed ones
// are appended without a space, so they must bring their own. Notes follow the description, or the
// row's name when there is none, inside the same brackets.
std::string_view CommandLog::BuildLine(const CommandRow& row, const std::string& parameters) {
  std::string& line = commandLine_;
  line.assign(CommandMnemonic(row.prefix, row.code));
  if (parameters_) {
    if (!parameters_->empty()) {
      line += ' ';
      line += *parameters_;
    }
  } else if (!(row.flags & kHideParameters)) {
    line += parameters;
  }
  const std::string_view text = description_.empty() ? std::string_view(row.name) : std::string_view(description_);
  if (!text.empty() || !notes_.empty()) {
    line += " (";
    line += text;
    line += notes_;
    line += ')';
  }
  line += answers_;
  return line;
}

void CommandLog::EndData(bool write) {
  if (write) {
    for (const std::string& line : dataLines_) Write(line);
  }
  dataLines_.clear();
}

}  // namespace tovek::vprinter
