// The virtual printer's log: one readable line per command, text run or
// event, written to a file and kept as a bounded tail in memory (for
// `vprinter ctl SOCKET log N` and for tests).
//
// It also builds the line of the command that runs, from Begin to End: the
// parameters as shown (or what the handler shows in their place), the row's
// name (or the handler's description), notes, the answers sent. Lines written
// meanwhile by the handler and the page observer come after it; so do the
// observer's lines while the command's data came, or after its drop line
// when it is dropped.
//
// Printable bytes gather into a text run, written as one line before the
// next line of any other kind (or at kMaxTextLine bytes); a run of the same
// single-byte command or control byte is one line with its count. The log
// takes no lock: the engine calls it under its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/raw_file.h"
#include "simulator/commands/command_table.h"

namespace tovek::vprinter {

// What a page observer adds to the printer's log.
class PageLog {
 public:
  virtual ~PageLog() = default;
  // Appended to the log line of the command being handled (in OnCommand; at
  // other times it becomes a line of its own).
  virtual void Note(const std::string& text) = 0;
  // A line of its own, after the line of the command or text that caused it.
  virtual void Line(const std::string& line) = 0;
};

// Sees every line of the log as it is written, under the engine's lock
// (the live view); it outlives the log.
class LogListener {
 public:
  virtual ~LogListener() = default;
  virtual void Logged(std::string_view line) = 0;
};

class CommandLog {
 public:
  // A text run longer than this is written in parts.
  static constexpr size_t kMaxTextLine = 160;
  // Appends a text run to `out` as the log shows it. With `used`, a
  // double-byte lead byte at its end may wait for the next byte: *used says
  // how many bytes it shows.
  using TextDecoder = std::function<void(std::span<const uint8_t> text, size_t* used, std::string& out)>;

  CommandLog(size_t memoryLines, TextDecoder decode);
  ~CommandLog();
  CommandLog(const CommandLog&) = delete;
  CommandLog& operator=(const CommandLog&) = delete;

  // Writes every line to this file as well; a failure when it cannot be opened.
  Status OpenFile(const std::string& path);
  // Hands every line to this listener as well (null: none).
  void SetListener(LogListener* listener) { listener_ = listener; }

  // --- lines of their own ---
  void Write(std::string_view line);
  // The line of a single-byte command or a control byte: a run of the same
  // one becomes one line, "LF (print and line feed) x3".
  void WriteRepeatable(std::string_view line);
  // The line of a single-byte command that shows nothing but its row
  // ("LF (print and line feed)"), as Begin and End without a handler write it.
  void SingleByteCommand(const CommandRow& row);
  // Printable bytes of the text run; EndText writes the run out (a command
  // begins).
  void Text(uint8_t byte) { Text(std::span(&byte, 1)); }
  void Text(std::span<const uint8_t> bytes);
  void EndText() { FlushText(true); }
  // Writes out the text run (a lead byte at its end too) and a repeated line.
  void Flush();
  // The file's buffer to the file (a text run stays open).
  void FlushFile();
  // The tail in memory, text run and repeated line written out first.
  std::vector<std::string> Lines();

  // --- the line of the command that runs ---
  void Begin();
  void Parameters(std::string text);
  void Describe(std::string text);
  void Note(const std::string& text);
  // An answer byte as the line shows it (" -> 0x16"). Answers sent outside a
  // command go with the next line a handler writes (HandlerLine).
  void Answered(const std::string& text);
  // A line a handler writes: after the command's line while a command runs,
  // else now; the answers noted so far end it.
  void HandlerLine(std::string line);
  // Writes the command's line (a single-byte command's as a repeatable one),
  // then the observer's lines of its data unless `withDataLines` is false
  // (a real-time command inside another command's data, whose lines are that
  // command's), then the lines written while it ran.
  void End(const CommandRow& row, const std::string& parameters, bool withDataLines = true);
  // The command being parsed is gone (completed or dropped): the observer's
  // lines of its data are written now (`write`) or forgotten.
  void EndData(bool write);

  // What the page observer writes: while a command completes (notes on its
  // line, lines after it), while data comes (lines after the command's line)
  // and at any other time (lines now).
  PageLog& ForCommand() { return *forCommand_; }
  PageLog& ForData() { return *forData_; }
  PageLog& Now() { return *now_; }

 private:
  class ObserverLog;
  void FlushText(bool whole);
  void FlushRepeat();
  void Keep(std::string_view line);
  void Repeat(std::string_view line, bool stable);
  std::string_view PlainLine(const CommandRow& row);
  std::string_view BuildLine(const CommandRow& row, const std::string& parameters);

  size_t memoryLines_;
  TextDecoder decode_;
  std::span<const CommandRow> table_;
  RawFile file_;
  // The file's lines wait here and go to the file in large writes.
  std::string fileBuffer_;
  // The tail in memory: a ring of memoryLines_ lines whose strings keep their
  // room, so a line costs no allocation once the ring is full.
  std::vector<std::string> lines_;
  size_t oldest_ = 0;
  LogListener* listener_ = nullptr;
  std::vector<uint8_t> text_;        // printable bytes not yet written
  std::string textLine_;             // the text run's line, built in place
  std::string commandLine_;          // the command's line, built in place
  std::vector<std::string> plainLines_;  // PlainLine of each row of the table, once made
  const CommandRow* lastPlainRow_ = nullptr;
  std::string_view lastPlain_;
  std::string repeatLine_;           // a single-byte command's line that may repeat, when it is not stable
  std::string_view repeat_;          // that line (repeatLine_ or a row's plain line)
  uint64_t repeatCount_ = 0;

  // The line of the command that runs.
  bool inCommand_ = false;
  std::optional<std::string> parameters_;
  std::string description_;
  std::string notes_;
  std::string answers_;
  std::vector<std::string> afterLine_;  // written after the command's line
  std::vector<std::string> dataLines_;  // the observer's while the command's data came

  std::unique_ptr<PageLog> forCommand_, forData_, now_;
};

}  // namespace tovek::vprinter
